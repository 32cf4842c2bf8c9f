/*
 * Uploads a queue of images in passes. A proxy thread takes the items one by one, prepares a file
 * for each and starts one upload thread per image; what failed becomes the queue of the next pass,
 * with fewer threads at first and then with counted retries at one thread. The proxy's m_lock
 * guards the queue, statuses, steps and running count, and the client's list lock guards the
 * thread list; where both are held, the list lock is taken first. A status of -1 means uploaded, a
 * positive one counts failures. CwqRunUploadPass drives a whole run from the caller's thread.
 */
#include "cloud/wqUploadThreads.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/wqJobHelpers.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "image/ztExtractor.h"
#include "image/ztImage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcCloud)

namespace {

QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }

// The preparation attempts of one image before it counts as a failed upload.
constexpr int kPreparationAttempts = 100;
// Failed uploads after which an image is given up.
constexpr int kGivenUp = 3;
// Counted retry passes at one thread after which the run ends.
constexpr int kRetryPasses = 10;

// Clears the transfer stop flag of the thread when the run ends, whatever the path.
struct StopFlagScope {
    // The flag is a member of the thread object, so the pointer must be gone before run returns
    // and the object can be deleted. A copy of the scope would clear it too early, hence the
    // deleted copy operations.
    explicit StopFlagScope(const std::atomic<bool>* flag) { CwqSetTransferStopFlag(flag); }
    ~StopFlagScope() { CwqSetTransferStopFlag(nullptr); }
    StopFlagScope(const StopFlagScope&) = delete;
    StopFlagScope& operator=(const StopFlagScope&) = delete;
};

// The cache pin of the image in preparation, released on every path.
class CachePin {
public:
    CachePin(CztImage* image, CztImage** current, QMutex* lock)
        : m_pImage(image), m_ppCurrent(current), m_pLock(lock) {
        // Pinned first and published second; the destructor goes the other way round. Whoever
        // reads the pointer under the lock therefore finds an image that is still pinned.
        CztCacheManager::Instance().LockObject(m_pImage);
        QMutexLocker locker(m_pLock);
        *m_ppCurrent = m_pImage;
    }
    ~CachePin() {
        {
            QMutexLocker locker(m_pLock);
            *m_ppCurrent = nullptr;
        }
        CztCacheManager::Instance().UnlockObject(m_pImage);
    }
    CachePin(const CachePin&) = delete;
    CachePin& operator=(const CachePin&) = delete;

private:
    CztImage* m_pImage;
    CztImage** m_ppCurrent;
    QMutex* m_pLock;
};

} // namespace

// Scales the thread limit by the share of images that succeeded. With 8 threads allowed, a peak of
// 3 and 1 failure in 4 images, 0.75 * 3 = 2.25 gives 2 threads; if the whole pass failed, the
// result is 1. From two threads up the new limit is lower than the old one, so the uncounted
// reductions come to an end; at one thread the retry counter takes over.
CwqPassLimits CwqNextPassLimits(int maxThreads, int peakRunning, int failed, int passSize, int retryPasses) {
    if (failed <= 0) {
        return {maxThreads, retryPasses, false};
    }
    if (maxThreads == 1) {
        return {1, retryPasses + 1, false};
    }
    const double kept = 1.0 - static_cast<double>(failed) / std::max(passSize, 1);
    // The peak is that of the run so far and is not reset between passes, so after a reduction it
    // can exceed the limit; the smaller of the two counts.
    const int next = static_cast<int>(std::floor(kept * std::min(maxThreads, peakRunning)));
    return {std::max(1, next), retryPasses, true};
}

// The queue, the attempt log and the thread list are borrowed and must outlive the thread. The
// image count is taken now, because the run empties the queue while it works.
CwqSkyloomBlackBoxProxyThread::CwqSkyloomBlackBoxProxyThread(CwqSkyloomWebBlackBox* client,
                                                             QList<CwqUploadItem>* queue,
                                                             QList<CwqUploadItem>* attemptLog, void* extra,
                                                             QList<QThread*>* threadList, int maxThreads,
                                                             bool forceUpload, bool sendWorkMessages)
    : m_pClient(client), m_pExtra(extra), m_pQueue(queue), m_pAttemptLog(attemptLog),
      m_pThreadList(threadList), m_nImageCount(static_cast<int>(queue->size())), m_bForceUpload(forceUpload),
      m_bSendWorkMessages(sendWorkMessages), m_nMaxThreads(std::max(1, maxThreads)) {
    const CztExtractor extractor;
    // The default preparation; it sets owned when the caller has to delete the image it returns.
    m_preparation = [extractor](CztImage* image, bool& owned) {
        return extractor.ReduceImage(image, owned);
    };
}

