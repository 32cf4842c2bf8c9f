/*
 * Drives CdvExportDialog from the typed name to accept() and checks the files that land, the
 * message boxes and the calls that reach the fake host. Open brings a dialog to the state in which
 * a user would confirm it; a test may then change switches before it accepts. Message boxes go
 * through one replaceable runner, which the fixture swaps for a recorder so that no box waits for
 * a click. The last test opens the dialog through the command functions and looks at the order of
 * warning and opening.
 */
#include "exportDialogTestSupport.h"

#include "export/dvExportCommands.h"

#include "ui/foundation/ztMessageBoxes.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ExportDialog : public testing::Test {
protected:
    ExportDialog() {
        previous = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            // Recorded as "title: text", which is the form the expected strings in the tables
            // take.
            boxes.push_back(box.windowTitle() + QStringLiteral(": ") + box.text());
            return static_cast<int>(QMessageBox::Ok);
        });
        host.document = folder.filePath(QStringLiteral("house.zti"));
    }
    // The recorder captures this fixture, so it must not stay installed once the fixture is gone.
    ~ExportDialog() override { ZtSetMessageBoxRunner(previous); }

    // Opens the dialog as the command handler does, with a format and a typed name.
    CdvExportDialog& Open(int format, const QString& typed, bool selection = false) {
        // The format has to be in the IO kernel before the dialog reads it, and the name is typed
        // last so that nothing done while opening can replace it.
        io.format = format;
        // The previous dialog is destroyed here, so a reference returned by an earlier call is no
        // longer valid.
        dialog = std::make_unique<CdvExportDialog>(host);
        dialog->SetProgramFolder(QStringLiteral(KILVO_CONVERTER_DIR));
        dialog->FillFormats();
        dialog->SetTitle(selection);
        dialog->show();
        dialog->m_pLEPath->SetTextAndSend(typed);
        return *dialog;
    }
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    // The order matters: io needs the application's data server, host needs io, and dialog comes
    // after host so that it is destroyed first.
    FakeApplication app;
    FakeIo io{app.dataServer};
    FakeHost host{io};
    QTemporaryDir folder;
    std::unique_ptr<CdvExportDialog> dialog;
    QStringList boxes;
    ZtMessageBoxRunner previous;
};

TEST_F(ExportDialog, ProposesTheDocumentNameAndFollowsTheFormat) {
    io.format = 0;
    // Built directly, because Open would type a name over the proposal that is tested here.
    CdvExportDialog dialog(host);
    EXPECT_EQ(dialog.m_pLEPath->text(), folder.filePath(QStringLiteral("house.obj")));
    EXPECT_EQ(Text(io.path), folder.filePath(QStringLiteral("house.obj")))
        << "the name persists in the IO kernel";
    // The combo row is also the format number in the IO kernel, so picking row 1 changes the
    // stored format and turns house.obj into house.las.
    dialog.m_pCOFormat->setCurrentIndex(1);
    EXPECT_EQ(io.format, 1);
    EXPECT_EQ(dialog.m_pLEPath->text(), folder.filePath(QStringLiteral("house.las")));
    EXPECT_EQ(dialog.size(), QSize(422, 150));
}

TEST_F(ExportDialog, RefusalsKeepTheDialogOpenAndTheOldFile) {
    const QString old = folder.filePath(QStringLiteral("old.obj"));
    struct Case {
        const char* name;
        const char* typed;
        bool geometry;
        bool mayWrite;
        const char* box; // null: none
        // An empty name or a missing option leaves the dialog up for another try. A declined
        // overwrite closes it without a box, although nothing was written.
        bool open;
    };
    const Case cases[] = {
        {"empty name", "", true, true, "Orvex Kilvo: The filename cannot be empty.", true},
        {"no option", "old.obj", false, true, "Orvex Kilvo: Select geometry and/or cameras to be exported.",
         true},
        {"declined overwrite", "old.obj", true, false, nullptr, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(old, "old export"));
        boxes.clear();
        // Host and boxes belong to the fixture and outlive a row, so both records are emptied
        // before the next one.
        host.writes.clear();
        io.geometry = c.geometry;
        host.mayWrite = c.mayWrite;
        // The empty name is passed as an empty string, because joining "" to the folder would give
        // the folder's own path.
        CdvExportDialog& d = Open(0, *c.typed ? folder.filePath(QString::fromLatin1(c.typed)) : QString());
        d.accept();
        EXPECT_EQ(boxes, c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{}) << c.name;
        EXPECT_EQ(d.isVisible(), c.open) << c.name;
        EXPECT_TRUE(host.writes.empty()) << c.name;
        EXPECT_EQ(ReadFile(old), QByteArray("old export")) << c.name;
        // The exact list also shows that no MTL or texture was written before the refusal.
        EXPECT_EQ(Files(), QStringList{QStringLiteral("old.obj")}) << c.name;
    }
}

