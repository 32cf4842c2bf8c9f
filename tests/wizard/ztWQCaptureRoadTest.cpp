// The capture road through the wizard window: launch, details, upload and creation display, result
// download and opening against the stand-in; the problems, the local poll, the intermediate save and
// the closing of the wizard during a job.
#include "tests/cloud/cloudTestSupport.h"
#include "tests/commands/meshJobTestSupport.h"
#include "tests/wizard/wizardTestSupport.h"

#include "cloud/wqJobHelpers.h"
#include "database/elements/ztShot.h"
#include "foundation/ztLogCapture.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "wizard/ztRegistrationDialog.h"
#include "wizard/ztWQCaptureHost.h"
#include "wizard/ztWQCaptureRoad.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWqStopWaitConfirmDlg.h"
#include "wizard/ztWqWizardDialogs.h"

#include "ui_RegistrationDialogUI.h"
#include "ui_WizardSendEmailUI.h"
#include "ui_WizardStopWaitingConfirmUI.h"
#include "ui_WizardUI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The open document: a database of its own and nothing else.
class CaptureDocument : public CztWQSceneAccess {
public:
    // Kernels, view and thumbnail cache are null and the modeler action reports failure, so the
    // capture road has to manage with the database alone.
    CdvkDravikKernel* Modeller() override { return nullptr; }
    CshotKernel* ShotKernel() override { return nullptr; }
    CztDatabase* Database() override { return &database; }
    CsgDrawContext* CurrentView() override { return nullptr; }
    bool RunModelerAction(const std::vector<CztString>&, int, const CztString&, double) override {
        return false;
    }
    CdvThumbnailCache* ThumbnailCache() override { return nullptr; }
    QString WorkingFolder() override { return QString(); }

    CztDatabase database{false};
};

// The kernel and command handler as the capture road sees them; each call is one line.
class FakeCapture : public CztWQCaptureHost {
public:
    QWidget* MainWindowWidget() override { return nullptr; }
    QString DocumentPath() override { return documentPath; }
    void SetDocumentPath(const QString& path) override { documentPath = path; }
    bool SaveProject(const QString& path, bool asDocument, QString& writtenName) override {
        // The call is noted before anything can fail, so a refused save shows up in the list too.
        // The preferences flag is read at this moment because the wizard may change it around the
        // save.
        calls << QStringLiteral("save %1 %2 prefs %3")
                     .arg(path, asDocument ? "document" : "copy",
                          database->GetWritePreferencesOnNextSave() ? "yes" : "no");
        if (!saveWorks) {
            return false;
        }
        // Writes a short known text, 11 bytes long, by which the tests tell a fresh save from an
        // older file. With saveWorks off this point is not reached and a file already at the path
        // stays as it was.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("new project") != 11) {
            return false;
        }
        writtenName = QStringLiteral("written");
        return true;
    }
    void OpenProject(const QString& path, bool keepView, bool addToRecent) override {
        // The two booleans are printed as 1 or 0, so "open x 1 0" means that the view is kept and
        // the project is not added to the recent ones.
        calls << QStringLiteral("open %1 %2 %3").arg(path).arg(keepView).arg(addToRecent);
    }
    void SetSaveOrigin(int origin) override { calls << QStringLiteral("origin %1").arg(origin); }
    void SetWizardFlag(bool on) override { calls << QStringLiteral("wizard flag %1").arg(on); }
    void SetPendingProjectPath(const QString& path) override { pending = path; }
    QString PendingProjectPath() override { return pending; }
    // Notes the path that is pending at the time of the call, so a test has to set one beforehand
    // to see what was archived.
    void ArchivePendingProject() override { calls << QStringLiteral("archive ") + pending; }
    void RemoveUnreferencedFiles(const QString& folder) override {
        calls << QStringLiteral("purge ") + folder;
    }
    void UpdateWindowTitle() override {}
    // Gives two answers: the result says whether there is a mesh at all, and the reference
    // receives its save flag.
    bool MeshSaveFlag(bool& on) override {
        on = meshFlag;
        return hasMesh;
    }
    void SetMeshSaveFlag(bool on) override { meshFlag = on; }

    // Not linked to a document by itself. Whoever creates the host must set it before the first
    // save, because SaveProject reads it unchecked.
    CztDatabase* database = nullptr;
    QStringList calls;
    QString documentPath;
    QString pending;
    bool saveWorks = true;
    bool hasMesh = false;
    bool meshFlag = false;
};

// The host handed to the wizard. It gives out the addresses of its own members, so it has to
// outlive each wizard built on it.
class CaptureSide : public FakeWizardHost {
public:
    CztWQSceneAccess* SceneAccess() override { return &document; }
    CztWQCaptureHost* CaptureHost() override { return &capture; }
    CaptureDocument document;
    FakeCapture capture;
};

// The receivers of a signal: QObject::receivers, reached through a member pointer of its own class.
struct CountedClient : QObject {
    using QObject::receivers;
};
int Receivers(CwqSkyloomWebBlackBox* client, const char* signal) {
    // receivers is protected in QObject. The using declaration makes the name reachable, but the
    // member pointer still has the type of the base class, so it can be applied to a client that
    // is no CountedClient, without a cast.
    int (QObject::*receivers)(const char*) const = &CountedClient::receivers;
    return (client->*receivers)(signal);
}

// Answers the next top-level dialog of the type once it shows.
template <typename T>
QPointer<QTimer> Answer(std::function<void(T&)> answer) {
    // A click that opens a modal dialog does not return until the dialog closes, so the answer has
    // to come from inside the dialog's own event loop. This timer looks there every 20 ms. It must
    // be armed before the click.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(widget); dialog != nullptr && dialog->isVisible()) {
                // The timer is retired before the answer runs, because the answer may open another
                // dialog whose event loop would let it fire again. The returned QPointer then
                // turns null, so deleting its content is harmless whether or not a dialog came.
                timer->stop();
                timer->deleteLater();
                answer(*dialog);
                return;
            }
        }
    });
    timer->start(20);
    return timer;
}

// One answer of the service to a progress request. The value is passed as text so that a test can
// send fractions such as "42.7".
QString Progress(const char* message, const char* value) {
    return QString("<Response><Photoscene><progressmsg>%1</progressmsg><progress>%2</progress></Photoscene>"
                   "</Response>")
        .arg(message, value);
}

