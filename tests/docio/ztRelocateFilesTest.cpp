/*
 * Runs the search for files that a document names but that are not in place, against a small
 * folder tree made afresh for each test. Each test calls Relocate with a path from the document
 * and a recording handler, while a subscriber stands in for the download service. The search tries
 * places on disk first, then sends a fetch request if allowed, and asks the handler for a file
 * only when the fetch answer calls for it. The tests read the handler's and subscriber's records
 * to see which stage was reached, since a bare false does not tell.
 */
#include "docio/ztRelocateFiles.h"
#include "database/core/ztDatabase.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztFileArea.h"
#include "foundation/ztNotify.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// A shot-image handler that records what it is asked.
class RecordingHandler : public CztCheckFileHandler {
public:
    // Answers from the real disk, so a test decides what is found by writing files into the tree;
    // the path is recorded first, so misses are listed too, in the order tried.
    bool CheckFile(const CztString& path) override {
        m_checked.push_back(path.ToUtf8());
        return ZtTestExists(path);
    }
    // The result is inverted: true means the user declined, false that a file was chosen, which
    // GetPath then gives. An empty m_sLocated therefore plays a user who cancels.
    bool LocateFile(const CztString& path) override {
        m_asked.push_back(path.ToUtf8());
        return m_sLocated.IsEmpty();
    }
    CztString GetPath() const override { return m_sLocated; }

    std::vector<std::string> m_checked;
    std::vector<std::string> m_asked;
    CztString m_sLocated;
};

// Answers every fetch request at once with a set answer, and can put the file in place before the
// notification returns, as a finished download would.
class FetchSubscriber : public CztSubscriber {
public:
    FetchSubscriber() { Subscribe(kGetFromS3Notification, 0); }
    void OnNotify(CztNotifier& notifier) override {
        auto& request = static_cast<CztGetFromS3Notifier&>(notifier);
        // The copy is taken before the answer is filled in, so the record shows the request as the
        // search sent it.
        m_requests.push_back(request);
        request.m_bAnswered = true;
        request.m_nAnswer = m_nAnswer;
        if (m_place) {
            m_place(request);
        }
    }
    int m_nAnswer = 0;
    std::function<void(CztGetFromS3Notifier&)> m_place;
    std::vector<CztGetFromS3Notifier> m_requests;
};

class RelocateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tree.IsValid());
        // mkdir makes one level at a time, so "app" has to come before the folders inside it.
        for (const char* folder : {"proj", "other", "app", "app/bin", "app/Tutorial"}) {
            ASSERT_EQ(::mkdir(m_tree.Native(CztString(folder)).c_str(), 0700), 0);
        }
        m_database.SetDocumentId(CztString(u"cloud-42"));
    }
    CztString Tree(const char* name) const { return m_tree / CztString(name); }
    // Keeps the surroundings the same for every call: the project in proj/, the document's own
    // root other/, the fetch name IMAGES/a.jpg and the program folder app/bin/, beside which the
    // Tutorial folder is searched. Only the handler, the path, the result and the leave to fetch
    // vary.
    bool Relocate(CztCheckFileHandler& handler, const char* path, CztString* out, bool mayFetch) {
        return ZtRelocateMissingFiles(m_database, handler, Tree("proj/scene.3dp"), Tree("other/"),
                                      CztString(path), out, mayFetch, CztString(u"IMAGES/a.jpg"),
                                      Tree("app/bin/"));
    }

    ZtTestFolder m_tree;
    CztDatabase m_database{false};
};

