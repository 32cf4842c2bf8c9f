// The upload threads of a project synchronisation against the stand-in, with failures scripted there:
// the pass rules, the bounds on retries, force upload, progress and cancellation. The driver below
// does what the command handler's synchronisation does with the threads.
#include "tests/cloud/cloudTestSupport.h"

#include "cloud/wqUploadThreads.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

TEST(UploadPassRules, FailuresCutTheThreadsOrCountRetryPasses) {
    struct Case {
        int maxThreads, peak, failed, passSize, retryPasses;
        CwqPassLimits expected;
    };
    const Case cases[] = {
        {4, 4, 0, 20, 0, {4, 0, false}}, // no failure: nothing changes
        {4, 4, 5, 20, 0, {3, 0, true}},  // floor(0.75 * 4)
        {4, 2, 5, 20, 0, {1, 0, true}},  // the peak bounds it: floor(0.75 * 2)
        {8, 8, 1, 3, 0, {5, 0, true}},   // floor(2/3 * 8)
        {4, 4, 20, 20, 0, {1, 0, true}}, // every image failed: one thread
        {1, 1, 3, 3, 9, {1, 10, false}}, // at one thread: a counted retry pass
    };
    for (const Case& c : cases) {
        const CwqPassLimits got =
            CwqNextPassLimits(c.maxThreads, c.peak, c.failed, c.passSize, c.retryPasses);
        EXPECT_EQ(got.maxThreads, c.expected.maxThreads)
            << c.maxThreads << " " << c.failed << "/" << c.passSize;
        EXPECT_EQ(got.retryPasses, c.expected.retryPasses);
        EXPECT_EQ(got.reduced, c.expected.reduced);
    }
}

class UploadThreads : public ClientSuite {
protected:
    void SetUp() override {
        ClientSuite::SetUp();
        // The session straight to the store: the threads never use the bridge, and Qt's network
        // thread would only bring its own unsanitised wake-ups into the thread checks.
        m_client = std::make_unique<CwqSkyloomWebBlackBox>(CztString(u"2.2.3.296"), nullptr, &m_wizard,
                                                           nullptr, &m_project);
        m_client->SetSession(std::make_unique<CwqAwsSession>(1, kWebStoreKeyId, kWebStoreSecret,
                                                             CztString("bucket"), CztString(), CztString()));
        m_client->SetProjectId("proj");
        QObject::connect(m_client.get(), &CwqSkyloomWebBlackBox::signalProblem,
                         [this](int code) { m_problems << code; });
    }
    void TearDown() override {
        m_client->AfterUpload(true);
        m_client.reset();
        ClientSuite::TearDown();
    }