// Each test drives a real wizard window, with a client that talks to the local test server and a
// host that only records. Message boxes end up in m_env.boxes and the job's records in m_records,
// where the tests count them.
class CaptureRoad : public ClientSuite {
protected:
    void SetUp() override {
        // The base comes first because the bridge is read right after it. The host is then
        // completed before the wizard is built on it.
        ClientSuite::SetUp();
        m_host.bridge = m_bridge.get();
        m_host.capture.database = &m_host.document.database;
        // Name and address on record: the consent form is not shown again.
        QSettings agreement = WizardStore("KVE_AGR");
        agreement.setValue("UserSettings/UserName", "Member");
        agreement.setValue("UserSettings/EMail", "member@example.com");
        m_wizard = std::make_unique<CztWQWizard>(nullptr, &m_host);
        // Takes the job records in place of the usual writer, as lines of the form "item
        // name=value", which the tests search by field name.
        m_wizard->SetJobRecordWriter([this](const QString& item, const QString& name, const QString& value) {
            m_records << item + " " + name + "=" + value;
        });
        m_wizard->show();
    }
    void TearDown() override {
        // The client outlives the wizard; its poll must not reach a wizard gone.
        delete m_wizard->BlackBox();
        // The wizard goes before the base is torn down, the reverse of SetUp, so the bridge is
        // still there while the window is destroyed.
        m_wizard.reset();
        ClientSuite::TearDown();
    }
    // Makes real JPEG files of 8 x 6 pixels, since the upload needs files to send. They are
    // numbered from photo0.jpg, so a second call in the same test would write over the first ones.
    // Three is the smallest count a launch accepts.
    void AddPhotos(int count) {
        CztImageT<CztColor> image(8, 6);
        for (int i = 0; i < count; ++i) {
            const QString path = Path(QString("photo%1.jpg").arg(i));
            ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(path.toStdU16String())));
            auto* shot = new CztShot;
            ASSERT_TRUE(shot->SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar));
            shot->SetImageValid(true);
            m_host.document.database.AddShot(shot, false);
        }
    }
    Ui::WizardUI& Form() { return m_wizard->Form(); }
    CwqSkyloomWebBlackBox* Client() {
        // Creates the client if the wizard has none yet. The short poll and retry times keep the
        // tests that wait for the service quick.
        CwqSkyloomWebBlackBox* client = m_wizard->EnsureBlackBox();
        client->SetPollPeriodMs(10);
        client->SetRetryPauseMs(10);
        return client;
    }
    QString Saved(const char* name) {
        QFile file(Path(name));
        // The marker tells a file that cannot be opened from one that is empty.
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString("<none>");
    }

    MainWindowEnvironment m_env;
    CaptureSide m_host;
    std::unique_ptr<CztWQWizard> m_wizard;
    QStringList m_records;
};

TEST(CaptureRules, ProgressFileReadings) {
    const struct {
        const char* content;
        int stage;
        double progress;
        int percent;
        bool finished;
    } cases[] = {
        {"5\n0.5\n3\n", 3, 0.5, 50, false},
        {"5\n0.99\n99\n", 99, 0.99, 1979, false},
        {"5\n1\n99\n", 99, 1.0, 1980, true},
        {" 5 \r\n 1.0 \r\n 99 \r\n", 99, 1.0, 1980, true},
        {"5\n0.5", 0, 0.0, -20, false},       // half written: two lines
        {"5\n0.5\n", 0, 0.0, -20, false},     // the stage line is empty
        {"5\nnan\n99\n", 0, 0.0, -20, false}, // no number
        {"5\n1\n9x\n", 0, 0.0, -20, false},
        {"", 0, 0.0, -20, false},
        {"5\n1e308\n2147483647\n", 2147483647, 1e308, -1, false}, // far outside: the bar stays
    };
    // The percentage is (stage - 1 + progress) * 20, cut to a whole number: stage 3 at 0.5 gives
    // 2.5 * 20 = 50, and stage 99 at 0.99 gives 98.99 * 20 = 1979. Content that does not read
    // counts as stage 0 with progress 0, hence -20. Values outside the 0 to 100 of a progress bar
    // are for the caller to ignore.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const CztCaptureProgress reading = ZtParseCaptureProgress(QByteArray(c.content));
        EXPECT_EQ(reading.stage, c.stage);
        EXPECT_EQ(reading.progress, c.progress);
        EXPECT_EQ(reading.Percent(), c.percent);
        EXPECT_EQ(reading.Finished(), c.finished);
    }
    // A file that does not exist reads like a half-written one, so a poll that comes too early
    // needs no special case.
    EXPECT_EQ(ZtReadCaptureProgress("/no/such/progress.txt").stage, 0);
}

// The photo lines the local program adds after its progress, as the wizard tells them.
TEST(CaptureRules, ProgressFilePhotoReport) {
    const CztCapturePhotoReport full = ZtParseCapturePhotoReport(
        "100\n1\n99\nphotos\t11\t13\nphoto\tempty.jpg\tit cannot be read as an image\n"
        "photo\tfar.jpg\tthe reconstruction could not place it\nmore\t4\n");
    // Fields are separated by tabs, and name and reason are joined with a colon. The counts are
    // taken as written and not checked against the list: two photos named plus 4 more stand beside
    // 11 of 13.
    EXPECT_EQ(full.calibrated, 11);
    EXPECT_EQ(full.given, 13);
    EXPECT_EQ(full.leftOut, (QStringList{"empty.jpg: it cannot be read as an image",
                                         "far.jpg: the reconstruction could not place it"}));
    EXPECT_EQ(full.more, 4);
    EXPECT_TRUE(full.HasNews());
    EXPECT_TRUE(full.Text().startsWith("11 of 13 photos were calibrated."));
    EXPECT_TRUE(full.Text().contains("far.jpg: the reconstruction could not place it"));
    EXPECT_TRUE(full.Text().endsWith("and 4 more"));

    // Every photo calibrated, only progress, or lines that do not read: nothing to tell.
    for (const char* quiet : {"100\n1\n99\nphotos\t8\t8\n", "5\n1\n99\n", "",
                              "5\n1\n99\nphotos\t9\t8\nphotos\tx\t8\nphoto\tonly a name\nmore\t-3\n"}) {
        SCOPED_TRACE(quiet);
        // The last text has one defect per line: more photos calibrated than given, a count that
        // is no number, a photo without a reason and a negative remainder. Each such line is
        // dropped on its own.
        EXPECT_FALSE(ZtParseCapturePhotoReport(quiet).HasNews());
    }
    // Photos named in the first three lines are progress, not news.
    EXPECT_FALSE(ZtParseCapturePhotoReport("photo\ta\tb\n1\n2\n").HasNews());
}

TEST(CaptureRules, PathsFilterAddressAndBars) {
    // The "~" goes before the extension, which keeps the result beside the project instead of over
    // it. Only a dot in the last path part counts as an extension, so "/da.ta/b" gets its "~" at
    // the end.
    EXPECT_EQ(ZtCaptureResultPath("/data/b.3dp"), "/data/b~.3dp");
    EXPECT_EQ(ZtCaptureResultPath("/data/b"), "/data/b~");
    EXPECT_EQ(ZtCaptureResultPath("/da.ta/b"), "/da.ta/b~");
    EXPECT_EQ(ZtCaptureSideFolder("/data/b.3dp"), "/data/b/");
    EXPECT_EQ(ZtPhotoFolder("C:\\photos\\set\\a.jpg"), "C:/photos/set/");
    EXPECT_EQ(ZtPhotoFolder("a.jpg"), "");

    // The characters dropped here are punctuation that causes trouble in file names or addresses.
    // Letters within Latin-1 such as U+00E9 stay and U+4E2D goes, while the blank before it
    // remains, as nothing is trimmed.
    EXPECT_EQ(ZtFilterCaptureText("Ca#p\"t/u\\r:e*?<>|+%"), "Capture");
    EXPECT_EQ(ZtFilterCaptureText(QString::fromUtf8("Dom\u00e9 \u4e2d")), QString::fromUtf8("Dom\u00e9 "));
    EXPECT_EQ(ZtFilterCaptureText(""), "");

    // The part after the last dot may have three or four letters, but one or five are refused. The
    // whole text has to match, so a leading blank or a trailing word spoils an otherwise good
    // address.
    for (const char* good : {"member@example.com", "MEMBER@EXAMPLE.COM", "a.b-c_d@x.y.info"}) {
        EXPECT_TRUE(ZtIsCaptureEmail(good)) << good;
    }
    for (const char* bad : {"member@example.c", "member@example.abcde", "member@", "@example.com",
                            "member example.com", " member@example.com", "member@example.com x"}) {
        EXPECT_FALSE(ZtIsCaptureEmail(bad)) << bad;
    }

    // The result -1 means that the bar is left alone. PREPARING gives 1 whatever the value says,
    // other running states give the value cut to a whole number, and both DONE and a number too
    // large for a double give -1.
    EXPECT_EQ(ZtCreationBarValue("PREPARING", "0"), 1);
    EXPECT_EQ(ZtCreationBarValue("preparing", "5"), -1); // exactly "PREPARING" only
    EXPECT_EQ(ZtCreationBarValue("processing", "42.7"), 42);
    EXPECT_EQ(ZtCreationBarValue("analyzing project data", "7"), 7);
    EXPECT_EQ(ZtCreationBarValue("DONE", "100"), -1);
    EXPECT_EQ(ZtCreationBarValue("PROCESSING", "1e400"), -1);
    // More files sent than announced stops at 100, and a total of zero gives 0 instead of a
    // division by zero.
    EXPECT_EQ(ZtUploadPercent(3, 4), 75.0);
    EXPECT_EQ(ZtUploadPercent(9, 4), 100.0);
    EXPECT_EQ(ZtUploadPercent(1, 0), 0.0);
}

