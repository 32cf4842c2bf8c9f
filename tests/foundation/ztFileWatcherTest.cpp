/*
 * Drives CztFileWatcher by calling OnTimer by hand and setting file times explicitly, so no test
 * waits for a clock. Watch records the present state of a file, a tick with the watcher's own
 * timer id compares against it, and the changed paths go out together in one
 * CztFileUpdatedNotifier. Recorder collects these notifications for the tests to count. The last
 * test covers when polling starts and stops.
 */
#include "foundation/ztFileWatcher.h"

#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kTimerId = 42;

class Recorder : public CztSubscriber {
public:
    Recorder() { SubscribeAll(CztFileUpdatedNotifier::kTypeId); }
    void OnNotify(CztNotifier& n) override {
        // The reference form of the cast throws std::bad_cast on another notifier type, so a wrong
        // delivery cannot pass unnoticed.
        auto& updated = dynamic_cast<CztFileUpdatedNotifier&>(n);
        EXPECT_EQ(updated.GetSubId(), 0);
        EXPECT_EQ(updated.GetCode(), 0);
        // Adds one entry per notification, so the size of received counts notifications and not
        // paths.
        received.push_back(updated.GetPaths());
    }
    std::vector<std::set<CztString>> received;
};

// Sets a file's modification time to a given second, so that a change shows without waiting.
void SetTime(const CztString& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // On failure the ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.ToUtf8().c_str(), times, 0), 0);
}

class CztFileWatcherTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ZtTestWrite(a, "a"));
        ASSERT_TRUE(ZtTestWrite(b, "b"));
        SetTime(a, 1000000);
        SetTime(b, 1000000);
    }

    // Order matters: a and b are built from dir, so it must come first. Destruction runs in
    // reverse, so the watcher goes before the recorder and the folder goes last.
    ZtTestFolder dir;
    CztString a = dir / u"änderung.zti";
    CztString b = dir / u"b.zti";
    Recorder recorder;
    CztFileWatcher watcher{kTimerId};
};

TEST_F(CztFileWatcherTest, ChangeIsReportedOncePerScan) {
    watcher.Watch(a, false);
    watcher.Watch(b, false);
    // Watch has already recorded the times, so the first scan finds no difference.
    watcher.OnTimer(kTimerId);
    EXPECT_TRUE(recorder.received.empty());

    SetTime(a, 1000005);
    watcher.OnTimer(kTimerId + 1); // another timer's tick: no scan
    EXPECT_TRUE(recorder.received.empty());
    watcher.OnTimer(kTimerId);
    // The scan before this one stored the new time, so the same change is not reported again.
    watcher.OnTimer(kTimerId);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0], (std::set<CztString>{a}));

    SetTime(a, 1000009);
    SetTime(b, 1000009);
    watcher.OnTimer(kTimerId);
    ASSERT_EQ(recorder.received.size(), 2u);
    EXPECT_EQ(recorder.received[1], (std::set<CztString>{a, b})); // both in one notification
}

TEST_F(CztFileWatcherTest, WatchAgainRecordsTheCurrentTime) {
    watcher.Watch(a, false);
    SetTime(a, 1000005);
    watcher.Watch(a, false); // the change made before this call is not reported
    watcher.OnTimer(kTimerId);
    EXPECT_TRUE(recorder.received.empty());
}

// A missing file is a state of its own: going missing is one change and coming back is another.
// The second tick after each shows that the new state was stored.
TEST_F(CztFileWatcherTest, DeletionAndRecreationAreReportedOnceEach) {
    watcher.Watch(a, false);
    ASSERT_EQ(::unlink(a.ToUtf8().c_str()), 0);
    watcher.OnTimer(kTimerId);
    watcher.OnTimer(kTimerId);
    ASSERT_TRUE(ZtTestWrite(a, "again"));
    watcher.OnTimer(kTimerId);
    watcher.OnTimer(kTimerId);
    ASSERT_EQ(recorder.received.size(), 2u);
    EXPECT_EQ(recorder.received[0], (std::set<CztString>{a}));
    EXPECT_EQ(recorder.received[1], (std::set<CztString>{a}));

    const CztString never = dir / u"never";
    watcher.Watch(never, false); // missing all along: no change
    watcher.OnTimer(kTimerId);
    EXPECT_EQ(recorder.received.size(), 2u);
}

TEST_F(CztFileWatcherTest, PollingFollowsTheWatchedFiles) {
    watcher.Watch(a, false);
    EXPECT_FALSE(watcher.IsPolling()); // never started by a watch that does not ask
    EXPECT_FALSE(watcher.HasTimer(kTimerId));

    // One watch that asks for polling starts it for the whole watcher, including the file added
    // earlier without asking.
    watcher.Watch(b, true);
    EXPECT_TRUE(watcher.IsPolling());
    EXPECT_TRUE(watcher.HasTimer(kTimerId));
    EXPECT_TRUE(watcher.IsWatched(a));
    EXPECT_FALSE(watcher.IsWatched(dir / u"b.ZTI")); // exact text

    // Polling goes on because b is still watched, even though a was added first.
    watcher.Unwatch(a);
    EXPECT_TRUE(watcher.IsPolling());
    watcher.Unwatch(b); // the last one
    EXPECT_FALSE(watcher.IsPolling());
    EXPECT_FALSE(watcher.HasTimer(kTimerId));
    EXPECT_FALSE(watcher.IsWatched(b));

    watcher.Watch(a, true);
    EXPECT_TRUE(watcher.IsPolling());
    watcher.UnwatchAll();
    EXPECT_FALSE(watcher.IsPolling());
    EXPECT_FALSE(watcher.IsWatched(a));

    watcher.OnTimer(kTimerId); // a scan with nothing watched still starts the next one
    EXPECT_TRUE(watcher.IsPolling());
    EXPECT_TRUE(watcher.HasTimer(kTimerId));
}

} // namespace
