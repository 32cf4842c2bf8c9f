#include "foundation/ztLog.h"
#include "foundation/foundationLog.h"
#include "foundation/ztLogCapture.h"
#include "foundation/ztTrace.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Messages = std::vector<CztLogMessage>;

Q_LOGGING_CATEGORY(lcOther, "kilvo.other", QtInfoMsg)

// Counts what it is handed; for checking when a sink is called and when no longer.
class CountingSink : public IztLogSink {
public:
    void Deliver(const CztLogMessage&) override { ++count; }
    std::atomic<int> count{0};
};

// The debug level of the given categories switched on for the test's scope.
class DebugEnabled {
public:
    explicit DebugEnabled(const char* rules) { QLoggingCategory::setFilterRules(rules); }
    ~DebugEnabled() { QLoggingCategory::setFilterRules(QString()); }
};

TEST(CztLog, CaptureKeepsCategoryLevelAndTextInOrder) {
    CztLogCapture log;
    qCWarning(lcFoundation, "cannot read %s: %d bytes short", "a.3dp", 12);
    qCCritical(lcOther) << "two";
    qCInfo(lcFoundation, "%g", 0.5);
    qWarning("plain");
    // The kilvo categories start at info: their debug level stays silent unless asked for.
    qCDebug(lcFoundation, "not shown");
    EXPECT_EQ(log.Messages(),
              (Messages{{QtWarningMsg, "kilvo.foundation", "cannot read a.3dp: 12 bytes short"},
                        {QtCriticalMsg, "kilvo.other", "two"},
                        {QtInfoMsg, "kilvo.foundation", "0.5"},
                        {QtWarningMsg, "default", "plain"}}));
    EXPECT_EQ(log.Texts("kilvo.foundation"),
              (std::vector<std::string>{"cannot read a.3dp: 12 bytes short", "0.5"}));
}

TEST(CztLog, MessagesStillReachStandardErrorOnceEach) {
    // A second install must not chain the handler to itself (every line twice, or no end).
    CztLog::Install();
    CztLog::Install();
    CztLogCapture log;
    CaptureStderr();
    qCWarning(lcFoundation, "one line");
    qCCritical(lcOther, "another");
    EXPECT_EQ(GetCapturedStderr(), "kilvo.foundation: one line\nkilvo.other: another\n");
    EXPECT_EQ(log.Messages().size(), 2u);
}

TEST(CztLog, NestedCapturesEachSeeTheirOwnLifetime) {
    CztLogCapture outer;
    qCWarning(lcFoundation, "before");
    {
        CztLogCapture inner;
        qCWarning(lcFoundation, "during");
        EXPECT_EQ(inner.Texts("kilvo.foundation"), std::vector<std::string>{"during"});
    }
    qCWarning(lcFoundation, "after");
    EXPECT_EQ(outer.Texts("kilvo.foundation"), (std::vector<std::string>{"before", "during", "after"}));
}

TEST(CztLog, SinksReceiveUntilRemoved) {
    CountingSink first;
    CountingSink second;
    CztLog::AddSink(&first);
    qCWarning(lcFoundation, "to the first");
    CztLog::AddSink(&second);
    qCWarning(lcFoundation, "to both");
    CztLog::RemoveSink(&first);
    qCWarning(lcFoundation, "to the second");
    CztLog::RemoveSink(&second);
    CztLog::RemoveSink(&second); // removing twice is harmless
    qCWarning(lcFoundation, "to nobody");
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(second.count, 2);
}

