#pragma once

#include "foundation/ztString.h"

#include "database/core/ztMapIterator.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CwqAwsSession;
class CwqJobWizard;
class CwqProjectServices;
class CztProgressFeedback;
class CztShot;
class QThread;
class jsinterop;
struct CwqFileRecord;

// The keys of a service reply, or of a job's progress, to their values. Delivered by direct
// connections only.
using RequestReturnedMap = QMap<QString, QString>;

// The lines of a remote configuration text: "key<=>value", "#" comments. A second "<=>" ends the
// value; a line without one is skipped; a later key replaces an earlier one.
QMap<QString, QString> CwqKeyValueMap(const QString& text);
// Fetches the app-info text through the bridge and reads it; empty when the service gives none.
QMap<QString, QString> CwqParseKeyValueText(jsinterop& bridge, const QString& applicationName,
                                            const QString& version);

// True when the text can stand inside a quoted value of a store query: the characters of ids and
// content keys only.
bool CwqIsQuerySafe(const std::string& text);
// True for a bare file name: not empty, not "." or "..", no separator, not absolute.
bool CwqIsPlainFileName(const QString& name);

// The cloud job client: uploads captures, starts and polls reconstruction jobs and keeps records in
// the service's cloud store. Created once by the wizard on the GUI thread.
class CwqSkyloomWebBlackBox : public QObject {
    Q_OBJECT

public:
    // The bridge, the wizard and the project services are not owned; the wizard and the services may
    // be null.
    CwqSkyloomWebBlackBox(const CztString& version, QObject* parent, CwqJobWizard* wizard, jsinterop* bridge,
                          CwqProjectServices* project);
    ~CwqSkyloomWebBlackBox() override;

    CwqAwsSession* Session() const { return m_pSession.get(); }
    // Made with the bridge's storage credentials; false when they cannot be had.
    bool EnsureSession();
    // A session made without the bridge (a batch program's, a test's) replaces the current one.
    void SetSession(std::unique_ptr<CwqAwsSession> session);

    QMap<QString, QString> ReadRemoteConfig(const QString& unused);
    bool SetAncestorAttribute(CwqFileRecord& record) const;

    // Job helpers. DownloadObject: 0 done, 1 without a session or while another download waits, else
    // the store's result of the last of two attempts.
    int DownloadObject(const QString& key, const QString& localPath, bool gunzip);
    void SendWorkMessage(const std::map<int, int>& statuses, bool countGivenUp);
    int FinishMeshRequest(const QString& sceneName, int meshQuality, int withBoundingBox,
                          const QString& boundingBox, int imageNamingNumber);
    bool CreateSceneFromStoredImages(QString& photoSceneId, const QString& sceneName, int meshQuality,
                                     int imageNamingNumber, const QString& referenceId);
    void GetJobStrings(QString& first, QString& projectId, QString& fourth, QString& fifth) const;
    static QString MapValue(const RequestReturnedMap& map, const std::string& key);
    static bool ReplyHasError(const RequestReturnedMap& map, QString& errorText, int& errorCode);

    // Capture upload: describes the capture, makes its photo scene, stores and registers every
    // available photo and starts the processing. 1 when started, -1 on failure (problem 2). Only the
    // arguments named are read; the others stay for the launch's call.
    int StartCaptureUpload(CztMapIterator<CztShot*> shots, const QString& captureName,
                           const QString& projectPath, const QString* unusedText,
                           const QString& projectPathAgain, const QString& version, int imageNaming,
                           const QString& unusedFurther, bool forceUpload, QString& jobText1,
                           QString& jobText2, QString& jobText3, const QString& title, const QString& tags,
                           int category, const QString& description);
    // Re-mesh upload: a new photo scene referring to the previous one, the new photos, the missing
    // cross-referenced files and the project snapshot. 1 when started, -1 on failure (problem 2).
    int StartRemeshUpload(const QString& sceneName, int imageNaming, QString* snapshotText,
                          const QStringList* newImages);
    // One local file into storage with its file record: 0 stored, 1 no session or failed, 4 the file
    // is unreadable. Safe from upload threads.
    int UploadImage(const QString& localPath, const QString& storageKey, bool compress, bool binary,
                    const QString& projectId, const QString& userId, const std::string& fileType, int subtype,
                    const std::map<std::string, std::string>* extraAttributes, int retries, bool verify);
    // The bookkeeping that closes every upload; with stopThreads the listed threads are asked to stop.
    // Every listed thread is waited for and deleted. Called off the GUI thread it runs there, queued.
    void AfterUpload(bool stopThreads);
    // isNew in: whether a new id may be made; out: whether one was made.
    void FindOrCreateUserId(const QString& email, const QString& dateText, QString& userId, bool& isNew);
    // False only when a database write reported failure.
    bool RegisterUserAndProject(const QString& email, const QString& projectId, const QString& captureName,
                                bool sendEmail);
    QString UserId() const { return m_strUserId; }
    void SetUserId(const QString& id) { m_strUserId = id; }
    std::string Ancestor() const { return m_strAncestor; }
    // The proxy and upload threads of a project synchronisation; guarded by ThreadListLock.
    QList<QThread*>& Threads() { return m_threads; }
    QMutex& ThreadListLock() { return m_threadsLock; }
    int ProgressCurrent() const { return m_nProgressCurrent; }
    void SetProgressCurrent(int current) { m_nProgressCurrent = current; }
    int ProgressTotal() const { return m_nProgressTotal; }