TEST_F(ExportDialog, ObjLandsAtTheTypedPathOnEitherRoad) {
    for (const bool forced : {false, true}) {
        // A new folder for each road, so that files of the first round cannot satisfy the checks
        // of the second.
        QTemporaryDir target;
        CdvExportDialog& d = Open(0, target.filePath(QStringLiteral("my house")));
        // Has to follow Open, which creates the dialog that the switch belongs to.
        d.SetForceTemporaryRoad(forced);
        d.accept();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("my house.mtl"), QStringLiteral("my house.obj"),
                               QStringLiteral("wall.png")}))
            << "forced " << forced;
        // The OBJ must name its MTL as it is called at the target, also when it came by way of a
        // temporary folder.
        EXPECT_TRUE(
            ReadFile(target.filePath(QStringLiteral("my house.obj"))).startsWith("mtllib my house.mtl"));
        // The host is not cleared between rounds, so its writes add up to 1 and then 2, and the
        // newest is the last.
        ASSERT_EQ(host.writes.size(), forced ? 2u : 1u);
        EXPECT_EQ(host.writes.back(), std::make_pair(true, false)) << "welded, without groups";
        EXPECT_TRUE(boxes.isEmpty());
    }
}

TEST_F(ExportDialog, ConvertersLandOrReportAndKeepTheOldTarget) {
    QTemporaryDir empty;
    struct Case {
        const char* name;
        int format;
        bool programs;
        bool colours;
        // Compared as a prefix. The test converter copies its OBJ, so a converted target begins
        // with the mtllib line, which names the MTL after the target's base name.
        const char* expected; // the target's bytes afterwards
        bool box;
        bool open;
    };
    // A converter that cannot be found closes the dialog after one box, while missing colours keep
    // it open without a box. In both cases the old bytes stay.
    const Case cases[] = {
        {"las", 1, true, true, "mtllib house.mtl", false, false},
        {"vkp", 2, true, true, "mtllib house.mtl", false, false},
        {"missing las", 1, false, true, "old export", true, false},
        {"missing vkp", 2, false, true, "old export", true, false},
        {"no colours", 1, true, false, "old export", false, true},
    };
    for (const Case& c : cases) {
        boxes.clear();
        host.colours = c.colours;
        const QString target =
            folder.filePath(QStringLiteral("house.") + QString::fromLatin1(kExtensions[c.format]));
        ASSERT_TRUE(WriteFile(target, "old export"));
        CdvExportDialog& d = Open(c.format, target);
        if (!c.programs) {
            // Open has just set the working folder, so the empty one can only be put in
            // afterwards.
            d.SetProgramFolder(empty.path());
        }
        d.accept();
        EXPECT_TRUE(ReadFile(target).startsWith(c.expected)) << c.name;
        EXPECT_EQ(d.isVisible(), c.open) << c.name;
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1) << c.name;
            EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Orvex Kilvo: "))) << c.name;
            // The message has to name the full path that was tried, program included.
            EXPECT_TRUE(boxes[0].contains(empty.path() + (c.format == 1 ? "/Obj2Las" : "/Obj2VKP")))
                << boxes[0].toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << c.name;
        }
        // The OBJ made for the converter must not be left beside the target.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).filter(QStringLiteral(".obj")), QStringList{})
            << c.name;
        QFile::remove(target);
    }
}

TEST_F(ExportDialog, ForcedTemporaryRoadEndsAtTheTypedPath) {
    // Format 4 is written by the host's own export, so the fake has to leave a real file that can
    // be brought to the target.
    host.writeOnExport = true;
    struct Case {
        int format;
        const char* expected;
    };
    for (const Case c : {Case{1, "mtllib "}, Case{2, "mtllib "}, Case{4, "exported"}}) {
        QTemporaryDir target;
        const QString typed = target.filePath(QStringLiteral("t\u00e9st ") + kExtensions[c.format]);
        CdvExportDialog& d = Open(c.format, typed);
        d.SetForceTemporaryRoad(true);
        d.accept();
        const QString landed = typed + QLatin1Char('.') + QString::fromLatin1(kExtensions[c.format]);
        EXPECT_TRUE(ReadFile(landed).startsWith(c.expected)) << kExtensions[c.format];
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{QFileInfo(landed).fileName()});
        EXPECT_TRUE(boxes.isEmpty());
        if (c.format == 4) {
            // The IO kernel wrote elsewhere, and that temporary file is gone.
            ASSERT_EQ(host.exports.size(), 1);
            EXPECT_NE(host.exports[0], landed);
            EXPECT_FALSE(QFileInfo::exists(host.exports[0]));
        }
    }
}