TEST(CaptureRules, LocalOutputNamesAndCommandLine) {
    const QDateTime now(QDate(2026, 12, 18), QTime(4, 5, 6));
    const struct {
        const char* reference;
        const char* base;
    } names[] = {
        {"/caps/house_2020_01_02_03_04_05.3dp", "/caps/house_2026_12_18_04_05_06"},
        {"/caps/house.3dp", "/caps/house_2026_12_18_04_05_06"},
        // Everything after an earlier stamp goes, the further characters with it.
        {"/caps/house_2020_01_02_03_04_05 copy 2.3dp", "/caps/house_2026_12_18_04_05_06"},
        // The first stamp counts; one digit short is no stamp.
        {"/c/a_2020_01_02_03_04_05_2021_01_02_03_04_05.3dp", "/c/a_2026_12_18_04_05_06"},
        {"/c/a_2020_01_02_03_04_5.3dp", "/c/a_2020_01_02_03_04_5_2026_12_18_04_05_06"},
        {"ab", "_2026_12_18_04_05_06"},
    };
    // The extension goes first, then everything from the first complete stamp, and the new stamp
    // is added with padded digits. "/caps/house_2020_01_02_03_04_05.3dp" shrinks to "/caps/house"
    // before it grows again. The name "ab" is shorter than ".3dp", so nothing of it is left before
    // the stamp.
    for (const auto& n : names) {
        EXPECT_EQ(ZtLocalOutputBase(n.reference, now), n.base) << n.reference;
    }
    // The order matters, because the scripts in the local tests read their arguments by position:
    // the output is the fourth, the input the sixth and the progress file the eighth.
    const QStringList common{"--proxy", "3200000",    "--output", "/o.3dp", "--infile",
                             "/o.3dp",  "--progress", "/p.txt",   "--fkp"};
    EXPECT_EQ(ZtLocalProgramArguments(3200000, "/o.3dp", "/p.txt", false, "/ref.3dp"), common);
    // The flag alone decides about the reference pair: with false a given path is ignored, and
    // with true even an empty path is passed on, so the count stays predictable.
    EXPECT_EQ(ZtLocalProgramArguments(3200000, "/o.3dp", "/p.txt", true, "/ref.3dp"),
              common + QStringList({"--reffile", "/ref.3dp"}));
    EXPECT_EQ(ZtLocalProgramArguments(3200000, "/o.3dp", "/p.txt", true, ""),
              common + QStringList({"--reffile", ""}));
}

TEST_F(CaptureRoad, WaitUploadsFollowsTheCreationAndOpensTheDownloadedResult) {
    AddPhotos(3);
    CwqSkyloomWebBlackBox* client = Client();
    // One reply for each poll, in this order. The job is finished when the third one is read.
    Replies("photoscene.progress",
            {Progress("PREPARING", "0"), Progress("processing", "42.7"), Progress("DONE", "100")});
    // The creation bar as each job state left it (the wizard's slot runs after this one); the
    // picture of the progress page at 42.
    QList<int> creation;
    QObject::connect(client, &CwqSkyloomWebBlackBox::signalJobState, m_wizard.get(),
                     [&](RequestReturnedMap map) {
                         if (map.value("ProgressMessage").compare("DONE", Qt::CaseInsensitive) == 0) {
                             return; // the finish follows at once
                         }
                         // Reading the bar is put off until the event loop turns again, after the
                         // wizard's own slot has set it for this state.
                         QTimer::singleShot(0, m_wizard.get(), [&] {
                             creation << Form().m_pProgressCreation->value();
                             if (creation.last() == 42) {
                                 EXPECT_TRUE(m_wizard->grab().save(
                                     QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardCaptureProgress.png")));
                             }
                         });
                     });
    // The result is in place once the scene exists.
    QObject::connect(client, &CwqSkyloomWebBlackBox::signalJobState, m_wizard.get(), [&] {
        // The scene id exists only once the client has created the scene, so the file cannot be
        // put in place before the launch. Repeating this at each state is harmless, because the
        // same content is stored again.
        StandIn().Control("PUT",
                          "/__control/object?path=/download/" + client->PhotoSceneId().toStdString() + ".3dp",
                          "downloaded project");
    });
    // The board watches the photos until the upload starts; then they are the job's.
    Form().m_pGallery->RefreshWatchedFiles();
    EXPECT_EQ(Form().m_pGallery->WatchedFiles().size(), 3);
    QObject::connect(client, &CwqSkyloomWebBlackBox::signalBeginUpload, m_wizard.get(),
                     [&] { EXPECT_TRUE(Form().m_pGallery->WatchedFiles().isEmpty()); });
    bool detailsShown = false;
    Answer<CztWqStopWaitConfirmDlg>([&](CztWqStopWaitConfirmDlg& details) {
        detailsShown = true;
        EXPECT_TRUE(details.Form().m_pPBWait->isEnabled());
        // The name decides the files: the project is b.3dp and the downloaded result b~.3dp.
        details.Form().m_pLeProjectName->setText("b");
        details.Form().m_pLeTags->setText("tag");
        details.Form().m_pTeDescription->setPlainText("a description");
        details.Form().m_pPBWait->click();
    });
    // Returns after the details dialog has closed and the upload is through, which is why the
    // upload bar can be checked without waiting. Creation and download follow from the event loop,
    // so they need the wait below.
    Form().m_pBLaunchStitch->click();
    ASSERT_TRUE(detailsShown);
    EXPECT_EQ(Form().m_pProgressUpload->value(), 100);
    EXPECT_EQ(Form().m_pLaUpload->text(), "Complete!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_host.capture.calls.filter("open").isEmpty(); }, 20000))
        << m_host.capture.calls.join("; ").toStdString() << " boxes " << m_env.boxes.size() << " states "
        << creation.size() << " requests " << StandIn().TotalCount();

    const QString project = Path("b.3dp");
    const QString result = Path("b~.3dp");
    // PREPARING shows as 1 and 42.7 as 42; nothing was noted for DONE.
    EXPECT_EQ(creation, (QList<int>{1, 42}));
    EXPECT_EQ(Saved("b~.3dp"), "downloaded project");
    // The file opened is the download, while the document path names the project without "~". The
    // later state of the document therefore belongs to b.3dp, and the downloaded file stays
    // recorded as pending.
    EXPECT_EQ(m_host.capture.calls.filter("open"), QStringList{"open " + result + " 0 0"});
    EXPECT_EQ(m_host.capture.calls.filter("wizard flag"), (QStringList{"wizard flag 1", "wizard flag 0"}));
    EXPECT_EQ(m_host.capture.documentPath, project);
    EXPECT_EQ(m_host.capture.pending, result);
    EXPECT_TRUE(m_host.document.database.IsModified());
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(), "show main window"), m_host.calls.end());
    EXPECT_EQ(Form().m_pProgressDownload->value(), 100);
    EXPECT_EQ(WizardStore().value("WQWizard/ztiPath").toString(), "");
    EXPECT_EQ(WizardStore().value("WQWizard/uuid1").toString(), "");
    // The records are counted, not just looked for, because a finish that was handled twice would
    // write them twice.
    EXPECT_TRUE(m_records.filter("alreadyLoaded=true").size() == 1) << m_records.join("; ").toStdString();
    EXPECT_TRUE(m_records.filter("downloadTime=").size() == 1);
    EXPECT_TRUE(m_env.boxes.empty());
}

TEST_F(CaptureRoad, TwoPhotosOnlyWarn) {
    AddPhotos(2);
    bool detailsShown = false;
    // No dialog is expected. The timer is there so that one appearing by mistake is noted and
    // dismissed instead of blocking the test.
    QPointer<QTimer> answer = Answer<CztWqStopWaitConfirmDlg>([&](CztWqStopWaitConfirmDlg& details) {
        detailsShown = true;
        details.reject();
    });
    Form().m_pBLaunchStitch->click();
    // At 20 ms per tick this leaves the timer several chances to find a dialog. It is then deleted
    // because its callback refers to locals of this test.
    QTest::qWait(100);
    delete answer.data();
    EXPECT_FALSE(detailsShown);
    ASSERT_EQ(m_env.boxes.size(), 1u);
    EXPECT_EQ(m_env.boxes[0].text, "A Photo Scene must contain at least 3 source photos.");
    EXPECT_EQ(m_env.boxes[0].icon, "warning.png");
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 0);
}

