/*
 * Checks how referenced files are cleaned up, archived and fetched, using real folders under a
 * temporary directory. Tests build a small tree, call CdvReferencedFiles and compare what is left
 * on disk, so a refused call must also show that it changed nothing. Clean-up needs a fixed order:
 * names are noted first, then the database says which of them are still in use, and only the rest
 * may go. Fetching likewise needs its allowed folders set beforehand.
 */
#include "commands/dvReferencedFiles.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztXreference.h"
#include "tests/commands/referencedFilesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyA = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr const char* kKeyB = "BBBBBBBBBBBBBBBBBBBBBBBBBBB=";
constexpr const char* kKeyC = "CCCCCCCCCCCCCCCCCCCCCCCCCCC=";

// The accepted names are keys of 28 characters with "=" at the end, and the two side files. A "/"
// would act as a path separator and is refused, as are "..", the empty name and ordinary file
// names. The same rule shows in the clean-up test, where "notes.txt" stays although it was noted.
TEST(ReferencedFileNames, OnlyContentKeysAndSideFileNamesCount) {
    struct Case {
        const char* name;
        bool expected;
    };
    for (const Case& c :
         {Case{kKeyA, true}, Case{"abcdefghijklmnopqrstuvwxyz0=", true}, Case{"loc.tmp", true},
          Case{"color.tmp", true}, Case{"AAAAAAAAAAAAAAAAAAAAAAAAAAA", false}, // no "="
          Case{"AAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},                        // 29 characters
          Case{"AAAAAAAAAAAAA/AAAAAAAAAAAAA=", false},                         // other alphabet
          Case{"AAAAAAAAAAAAA+AAAAAAAAAAAAA=", false}, Case{"notes.txt", false}, Case{"..", false},
          Case{"", false}}) {
        EXPECT_EQ(ZtIsReferencedFileName(CztString(c.name)), c.expected) << c.name;
    }
}

class ReferencedFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Only joins the names: nothing is created, and "." or ".." parts stay in the result, which
    // the fetch tests depend on.
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    static CztString Czt(const std::string& path) { return CztString(path); }

    // The assertion returns from this helper only, so after a failed insert the failure is
    // recorded but the calling test still goes on.
    void AddReference(const char* name, int kind) {
        auto* xref = new CztXreference;
        xref->SetPartKind(kind);
        xref->SetReferenceId(CztString(name));
        ASSERT_GE(m_database.AddXreference(xref, true), 0);
    }

    QTemporaryDir m_dir;
    CztDatabase m_database{false};
    FakeCloudHost m_host;
};

// Only kKeyB and "loc.tmp" go: both were noted, have an accepted name and are not in the database.
// kKeyA is still referenced, kKeyC is a folder, "notes.txt" has no accepted name, the key ending
// in "Z=" was never noted, and the "D" entry is a link.
TEST_F(ReferencedFilesTest, CleanUpDeletesOnlyNamesItsOwnReferencesHad) {
    const std::string data = Path("house");
    fs::create_directories(data + "/" + kKeyC); // a folder, though named like a key
    for (const char* name : {kKeyA, kKeyB, "loc.tmp", "notes.txt", "AAAAAAAAAAAAAAAAAAAAAAAAAAZ="}) {
        WriteTestFile(data + "/" + name, "x");
    }
    const std::string outside = Path("outside.txt");
    WriteTestFile(outside, "keep");
    // The link's name is a noted, unreferenced key, so only its being a link protects it. Reading
    // the target later shows that nothing was changed through it.
    fs::create_symlink(outside, data + "/DDDDDDDDDDDDDDDDDDDDDDDDDDD=");

    CdvReferencedFiles files(m_host);
    // Earlier saves named these; a user's file noted as a name does not count.
    for (const char* name : {kKeyA, kKeyB, kKeyC, "loc.tmp", "notes.txt", "DDDDDDDDDDDDDDDDDDDDDDDDDDD="}) {
        files.NoteReferenceName(CztString(name));
    }
    AddReference(kKeyA, CztXreference::kPartMesh);
    EXPECT_TRUE(files.RemoveUnreferencedFiles(Czt(data), m_database));

    EXPECT_EQ(FolderEntries(data),
              (std::set<std::string>{kKeyA, kKeyC, "notes.txt",
                                     "AAAAAAAAAAAAAAAAAAAAAAAAAAZ=", "DDDDDDDDDDDDDDDDDDDDDDDDDDD="}));
    EXPECT_EQ(ReadTestFile(outside), "keep");
}