TEST_F(ExportDialog, SelectionModeGoesThroughTheIoKernel) {
    CdvExportDialog& d = Open(4, folder.filePath(QStringLiteral("part")), true);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Export Selection As ..."));
    // Cameras, markers and locators cannot be chosen for a selection; SetTitle(false) below makes
    // the camera box available again.
    EXPECT_FALSE(d.m_pCBCam->isEnabled());
    EXPECT_FALSE(d.m_pCBMarker->isEnabled());
    EXPECT_FALSE(d.m_pCBLocator->isEnabled());
    d.accept();
    EXPECT_EQ(host.selections, QStringList{folder.filePath(QStringLiteral("part.zti"))});
    EXPECT_TRUE(host.exports.isEmpty());

    // SetTitle does more than change the caption: the same dialog now sends its export to
    // host.exports instead of host.selections.
    d.SetTitle(false);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Export Scene As ..."));
    EXPECT_TRUE(d.m_pCBCam->isEnabled());
    // The first accept() hid the dialog, so it is shown again before the second.
    d.show();
    d.accept();
    EXPECT_EQ(host.exports, QStringList{folder.filePath(QStringLiteral("part.zti"))});

    d.show();
    ASSERT_TRUE(d.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/exportDialog.png")));
}

TEST_F(ExportDialog, ZwkRoadHandsTheWeldedGroupsToTheTranslator) {
    CdvExportDialog& d = Open(3, folder.filePath(QStringLiteral("house.zwk")));
    d.accept();
    ASSERT_EQ(host.writes.size(), 1u);
    // The pair is welded and groups; this road asks for both, whereas the OBJ road asks for
    // welding alone.
    EXPECT_EQ(host.writes[0], std::make_pair(true, true));
    ASSERT_EQ(host.exports.size(), 1);
    // The translator is given a base name without an extension, in a temporary folder that is gone
    // after the export.
    EXPECT_EQ(QFileInfo(host.exports[0]).fileName(), QStringLiteral("house"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(host.exports[0]).path())) << "temporary folder left";
    // The fake translator wrote nothing, so only the textures come out.
    EXPECT_EQ(Files(), QStringList{QStringLiteral("wall.png")});
}

} // namespace

namespace {

// The command handler's side: whether there is mesh data, its warning and its counts.
class FakeCommands : public CdvExportCommandHost {
public:
    FakeCommands(bool meshData, const CdvExportDialog* dialog) : m_bMesh(meshData), m_pDialog(dialog) {}
    bool HasMeshData() const override { return m_bMesh; }
    // Keeps the dialog's visibility at the moment of the warning, since afterwards the order could
    // no longer be seen.
    void WarnNoMesh() override { warnedWhileOpen.push_back(m_pDialog->isVisible()); }
    CdvProjectInfoDlg::Counts CountProject() const override {
        CdvProjectInfoDlg::Counts counts;
        counts.faces = m_bMesh ? 12 : 0;
        return counts;
    }
    std::vector<bool> warnedWhileOpen;

private:
    bool m_bMesh;
    // Not owned; the dialog has to outlive this object.
    const CdvExportDialog* m_pDialog;
};

TEST_F(ExportDialog, CommandsWarnWithoutMeshAndOpenAllTheSame) {
    for (const bool meshData : {false, true}) {
        CdvExportDialog d(host);
        FakeCommands commands(meshData, &d);
        // Set after the dialog was built, so opening has to read the format again for the name to
        // end in las.
        io.format = 1;
        ZtOpenExportDialog(d, commands, false);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Export Scene As ..."));
        EXPECT_EQ(d.m_pLEPath->text(), folder.filePath(QStringLiteral("house.las"))) << "filled again";
        // Without a mesh there is exactly one warning, given while the dialog was still hidden,
        // and the dialog opens nevertheless.
        EXPECT_EQ(commands.warnedWhileOpen, meshData ? std::vector<bool>{} : std::vector<bool>{false});

        CdvProjectInfoDlg info;
        ZtFillProjectInfo(info, commands);
        // A child widget is not visible until its window is shown, so the check needs this first.
        info.show();
        EXPECT_EQ(info.m_pLaNumberOfAuto->isVisible(), !meshData);
    }
}

} // namespace
