/*
 * Checks that folders in which photos were chosen or read carry over to the next run, and that the
 * message about left-out files is worded and shortened as expected. The fixture builds real
 * folders and empties the stored folder settings before and after its test. Two database objects
 * leave folders behind, then a fresh one, standing for the next run, admits them and is asked
 * which paths it holds. The remembering of chosen folders has to be switched on before the first
 * folder is added.
 */
#include "commands/dvPhotoFolders.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"
#include "foundation/ztFileArea.h"
#include "tests/foundation/ztTestFiles.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

namespace {

QSettings Folders() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_FOLDERS"));
}

class PhotoFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tree.IsValid());
        // All four are real folders, so a refusal of "copy" or "other" cannot come from a folder
        // that is absent.
        for (const char* folder : {"photos", "proj", "copy", "other"}) {
            ASSERT_EQ(::mkdir(m_tree.Native(CztString(folder)).c_str(), 0700), 0);
        }
        // The settings are in user scope and outlast the process, so leftovers of an earlier run
        // could admit folders here.
        Folders().clear();
    }
    void TearDown() override {
        CztFileArea::SetChosenFolderListener({});
        Folders().clear();
    }
    CztString Tree(const char* name) const { return m_tree / CztString(name); }

    ZtTestFolder m_tree;
};

// What one run was given stays admitted in the next: the folder photos were chosen in, and the
// folders a project read its photos in when it is saved as a copy elsewhere. No other folder is.
TEST_F(PhotoFoldersTest, ChosenAndReadFoldersAreAdmittedInTheNextRun) {
    ZtRememberChosenPhotoFolders();
    {
        CztDatabase chosen(false);
        chosen.GetFileArea().AddFolderOf(Tree("photos/a.jpg"));
    }
    {
        CztDatabase saved(false);
        ASSERT_TRUE(ZtTestWrite(Tree("proj/b.jpg"), "x"));
        auto* shot = new CztShot;
        shot->SetImageFile(Tree("proj/b.jpg"), CztShot::kKindPlanar);
        ASSERT_GE(saved.AddShot(shot, true), 0);
        // Before its save as a copy in "copy/": the project still is the one in "proj/".
        ZtRememberPhotoFolders(saved, QString::fromStdU16String(Tree("proj/house.3dp").Text()));
    }
    CztFileArea::SetChosenFolderListener({});

    CztDatabase next(false);
    ZtAdmitRememberedPhotoFolders(next);
    // c.jpg was never written: a path is admitted by its folder.
    EXPECT_TRUE(next.GetFileArea().Holds(Tree("photos/c.jpg")));
    EXPECT_TRUE(next.GetFileArea().Holds(Tree("proj/b.jpg")));
    EXPECT_FALSE(next.GetFileArea().Holds(Tree("other/c.jpg")));
    EXPECT_FALSE(next.GetFileArea().Holds(Tree("copy/c.jpg")));
}

TEST(LeftOutFilesText, NamesEachFileWithWhyAndCutsALongList) {
    using Why = CztFileArea::LeftOut;
    EXPECT_TRUE(ZtLeftOutFilesText({}).isEmpty());
    const QString two = ZtLeftOutFilesText(
        {{CztString(u"/etc/shadow"), Why::kOutside}, {CztString(u"/dev/zero"), Why::kNotAFile}});
    EXPECT_TRUE(two.contains(QStringLiteral("/etc/shadow (outside"))) << two.toStdString();
    EXPECT_TRUE(two.contains(QStringLiteral("/dev/zero (not a photo file)"))) << two.toStdString();

    std::vector<CztFileArea::CztLeftOutFile> many;
    // Files 0 to 9 are listed and 10 to 24 are cut, which leaves 25 - 10 = 15 for the closing
    // count.
    for (int i = 0; i < 25; ++i) {
        many.push_back({CztString(QStringLiteral("/far/%1.jpg").arg(i).toStdU16String()), Why::kOutside});
    }
    const QString cut = ZtLeftOutFilesText(many);
    EXPECT_TRUE(cut.contains(QStringLiteral("/far/9.jpg")));
    EXPECT_FALSE(cut.contains(QStringLiteral("/far/10.jpg")));
    EXPECT_TRUE(cut.contains(QStringLiteral("and 15 more"))) << cut.toStdString();
}

} // namespace