// This and the next two return copies made under the lock, so they can be called while the run is
// changing the values.
std::vector<CwqSkyloomBlackBoxProxyThread::Pass> CwqSkyloomBlackBoxProxyThread::Passes() const {
    QMutexLocker locker(&m_lock);
    return m_passes;
}

std::map<int, int> CwqSkyloomBlackBoxProxyThread::Statuses() const {
    QMutexLocker locker(&m_lock);
    return m_statuses;
}

int CwqSkyloomBlackBoxProxyThread::MaxThreads() const {
    QMutexLocker locker(&m_lock);
    return m_nMaxThreads;
}

// An image is settled when it is uploaded (-1) or has failed three times. One that was not tried
// yet has no entry and so counts as open. The statuses are keyed by number, so the items of a
// queue need distinct numbers; otherwise the count would not reach m_nImageCount.
bool CwqSkyloomBlackBoxProxyThread::WorkRemains() {
    QMutexLocker locker(&m_lock);
    int done = 0;
    for (const auto& [number, status] : m_statuses) {
        if (status == -1 || status >= kGivenUp) {
            ++done;
        }
    }
    return done != m_nImageCount;
}

// The proxy object lives in the thread that created it, so signals from upload threads are queued
// to that thread and passed on there. They arrive when it processes events.
void CwqSkyloomBlackBoxProxyThread::OnSignalProblem(int code) { emit signalProblem(code); }

void CwqSkyloomBlackBoxProxyThread::OnSignalAddToProgressCurrent() { emit signalAddToProgressCurrent(); }

void CwqSkyloomBlackBoxProxyThread::Pause() {
    QThread::msleep(static_cast<unsigned long>(std::max(0, m_nPauseMs)));
}

// The status and the failed list change under one lock: the first decides whether the image is
// settled, the second brings it into the next pass.
void CwqSkyloomBlackBoxProxyThread::CountFailure(const CwqUploadItem& item) {
    QMutexLocker locker(&m_lock);
    ++m_statuses[item.number];
    m_failed.append(item);
}

// For an image whose object is already in the store: it writes the file record, settles the status
// and gives the progress steps still due. Each image is worth two steps, one for the prepared file
// and one for the upload.
void CwqSkyloomBlackBoxProxyThread::MarkUploaded(const CwqUploadItem& item) {
    qCInfo(lcCloud, "Image '%d' already uploaded ...", item.number);
    CwqAwsSession* session = m_pClient->Session();
    if (session != nullptr) {
        CwqFileRecord record;
        record.projectId = m_pClient->ProjectId().toStdString();
        record.type = "image";
        record.subtype = 0;
        record.userId = m_pClient->UserId().toStdString();
        record.key = item.storageKey.toStdString();
        record.fileSize = -1;
        record.extraAttributes["pos"] = std::to_string(item.number);
        record.extraAttributes["ancestor"] = m_pClient->Ancestor();
        session->PutFileRecord(&record);
    }
    int owed = 0;
    {
        QMutexLocker locker(&m_lock);
        m_statuses[item.number] = -1;
        // An image that was prepared in an earlier pass has given one step and owes 2 - 1 = 1; one
        // found in the store at the first try owes both.
        owed = 2 - m_steps[item.number];
        m_steps[item.number] = 2;
        if (m_bSendWorkMessages) {
            m_pClient->SendWorkMessage(m_statuses, false);
        }
    }
    // Emitted after the lock is released, so that no slot runs while it is held.
    for (int i = 0; i < owed; ++i) {
        emit signalAddToProgressCurrent();
    }
}