TEST_F(CaptureRoad, TheConsentFormShowsOnceAndLocalModeAsksForNoDetails) {
    AddPhotos(3);
    {
        // SetUp has put name and address on record; this takes them away again. The inner scope
        // ends the QSettings object, which writes the change out before the launch reads it.
        QSettings agreement = WizardStore("KVE_AGR");
        agreement.remove("UserSettings");
    }
    CwqSkyloomWebBlackBox* client = Client();
    int consents = 0;
    int details = 0;
    // Arms an answer for both dialogs before the click, as either may come. The details are always
    // rejected, so no launch with details gets as far as an upload. Timers whose dialog did not
    // show are deleted before the next launch.
    const auto launch = [&] {
        QPointer<QTimer> consent = Answer<CztRegistrationDialog>([&](CztRegistrationDialog& form) {
            ++consents;
            form.Form().m_pLeName->setText("Member");
            form.Form().m_pLeMail->setText("member@example.com");
            form.Form().m_pCbTou->click();
            form.Form().m_pPbOk->click();
        });
        QPointer<QTimer> capture = Answer<CztWqStopWaitConfirmDlg>([&](CztWqStopWaitConfirmDlg& dialog) {
            ++details;
            dialog.reject();
        });
        Form().m_pBLaunchStitch->click();
        QTest::qWait(100);
        delete consent.data();
        delete capture.data();
    };
    launch();
    EXPECT_EQ(consents, 1);
    EXPECT_EQ(details, 1);
    // The confirmed address was registered: the client has a member id now.
    EXPECT_FALSE(client->UserId().isEmpty());
    EXPECT_TRUE(Form().m_pLESceneName->text().startsWith("Capture_"));
    launch();
    EXPECT_EQ(consents, 1);
    EXPECT_EQ(details, 2);
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 0);

    // Local mode: no details; the scene's mesh keeps its save flag.
    LocalProgramPresent local;
    m_wizard->LoadSettings();
    // setChecked does not emit clicked, so the slot behind the check box is called by name. The
    // mode is asserted afterwards, because the launch below would otherwise go to the service.
    Form().m_pCbLocal->setChecked(true);
    ASSERT_TRUE(QMetaObject::invokeMethod(m_wizard.get(), "on_m_pCbLocal_clicked"));
    ASSERT_EQ(m_wizard->ProcessingMode(), kZtWQLocalMode);
    m_host.capture.hasMesh = true;
    m_host.capture.meshFlag = true;
    launch();
    EXPECT_EQ(details, 2);
    // The flag was set before the launch, so a launch that switched it off would be seen here.
    EXPECT_TRUE(m_host.capture.meshFlag);
    EXPECT_TRUE(m_wizard->CaptureName().isEmpty());
}

TEST_F(CaptureRoad, EmailMeMinimisesThenRegistersAndClosesAfterTheUpload) {
    AddPhotos(3);
    CwqSkyloomWebBlackBox* client = Client();
    bool minimisedAtUpload = false;
    // The state is taken inside the signal, since the window has already closed by the time the
    // click returns.
    QObject::connect(client, &CwqSkyloomWebBlackBox::signalBeginUpload, m_wizard.get(),
                     [&] { minimisedAtUpload = m_wizard->isMinimized(); });
    Answer<CztWqStopWaitConfirmDlg>([&](CztWqStopWaitConfirmDlg& details) {
        details.Form().m_pLeProjectName->setText("b");
        details.Form().m_pLeTags->setText("tag");
        details.Form().m_pTeDescription->setPlainText("a description");
        details.Form().m_pPBEmail->click();
    });
    // Given beforehand so that the archive call has a path to name.
    m_host.capture.pending = Path("b.3dp");
    Form().m_pBLaunchStitch->click();
    EXPECT_TRUE(m_wizard->IsEmailMe());
    EXPECT_EQ(m_wizard->CaptureName(), "b");
    EXPECT_TRUE(minimisedAtUpload);
    EXPECT_EQ(m_host.capture.calls.filter("archive"), QStringList{"archive " + Path("b.3dp")});
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_TRUE(m_env.boxes.empty());
    // The job itself goes on at the service after the wizard has closed. Polling is switched off
    // so that no late answer reaches the end of the test.
    client->SetPolling(false);
}