// kKeyB looks like a content key, yet the database only ever held kKeyA, so it counts as the
// user's file. The call still returns true: neither having nothing to delete nor lacking the file
// for kKeyA is a failure.
TEST_F(ReferencedFilesTest, SavingBesideAUserFolderDeletesNothingOfIt) {
    // "Documents.3dp" saved as a project: its data folder is the user's "Documents".
    const std::string documents = Path("Documents");
    fs::create_directories(documents);
    for (const char* name : {"letter.odt", "photo.jpg", kKeyB}) {
        WriteTestFile(documents + "/" + name, "mine");
    }
    CdvReferencedFiles files(m_host);
    AddReference(kKeyA, CztXreference::kPartLocators);
    files.NoteReferences(m_database);
    EXPECT_TRUE(files.RemoveUnreferencedFiles(Czt(documents), m_database));
    EXPECT_EQ(FolderEntries(documents), (std::set<std::string>{"letter.odt", "photo.jpg", kKeyB}));
}

// Document and data folder move together or not at all. Success empties the pending path; failure
// leaves it naming the untouched document.
TEST_F(ReferencedFilesTest, ArchiveNeverOverwritesAndKeepsThePendingPathOnFailure) {
    struct Case {
        const char* label;
        bool withDataFolder;
        bool fileTaken;
        bool folderTaken;
        bool moved;
    };
    for (const Case& c :
         {Case{"plain move", true, false, false, true}, Case{"no data folder", false, false, false, true},
          Case{"document name taken", true, true, false, false},
          Case{"data folder name taken", true, false, true, false}}) {
        SCOPED_TRACE(c.label);
        // A new root per row keeps files moved by one row from occupying the names the next row
        // needs.
        QTemporaryDir root;
        const std::string jobs = root.filePath("jobs").toStdString();
        const std::string work = root.filePath("work").toStdString();
        fs::create_directories(jobs);
        fs::create_directories(work);
        WriteTestFile(jobs + "/scan~.3dp", "document");
        if (c.withDataFolder) {
            fs::create_directories(jobs + "/scan~");
            WriteTestFile(jobs + "/scan~/" + kKeyA, "mesh");
        }
        if (c.fileTaken) {
            WriteTestFile(work + "/scan~.3dp", "older");
        }
        if (c.folderTaken) {
            fs::create_directories(work + "/scan~");
            WriteTestFile(work + "/scan~/other", "older");
        }
        CztString pending(jobs + "/scan~.3dp");
        EXPECT_EQ(CdvReferencedFiles::ArchivePendingProject(pending, Czt(work)), c.moved);
        if (c.moved) {
            EXPECT_TRUE(pending.IsEmpty());
            EXPECT_EQ(ReadTestFile(work + "/scan~.3dp"), "document");
            EXPECT_EQ(fs::exists(work + "/scan~/" + kKeyA), c.withDataFolder);
            EXPECT_FALSE(fs::exists(jobs + "/scan~.3dp"));
        } else {
            EXPECT_EQ(pending, CztString(jobs + "/scan~.3dp"));
            EXPECT_EQ(ReadTestFile(jobs + "/scan~.3dp"), "document");
            // Read without a condition because both failing rows have a data folder; a failing row
            // without one would need a check here.
            EXPECT_EQ(ReadTestFile(jobs + "/scan~/" + kKeyA), "mesh");
            if (c.fileTaken) {
                EXPECT_EQ(ReadTestFile(work + "/scan~.3dp"), "older");
            } else {
                EXPECT_FALSE(fs::exists(work + "/scan~.3dp"));
                EXPECT_EQ(FolderEntries(work + "/scan~"), std::set<std::string>{"other"});
            }
        }
    }
    // An empty path means nothing is pending, which counts as success even though this working
    // folder was never created.
    CztString none;
    EXPECT_TRUE(CdvReferencedFiles::ArchivePendingProject(none, CztString(Path("work"))));
}

