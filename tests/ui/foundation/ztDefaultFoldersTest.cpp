/*
 * Checks which folder a file dialog starts in and under which id the chosen folder is remembered.
 * The fixture replaces the dialog functions: each call notes its start folder in starts and
 * answers with choice, where an empty choice stands for a cancelled dialog. The tests pass a path
 * id and a fallback id, mostly "A" and "B", and then look at the last start and at what is stored
 * under both. Settings live in a temporary folder of the fixture, so no test sees the folders of
 * another.
 */
#include "ui/foundation/ztDefaultFolders.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the settings in a temporary folder and answers every dialog with a prepared choice,
// recording where it was asked to start.
class ZtDefaultFoldersTest : public testing::Test {
protected:
    // The settings path is redirected before the code under test runs, as QSettings objects that
    // already exist would keep the old one.
    void SetUp() override {
        ASSERT_TRUE(settings.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        CztFileDialogFunctions dialogs;
        dialogs.openFileName = [this](QWidget*, const QString& caption, const QString& folder,
                                      const QString& filter, QString* selected,
                                      QFileDialog::Options options) {
            Record(caption, folder, filter, options);
            if (selected != nullptr) {
                *selected = QStringLiteral("chosen filter");
            }
            return choice;
        };
        dialogs.openFileNames = [this](QWidget*, const QString& caption, const QString& folder,
                                       const QString& filter, QString*, QFileDialog::Options options) {
            Record(caption, folder, filter, options);
            // The second file lies in another folder on purpose: it shows that the first one
            // decides what is remembered.
            return choice.isEmpty() ? QStringList()
                                    : QStringList{choice, QStringLiteral("/else/where/b.jpg")};
        };
        // Saving shares the answer and the record of opening, so starts holds both kinds in call
        // order.
        dialogs.saveFileName = dialogs.openFileName;
        dialogs.existingFolder = [this](QWidget*, const QString& caption, const QString& folder,
                                        QFileDialog::Options options) {
            Record(caption, folder, QString(), options);
            return choice;
        };
        previous = ZtSetFileDialogFunctions(dialogs);
    }
    // The installed functions point to this fixture and must be gone before it is destroyed.
    void TearDown() override { ZtSetFileDialogFunctions(previous); }

    // Every faked dialog passes through here, so caption, filter and options are checked in each
    // test. A test has to use the caption "Pick", and either the image filter or none.
    void Record(const QString& caption, const QString& folder, const QString& filter,
                QFileDialog::Options options) {
        EXPECT_EQ(caption, QStringLiteral("Pick"));
        EXPECT_TRUE(filter.isEmpty() || filter == QStringLiteral("Images (*.jpg)"));
        EXPECT_EQ(options, QFileDialog::DontUseNativeDialog);
        starts.push_back(folder);
    }

    QString Open(const QString& id, const QString& fallback) {
        return ZtGetOpenFileName(nullptr, QStringLiteral("Pick"), id, fallback,
                                 QStringLiteral("Images (*.jpg)"), nullptr, QFileDialog::DontUseNativeDialog);
    }

    QTemporaryDir settings;
    CztFileDialogFunctions previous;
    QString choice;
    std::vector<QString> starts;
};

// An empty path id is an entry of its own, stored under the key "defaultPathID". Reading the file
// directly pins its name and keys, and the umlauts show that names outside ASCII survive.
TEST_F(ZtDefaultFoldersTest, FoldersAreKeptPerPathIdInTheFolderSettings) {
    EXPECT_TRUE(ZtGetDefaultFolder(QStringLiteral("A")).isEmpty());
    ZtSetDefaultFolder(QStringLiteral("A"), QStringLiteral("/fotos/größe/"));
    ZtSetDefaultFolder(QString(), QStringLiteral("/any/"));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("A")), QStringLiteral("/fotos/größe/"));
    EXPECT_EQ(ZtGetDefaultFolder(QString()), QStringLiteral("/any/"));

    // The store: the organisation's "KVE_FOLDER" settings, here in the temporary folder.
    QSettings file(settings.path() + QStringLiteral("/Varnholt/Orvex Kilvo/KVE_FOLDER.ini"),
                   QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("A")).toString(), QStringLiteral("/fotos/größe/"));
    EXPECT_EQ(file.value(QStringLiteral("defaultPathID")).toString(), QStringLiteral("/any/"));
}

// With no folder known for either id, opening falls back to the pictures folder. The answer
// "/x/y.jpg" is then stored as "/x/" under the path id, and the fallback id stays empty.
TEST_F(ZtDefaultFoldersTest, OpenStartsInThePicturesFolderAndRemembersUnderThePathId) {
    choice = QStringLiteral("/x/y.jpg");
    EXPECT_EQ(Open(QStringLiteral("A"), QStringLiteral("B")), choice);
    EXPECT_EQ(starts.back(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("A")), QStringLiteral("/x/"));
    EXPECT_TRUE(ZtGetDefaultFolder(QStringLiteral("B")).isEmpty());

    // The second call finds the folder stored by the first and starts there.
    Open(QStringLiteral("A"), QStringLiteral("B"));
    EXPECT_EQ(starts.back(), QStringLiteral("/x/"));

    choice = QStringLiteral("C:/x/y.jpg"); // a Windows choice keeps the Windows folder form
    Open(QStringLiteral("W"), QStringLiteral("B"));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("W")), QStringLiteral(R"(C:\x\)"));
}