// Returns false when the image could not be had or prepared, and has then already counted the
// failure; the caller just goes on to the next item.
bool CwqSkyloomBlackBoxProxyThread::FindUploadFile(const CwqUploadItem& item, QString& uploadPath) {
    CztShot* shot = item.shot;
    const QString earlier = ToQString(shot->GetUploadPath());
    // A retry reuses the file that an earlier pass left at the shot's upload path, so the image is
    // prepared again only if that file is gone.
    if (!earlier.isEmpty() && QFile::exists(earlier)) {
        uploadPath = earlier;
        return true;
    }
    CztImage* image = shot->GetImage(-1);
    if (image == nullptr) {
        CountFailure(item);
        return false;
    }
    CachePin pin(image, &m_pImageInPreparation, &m_lock);
    bool owned = false;
    CztImage* prepared = nullptr;
    for (int attempt = 0; attempt < kPreparationAttempts && !StopRequested(); ++attempt) {
        prepared = m_preparation(image, owned);
        if (prepared != nullptr) {
            break;
        }
        Pause();
    }
    if (prepared == nullptr) {
        // Counted as a failed attempt: back in the queue for ever, it would never let the pass end.
        CountFailure(item);
        return false;
    }
    // Frees the image only if the preparation handed over a copy. Declared after the pin, it goes
    // first, so the source image stays pinned for as long as the copy exists, also when the next
    // call throws.
    std::unique_ptr<CztImage> ownedCopy(owned ? prepared : nullptr);
    // Throws 1 when the upload file cannot be written; the run handles it.
    uploadPath = CwqPrepareUploadFile(shot->GetImagePath(), prepared, image);
    shot->SetUploadPath(ToCztString(uploadPath));
    return true;
}

// Gives the first of the image's two steps once, however many passes it goes through; a second one
// would push the progress past its total.
void CwqSkyloomBlackBoxProxyThread::StepReady(const CwqUploadItem& item) {
    {
        QMutexLocker locker(&m_lock);
        if (m_steps[item.number] > 0) {
            return;
        }
        m_steps[item.number] = 1;
    }
    emit signalAddToProgressCurrent();
}

void CwqSkyloomBlackBoxProxyThread::StartUpload(const CwqUploadItem& item, const QString& uploadPath) {
    auto* upload = new CwqSkyloomBlackBoxUploadThread(m_pClient, uploadPath, item.storageKey, item.number,
                                                      m_pQueue, &m_failed, item, &m_statuses, &m_nRunning,
                                                      m_bSendWorkMessages, &m_lock);
    // Connected before the start, so no signal of a short upload is lost.
    connect(upload, &CwqSkyloomBlackBoxUploadThread::signalProblem, this,
            &CwqSkyloomBlackBoxProxyThread::OnSignalProblem);
    connect(upload, &CwqSkyloomBlackBoxUploadThread::signalAddToProgressCurrent, this,
            &CwqSkyloomBlackBoxProxyThread::OnSignalAddToProgressCurrent);
    {
        // Listed and started under the list lock, and only while no stop was asked: a cancellation
        // that walks the list then sees every thread it has to stop.
        QMutexLocker listLocker(&m_pClient->ThreadListLock());
        if (StopRequested()) {
            delete upload;
            return;
        }
        {
            QMutexLocker locker(&m_lock);
            // Counted before the thread starts, because the thread lowers the count itself at its
            // end and could otherwise do so first.
            ++m_nRunning;
            m_nPeakRunning = std::max(m_nPeakRunning, m_nRunning);
        }
        m_pThreadList->append(upload);
        upload->start(QThread::InheritPriority);
    }
}

CwqSkyloomBlackBoxProxyThread::~CwqSkyloomBlackBoxProxyThread() {
    // Its upload threads write the counts under this lock up to their last step; QThread::wait
    // orders nothing the thread checker can see, so the deleter takes the lock once before the
    // memory goes.
    const QMutexLocker locker(&m_lock);
}

// Waits on a snapshot of the list, without holding the list lock, so a cancellation can still take
// that lock meanwhile. The cast leaves out the proxy, which is in the same list and must not wait
// for itself.
void CwqSkyloomBlackBoxProxyThread::WaitForUploads(bool deleteThem) {
    QList<QThread*> uploads;
    {
        QMutexLocker listLocker(&m_pClient->ThreadListLock());
        for (QThread* thread : *m_pThreadList) {
            if (qobject_cast<CwqSkyloomBlackBoxUploadThread*>(thread) != nullptr) {
                uploads.append(thread);
            }
        }
    }
    for (QThread* thread : uploads) {
        // Passes a stop of the proxy on to its uploads, so the wait does not last until a whole
        // transfer is done.
        if (StopRequested()) {
            static_cast<CwqStoppableThread*>(thread)->RequestStop();
        }
        thread->wait();
    }
    if (!deleteThem) {
        return;
    }
    QMutexLocker listLocker(&m_pClient->ThreadListLock());
    const QMutexLocker locker(&m_lock);
    for (QThread* thread : uploads) {
        // Deletes a thread only if it was still listed; one that has been taken off the list
        // belongs to whoever removed it.
        if (m_pThreadList->removeOne(thread)) {
            delete thread;
        }
    }
}

