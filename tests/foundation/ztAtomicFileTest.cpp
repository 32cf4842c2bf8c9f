#include "foundation/ztAtomicFile.h"

#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the fsync stand-in below saw: how many folders were synced, and whether the watched file
// already held the expected bytes when its folder was.
std::atomic<int> g_folderSyncs{0};
std::string g_watched;
std::string g_watchedBytes;
bool g_syncedAfterRename = false;

} // namespace

// Every fsync of this test program passes through here on its way to the system.
extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ++g_folderSyncs;
        if (!g_watched.empty()) {
            g_syncedAfterRename = ZtTestRead(CztString(g_watched)) == g_watchedBytes;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

bool Save(const CztString& target, const std::string& bytes) {
    CztAtomicFile file(target);
    return file.IsOpen() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// A save killed half way: a child process starts one and is killed before it ends.
void AbandonSave(const CztString& target) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        CztAtomicFile file(target);
        file.Write("partial", 7);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
}

std::set<std::string> Without(std::set<std::string> names, const std::set<std::string>& known) {
    for (const std::string& n : known) {
        names.erase(n);
    }
    return names;
}

TEST(ZtAtomicFile, ReplacesTheTargetAndSyncsItsFolderAfterTheRename) {
    ZtTestFolder dir;
    const CztString target = dir / u"scène.3dp";
    ASSERT_TRUE(ZtTestWrite(target, "old"));
    ASSERT_EQ(::chmod(target.ToUtf8().c_str(), 0640), 0);

    g_folderSyncs = 0;
    g_watched = target.ToUtf8();
    g_watchedBytes = "new";
    g_syncedAfterRename = false;
    EXPECT_TRUE(Save(target, "new"));
    g_watched.clear();

    EXPECT_EQ(ZtTestRead(target), std::string("new"));
    EXPECT_EQ(ZtTestMode(target), 0640u);
    EXPECT_GE(g_folderSyncs.load(), 1);
    EXPECT_TRUE(g_syncedAfterRename);
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"scène.3dp"}));

    // A failed save leaves the old file and no temporary one.
    {
        CztAtomicFile file(target);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Write("half", 4));
    }
    EXPECT_EQ(ZtTestRead(target), std::string("new"));
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"scène.3dp"}));
}

// Large bodies are handed to the disk piece by piece while they arrive; what lands must still be the
// whole body, in order, whatever the pieces' sizes.
TEST(ZtAtomicFile, ABodyWrittenInUnevenPiecesArrivesWhole) {
    ZtTestFolder dir;
    const CztString target = dir / u"body.bin";
    std::string body(3 * 1024 * 1024 + 17, '\0');
    std::uint32_t x = 12345u;
    for (char& c : body) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    CztAtomicFile file(target);
    ASSERT_TRUE(file.IsOpen());
    std::size_t at = 0;
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{1048575}, std::size_t{2}, std::size_t{700000}}) {
        ASSERT_TRUE(file.Write(body.data() + at, piece));
        at += piece;
    }
    ASSERT_TRUE(file.Write(body.data() + at, body.size() - at));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(ZtTestRead(target) == body);
}

TEST(ZtAtomicFile, TemporaryNamesFitTheFileSystemsNameLimit) {
    ZtTestFolder dir;
    const long limit = ::pathconf(dir.Native().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    std::string nonAscii;
    while (nonAscii.size() + 2 <= static_cast<std::size_t>(limit)) {
        nonAscii += "é";
    }
    const std::string names[] = {
        "a",
        std::string(static_cast<std::size_t>(limit) - 20, 'b'),
        std::string(static_cast<std::size_t>(limit) - 16, 'c'),
        std::string(static_cast<std::size_t>(limit) - 15, 'd'),
        std::string(static_cast<std::size_t>(limit) - 11, 'e'),
        std::string(static_cast<std::size_t>(limit), 'f'),
        nonAscii,
        "x" + nonAscii, // the cut falls inside a character
    };
    for (const std::string& name : names) {
        const CztString target = dir.Path() + CztString(name);
        CztAtomicFile file(target);
        ASSERT_TRUE(file.IsOpen()) << name.size();
        const std::set<std::string> temps = ZtTestEntries(dir.Path());
        ASSERT_EQ(temps.size(), 1u) << name.size();
        const std::string& temp = *temps.begin();
        EXPECT_LE(temp.size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(temp.substr(0, 1), ".");
        EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
        EXPECT_EQ(CztString(temp).ToUtf8(), temp) << "a cut through a character";
        if (name.size() + 16 <= static_cast<std::size_t>(limit)) {
            EXPECT_EQ(temp.substr(1, name.size() + 1), name + ".") << "the whole name shows";
        } else {
            EXPECT_EQ(temp.substr(1, 100), name.substr(0, 100)) << "the name's start shows";
        }
        EXPECT_TRUE(file.Write(name.data(), name.size()));
        EXPECT_TRUE(file.Commit()) << name.size();
        EXPECT_EQ(ZtTestRead(target), name);
        EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{name}));
        ::unlink(target.ToUtf8().c_str());
    }
}