TEST_F(CaptureRoad, LaunchesKeepOneConnectionPerSignal) {
    AddPhotos(3);
    CwqSkyloomWebBlackBox* client = Client();
    // Scene creation fails each time, so a launch gets as far as connecting its signals and stops
    // before any file is sent. Launches that did not drop the earlier connections would show two
    // receivers below.
    StandIn().SetFault("500", "photoscene.create");
    m_wizard->StartUpload(false, "one", nullptr);
    m_wizard->StartUpload(false, "two", nullptr);
    for (const char* signal :
         {SIGNAL(signalFileToUpload(int, int)), SIGNAL(signalFileUploaded(int, int)),
          SIGNAL(signalJobError(RequestReturnedMap)), SIGNAL(signalJobState(RequestReturnedMap)),
          SIGNAL(signalBeginUpload()), SIGNAL(signalInitUpload()), SIGNAL(signalAllMessagesSent()),
          SIGNAL(signalProgress(int, int)), SIGNAL(signalJobFinished(RequestReturnedMap)),
          SIGNAL(signalProblem(int))}) {
        EXPECT_EQ(Receivers(client, signal), 1) << signal;
    }
    // Puts another receiver on the finish signal. The next launch has to replace it and not join
    // it, or one finished job would be handled by two roads.
    m_wizard->ConnectRemeshSignals();
    m_wizard->StartUpload(false, "three", nullptr);
    EXPECT_EQ(Receivers(client, SIGNAL(signalJobFinished(RequestReturnedMap))), 1);
    // The one receiver is the new capture's: a finished map with a service message goes to it, which
    // then disconnects itself.
    emit client->signalJobFinished(RequestReturnedMap{{"ProgressMessage", "DONE"}});
    // The receiver serves for one finish and then leaves, so the same job cannot be completed a
    // second time.
    EXPECT_EQ(Receivers(client, SIGNAL(signalJobFinished(RequestReturnedMap))), 0);
}

TEST_F(CaptureRoad, ProblemsShowTheirBoxAndEndTheJobAsTheTableSays) {
    m_wizard->EnsureBlackBox();
    // Three kinds of problem show here. Errors that end the job go to page 1, are recorded as
    // ERROR and emit the finish. Photos that failed give a warning and a FAILED record while the
    // job goes on. Code 15 hands over to the main window. Codes 9 and 10 open a dialog of their
    // own and have a separate test.
    const struct {
        int code;
        const char* icon;
        const char* text; // start of the text
        int page;         // -1: unchanged
        const char* record;
        bool finished;
        bool handOver;
    } cases[] = {
        {1, "error.png", "The application cannot find the project", 1, "ERROR", true, false},
        {2, "error.png", "The application is unable to access", 1, "ERROR", true, false},
        {3, "warning.png", "One or more images could not be uploaded.", -1, "FAILED", false, false},
        {4, "error.png", "The application cannot copy the photo scene", 1, "ERROR", true, false},
        {5, "error.png", "The application cannot write to the specified", 1, "ERROR", true, false},
        {6, "error.png", "An unknown error occurred during the upload", 1, "ERROR", true, false},
        {7, "warning.png", "One or more images", -1, "FAILED", false, false},
        {8, "warning.png", "One or more images", -1, "FAILED", false, false},
        {11, "error.png", "The application is unable to access", 1, "ERROR", true, false},
        {12, "error.png", "The application cannot write on local disk.", 1, "ERROR", true, false},
        {13, "error.png", "The application is unable to access", -1, "", false, false},
        {15, "error.png", "Please sign in.", 1, "", false, true},
        {0, nullptr, nullptr, -1, "", false, false},
        {14, nullptr, nullptr, -1, "", false, false},
        {16, nullptr, nullptr, -1, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        m_env.boxes.clear();
        m_records.clear();
        m_host.calls.clear();
        m_wizard->show();
        // Each round starts from page 2 with empty records, so both a move to page 1 and staying
        // put can be told apart from what the previous code left behind.
        Form().m_pMainStackedWidget->setCurrentIndex(2);
        QSignalSpy finished(m_wizard.get(), &CztWQWizard::signalUploadFinished);
        m_wizard->OnSignalProblem(c.code);
        if (c.icon == nullptr) {
            EXPECT_TRUE(m_env.boxes.empty());
        } else {
            ASSERT_EQ(m_env.boxes.size(), 1u);
            EXPECT_EQ(m_env.boxes[0].icon, c.icon);
            EXPECT_EQ(m_env.boxes[0].title, "Process Error");
            EXPECT_TRUE(m_env.boxes[0].text.startsWith(c.text)) << m_env.boxes[0].text.toStdString();
            EXPECT_EQ(m_env.boxes[0].buttons, QMessageBox::Ok);
        }
        EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), c.page < 0 ? 2 : c.page);
        EXPECT_EQ(finished.size(), c.finished ? 1 : 0);
        // The record of the job: the machine's job item.
        const QStringList written = m_records.filter("clientStatus=");
        EXPECT_EQ(written.size(), *c.record ? 1 : 0) << m_records.join(";").toStdString();
        // Looks at the first character to see whether a record is expected. An entry without one
        // therefore needs an empty string in the table, not a null pointer.
        if (*c.record) {
            EXPECT_EQ(written.value(0), CwqJobUid(false) + " clientStatus=" + c.record);
        }
        EXPECT_EQ(!m_wizard->isVisible(), c.handOver);
        EXPECT_EQ(m_host.calls == std::vector<std::string>{"show main window"}, c.handOver);
    }
    EXPECT_FALSE(m_wizard->CreationAllowed());
}

TEST_F(CaptureRoad, ConnectionProblemsOpenTheConnectionDialog) {
    for (int code : {9, 10}) {
        bool shown = false;
        Answer<CztWqWarnProxyDialog>([&](CztWqWarnProxyDialog& dialog) {
            // The parent is compared while the dialog is open. The call under test blocks until
            // the reject, so the flag is final when it returns.
            shown = dialog.parentWidget() == m_wizard.get();
            dialog.reject();
        });
        m_wizard->OnSignalProblem(code);
        EXPECT_TRUE(shown) << code;
        EXPECT_TRUE(m_env.boxes.empty());
    }
}

TEST_F(CaptureRoad, AFailedDownloadOpensNothingAndLeavesTheFilesAlone) {
    AddPhotos(3);
    const QString photo0 = Saved("photo0.jpg");
    // An error status, a body cut short and an object that was never stored. After each of them
    // the wizard must end in the same state.
    for (const char* fault : {"500", "truncated", "missing"}) {
        SCOPED_TRACE(fault);
        m_env.boxes.clear();
        m_host.capture.calls.clear();
        StandIn().Reset();
        {
            // Both files are closed at the end of this scope, before the download touches them.
            // The older result shows later that an earlier download cannot be mistaken for this
            // one.
            QFile older(Path("b~.3dp"));
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("older result");
            QFile project(Path("b.3dp"));
            ASSERT_TRUE(project.open(QIODevice::WriteOnly));
            project.write("the project");
        }
        CwqSkyloomWebBlackBox* client = Client();
        // A scene id of its own for each fault keeps one round from finding the object stored for
        // another.
        const std::string scene = std::string("ps7") + fault;
        client->SetPhotoSceneId(QString::fromStdString(scene));
        if (std::string(fault) != "missing") {
            StandIn().Control("PUT", "/__control/object?path=/download/" + scene + ".3dp",
                              "downloaded project");
            StandIn().SetFault(fault, "download");
        }
        m_wizard->show();
        Form().m_pLESceneName->setText("b");
        // Calls the finish directly, so no upload is needed; the scene name set above gives the
        // target b~.3dp.
        m_wizard->OnStitchProcessFinished(RequestReturnedMap{{"ProgressMessage", "DONE"}});
        ASSERT_EQ(m_env.boxes.size(), 1u);
        EXPECT_EQ(m_env.boxes[0].text, "Cannot get the Photo Scene.");
        EXPECT_EQ(m_env.boxes[0].icon, "error.png");
        EXPECT_TRUE(m_host.capture.calls.filter("open").isEmpty());
        // The old result is gone and no partial one takes its place, while the project and the
        // photos keep their content.
        EXPECT_FALSE(QFile::exists(Path("b~.3dp")));
        EXPECT_EQ(Saved("b.3dp"), "the project");
        EXPECT_EQ(Saved("photo0.jpg"), photo0);
        EXPECT_TRUE(m_host.capture.documentPath.isEmpty());
        EXPECT_FALSE(m_wizard->isVisible());
    }
}