    // Photos on disk with their shots and queue items, numbered from 1.
    void AddImages(int count) {
        CztImageT<CztColor> image(8, 6);
        for (int i = 1; i <= count; ++i) {
            const QString path = Path(QString("img%1.jpg").arg(i));
            ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(path.toStdU16String())));
            auto* shot = new CztShot;
            ASSERT_TRUE(shot->SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar));
            m_project.database.AddShot(shot, false);
            m_queue.append({i, QString::fromStdString(Key(i)), shot});
        }
    }
    // Objects stay at the stand-in from test to test: each test has keys of its own.
    std::string Key(int number) const {
        return std::string("IMAGES/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "/k" + std::to_string(number);
    }
    // Object puts of these images fail; every object put waits `slow` seconds first.
    void FailPuts(const std::vector<int>& numbers, double slow = 0) {
        QStringList keys;
        for (int n : numbers) {
            keys << QString::fromStdString(Key(n));
        }
        const QByteArray list = QUrl::toPercentEncoding(keys.join(','), ",");
        StandIn().Control("POST", "/__control/fault?kind=" + std::string(numbers.empty() ? "none" : "503") +
                                      "&ops=put&keys=" + list.toStdString() +
                                      "&slow=" + std::to_string(slow));
    }

    // Starts the proxy as the synchronisation does: listed with the client, progress connected.
    CwqSkyloomBlackBoxProxyThread* Start(int maxThreads, bool force) {
        m_client->SetProgressCurrent(0);
        m_client->SetProgressTotal(2 * static_cast<int>(m_queue.size()));
        auto* proxy = new CwqSkyloomBlackBoxProxyThread(m_client.get(), &m_queue, &m_attempts, nullptr,
                                                        &m_client->Threads(), maxThreads, force, false);
        QObject::connect(proxy, &CwqSkyloomBlackBoxProxyThread::signalAddToProgressCurrent, m_client.get(),
                         &CwqSkyloomWebBlackBox::OnSignalAddToProgressCurrent);
        QObject::connect(proxy, &CwqSkyloomBlackBoxProxyThread::signalProblem, m_client.get(),
                         &CwqSkyloomWebBlackBox::OnSignalProblem);
        proxy->SetPauseMs(2);
        {
            QMutexLocker locker(&m_client->ThreadListLock());
            m_client->Threads().append(proxy);
        }
        proxy->start(QThread::InheritPriority);
        return proxy;
    }
    // Runs it to its end and lets the queued signals arrive.
    CwqSkyloomBlackBoxProxyThread* Run(int maxThreads, bool force) {
        CwqSkyloomBlackBoxProxyThread* proxy = Start(maxThreads, force);
        EXPECT_TRUE(proxy->wait(120000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return proxy;
    }
    // Whether some pin beside the image source's own still holds the shot's image: the source lets
    // go of its own pin and of every frame nobody else pinned.
    static bool StillPinned(CztShot* shot) {
        CztImageSequence* source = shot->GetImageSource();
        return source != nullptr && source->Flush(false) && source->IsFrameCached(shot->GetCurrentFrame());
    }
    int Puts(int number) {
        int count = 0;
        for (const QJsonValue& put : StandIn().Requests("put")) {
            count += put.toObject().value("key").toString().toStdString() == Key(number);
        }
        return count;
    }

    std::unique_ptr<CwqSkyloomWebBlackBox> m_client;
    QList<CwqUploadItem> m_queue;
    QList<CwqUploadItem> m_attempts;
    QList<int> m_problems;
};

TEST_F(UploadThreads, FailedImagesCutTheThreadsUntilTheyAreGivenUp) {
    AddImages(20);
    // Slow puts keep four uploads running at once.
    FailPuts({3, 7, 11, 15, 19}, 0.4);
    CwqSkyloomBlackBoxProxyThread* proxy = Run(4, true);

    const auto passes = proxy->Passes();
    ASSERT_EQ(passes.size(), 3U);
    EXPECT_EQ(passes[0].maxThreads, 4);
    EXPECT_EQ(passes[0].size, 20);
    EXPECT_EQ(passes[0].failed, 5);
    EXPECT_EQ(passes[0].peakRunning, 4);
    // floor(0.75 * 4), and not a retry pass.
    EXPECT_EQ(passes[1].maxThreads, 3);
    EXPECT_EQ(passes[1].retryPasses, 0);
    EXPECT_EQ(passes[1].size, 5);
    // Every image of that pass failed: one thread. The third failure gives the images up, so the run
    // ends though they failed once more.
    EXPECT_EQ(passes[2].maxThreads, 1);
    EXPECT_EQ(passes[2].retryPasses, 0);
    EXPECT_EQ(proxy->MaxThreads(), 1);

    const std::map<int, int> statuses = proxy->Statuses();
    for (int n = 1; n <= 20; ++n) {
        const bool failing = n % 4 == 3;
        EXPECT_EQ(statuses.at(n), failing ? 3 : -1) << n;
        EXPECT_EQ(Puts(n), failing ? 3 : 1) << n;
    }
    EXPECT_EQ(m_attempts.size(), 20 + 2 * 5);
    EXPECT_EQ(m_problems.count(8), 15);
    // Two steps per image, the given-up ones included.
    EXPECT_EQ(m_client->ProgressCurrent(), 40);
}

TEST_F(UploadThreads, AtOneThreadTheTenthRetryPassEndsTheRun) {
    AddImages(1);
    // Two items of one number: the status map never counts both done, so only the retry bound ends
    // the run.
    m_queue.append(m_queue.first());
    FailPuts({1});
    CwqSkyloomBlackBoxProxyThread* proxy = Run(1, true);

    const auto passes = proxy->Passes();
    ASSERT_EQ(passes.size(), 10U);
    EXPECT_EQ(passes.back().retryPasses, 9);
    for (const auto& pass : passes) {
        EXPECT_EQ(pass.maxThreads, 1);
        EXPECT_EQ(pass.failed, 2);
    }
    EXPECT_EQ(m_queue.size(), 2);
}

TEST_F(UploadThreads, APreparationThatNeverSucceedsCountsAsAFailedAttempt) {
    AddImages(2);
    auto* proxy = new CwqSkyloomBlackBoxProxyThread(m_client.get(), &m_queue, &m_attempts, nullptr,
                                                    &m_client->Threads(), 4, true, false);
    std::atomic<int> calls{0};
    proxy->SetPreparation([&calls](CztImage*, bool& owned) -> CztImage* {
        owned = false;
        ++calls;
        return nullptr;
    });
    proxy->SetPauseMs(0);
    {
        QMutexLocker locker(&m_client->ThreadListLock());
        m_client->Threads().append(proxy);
    }
    proxy->start();
    ASSERT_TRUE(proxy->wait(60000));
    EXPECT_EQ(proxy->Statuses(), (std::map<int, int>{{1, 3}, {2, 3}}));
    EXPECT_EQ(calls.load(), 2 * 3 * 100);
    EXPECT_EQ(StandIn().Count("put"), 0);
    // No pin stays on the images.
    for (const CwqUploadItem& item : m_attempts) {
        EXPECT_FALSE(StillPinned(item.shot));
    }
}

TEST_F(UploadThreads, WithoutForceTheImagesTheStoreHoldsAreCountedNotSent) {
    AddImages(4);
    StoreObject(Key(2), "already");
    StoreObject(Key(4), "already");
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "force" : "no force");
        StandIn().Reset();
        QList<CwqUploadItem> items = m_queue;
        CwqSkyloomBlackBoxProxyThread* proxy = Run(2, force);
        EXPECT_EQ(Puts(1), 1);
        EXPECT_EQ(Puts(3), 1);
        EXPECT_EQ(Puts(2), force ? 1 : 0);
        EXPECT_EQ(Puts(4), force ? 1 : 0);
        EXPECT_EQ(m_attempts.size(), force ? 4 : 2);
        EXPECT_EQ(proxy->Statuses(), (std::map<int, int>{{1, -1}, {2, -1}, {3, -1}, {4, -1}}));
        EXPECT_EQ(m_client->ProgressCurrent(), 8);
        m_client->AfterUpload(false);
        EXPECT_TRUE(m_client->Threads().isEmpty());
        m_queue = items;
        m_attempts.clear();
    }
}