// At start-up the temporaries of killed saves go whatever their target; a save in progress and files
// that merely look alike stay.
TEST(ZtAtomicFile, AbandonedTemporariesOfAnyTargetGoFromTheirFolder) {
    ZtTestFolder dir;
    const std::string longName(240, 'n');
    for (const CztString& target :
         {dir / u"scene.3dp", dir / u"sidecar é.tmp", dir.Path() + CztString(longName)}) {
        AbandonSave(target);
    }
    const std::set<std::string> lookAlikes = {".scene.3dp.zt1234.tmp", ".scene.3dp.tmp",
                                              "scene.3dp.ztABCDEFGH.tmp", ".scene.3dp.ztABCD-FGH.tmp",
                                              ".zt12345678.tmp"};
    for (const std::string& name : lookAlikes) {
        ASSERT_TRUE(ZtTestWrite(dir.Path() + CztString(name), "mine"));
    }
    ASSERT_EQ(ZtTestEntries(dir.Path()).size(), lookAlikes.size() + 3);
    CztAtomicFile live(dir / u"other.3dp");
    ASSERT_TRUE(live.IsOpen());
    ZtRemoveAbandonedTemporaries(dir.Path());
    const std::set<std::string> left = Without(ZtTestEntries(dir.Path()), lookAlikes);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind(".other.3dp.zt", 0), 0u);
    live.Discard();
}

TEST(ZtAtomicFile, StaleTemporariesOfTheSameTargetGoOnTheNextSave) {
    ZtTestFolder dir;
    const CztString target = dir / u"scene.3dp";
    const CztString other = dir / u"scene.3dp.bak";
    const std::string longName(240, 'n');
    const CztString longA = dir.Path() + CztString(longName + "A");
    const CztString longB = dir.Path() + CztString(longName + "B");
    ASSERT_TRUE(ZtTestWrite(target, "old"));

    for (int i = 0; i < 3; ++i) {
        AbandonSave(target);
    }
    AbandonSave(other);
    AbandonSave(longA);
    AbandonSave(longB);
    const std::set<std::string> afterKills = ZtTestEntries(dir.Path());
    // The target and one temporary of each target: every save cleared the one killed before it.
    ASSERT_EQ(afterKills.size(), 5u);
    // Files of the user that merely look alike stay.
    const std::set<std::string> lookAlikes = {".scene.3dp.zt1234.tmp", ".scene.3dp.tmp",
                                              "scene.3dp.ztABCDEFGH.tmp", ".scene.3dp.ztABCD-FGH.tmp"};
    for (const std::string& name : lookAlikes) {
        ASSERT_TRUE(ZtTestWrite(dir.Path() + CztString(name), "mine"));
    }

    // A save in progress keeps its temporary file while another save of the same target runs.
    CztAtomicFile live(target);
    ASSERT_TRUE(live.IsOpen());
    const std::set<std::string> liveTemp = Without(ZtTestEntries(dir.Path()), afterKills);
    ASSERT_EQ(liveTemp.size(), lookAlikes.size() + 1);

    EXPECT_TRUE(Save(target, "new"));
    EXPECT_EQ(ZtTestRead(target), std::string("new"));
    std::set<std::string> expected = liveTemp;
    expected.insert("scene.3dp");
    std::set<std::string> leftOfOthers = Without(afterKills, {"scene.3dp"});
    std::erase_if(leftOfOthers, [](const std::string& n) { return n.rfind(".scene.3dp.zt", 0) == 0; });
    ASSERT_EQ(leftOfOthers.size(), 3u); // the other target's and the two long names'
    expected.insert(leftOfOthers.begin(), leftOfOthers.end());
    EXPECT_EQ(ZtTestEntries(dir.Path()), expected);

    live.Discard();
    // Long names that share their start keep apart.
    EXPECT_TRUE(Save(longA, "a"));
    EXPECT_EQ(Without(ZtTestEntries(dir.Path()), expected).size(), 1u); // longA itself
    EXPECT_EQ(ZtTestEntries(dir.Path()).size(), expected.size() - 1);   // longB's temporary stays
    EXPECT_TRUE(Save(longB, "b"));
    EXPECT_TRUE(Save(other, "o"));
    std::set<std::string> final = lookAlikes;
    final.insert({"scene.3dp", "scene.3dp.bak", longName + "A", longName + "B"});
    EXPECT_EQ(ZtTestEntries(dir.Path()), final);
}