// Here the fallback id has a folder and the path id has none. The dialog starts in the fallback's
// folder, exactly as stored without a slash at its end, and the answer is written back to the
// fallback: "/d/p" becomes "/d/q/" and "A" stays empty.
TEST_F(ZtDefaultFoldersTest, FallbackFolderKeepsTheAnswer) {
    ZtSetDefaultFolder(QStringLiteral("B"), QStringLiteral("/d/p"));
    choice = QStringLiteral("/d/q/bild_日本.jpg");
    QString selected;
    EXPECT_EQ(ZtGetOpenFileName(nullptr, QStringLiteral("Pick"), QStringLiteral("A"), QStringLiteral("B"),
                                QString(), &selected, QFileDialog::DontUseNativeDialog),
              choice);
    EXPECT_EQ(selected, QStringLiteral("chosen filter"));
    EXPECT_EQ(starts.back(), QStringLiteral("/d/p"));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("B")), QStringLiteral("/d/q/"));
    EXPECT_TRUE(ZtGetDefaultFolder(QStringLiteral("A")).isEmpty());
}

// Same starting point as for a single file, but the answer goes to the path id: "/first/" lands
// under "A" and "B" keeps its folder.
TEST_F(ZtDefaultFoldersTest, OpenManyRemembersUnderThePathId) {
    ZtSetDefaultFolder(QStringLiteral("B"), QStringLiteral("/d/p/"));
    choice = QStringLiteral("/first/a.jpg");
    const QStringList chosen =
        ZtGetOpenFileNames(nullptr, QStringLiteral("Pick"), QStringLiteral("A"), QStringLiteral("B"),
                           QString(), nullptr, QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(starts.back(), QStringLiteral("/d/p/"));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("A")), QStringLiteral("/first/"));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("B")), QStringLiteral("/d/p/"));
}

// With nothing stored, saving passes an empty start where opening would pass the pictures folder.
// The answer goes to the fallback id even though that had no folder yet.
TEST_F(ZtDefaultFoldersTest, SaveHasNoPicturesStep) {
    choice = QStringLiteral("/out/scene.zti");
    ZtGetSaveFileName(nullptr, QStringLiteral("Pick"), QStringLiteral("A"), QStringLiteral("B"), QString(),
                      nullptr, QFileDialog::DontUseNativeDialog);
    EXPECT_TRUE(starts.back().isEmpty()); // the toolkit's default place
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("B")), QStringLiteral("/out/"));
    EXPECT_TRUE(ZtGetDefaultFolder(QStringLiteral("A")).isEmpty());
}

// The chosen folder is stored as it is: not its parent, and with no slash added. It goes under the
// path id although the start came from the fallback.
TEST_F(ZtDefaultFoldersTest, ExistingFolderIsStoredItselfUnderThePathId) {
    ZtSetDefaultFolder(QStringLiteral("B"), QStringLiteral("/d/p/"));
    choice = QStringLiteral("/chosen/folder");
    EXPECT_EQ(ZtGetExistingFolder(nullptr, QStringLiteral("Pick"), QStringLiteral("A"), QStringLiteral("B"),
                                  QFileDialog::DontUseNativeDialog),
              choice);
    EXPECT_EQ(starts.back(), QStringLiteral("/d/p/"));
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("A")), choice);
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("B")), QStringLiteral("/d/p/"));
}

// Goes through single, multiple and folder choice. Ids with and without a stored folder are used,
// so neither overwriting an old entry nor creating a new one would go unnoticed.
TEST_F(ZtDefaultFoldersTest, CancelStoresNothing) {
    ZtSetDefaultFolder(QStringLiteral("A"), QStringLiteral("/kept/"));
    choice.clear();
    EXPECT_TRUE(Open(QStringLiteral("A"), QStringLiteral("B")).isEmpty());
    // The empty path id is used here and the empty fallback below; the check of the empty id
    // further down covers both.
    EXPECT_TRUE(ZtGetOpenFileNames(nullptr, QStringLiteral("Pick"), QString(), QStringLiteral("B"), QString(),
                                   nullptr, QFileDialog::DontUseNativeDialog)
                    .isEmpty());
    EXPECT_TRUE(ZtGetExistingFolder(nullptr, QStringLiteral("Pick"), QStringLiteral("A"), QString(),
                                    QFileDialog::DontUseNativeDialog)
                    .isEmpty());
    EXPECT_EQ(ZtGetDefaultFolder(QStringLiteral("A")), QStringLiteral("/kept/"));
    EXPECT_TRUE(ZtGetDefaultFolder(QString()).isEmpty());
    EXPECT_TRUE(ZtGetDefaultFolder(QStringLiteral("B")).isEmpty());
}

} // namespace

namespace {

// Calling the dialog function itself goes past the folder logic: the start arrives unchanged, here
// even with a file name, and the choice is not stored.
TEST_F(ZtDefaultFoldersTest, TheInstalledDialogsCanBeRunWithAStartOfTheCallersOwn) {
    choice = QStringLiteral("/x/y.jpg");
    EXPECT_EQ(ZtGetFileDialogFunctions().openFileName(nullptr, QStringLiteral("Pick"),
                                                      QStringLiteral("/m/a.jpg"), QString(), nullptr,
                                                      QFileDialog::DontUseNativeDialog),
              choice);
    EXPECT_EQ(starts, std::vector<QString>{QStringLiteral("/m/a.jpg")});
    EXPECT_TRUE(ZtGetDefaultFolder(QString()).isEmpty()); // nothing remembered
}

} // namespace