TEST_F(UploadThreads, AfterUploadStopsEveryThreadWithinASecond) {
    AddImages(8);
    FailPuts({}, 20);
    Start(4, true);
    // Wait until uploads hang at the stand-in.
    ASSERT_TRUE(CwqPumpUntil([this] { return StandIn().Count("put") >= 4; }, 20000));

    QElapsedTimer timer;
    timer.start();
    m_client->AfterUpload(true);
    // The stand-in holds each put for 20 s: a stop that waited for the uploads would take that long.
    // The margin over the one second users are promised is for a loaded test machine.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(m_client->Threads().isEmpty());
    ASSERT_TRUE(m_client->ThreadListLock().tryLock());
    m_client->ThreadListLock().unlock();
    for (const CwqUploadItem& item : m_queue + m_attempts) {
        EXPECT_FALSE(StillPinned(item.shot));
    }
    // No upload counted as done or failed on the way out.
    EXPECT_TRUE(m_problems.isEmpty());
    for (int n = 1; n <= 8; ++n) {
        EXPECT_FALSE(HasObject(Key(n))) << n;
    }
}

// The pass a synchronisation runs: it waits for its threads in an event loop, reports the steps as
// they arrive and says what was left behind.
TEST_F(UploadThreads, APassReportsItsStepsAndTheImagesLeftBehind) {
    AddImages(4);
    StoreObject(Key(3), "already");
    FailPuts({2});
    m_client->SetProgressCurrent(17);
    QList<QThread*> others{new QThread};
    m_client->Threads().append(others.first());
    std::vector<int> steps;
    const CwqUploadPassOutcome outcome = CwqRunUploadPass(
        *m_client, m_queue, 3200000, 2, false,
        [&steps](int step) {
            steps.push_back(step);
            return true;
        },
        2);
    EXPECT_EQ(outcome.uploaded, 3);
    EXPECT_EQ(outcome.notUploaded, 1);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(Puts(1), 1);
    EXPECT_EQ(Puts(2), 3);
    EXPECT_EQ(Puts(3), 0);
    EXPECT_TRUE(HasObject(Key(4)));
    // The count starts again at 0, climbs while the pass runs and ends at two steps an image.
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), 8);
    EXPECT_LT(steps.front(), 8);
    // The queue is the caller's; only the pass's own threads leave the client's list.
    EXPECT_EQ(m_queue.size(), 4);
    EXPECT_EQ(m_client->Threads(), others);
    m_client->Threads().clear();
    delete others.first();
}

TEST_F(UploadThreads, AStepThatSaysNoStopsThePassAndItsUploads) {
    AddImages(6);
    FailPuts({}, 20);
    QElapsedTimer timer;
    timer.start();
    const CwqUploadPassOutcome outcome = CwqRunUploadPass(
        *m_client, m_queue, 3200000, 2, true, [this](int) { return StandIn().Count("put") < 2; }, 2);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.uploaded, 0);
    EXPECT_EQ(outcome.notUploaded, 6);
    EXPECT_TRUE(m_client->Threads().isEmpty());
    EXPECT_TRUE(m_problems.isEmpty());
}

TEST_F(UploadThreads, AnEmptyQueueStartsNoThread) {
    m_client->SetProgressCurrent(5);
    const CwqUploadPassOutcome outcome = CwqRunUploadPass(*m_client, {}, 3200000, 4, false, nullptr);
    EXPECT_EQ(outcome.uploaded + outcome.notUploaded, 0);
    EXPECT_TRUE(m_client->Threads().isEmpty());
    EXPECT_EQ(m_client->ProgressCurrent(), 5);
}

} // namespace