TEST_F(RelocateTest, TriesTheCandidatesInOrder) {
    RecordingHandler handler;
    FetchSubscriber fetcher;
    EXPECT_FALSE(Relocate(handler, "IMAGES\\a.jpg", nullptr, false));
    // The native path ends in a slash, so the expected paths are formed by plain appending.
    const std::string t = m_tree.Native();
    // The document's own root ("other/") is no folder of the project's: nothing there is looked at.
    EXPECT_EQ(handler.m_checked, (std::vector<std::string>{t + "proj/IMAGES/a.jpg", t + "proj/a.jpg",
                                                           t + "app/Tutorial/a.jpg"}));
    EXPECT_TRUE(fetcher.m_requests.empty());
    EXPECT_TRUE(handler.m_asked.empty());

    // A rooted path is cut down to its bare file name, so the two places with a subfolder in them
    // drop out and /gone/place itself is not checked.
    RecordingHandler rooted;
    EXPECT_FALSE(Relocate(rooted, "/gone/place/a.jpg", nullptr, false));
    EXPECT_EQ(rooted.m_checked, (std::vector<std::string>{t + "proj/a.jpg", t + "app/Tutorial/a.jpg"}));

    // A folder the user chose is searched like the project's.
    m_database.GetFileArea().AddFolder(Tree("other/"));
    RecordingHandler chosen;
    EXPECT_FALSE(Relocate(chosen, "IMAGES\\a.jpg", nullptr, false));
    // The added folder brings two more places, the relative name and the bare name, so 3 become 5.
    // Its relative name comes second, where proj/a.jpg stood before: a fuller match in a later
    // folder goes ahead of a bare name in the first.
    EXPECT_EQ(chosen.m_checked.size(), 5u);
    EXPECT_EQ(chosen.m_checked[1], t + "other/IMAGES/a.jpg");
}

// A hostile document's names of files outside the project: none reaches the handler's check (which
// opens the file), wherever it points and however it gets there. A name that holds something is
// left out and told, never fetched or asked for; one that holds nothing is missing as any other.
TEST_F(RelocateTest, NamesOutsideTheProjectAreNeverOpened) {
    ASSERT_TRUE(ZtTestWrite(Tree("other/x.jpg"), "x"));
    ASSERT_EQ(::symlink("/etc/passwd", Tree("proj/link.jpg").ToUtf8().c_str()), 0);
    ASSERT_EQ(::symlink(Tree("other").ToUtf8().c_str(), Tree("proj/away").ToUtf8().c_str()), 0);
    // Opening a pipe that has no writer blocks, so a check that reached this one could hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(Tree("proj/pipe.jpg").ToUtf8().c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(Tree("proj/folder.jpg").ToUtf8().c_str(), 0700), 0);
    using Why = CztFileArea::LeftOut;
    const std::string other = Tree("other/x.jpg").ToUtf8();
    // The last row names nothing that exists, so its reason is not compared. /dev/zero is both
    // outside and no regular file, and is reported as the latter.
    const struct {
        std::string name;
        bool leftOut;
        Why why;
    } cases[] = {
        {"/etc/passwd", true, Why::kOutside},
        {"/dev/zero", true, Why::kNotAFile},
        {"../other/x.jpg", true, Why::kOutside},
        {"sub/../../other/x.jpg", true, Why::kOutside},
        {"link.jpg", true, Why::kOutside},
        {"away/x.jpg", true, Why::kOutside},
        {other, true, Why::kOutside},
        {"pipe.jpg", true, Why::kNotAFile},
        {"folder.jpg", true, Why::kNotAFile},
        {"../../nowhere.jpg", false, Why::kOutside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        FetchSubscriber fetcher;
        // With this answer a name that got past the disk search would leave both a request and a
        // question behind, so empty records show that it stopped earlier.
        fetcher.m_nAnswer = CztGetFromS3Notifier::kAnswerAskUser;
        EXPECT_FALSE(Relocate(handler, c.name.c_str(), nullptr, true));
        for (const std::string& checked : handler.m_checked) {
            EXPECT_EQ(checked.rfind(m_tree.Native() + "proj/", 0) == 0 ||
                          checked.rfind(m_tree.Native() + "app/Tutorial/", 0) == 0,
                      true)
                << checked;
            // These paths begin with proj/ and would pass the prefix test above, although they
            // lead elsewhere or are no regular files, so they are ruled out by name.
            for (const char* never :
                 {"proj/link.jpg", "proj/away/x.jpg", "proj/pipe.jpg", "proj/folder.jpg"}) {
                EXPECT_NE(checked, Tree(never).ToUtf8());
            }
        }
        // The database serves all the cases, so the list must be emptied by each take; otherwise
        // the count of one would fail from the second case on.
        const std::vector<CztFileArea::CztLeftOutFile> leftOut = m_database.GetFileArea().TakeLeftOut();
        if (c.leftOut) {
            EXPECT_TRUE(fetcher.m_requests.empty());
            EXPECT_TRUE(handler.m_asked.empty());
            ASSERT_EQ(leftOut.size(), 1u);
            EXPECT_EQ(leftOut[0].why, c.why);
        } else {
            EXPECT_TRUE(leftOut.empty());
            EXPECT_EQ(handler.m_asked.size(), 1u);
        }
    }
}

// The folder of a file the user locates is searched for the project's other files, and kept.
TEST_F(RelocateTest, ALocatedFileAdmitsItsFolder) {
    ASSERT_EQ(::mkdir(Tree("picked").ToUtf8().c_str(), 0700), 0);
    ASSERT_TRUE(ZtTestWrite(Tree("picked/a.jpg"), "x"));
    ASSERT_TRUE(ZtTestWrite(Tree("picked/b.jpg"), "x"));
    std::vector<CztString> told;
    CztFileArea::SetChosenFolderListener([&told](const CztString& folder) { told.push_back(folder); });
    RecordingHandler handler;
    handler.m_sLocated = Tree("picked/a.jpg");
    FetchSubscriber fetcher;
    fetcher.m_nAnswer = CztGetFromS3Notifier::kAnswerAskUser;
    EXPECT_TRUE(Relocate(handler, "a.jpg", nullptr, true));
    // The listener is static and holds a reference to the local list, so it is removed before the
    // assertions, which may leave the test early.
    CztFileArea::SetChosenFolderListener({});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], Tree("picked"));

    // This handler has no file to offer and would decline if asked, so success can only come from
    // the folder admitted by the first call.
    RecordingHandler next;
    CztString found;
    EXPECT_TRUE(Relocate(next, (m_tree.Native() + "picked/b.jpg").c_str(), &found, true));
    EXPECT_EQ(found, Tree("picked/b.jpg"));
}