TEST_F(CaptureRoad, TheLocalPollReadsTheProgressFileUntilTheResultIsThere) {
    QProgressDialog wait;
    const QString progress = Path("progress.txt");
    const QString result = Path("local~.3dp");
    m_wizard->SetLocalJob(progress, result, &wait);
    // The file is closed when the lambda returns, so each poll reads a complete text. The polls
    // are called by hand and no timer takes part.
    const auto write = [&](const QByteArray& content) {
        QFile file(progress);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    wait.setValue(7);
    m_wizard->slotStartCallbackOnCalibJob(); // no file yet
    // Without a file there is no reading, and the value set by the test stays.
    EXPECT_EQ(wait.value(), 7);
    write("5\n0.5\n3\n");
    m_wizard->slotStartCallbackOnCalibJob();
    EXPECT_EQ(wait.value(), 50);
    write("5\n0.99\n99\n");
    m_wizard->slotStartCallbackOnCalibJob();
    // Stage 99 at 0.99 computes to 1979, outside the bar's range, so the 50 from before remains.
    EXPECT_EQ(wait.value(), 50);
    // A write caught halfway, with "99" cut to "9". Progress 1 alone must not count as finished,
    // or the result would be opened too early.
    write("5\n1\n9");
    m_wizard->slotStartCallbackOnCalibJob();
    EXPECT_TRUE(m_host.capture.calls.isEmpty());
    EXPECT_TRUE(m_wizard->isVisible());

    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // result has to exist before the finished progress is read.
    QFile(result).open(QIODevice::WriteOnly);
    m_host.capture.pending = "pending";
    write("5\n1\n99\n");
    m_wizard->slotStartCallbackOnCalibJob();
    // Unlike a downloaded result, a local one is opened with the view kept, hence 1 and 0. The
    // pending path is cleared as well.
    EXPECT_EQ(m_host.capture.calls, QStringList{"open " + result + " 1 0"});
    EXPECT_TRUE(m_host.capture.pending.isEmpty());
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_TRUE(m_env.boxes.empty());
}

TEST_F(CaptureRoad, LocalModeRunsTheProgramOnTheSavedProjectAndOpensItsResult) {
    AddPhotos(3);
    // With the clock fixed, the stamped output name is known in advance and an old file can be
    // placed exactly there.
    m_wizard->SetClock([] { return QDateTime(QDate(2026, 12, 18), QTime(4, 5, 6)); });
    const QString output = Path("Capture_2026_12_18_04_05_06.3dp");
    {
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old project");
    }
    // The program keeps what it read, shows stage 3 half done, and finishes once the test says so.
    const QString stop = Path("stop");
    // The script copies its input to "seen", reports 50 percent and then waits for the stop file,
    // which gives the test time to look at the running job. At the end it writes the result before
    // the finished progress, because the poll opens the result as soon as it reads 1 and 99.
    const RecordingProgram batch(QStringLiteral("cp \"$6\" '%1'\n"
                                                "printf '5\\n0.5\\n3\\n' > \"$8\"\n"
                                                "while [ ! -e '%2' ]; do sleep 0.05; done\n"
                                                "printf 'calibrated' > \"$4\"\n"
                                                "printf '5\\n1\\n99\\n' > \"$8\"")
                                     .arg(Path("seen"), stop));
    m_wizard->SetLocalProgram(batch.Program());
    m_wizard->SetLocalPollMs(50);
    LocalProgramPresent local;
    m_wizard->LoadSettings();
    Form().m_pCbLocal->setChecked(true);
    ASSERT_TRUE(QMetaObject::invokeMethod(m_wizard.get(), "on_m_pCbLocal_clicked"));

    Form().m_pBLaunchStitch->click();
    // Here the click returns while the program is still running, so the wait dialog and the
    // progress page can be examined.
    ASSERT_TRUE(m_wizard->IsLocalJobRunning());
    QProgressDialog* wait = m_wizard->LocalWaitDialog();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->windowModality(), Qt::WindowModal);
    EXPECT_EQ(wait->labelText(), "Photoscene Computation ... Please wait ...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait->value() == 50; }, 20000)) << wait->value();
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 1);
    EXPECT_TRUE(m_wizard->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardLocalComputation.png")));
    EXPECT_TRUE(wait->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardLocalWait.png")));

    // The intermediate project replaced the old file before the program read it.
    EXPECT_EQ(Saved("seen"), "new project");
    // The project is saved as a copy and without preferences, and the same file serves the program
    // as input and output.
    EXPECT_EQ(m_host.capture.calls.filter("save"), QStringList{"save " + output + " copy prefs no"});
    const QStringList arguments = batch.Arguments();
    // Nine arguments, as no reference file belongs to a first run.
    ASSERT_EQ(arguments.size(), 9) << arguments.join(" ").toStdString();
    EXPECT_EQ(arguments.mid(0, 7),
              (QStringList{"--proxy", "3200000", "--output", output, "--infile", output, "--progress"}));
    EXPECT_TRUE(arguments[7].endsWith(".progress.txt"));
    EXPECT_EQ(arguments[8], "--fkp");
    // Kept so that the removal of the progress file can be checked after the job.
    const QString progressFile = arguments[7];

    // Creating the stop file releases the waiting script.
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_wizard->IsLocalJobRunning(); }, 20000));
    EXPECT_EQ(m_host.capture.calls.filter("open"), QStringList{"open " + output + " 1 0"});
    EXPECT_EQ(Saved("Capture_2026_12_18_04_05_06.3dp"), "calibrated");
    EXPECT_TRUE(m_host.capture.pending.isEmpty());
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_FALSE(wait->isVisible());
    EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(), "show main window"), m_host.calls.end());
    EXPECT_FALSE(QFile::exists(progressFile));
    EXPECT_TRUE(m_env.boxes.empty());
}