void CwqSkyloomBlackBoxProxyThread::run() {
    const StopFlagScope stopScope(&m_bStop);
    int retryPasses = 0;
    bool reduced = false;
    bool broken = false;
    {
        QMutexLocker locker(&m_lock);
        m_failed.clear();
        m_nRunning = 0;
    }
    const auto queueEmpty = [this] {
        QMutexLocker locker(&m_lock);
        return m_pQueue->isEmpty();
    };
    // A pass after a reduction is allowed whatever the counter says. For a single image that keeps
    // failing with 4 threads allowed, the first pass lowers the limit to 1, and the second and
    // third raise the counter to 1 and 2. The image then has three failures, WorkRemains is false
    // and the loop ends.
    while (!StopRequested() && !queueEmpty() && (reduced || retryPasses < kRetryPasses) && WorkRemains()) {
        int passSize = 0;
        int maxThreads = 0;
        {
            QMutexLocker locker(&m_lock);
            m_failed.clear();
            passSize = static_cast<int>(m_pQueue->size());
            maxThreads = m_nMaxThreads;
        }
        qCInfo(lcCloud, "MaxThread %d, Try #%d", maxThreads, retryPasses);
        qCInfo(lcCloud, "%d images to upload ... ", passSize);
        while (!StopRequested()) {
            CwqUploadItem item;
            {
                QMutexLocker locker(&m_lock);
                if (m_pQueue->isEmpty()) {
                    break;
                }
                item = m_pQueue->takeFirst();
            }
            qCInfo(lcCloud).noquote()
                << QString::asprintf("Uploading Image '%s', Id = '%i'",
                                     qPrintable(ToQString(item.shot->GetImagePath())), item.number);
            CwqAwsSession* session = m_pClient->Session();
            // A forced upload skips the question whether the object exists, and so does a client
            // without a session: both go on to the upload.
            if (!m_bForceUpload && session != nullptr &&
                session->ObjectExists(item.storageKey.toStdString(), 0)) {
                MarkUploaded(item);
                continue;
            }
            {
                // Images found in the store do not get here, so the log holds the items for which
                // an upload was attempted.
                QMutexLocker locker(&m_lock);
                m_pAttemptLog->append(item);
            }
            QString uploadPath;
            try {
                if (!FindUploadFile(item, uploadPath)) {
                    continue;
                }
            } catch (int) {
                emit signalProblem(6);
                broken = true;
                break;
            }
            StepReady(item);
            // Polls for a free place, pausing between looks with the lock released, since the
            // upload threads need it to lower the count.
            for (;;) {
                {
                    QMutexLocker locker(&m_lock);
                    if (m_nRunning < m_nMaxThreads) {
                        break;
                    }
                }
                if (StopRequested()) {
                    break;
                }
                Pause();
            }
            if (!uploadPath.isEmpty() && !StopRequested()) {
                StartUpload(item, uploadPath);
            }
        }
        // The failed list is complete only when the upload threads have ended, so the wait has to
        // come before it becomes the next queue. The threads are kept here: those of a pass
        // without failures stay in the list for its owner to delete.
        WaitForUploads(false);
        if (broken || StopRequested()) {
            break;
        }
        int failed = 0;
        {
            QMutexLocker locker(&m_lock);
            *m_pQueue = m_failed;
            failed = static_cast<int>(m_failed.size());
            // Records the limit this pass ran with, so it must come before the limit is lowered
            // for the next one.
            m_passes.push_back({maxThreads, retryPasses, passSize, failed, m_nPeakRunning});
        }
        reduced = false;
        if (failed > 0) {
            qCInfo(lcCloud,
                   "At least one image failed to upload, adjusting upload parameters and retrying ... ");
            QMutexLocker locker(&m_lock);
            const CwqPassLimits next =
                CwqNextPassLimits(m_nMaxThreads, m_nPeakRunning, failed, passSize, retryPasses);
            m_nMaxThreads = next.maxThreads;
            retryPasses = next.retryPasses;
            reduced = next.reduced;
        }
        if (failed > 0) {
            // The finished threads of a failed pass are deleted before the next one starts, so
            // they do not pile up over the retries.
            WaitForUploads(true);
            QMutexLocker locker(&m_lock);
            m_nRunning = 0;
        }
    }
    qCInfo(lcCloud, "End of upload");
    if (StopRequested()) {
        return;
    }
    // A given-up image gives the steps it still owes now, so the bar ends full.
    int owed = 0;
    {
        // An image that could not be prepared owes two steps, one that was prepared but not
        // uploaded owes one. The sum is taken under the lock and the signals go out after it.
        QMutexLocker locker(&m_lock);
        for (const auto& [number, status] : m_statuses) {
            if (status >= kGivenUp) {
                owed += 2 - m_steps[number];
            }
        }
    }
    for (int i = 0; i < owed; ++i) {
        emit signalAddToProgressCurrent();
    }
    if (m_bSendWorkMessages) {
        // The closing message goes out only when each image is uploaded or given up. AfterUpload
        // follows in either case, but not after a stop, which has returned above.
        if (!WorkRemains()) {
            QMutexLocker locker(&m_lock);
            m_pClient->SendWorkMessage(m_statuses, true);
        }
        m_pClient->AfterUpload(false);
    }
}