TEST_F(RelocateTest, FindsTheFirstPlaceThatHoldsTheFile) {
    ASSERT_TRUE(ZtTestWrite(Tree("app/Tutorial/a.jpg"), "x"));
    RecordingHandler handler;
    CztString found;
    EXPECT_TRUE(Relocate(handler, "IMAGES\\a.jpg", &found, false));
    EXPECT_EQ(found, Tree("app/Tutorial/a.jpg"));

    // The copy in Tutorial is still there; the project's copy wins because its place is tried
    // earlier.
    ASSERT_TRUE(ZtTestWrite(Tree("proj/a.jpg"), "x"));
    EXPECT_TRUE(Relocate(handler, "IMAGES\\a.jpg", &found, false));
    EXPECT_EQ(found, Tree("proj/a.jpg"));
}

TEST_F(RelocateTest, FetchAnswers) {
    // Answer 1 alone is not enough: the file must also be on disk afterwards, which the second and
    // third rows tell apart. A file the user locates is taken as given, as nothing here creates
    // /chosen/a.jpg.
    const struct {
        const char* what;
        int answer;
        bool place;
        const char* located;
        bool found;
        int asked;
    } cases[] = {
        {"give up", 3, false, "", false, 0},
        {"fetched but not placed", 1, false, "", false, 0},
        {"fetched", 1, true, "", true, 0},
        {"ask, user declines", 2, false, "", false, 1},
        {"ask, user locates", 2, false, "/chosen/a.jpg", true, 1},
        {"no answer", 0, false, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Tree("proj/a.jpg").ToUtf8().c_str());
        // The flag and the file placed by the "fetched" row would carry over to later rows; a
        // leftover proj/a.jpg would be found on disk and no request sent.
        m_database.SetModifiedByLoad(false);
        RecordingHandler handler;
        handler.m_sLocated = CztString(c.located);
        FetchSubscriber fetcher;
        fetcher.m_nAnswer = c.answer;
        if (c.place) {
            fetcher.m_place = [](CztGetFromS3Notifier& r) {
                ZtTestWrite(r.m_files.begin()->second, "x");
            };
        }
        CztString out;
        EXPECT_EQ(Relocate(handler, "sub\\a.jpg", &out, true), c.found);
        ASSERT_EQ(fetcher.m_requests.size(), 1u);
        const CztGetFromS3Notifier& r = fetcher.m_requests[0];
        EXPECT_EQ(r.m_nRequest, 1);
        EXPECT_EQ(r.m_nFileKind, CztGetFromS3Notifier::kKindShotImage);
        EXPECT_EQ(r.m_sProjectId, CztString(u"cloud-42"));
        ASSERT_EQ(r.m_files.size(), 1u);
        // The request maps the fetch name to the place to write. The target for "sub\a.jpg" is
        // proj/a.jpg: the subfolder is dropped.
        EXPECT_EQ(r.m_files.begin()->first, CztString(u"IMAGES/a.jpg"));
        EXPECT_EQ(r.m_files.begin()->second, Tree("proj/a.jpg"));
        EXPECT_EQ(static_cast<int>(handler.m_asked.size()), c.asked);
        if (c.found) {
            EXPECT_EQ(out, *c.located ? CztString(c.located) : Tree("proj/a.jpg"));
        }
        // Only a file located by the user marks the database as changed by the load; a fetched one
        // leaves the flag clear.
        EXPECT_EQ(m_database.IsModifiedByLoad(), *c.located != 0);
    }
}