TEST_F(CaptureRoad, ALocalRunThatEndsWithoutAResultSaysSoAndStopsPolling) {
    AddPhotos(3);
    m_wizard->SetClock([] { return QDateTime(QDate(2026, 12, 18), QTime(4, 5, 6)); });
    m_wizard->SetLocalPollMs(50);
    // Reports some progress and then leaves with code 3 without having written a result, so the
    // end of the process has to be noticed as well as the progress file.
    const RecordingProgram failing(QStringLiteral("printf '5\\n0.2\\n2\\n' > \"$8\"\nexit 3"));
    const struct {
        const char* name;
        QString program;
        const char* text;
    } cases[] = {
        {"program fails", failing.Program(), "The local computation ended without a result (exit code 3)."},
        {"no program", Path("no such folder/SkyloomBatch"),
         "The local computation program could not be started:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_env.boxes.clear();
        m_host.capture.calls.clear();
        CztLogCapture log;
        m_wizard->show();
        m_wizard->SetLocalProgram(c.program);
        // A re-run of an earlier result: the name without its stamp and a fresh one.
        const QString reference = Path("house_2020_01_02_03_04_05.3dp");
        // A re-run, unlike a first run, saves the project as the document and with its
        // preferences.
        ASSERT_TRUE(m_wizard->RunLocalComputation(true, reference));
        EXPECT_EQ(Form().m_pLESceneName->text(), "house_2026_12_18_04_05_06");
        EXPECT_EQ(m_host.capture.calls.filter("save"),
                  QStringList{"save " + Path("house_2026_12_18_04_05_06.3dp") + " document prefs yes"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_wizard->IsLocalJobRunning(); }, 20000));
        ASSERT_EQ(m_env.boxes.size(), 1u);
        EXPECT_TRUE(m_env.boxes[0].text.startsWith(c.text)) << m_env.boxes[0].text.toStdString();
        EXPECT_EQ(m_env.boxes[0].icon, "warning.png");
        const std::vector<std::string> logged = log.Texts("kilvo.wizard");
        // Exactly one log entry is expected for each run, whether the program failed or did not
        // start at all.
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [](const std::string& text) {
                                    return text.starts_with("The local batch program ended without a result");
                                }),
                  1);
        EXPECT_FALSE(m_wizard->LocalWaitDialog()->isVisible());
        EXPECT_TRUE(m_host.capture.calls.filter("open").isEmpty());
        // The wizard stays open on page 1, so the user can launch again.
        EXPECT_TRUE(m_wizard->isVisible());
        EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 1);
        // No poll is left to run.
        QTest::qWait(200);
        // The wait covers four poll periods of 50 ms. A timer still running would have raised a
        // second box by now.
        EXPECT_EQ(m_env.boxes.size(), 1u);
    }
    // These come from the first case, the only one in which the recording program ran. The nine
    // common arguments are followed by the reference pair, which names the earlier file with its
    // old stamp.
    const QStringList arguments = failing.Arguments();
    ASSERT_EQ(arguments.size(), 11);
    EXPECT_EQ(arguments.mid(9), (QStringList{"--reffile", Path("house_2020_01_02_03_04_05.3dp")}));
}

TEST_F(CaptureRoad, ALocalRunWithoutPhotosStartsNothing) {
    const RecordingProgram batch;
    m_wizard->SetLocalProgram(batch.Program());
    EXPECT_FALSE(m_wizard->RunLocalComputation(false, QString()));
    ASSERT_EQ(m_env.boxes.size(), 1u);
    EXPECT_EQ(m_env.boxes[0].text, "There is no Source Photo loaded.");
    EXPECT_EQ(m_env.boxes[0].title, " ");
    // The check for photos comes before anything is made: no dialog, no save and no process.
    EXPECT_EQ(m_wizard->LocalWaitDialog(), nullptr);
    EXPECT_FALSE(m_wizard->IsLocalJobRunning());
    EXPECT_TRUE(m_host.capture.calls.isEmpty());
    // Gives a program started by mistake time to leave its trace before Ran is asked.
    QTest::qWait(100);
    EXPECT_FALSE(batch.Ran());
}

TEST_F(CaptureRoad, TheIntermediateSaveKeepsTheDocumentAndTheOldFileOnFailure) {
    AddPhotos(3);
    // A photo path written with backslashes gives its folder with "/".
    auto* shot = new CztShot;
    ASSERT_TRUE(shot->SetImageFile(CztString(u"C:\\shots\\set\\z.jpg"), CztShot::kKindPlanar));
    // A host of its own keeps this photo out of the shared document, where it would decide the
    // project folder for the rest of the test. Its wizard lives in the inner scope and is gone
    // before the host.
    CaptureSide backslashHost;
    backslashHost.capture.database = &backslashHost.document.database;
    backslashHost.document.database.AddShot(shot, false);
    {
        CztWQWizard wizard(nullptr, &backslashHost);
        wizard.Form().m_pLESceneName->setText("cap");
        EXPECT_EQ(wizard.ProjectFilePath(), "C:/shots/set/cap.3dp");
    }

    const QString path = Path("b.3dp");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old project");
    }
    m_host.capture.documentPath = "";
    m_host.document.database.SetModified(true);
    QString saved;
    m_host.capture.saveWorks = false;
    m_env.boxes.clear();
    EXPECT_FALSE(m_wizard->SaveIntermediateProject(path, saved, 3));
    EXPECT_EQ(Saved("b.3dp"), "old project");
    ASSERT_EQ(m_env.boxes.size(), 1u);
    EXPECT_EQ(m_env.boxes[0].text,
              "Cannot save the intermediate project file.\n Check your access rights or disk space.");
    // Shows the order of a save that failed: the origin is set, the save is tried, the project's
    // side folder is purged and the origin goes back to 0. The reset must happen on this way out
    // too, or later saves would carry origin 3.
    EXPECT_EQ(m_host.capture.calls, (QStringList{"origin 3", "save " + path + " copy prefs no",
                                                 "purge " + Path("b/"), "origin 0"}));

    m_host.capture.calls.clear();
    m_host.capture.saveWorks = true;
    EXPECT_TRUE(m_wizard->SaveIntermediateProject(path, saved, 3));
    EXPECT_EQ(saved, "written");
    EXPECT_EQ(Saved("b.3dp"), "new project");
    // The save itself ran with the preferences switched off, and afterwards the flag is on again,
    // ready for the next regular save. The document path stays empty, so the document does not
    // become the intermediate file, which is noted as pending instead.
    EXPECT_TRUE(m_host.document.database.GetWritePreferencesOnNextSave());
    EXPECT_FALSE(m_host.document.database.IsModified());
    EXPECT_TRUE(m_host.capture.documentPath.isEmpty());
    EXPECT_EQ(m_host.capture.pending, path);

    // A resumed job deletes only the file the wizard's own save wrote.
    CztWQWizard::SavePendingJob("1", "2", "3", Path("users.3dp"));
    QFile(Path("users.3dp")).open(QIODevice::WriteOnly);
    // The first stored job names a file the wizard did not write, the second the path of the
    // successful save above; only that one may be deleted.
    m_wizard->ResumePendingJob();
    EXPECT_TRUE(QFile::exists(Path("users.3dp")));
    CztWQWizard::SavePendingJob("1", "2", "3", path);
    m_wizard->ResumePendingJob();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(CaptureRoad, ClosingDuringAJobAsksAndCancelsAsChosen) {
    // Start and photos pages close at once.
    for (int page : {0, 1}) {
        // Shown again in each round, because the close before has hidden the window.
        m_wizard->show();
        Form().m_pMainStackedWidget->setCurrentIndex(page);
        EXPECT_TRUE(m_wizard->close());
    }
    // During the upload, "Continue" keeps the wizard and asks for the address without abort.
    m_wizard->show();
    Form().m_pMainStackedWidget->setCurrentIndex(2);
    Form().m_pWidgetUpload->show();
    // Starts as true, so that a false afterwards proves that the address dialog came up and had no
    // abort button.
    bool abortShown = true;
    Answer<CztWqConfirmDialog>([&](CztWqConfirmDialog& confirm) {
        // The address dialog follows the confirmation, so its answer is armed from inside the
        // first one, just before that is accepted.
        Answer<CztWqWizardSendEmailDlg>([&](CztWqWizardSendEmailDlg& email) {
            abortShown = email.Form().m_pPbAbort->isVisible();
            email.reject();
        });
        confirm.accept();
    });
    EXPECT_FALSE(m_wizard->close());
    EXPECT_FALSE(abortShown);
    EXPECT_TRUE(m_records.isEmpty());

    // While the service processes, abort: "CANCEL_BY_USER" and the pending project archived.
    Form().m_pWidgetUpload->hide();
    m_host.capture.pending = "/tmp/pending.3dp";
    // Created only now, so it counts the finish of the abort and nothing from the closes before.
    QSignalSpy finished(m_wizard.get(), &CztWQWizard::signalUploadFinished);
    // With the upload part hidden, the close goes straight to the address dialog, without a
    // confirmation first.
    Answer<CztWqWizardSendEmailDlg>([&](CztWqWizardSendEmailDlg& email) {
        EXPECT_TRUE(email.Form().m_pPbAbort->isVisible());
        email.Form().m_pPbAbort->click();
    });
    EXPECT_TRUE(m_wizard->close());
    EXPECT_EQ(m_records.filter("clientStatus").size(), 1);
    EXPECT_TRUE(m_records.value(0).endsWith("clientStatus=CANCEL_BY_USER"));
    EXPECT_EQ(m_host.capture.calls, QStringList{"archive /tmp/pending.3dp"});
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(CaptureRoad, ASignInWhileHiddenReopensNothing) {
    m_bridge->SetAccountName(QString());
    m_wizard->show();
    // Asked while signed out, the new capture has to wait for a sign-in. Hiding the wizard then
    // gives that wish up, so the sign-in must neither change the page nor show the window.
    m_wizard->CreateCapture();
    m_wizard->hide();
    const int page = Form().m_pMainStackedWidget->currentIndex();
    m_bridge->SetAccountName("member");
    m_wizard->OnSignedIn();
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), page);
    EXPECT_FALSE(m_wizard->isVisible());
}