// The status map, the failed list, the running count and the lock belong to the proxy and are
// borrowed here, so the proxy must not be deleted while this thread runs.
CwqSkyloomBlackBoxUploadThread::CwqSkyloomBlackBoxUploadThread(
    CwqSkyloomWebBlackBox* client, const QString& uploadPath, const QString& storageKey, int number,
    QList<CwqUploadItem>* queue, QList<CwqUploadItem>* failed, const CwqUploadItem& item,
    std::map<int, int>* statuses, int* running, bool sendWorkMessages, QMutex* lock)
    : m_pClient(client), m_strUploadPath(uploadPath), m_strStorageKey(storageKey), m_nNumber(number),
      m_pQueue(queue), m_pFailed(failed), m_item(item), m_pStatuses(statuses), m_pRunning(running),
      m_bSendWorkMessages(sendWorkMessages), m_pLock(lock) {}

// Each of the three ways out lowers the running count exactly once under the lock. Without that
// the proxy would wait for a free place that does not come.
void CwqSkyloomBlackBoxUploadThread::run() {
    const StopFlagScope stopScope(&m_bStop);
    const std::map<std::string, std::string> attributes = {{"pos", std::to_string(m_nNumber)}};
    const int result = StopRequested() ? 1
                                       : m_pClient->UploadImage(m_strUploadPath, m_strStorageKey, false, true,
                                                                m_pClient->ProjectId(), m_pClient->UserId(),
                                                                "image", 0, &attributes, 3, true);
    if (StopRequested()) {
        // A cancelled upload is neither a failure to report nor a success.
        QMutexLocker locker(m_pLock);
        --*m_pRunning;
        return;
    }
    if (result != 0) {
        {
            QMutexLocker locker(m_pLock);
            // The status, the count and the failed list change together, so the proxy does not see
            // a free place before the failure is recorded.
            ++(*m_pStatuses)[m_nNumber];
            --*m_pRunning;
            m_pFailed->append(m_item);
        }
        qCInfo(lcCloud, "Image '%d' Upload failed", m_nNumber);
        emit signalProblem(8);
        LastStep();
        return;
    }
    {
        QMutexLocker locker(m_pLock);
        (*m_pStatuses)[m_nNumber] = -1;
        --*m_pRunning;
        if (m_bSendWorkMessages) {
            // Sent with the lock held, because the map is passed as it is and other uploads write
            // to it.
            m_pClient->SendWorkMessage(*m_pStatuses, false);
        }
    }
    // The second of the image's two steps; the proxy gave the first when the file was ready.
    emit signalAddToProgressCurrent();
    qCInfo(lcCloud, "Image '%d' Uploaded succesfully", m_nNumber);
    LastStep();
}

void CwqSkyloomBlackBoxUploadThread::LastStep() {
    // QThread::wait orders nothing the thread checker can see: the lock taken here and by the
    // thread's deleter does.
    QMutexLocker locker(m_pLock);
}