TEST_F(RelocateTest, DocumentFetchTargetsStayInTheProjectFolder) {
    // The reference kind set on the handler selects the kind requested, and kind 0 stops mesh.bin
    // from being fetched though kind 3 allows it. Paths that are rooted, carry a drive or climb
    // out send no request: "a/../../x" enters one folder and leaves two, ending above the project.
    const struct {
        const char* path;
        int mode;
        int kind; // 0: no request
    } cases[] = {
        {"2.1.0/XREF/loc.tmp", 1, CztGetFromS3Notifier::kKindLocatorSidecar},
        {"2.1.0\\XREF\\color.tmp", 2, CztGetFromS3Notifier::kKindColourSidecar},
        {"mesh.bin", 3, CztGetFromS3Notifier::kKindCompactMesh},
        {"../../etc/x", 1, 0},
        {"a/../../x", 1, 0},
        {"/etc/x", 1, 0},
        {"C:\\x\\y", 1, 0},
        {"mesh.bin", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CztZTMLCheckFileHandler handler(CztString(c.path), 0, 0);
        handler.SetReferenceKind(c.mode);
        FetchSubscriber fetcher;
        fetcher.m_nAnswer = 3;
        EXPECT_FALSE(Relocate(handler, c.path, nullptr, true));
        // Has to be fatal, because the lines below index the first request.
        ASSERT_EQ(fetcher.m_requests.size(), c.kind != 0 ? 1u : 0u);
        if (c.kind != 0) {
            EXPECT_EQ(fetcher.m_requests[0].m_nFileKind, c.kind);
            const std::string target = fetcher.m_requests[0].m_files.begin()->second.ToUtf8();
            EXPECT_EQ(target.rfind(m_tree.Native() + "proj/", 0), 0u) << target;
        }
    }
}

// Fetching is allowed and the subscriber would answer 1, so the empty record shows that the type
// of handler alone holds the request back.
TEST_F(RelocateTest, TextureHandlersAreNeverFetched) {
    struct Element {
        virtual ~Element() = default;
    } element;
    CztTextureCheckFileHandler handler(&element);
    FetchSubscriber fetcher;
    fetcher.m_nAnswer = 1;
    EXPECT_FALSE(Relocate(handler, "tex.png", nullptr, true));
    EXPECT_TRUE(fetcher.m_requests.empty());
}

} // namespace