TEST(ZtAtomicFile, SavesOfOneTargetAtTheSameTimeLeaveEachOtherAlone) {
    ZtTestFolder dir;
    const CztString target = dir / u"shared.txt";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&target, &failures, t] {
            const std::string bytes(1000, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i) {
                if (!Save(target, bytes)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const std::optional<std::string> last = ZtTestRead(target);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, std::string(1000, (*last)[0]));
    EXPECT_EQ(ZtTestEntries(dir.Path()), (std::set<std::string>{"shared.txt"}));
}

TEST(ZtAtomicFile, SavesThroughSymbolicLinksToTheirTarget) {
    ZtTestFolder dir;
    ASSERT_EQ(::mkdir(dir.Native(u"data").c_str(), 0700), 0);
    const CztString real = dir / u"data/real.txt";
    ASSERT_TRUE(ZtTestWrite(real, "old"));
    ASSERT_EQ(::chmod(real.ToUtf8().c_str(), 0640), 0);
    ASSERT_EQ(::symlink("data/real.txt", dir.Native(u"link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(dir.Native(u"link.txt").c_str(), dir.Native(u"chain.txt").c_str()), 0);
    ASSERT_EQ(::symlink("data/created.txt", dir.Native(u"dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", dir.Native(u"loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", dir.Native(u"loop2").c_str()), 0);

    EXPECT_TRUE(Save(dir / u"chain.txt", "new"));
    EXPECT_EQ(ZtTestRead(real), std::string("new"));
    EXPECT_EQ(ZtTestMode(real), 0640u);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.Native(u"link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(dir.Native(u"chain.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    EXPECT_TRUE(Save(dir / u"dangling.txt", "created")); // the file the link names is made
    EXPECT_EQ(ZtTestRead(dir / u"data/created.txt"), std::string("created"));
    ASSERT_EQ(::lstat(dir.Native(u"dangling.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    EXPECT_FALSE(Save(dir / u"loop1", "x"));
    EXPECT_EQ(ZtTestEntries(dir.Path()),
              (std::set<std::string>{"data", "link.txt", "chain.txt", "dangling.txt", "loop1", "loop2"}));
    EXPECT_EQ(ZtTestEntries(dir / u"data"), (std::set<std::string>{"real.txt", "created.txt"}));
}

// Whether a save succeeds where writing into the file directly would, checked for files of several
// modes and owners; the results come back as bits of the exit status when run as another user.
int SaveLikeDirectWrites(const ZtTestFolder& dir, const std::vector<CztString>& targets) {
    int mismatches = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::optional<std::string> before = ZtTestRead(targets[i]);
        const int fd = ::open(targets[i].ToUtf8().c_str(), O_WRONLY | O_CLOEXEC);
        const bool direct = fd >= 0;
        if (fd >= 0) {
            ::close(fd);
        }
        const bool saved = Save(targets[i], "saved");
        const bool asBefore =
            saved ? ZtTestRead(targets[i]) == std::string("saved") : ZtTestRead(targets[i]) == before;
        if (saved != direct || !asBefore) {
            mismatches |= 1 << i;
        }
    }
    for (const std::string& name : ZtTestEntries(dir.Path())) {
        if (name[0] == '.') {
            mismatches |= 1 << 7; // a temporary file was left behind
        }
    }
    return mismatches;
}

TEST(ZtAtomicFile, RefusesAReadOnlyTargetAsADirectWriteWould) {
    ZtTestFolder dir;
    ASSERT_EQ(::chmod(dir.Native().c_str(), 0777), 0); // a folder anybody may write in
    const struct {
        const char16_t* name;
        unsigned mode;
    } files[] = {{u"locked.txt", 0444}, {u"mine.txt", 0644}, {u"open.txt", 0666}, {u"none.txt", 0}};
    std::vector<CztString> targets;
    for (const auto& f : files) {
        targets.push_back(dir / f.name);
        ASSERT_TRUE(ZtTestWrite(targets.back(), "old"));
        ASSERT_EQ(::chmod(targets.back().ToUtf8().c_str(), f.mode), 0);
    }
    if (::geteuid() != 0) {
        EXPECT_EQ(SaveLikeDirectWrites(dir, targets), 0);
        EXPECT_EQ(ZtTestRead(targets[0]), std::string("old"));
        return;
    }
    // The superuser writes anywhere; an ordinary user (nobody) meets the modes as they are.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        if (!dropped || ::access(dir.Native().c_str(), W_OK | X_OK) != 0) {
            ::_exit(255); // the temporary folder lies where nobody may go
        }
        ::_exit(SaveLikeDirectWrites(dir, targets));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 255) {
        GTEST_SKIP() << "no ordinary user can reach " << dir.Native();
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ZtTestRead(targets[0]), std::string("old"));
    EXPECT_EQ(ZtTestRead(targets[2]), std::string("saved"));
    // As the superuser every one of them is written, as a direct write would be.
    EXPECT_EQ(SaveLikeDirectWrites(dir, targets), 0);
}

} // namespace