TEST(CztLog, CaptureGathersWholeMessagesFromWorkerThreads) {
    constexpr int kThreads = 6;
    constexpr int kEach = 200;
    CztLogCapture log;
    std::vector<std::thread> workers;
    CaptureStderr();
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                qCWarning(lcOther, "thread %d message %d", t, i);
            }
        });
    }
    qCWarning(lcFoundation, "from the test's own thread");
    for (std::thread& worker : workers) {
        worker.join();
    }
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), kThreads * kEach + 1);
    EXPECT_NE(err.find("kilvo.other: thread 5 message 199\n"), std::string::npos);
    const Messages messages = log.Messages();
    ASSERT_EQ(messages.size(), static_cast<size_t>(kThreads * kEach + 1));
    // Every message whole, and each thread's messages in the order it logged them.
    std::vector<int> next(kThreads, 0);
    for (const CztLogMessage& m : messages) {
        if (m.category == "kilvo.foundation") {
            EXPECT_EQ(m.text, "from the test's own thread");
            continue;
        }
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(m.text.c_str(), "thread %d message %d", &t, &i), 2) << m.text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << m.text;
        EXPECT_EQ(m.text, "thread " + std::to_string(t) + " message " + std::to_string(next[t]));
        next[t] = i + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST(CztLog, SinksComeAndGoWhileWorkersLog) {
    // A sink removed while other threads log is never called again, so it may die at once; the
    // address sanitizer sees any call that comes too late.
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    CaptureStderr(); // the workers' chatter
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&stop] {
            while (!stop.load()) {
                qCInfo(lcOther, "busy");
            }
        });
    }
    for (int round = 0; round < 100; ++round) {
        auto sink = std::make_unique<CountingSink>();
        CztLog::AddSink(sink.get());
        while (sink->count == 0) {
            std::this_thread::yield();
        }
        CztLog::RemoveSink(sink.get());
    }
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    GetCapturedStderr();
}

// Of many threads asking at once, one is first; a second flag has a first of its own.
TEST(CztLog, AnOnceFlagIsFirstForOneCallOnly) {
    CztLogOnce once;
    std::atomic<int> firsts{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                firsts += once.First() ? 1 : 0;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(firsts, 1);
    EXPECT_FALSE(once.First());
    CztLogOnce other;
    EXPECT_TRUE(other.First());
}

// Logs from inside its delivery: Qt sends that message straight to standard error, so neither this
// sink nor the handler's lock sees it again.
class EchoingSink : public IztLogSink {
public:
    void Deliver(const CztLogMessage& message) override {
        ++count;
        qCWarning(lcOther, "echo of %s", message.text.c_str());
    }
    std::atomic<int> count{0};
};

TEST(CztLog, ASinkThatLogsDoesNotDeadlockOrLoop) {
    EchoingSink sink;
    CztLogCapture log;
    CztLog::AddSink(&sink);
    CaptureStderr();
    qCWarning(lcFoundation, "original");
    const std::string err = GetCapturedStderr();
    CztLog::RemoveSink(&sink);
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(log.Texts("kilvo.foundation"), std::vector<std::string>{"original"});
    EXPECT_NE(err.find("kilvo.foundation: original\n"), std::string::npos) << err;
    EXPECT_NE(err.find("echo of original"), std::string::npos) << err;
}

std::vector<std::string>& Hooked() {
    static std::vector<std::string> lines;
    return lines;
}

TEST(CztLog, TracesGoToTheHookAndToTheDebugLevelOfTheirCategory) {
    Hooked().clear();
    ZtSetTraceHook([](const CztString& text) { Hooked().push_back(text.ToUtf8()); });
    {
        CztLogCapture log;
        ZtTrace(u"silent in the log %d\n", 1);
        EXPECT_TRUE(log.Messages().empty());
    }
    {
        const DebugEnabled debug("kilvo.*.debug=true");
        CztLogCapture log;
        ZtTrace(u"face %d\n", 2);
        ZtTrace(lcOther, u"tool %s", u"move");
        EXPECT_EQ(log.Messages(), (Messages{{QtDebugMsg, "kilvo.foundation", "face 2"},
                                            {QtDebugMsg, "kilvo.other", "tool move"}}));
    }
    ZtSetTraceHook(nullptr);
    // The hook sees every trace as formatted, line break and all.
    EXPECT_EQ(Hooked(), (std::vector<std::string>{"silent in the log 1\n", "face 2\n", "tool move"}));
}

} // namespace