TEST_F(CaptureRoad, ACompletedSignInContinuesTheNewCaptureWithThePhotoSelection) {
    int asked = 0;
    CztFileDialogFunctions dialogs = ZtGetFileDialogFunctions();
    // Replaces one function of the current set and keeps the others. The empty list it returns is
    // what a cancelled selection gives, so the wizard stays on its first page.
    dialogs.openFileNames = [&asked](QWidget*, const QString&, const QString&, const QString&, QString*,
                                     QFileDialog::Options) {
        ++asked;
        return QStringList();
    };
    const CztFileDialogFunctions previous = ZtSetFileDialogFunctions(dialogs);
    m_bridge->SetAccountName(QString());
    EXPECT_FALSE(m_wizard->CreateCapture());
    EXPECT_EQ(asked, 0);
    m_bridge->SetAccountName("member");
    // Delivered directly, so the selection has already been asked for when emit returns.
    emit m_bridge->signalSignedIn();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Form().m_pMainStackedWidget->currentIndex(), 0);
    // Only once: a later sign-in finds no capture waiting for it.
    emit m_bridge->signalSignedIn();
    EXPECT_EQ(asked, 1);
    // The functions are shared by the whole process and the replacement refers to a local counter,
    // so they have to be put back before the test ends.
    ZtSetFileDialogFunctions(previous);
}

TEST_F(CaptureRoad, DetailsDialogChecksAddressFiltersTypingAndWaitsForTheSignIn) {
    CztWqStopWaitConfirmDlg details(nullptr, m_bridge.get());
    details.SetCaptureName("Capture");
    details.Form().m_pLeTags->setText("t");
    details.Form().m_pTeDescription->setPlainText("d");
    EXPECT_EQ(details.Form().m_pCoCategory->count(), 18);
    // The category is the number that belongs to the chosen entry, not its position: entry 16
    // gives 920227.
    EXPECT_EQ(details.GetCategory(), 920258);
    details.Form().m_pCoCategory->setCurrentIndex(16);
    EXPECT_EQ(details.GetCategory(), 920227);
    for (const char* bad : {"member@example.c", "member@example.abcde"}) {
        m_env.boxes.clear();
        details.Form().m_pLeEmail->setText(bad);
        details.Form().m_pPBEmail->click();
        ASSERT_EQ(m_env.boxes.size(), 1u) << bad;
        EXPECT_EQ(m_env.boxes[0].text, "Please enter valid email address.");
        // A refused address leaves the dialog open with its result still 0, so the same dialog can
        // be corrected and used again.
        EXPECT_EQ(details.result(), 0);
    }
    // Upper case is an address; the stored one is the same, so no consent form.
    details.Form().m_pLeEmail->setText("member@example.com");
    m_env.boxes.clear();
    details.Form().m_pPBEmail->click();
    EXPECT_TRUE(m_env.boxes.empty());
    EXPECT_EQ(details.result(), QDialog::Accepted);
    EXPECT_TRUE(details.EmailMe());
    EXPECT_TRUE(ZtIsCaptureEmail("MEMBER@EXAMPLE.COM"));

    // A "#" typed mid-name goes, the cursor one place right of where it was.
    QLineEdit* name = details.Form().m_pLeProjectName;
    name->setText("abcd");
    name->setFocus();
    name->setCursorPosition(2);
    QTest::keyClick(name, '#');
    // Typing at position 2 makes "ab#cd" with the cursor at 3. The filter takes the "#" out and
    // leaves the cursor at 3, now behind the "c". At the end of the name the cursor would be at 5,
    // which the length of the text limits to 4.
    EXPECT_EQ(name->text(), "abcd");
    EXPECT_EQ(name->cursorPosition(), 3);
    name->setCursorPosition(4);
    QTest::keyClick(name, '#');
    EXPECT_EQ(name->text(), "abcd");
    EXPECT_EQ(name->cursorPosition(), 4);

    // Signed out: both choices wait for the sign-in.
    m_bridge->SetAccountName(QString());
    CztWqStopWaitConfirmDlg signedOut(nullptr, m_bridge.get());
    // Shown because isVisible is false for children of a hidden window, whatever their own state.
    signedOut.show();
    EXPECT_FALSE(signedOut.Form().m_pPBWait->isEnabled());
    EXPECT_FALSE(signedOut.Form().m_pPBEmail->isEnabled());
    EXPECT_TRUE(signedOut.Form().m_pPBSignIn->isVisible());
    EXPECT_FALSE(signedOut.Form().m_lblSignInAccountName->isVisible());
    m_bridge->SetAccountName("member");
    // Setting the name alone tells the dialog nothing; the signal makes it read the name again and
    // enable both choices.
    emit m_bridge->signalSignedIn();
    EXPECT_TRUE(signedOut.Form().m_pPBWait->isEnabled());
    EXPECT_TRUE(signedOut.Form().m_pPBEmail->isEnabled());
    EXPECT_EQ(signedOut.Form().m_lblSignInAccountName->text(), "Signed-In As: member");
    ASSERT_TRUE(signedOut.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/wizardCaptureDetails.png")));
}

} // namespace