    // Job records: the writes and reads of the cloud database they use are inert.
    void SetProjectClientStatus(const QString& projectId, const QString& status);

    // Deletes the file records of the project's family and the stored objects no project outside
    // the family refers to. True, unless the project id or its ancestor holds characters that no id
    // has (nothing is then asked or deleted).
    bool ListOrDeleteProjects(CztProgressFeedback* feedback);

    // The job's state, as the upload and the wizard set it.
    // The service's version text, asked once; the stored copies of referenced files are named by it.
    QString CachedServiceVersion();
    QString ProjectId() const { return m_jobTexts[1]; }
    void SetProjectId(const QString& id) { m_jobTexts[1] = id; }
    QString PhotoSceneId() const { return m_strPhotoSceneId; }
    void SetPhotoSceneId(const QString& id) { m_strPhotoSceneId = id; }
    void SetAncestor(const std::string& ancestor) { m_strAncestor = ancestor; }
    bool IsPolling() const { return m_bPolling; }
    void SetPolling(bool polling) { m_bPolling = polling; }
    void SetPhotoCount(int count) { m_nPhotoCount = count; }
    int WorkMessageCount() const { return m_nWorkMessageCount; }
    bool AllImagesMessaged() const { return m_bAllImagesMessaged; }
    void SetProgressTotal(int total) { m_nProgressTotal = total; }
    QString ConfigSuffix() const { return m_furtherTexts[3]; }
    // The project ids of the jobs followed through the cloud database.
    void SetJobRecords(const QStringList& projectIds) { m_jobRecords = projectIds; }

    // The period of the progress poll and the pause before a second attempt (both 5000 ms).
    void SetPollPeriodMs(int ms) { m_nPollPeriodMs = ms; }
    void SetRetryPauseMs(int ms) { m_nRetryPauseMs = ms; }
    // Failed progress polls in a row after which the job is given up (problem 2).
    static constexpr int kMaxFailedPolls = 10;

signals:
    void signalFileToUpload(int fileType, int current);
    void signalFileUploaded(int fileType, int current);
    void signalProblem(int);
    void signalJobState(RequestReturnedMap r);
    void signalJobFinished(RequestReturnedMap r);
    void signalJobError(RequestReturnedMap r);
    void signalBeginUpload();
    void signalInitUpload();
    void signalAllMessagesSent();
    void signalProgress(int current, int total);
    // Declared for the wizard's connections; nothing emits it.
    void signalInFileToSave(CztString ztiFilename, CztString* ztiContent);

public slots:
    void OnUploadFinished(bool stopThreads);
    void slotTimerUpdateOnAmazon();
    void OnSignalProblem(int code);
    void OnSignalAddToProgressCurrent();
    void slotTimerUpdateProgress();

private:
    // The wizard's signalUploadFinished(bool) to OnUploadFinished, once.
    void ConnectUploadFinished();
    void DisconnectUploadFinished();
    // Stops (when asked), waits for and deletes every listed thread; the list ends empty.
    void ReleaseThreads(bool stopThreads);
    // Waits while the event loop runs (GUI thread) or sleeps (upload threads).
    void Pause(int ms);
    void ArmProgressPoll();
    void Query(std::map<std::string, std::map<std::string, std::string>>& result,
               const std::string& attribute, const std::string& value, const std::vector<std::string>& names);

    std::unique_ptr<CwqAwsSession> m_pSession;
    // The job's identifiers; only the project id (the second) is filled in this system.
    std::array<QString, 5> m_jobTexts;
    CwqJobWizard* m_pWizard;
    jsinterop* m_pBridge;
    CwqProjectServices* m_pProject;
    // Job texts read by the work message; the last one holds the configuration suffix.
    std::array<QString, 4> m_furtherTexts;
    QMutex m_lock;
    QString m_strPhotoSceneId;
    std::string m_strAncestor;
    QStringList m_jobRecords;
    QString m_strUserId;
    QString m_strServiceVersion;
    QList<QThread*> m_threads;
    QMutex m_threadsLock;

    int m_nWorkMessageCount = 0;
    int m_nPhotoCount = 0;
    int m_nWorkMessagePeriod = 1;
    bool m_bAllImagesMessaged = false;
    bool m_bPolling = false;
    int m_nPollIdleCount = 0;
    int m_nProgressTotal = 0;
    int m_nProgressCurrent = 0;
    int m_nPollPeriodMs = 5000;
    int m_nRetryPauseMs = 5000;
    // Set while DownloadObject waits in the event loop: a poll that fires meanwhile waits its turn.
    bool m_bBusy = false;
};