// A pending project in a memory-backed folder moves to a working folder on another file system by a
// copy, after which the source goes.
TEST_F(ReferencedFilesTest, PendingProjectsMoveAcrossFileSystems) {
    QTemporaryDir memory(QStringLiteral("/dev/shm/kilvo-XXXXXX"));
    struct stat shm {};
    struct stat home {};
    const std::string work = Path("work");
    fs::create_directories(work);
    // The order matters: the folder must exist before its device number is asked for. Equal device
    // numbers mean one file system, where a plain rename would do and the copy would go untested,
    // so the test is skipped.
    if (!memory.isValid() || ::stat(memory.path().toLocal8Bit().constData(), &shm) != 0 ||
        ::stat(work.c_str(), &home) != 0 || shm.st_dev == home.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    const std::string jobs = memory.path().toStdString();
    WriteTestFile(jobs + "/scan~.3dp", "document");
    fs::create_directories(jobs + "/scan~/inner");
    WriteTestFile(jobs + "/scan~/" + kKeyA, "mesh");
    WriteTestFile(jobs + "/scan~/inner/deep", "deep");
    CztString pending(jobs + "/scan~.3dp");
    EXPECT_TRUE(CdvReferencedFiles::ArchivePendingProject(pending, Czt(work)));
    EXPECT_TRUE(pending.IsEmpty());
    EXPECT_EQ(ReadTestFile(work + "/scan~.3dp"), "document");
    EXPECT_EQ(ReadTestFile(work + "/scan~/" + kKeyA), "mesh");
    EXPECT_EQ(ReadTestFile(work + "/scan~/inner/deep"), "deep");
    EXPECT_FALSE(fs::exists(jobs + "/scan~.3dp"));
    EXPECT_FALSE(fs::exists(jobs + "/scan~"));

    // A taken name in the working folder keeps everything where it was.
    WriteTestFile(jobs + "/next~.3dp", "document");
    WriteTestFile(work + "/next~.3dp", "older");
    CztString taken(jobs + "/next~.3dp");
    EXPECT_FALSE(CdvReferencedFiles::ArchivePendingProject(taken, Czt(work)));
    EXPECT_EQ(ReadTestFile(jobs + "/next~.3dp"), "document");
    EXPECT_EQ(ReadTestFile(work + "/next~.3dp"), "older");
}

TEST_F(ReferencedFilesTest, FetchPathsStayInTheDataOrImageFolder) {
    const std::string document = Path("site/house.3dp");
    fs::create_directories(Path("site/house"));
    fs::create_directories(Path("elsewhere"));
    fs::create_symlink(Path("elsewhere"), Path("site/house/link"));
    CdvReferencedFiles files(m_host);
    files.SetFetchRoots(CdvReferencedFiles::FetchRootsOf(CztString(document)));
    struct Case {
        std::string path;
        bool allowed;
    };
    // For "site/house.3dp" files may go to "site/house" and "site", even into folders that do not
    // exist yet. "site/house/./x" is refused although it would resolve to a place inside, so dot
    // parts are rejected rather than resolved. "site/house/link/x" looks right as text but leads
    // to "elsewhere" on disk, so links have to be followed.
    for (const Case& c :
         {Case{Path("site/house/") + kKeyA, true}, Case{Path("site/house/new/deeper/") + kKeyA, true},
          Case{Path("site/photo.jpg"), true}, Case{Path("site/house/../../x"), false},
          Case{Path("site/house/./x"), false}, Case{Path("site/../x"), false},
          Case{Path("site/house/link/x"), false}, Case{Path("elsewhere/x"), false}, Case{"../x", false},
          Case{"x", false}, Case{"/etc/passwd", false}, Case{"", false}}) {
        EXPECT_EQ(files.IsFetchPathAllowed(CztString(c.path)), c.allowed) << c.path;
    }
    // Without fetch folders nothing is allowed.
    CdvReferencedFiles unset(m_host);
    EXPECT_FALSE(unset.IsFetchPathAllowed(CztString(Path("site/house/") + kKeyA)));
}

TEST_F(ReferencedFilesTest, ARefusedFetchWritesNothingAndMakesNoFolder) {
    CdvReferencedFiles files(m_host);
    files.SetFetchRoots(CdvReferencedFiles::FetchRootsOf(CztString(Path("site/house.3dp"))));
    fs::create_directories(Path("site"));
    // Resolved, these would land in "escape" and "escape2" next to "site". The listings below show
    // that neither these nor "site/house" was made, so the path is checked before a folder is
    // created.
    for (const std::string& path : {Path("site/../escape/x"), Path("site/house/../../escape2/x")}) {
        EXPECT_FALSE(files.FetchReferencedFile(CztString("2.1.0/XREF/../x"), CztString(path))) << path;
    }
    EXPECT_EQ(FolderEntries(m_dir.path().toStdString()), std::set<std::string>{"site"});
    EXPECT_EQ(FolderEntries(Path("site")), std::set<std::string>{});
    // No bridge: no session, no fetch, and the folder made for the target keeps no temporary file.
    EXPECT_EQ(files.CloudSession(), nullptr);
    // This path is allowed, so the call gets as far as making "site/house" and then fails for want
    // of a session.
    EXPECT_FALSE(
        files.FetchReferencedFile(CztString("2.1.0/XREF/k"), CztString(Path("site/house/") + kKeyA)));
    EXPECT_EQ(FolderEntries(Path("site/house")), std::set<std::string>{});
    EXPECT_EQ(m_host.connectionTests, 0);
}

} // namespace
