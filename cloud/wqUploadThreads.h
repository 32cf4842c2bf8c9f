#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

class CwqSkyloomWebBlackBox;
class CztImage;
class CztShot;

// One image of a project synchronisation: its number (status map, "pos" attribute), its storage key
// and its shot.
struct CwqUploadItem {
    int number = 0;
    QString storageKey;
    CztShot* shot = nullptr;
};

// A worker of the uploads that stops when asked: the flag is read between steps and by the
// transfers of its thread, so no thread is ever terminated.
class CwqStoppableThread : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;
    void RequestStop() { m_bStop = true; }
    bool StopRequested() const { return m_bStop.load(); }

protected:
    std::atomic<bool> m_bStop{false};
};

// The arithmetic after a pass with failures: at one thread a retry pass is counted; above it the
// maximum falls in proportion to the failed share of the pass (at least 1) and the next pass does not
// count as a retry.
struct CwqPassLimits {
    int maxThreads;
    int retryPasses;
    bool reduced;
};
CwqPassLimits CwqNextPassLimits(int maxThreads, int peakRunning, int failed, int passSize, int retryPasses);

// Takes the queue of a project synchronisation, prepares each image's upload file and hands it to an
// upload thread, at most the maximum number at once; runs passes until every image is uploaded or
// given up (3 failures), or the retries at one thread are used up.
class CwqSkyloomBlackBoxProxyThread : public CwqStoppableThread {
    Q_OBJECT

public:
    // The queue and the attempt log stay the creator's; extra is kept, not used. The thread list is
    // the client's (guarded by its ThreadListLock).
    CwqSkyloomBlackBoxProxyThread(CwqSkyloomWebBlackBox* client, QList<CwqUploadItem>* queue,
                                  QList<CwqUploadItem>* attemptLog, void* extra, QList<QThread*>* threadList,
                                  int maxThreads, bool forceUpload, bool sendWorkMessages);
    ~CwqSkyloomBlackBoxProxyThread() override;

    // What one pass ran with, for the trace and the tests.
    struct Pass {
        int maxThreads;
        int retryPasses;
        int size;
        int failed;
        int peakRunning; // the highest running count so far
    };
    std::vector<Pass> Passes() const;
    std::map<int, int> Statuses() const;
    int MaxThreads() const;

    // The preparation of an image before upload (the extractor's reduction unless replaced).
    using Preparation = std::function<CztImage*(CztImage*, bool& owned)>;
    void SetPreparation(Preparation preparation) { m_preparation = std::move(preparation); }
    // The waits for a free slot and between preparation attempts (100 ms).
    void SetPauseMs(int ms) { m_nPauseMs = ms; }

    // Counted under the lock: whether some image is neither uploaded nor given up.
    bool WorkRemains();

signals:
    void signalSizeToUploadToAdd(int);
    void signalProblem(int);
    void signalAddToProgressCurrent();

public slots:
    void OnSignalProblem(int code);
    void OnSignalAddToProgressCurrent();

protected:
    void run() override;

private:
    // Finds or makes the item's upload file; false (the item counted as failed) when there is none.
    bool FindUploadFile(const CwqUploadItem& item, QString& uploadPath);
    void CountFailure(const CwqUploadItem& item);
    void MarkUploaded(const CwqUploadItem& item);
    void StartUpload(const CwqUploadItem& item, const QString& uploadPath);
    // The step of an image whose upload file is ready, given on its first attempt only.
    void StepReady(const CwqUploadItem& item);
    // Waits for every listed upload thread; with deleteThem they leave the list and are deleted.
    void WaitForUploads(bool deleteThem);
    void Pause();

    CwqSkyloomWebBlackBox* m_pClient;
    void* m_pExtra;
    QList<CwqUploadItem>* m_pQueue;
    QList<CwqUploadItem>* m_pAttemptLog;
    QList<QThread*>* m_pThreadList;
    std::map<int, int> m_statuses;
    // The progress steps each image gave so far: two in all, whatever its retries.
    std::map<int, int> m_steps;
    QList<CwqUploadItem> m_failed;
    int m_nImageCount;
    bool m_bForceUpload;
    bool m_bSendWorkMessages;
    int m_nMaxThreads;
    int m_nRunning = 0;
    int m_nPeakRunning = 0;
    int m_nPauseMs = 100;
    CztImage* m_pImageInPreparation = nullptr;
    Preparation m_preparation;
    std::vector<Pass> m_passes;
    mutable QMutex m_lock;
};

// What one upload pass of a synchronisation left: the images stored (or found stored), those that
// were not, and whether the pass was stopped before its end.
struct CwqUploadPassOutcome {
    int uploaded = 0;
    int notUploaded = 0;
    bool stopped = false;
};

// One upload pass for the queue through the client's proxy thread, at most maxThreads uploads at once;
// with force every image is sent even when the store holds it. The proxy is listed with the client
// while it runs. Waits in a local event loop, so that the client's progress arrives as it is made;
// step is called with the client's progress count (two steps an image) after each step and every
// tenth of a second, and its false answer stops the pass. Without step, user input waits until the
// pass ends. The client's progress count starts again at 0.
CwqUploadPassOutcome CwqRunUploadPass(CwqSkyloomWebBlackBox& client, const QList<CwqUploadItem>& queue,
                                      int resolution, int maxThreads, bool force,
                                      const std::function<bool(int steps)>& step, int pauseMs = 100);

// Uploads one prepared image and records the outcome in the proxy's containers under its lock.
class CwqSkyloomBlackBoxUploadThread : public CwqStoppableThread {
    Q_OBJECT

public:
    CwqSkyloomBlackBoxUploadThread(CwqSkyloomWebBlackBox* client, const QString& uploadPath,
                                   const QString& storageKey, int number, QList<CwqUploadItem>* queue,
                                   QList<CwqUploadItem>* failed, const CwqUploadItem& item,
                                   std::map<int, int>* statuses, int* running, bool sendWorkMessages,
                                   QMutex* lock);

signals:
    void signalProblem(int);
    void signalAddToProgressCurrent();

protected:
    void run() override;

private:
    void LastStep();

    CwqSkyloomWebBlackBox* m_pClient;
    QString m_strUploadPath;
    QString m_strStorageKey;
    int m_nNumber;
    QList<CwqUploadItem>* m_pQueue;
    QList<CwqUploadItem>* m_pFailed;
    CwqUploadItem m_item;
    std::map<int, int>* m_pStatuses;
    int* m_pRunning;
    bool m_bSendWorkMessages;
    QMutex* m_pLock;
};