// Blocks the caller until the run is over but keeps its events going in a local loop, which the
// queued progress signals need. The step callback gets the progress so far and cancels the run by
// returning false. The caller's queue is left alone: the threads work on local copies, which is
// why the proxy must have ended before this returns.
CwqUploadPassOutcome CwqRunUploadPass(CwqSkyloomWebBlackBox& client, const QList<CwqUploadItem>& queue,
                                      int resolution, int maxThreads, bool force,
                                      const std::function<bool(int steps)>& step, int pauseMs) {
    CwqUploadPassOutcome outcome;
    if (queue.isEmpty()) {
        return outcome;
    }
    client.SetProgressCurrent(0);
    QList<CwqUploadItem> work = queue;
    QList<CwqUploadItem> attempts;
    int extra = resolution;
    QList<QThread*> earlier;
    {
        QMutexLocker locker(&client.ThreadListLock());
        // Remembers the threads that were listed before, so that the stop and the deletion below
        // leave them alone.
        earlier = client.Threads();
    }
    auto* proxy = new CwqSkyloomBlackBoxProxyThread(&client, &work, &attempts, &extra, &client.Threads(),
                                                    maxThreads, force, false);
    proxy->SetPauseMs(pauseMs);
    QObject::connect(proxy, &CwqSkyloomBlackBoxProxyThread::signalAddToProgressCurrent, &client,
                     &CwqSkyloomWebBlackBox::OnSignalAddToProgressCurrent);
    {
        QMutexLocker locker(&client.ThreadListLock());
        client.Threads().append(proxy);
    }

    QEventLoop loop;
    bool running = true;
    const auto ours = [&earlier](QThread* thread) {
        return !earlier.contains(thread);
    };
    // Does nothing once the run is over or a stop was already asked, so the callback is not
    // questioned again after it has cancelled.
    const auto ask = [&] {
        if (!running || !step || proxy->StopRequested() || step(client.ProgressCurrent())) {
            return;
        }
        // Under the list lock: the proxy starts no upload thread after this, and those it started
        // are all listed.
        QMutexLocker locker(&client.ThreadListLock());
        for (QThread* thread : client.Threads()) {
            auto* stoppable = qobject_cast<CwqStoppableThread*>(thread);
            if (stoppable != nullptr && ours(thread)) {
                stoppable->RequestStop();
            }
        }
    };
    const QMetaObject::Connection progress =
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalProgress, &loop, [&ask](int, int) { ask(); });
    QTimer poll;
    // The timer lets the user cancel while a long transfer gives no progress.
    QObject::connect(&poll, &QTimer::timeout, &loop, ask);
    // The signal comes from the proxy's thread and is queued, so a run that ends before exec is
    // entered still quits the loop.
    QObject::connect(proxy, &QThread::finished, &loop, &QEventLoop::quit);
    if (step) {
        poll.start(100);
    }
    proxy->start(QThread::InheritPriority);
    // Without a callback there is no way to cancel, so user input is held back until the run is
    // over.
    loop.exec(step ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    poll.stop();
    proxy->wait();
    outcome.stopped = proxy->StopRequested();
    // Set before the pending events are delivered: they raise progress signals, and ask must not
    // call the callback for them. It is called once afterwards with the final count, and its
    // answer no longer matters.
    running = false;
    // The steps the threads gave just before their end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (step) {
        step(client.ProgressCurrent());
    }
    QObject::disconnect(progress);

    for (const auto& [number, status] : proxy->Statuses()) {
        // Images found in the store count as uploaded too. What is left covers failed and untried
        // ones: with 5 queued and 3 at -1, notUploaded is 2.
        outcome.uploaded += status == -1 ? 1 : 0;
    }
    outcome.notUploaded = static_cast<int>(queue.size()) - outcome.uploaded;
    QList<QThread*> finished;
    {
        QMutexLocker locker(&client.ThreadListLock());
        for (QThread* thread : client.Threads()) {
            if (ours(thread)) {
                finished.append(thread);
            }
        }
        // Taken off the list under its lock and deleted after it. The proxy waits for its uploads
        // before it ends, so none of them still uses its counts, and it can be deleted ahead of
        // them.
        for (QThread* thread : finished) {
            client.Threads().removeOne(thread);
        }
    }
    for (QThread* thread : finished) {
        thread->wait();
        delete thread;
    }
    return outcome;
}
