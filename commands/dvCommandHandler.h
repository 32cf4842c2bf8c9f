#pragma once

#include "commands/dvCommandEnvironment.h"
#include "commands/dvMeshJob.h"
#include "foundation/ztFileWatcher.h"
#include "foundation/ztNotify.h"
#include "foundation/ztWidget.h"
#include "ui/mainwindow/dvAppParts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Cdv3DView;
class CdvApp;
class CdvJobHost_Itf;
class CdvProjectStore_Itf;
class CwqAwsSession;
class CwqThreadSystem;
class QProgressDialog;
class QTimer;
class QUrl;
class CdvNotificationHandler;
class CdvReferencedFiles;
class CdvVideoExport_Itf;
class QDialog;
class CztDatabase;
class CztKernel;

// The application's command dispatcher: every menu entry, button and key of the editor carries a
// command id (and for a few ids a parameter), and the bound widget asks here whether the command can
// run, whether it shows checked, and runs it. What each id does is the command table's
// (dvCommandTable.cpp); the handler routes, gathers the facts of the fact rules and refreshes the
// window after each command. There is one per process, owned by the main window; GUI thread only.
//
// Callers that need the handler behind a CztCommandWidget or CztSubscriber use dynamic_cast.
// The mail that shares a project: its subject and body, each value encoded whole.
QUrl ZtShareMailUrl(const QString& link, const QString& updateLink);

class CdvCommandHandler : public QObject,
                          public CztSubscriber,
                          public CztCommandWidget,
                          public CdvCommandHandler_Itf {
    Q_OBJECT

public:
    explicit CdvCommandHandler(std::unique_ptr<CdvCommandEnvironment_Itf> environment);
    ~CdvCommandHandler() override;

    // Runs the command; the answer is always false, and callers ignore it.
    bool Execute(int id, int param) override;
    bool UpdateCommand(int id, int param) override;
    bool IsCommandChecked(int id, int param) override;
    void RegisterCommands() override {}
    void OnUpdateCommandWidget() override {}

    // The notification handler's kinds go to it; an added shot or a set modified flag refreshes
    // the window title.
    void OnNotify(CztNotifier& notifier) override;

    // The main window's view of the handler.
    CztCommandWidget* GetCommandWidget() override { return this; }
    void RunScript(const QString& path) override;
    bool RunModelerAction(const CdvPhotoImportRecord& record) override;

    // The project document (dvCommandHandlerProject.cpp). Each needs the main window and its
    // document; without them it does nothing. An open or save that arrives while a load or a save
    // runs (from a popup's nested event loop) is refused.
    //
    bool NewProject(bool ask) override;
    // An empty path asks the user. A file that is missing or no project leaves the open document
    // as it was; a failed load leaves an empty one. Either way the path leaves the recent projects.
    void OpenProject(const QString& path, bool keepView, bool addToRecent) override;
    bool SaveProject(bool saveAs, const QString& path) override;
    void ShowPreferences(int page) override { Environment().ShowPreferences(page); }
    // True when the operation that asks is to be cancelled: the user cancelled, or the save failed.
    bool AskSaveChanges() override;
    // Saves as the next version of the document path (dvProjectPaths.h).
    void SaveVersioned();
    // After the save question, an empty document and the wizard's photo selection for a new capture;
    // nothing without the wizard.
    void StartNewCapture();
    bool IsLoading() const override { return m_bLoading; }
    int SaveMode() const { return m_nSaveMode; }

    // The capture wizard's hand-over (dvCommandHandlerProject.cpp): the project it is about to save
    // or open, its archiving into the working folder, the clean-up of a side folder after its
    // intermediate save, and the wizard's marks around its saves and openings.
    void SetPendingProjectPath(const QString& path);
    QString PendingProjectPath() const;
    void ArchivePendingProject();
    void RemoveUnreferencedFiles(const QString& folder);
    void SetSaveOrigin(int origin) { m_nSaveOrigin = origin; }
    int SaveOrigin() const { return m_nSaveOrigin; }
    void SetWizardFlag(bool on) { m_bWizardFlag = on; }
    bool WizardFlag() const { return m_bWizardFlag; }

    // Services of the handler.
    //
    // Output 1 is made from source 2 and output 2 from source 1: the path without a ".3dp"
    // extension (exact case); any other extension stays.
    static void MakeJobPaths(const CztString& source1, CztString& output1, const CztString& source2,
                             CztString& output2);
    // "DV-Viewport<n>_<key>": the document-preference name of a view's value.
    static CztString ViewportKeyName(const CztString& key, int n);
    // The modelling kernel's step code; 0 without one.
    int CurrentModellingMode() const;
    // Sets the modelling kernel's step to 5, modelling; the arguments are not read.
    void EnterModellingMode(int first = 0, int second = 0);
    bool IsVirtualTourDocument() const;
    // Deletes the textured-colour materials that no face uses, as one undo step, under the wait
    // cursor; the current view then takes its materials anew.
    void PurgeUnusedMaterials();
    // Reloads the texture of every selected material, in selection order, stopping at the first
    // that has no file texture: 0 when it stopped there, non-zero otherwise (also for none).
    int ReloadSelectedFileTextures();
    // The "OverrideVeryHigh" setting, false unless someone wrote it.
    static bool IsVeryHighQualityOverridden();

    // The view state in the document preferences (dvCommandHandlerViewState.cpp).
    void StoreViewState();
    // With selectCalibrated, a stored photo without a pose gives way to the first calibrated one.
    bool RestoreViewState(bool selectCalibrated);
    // Views whose stored photo is shotId show the photo of value instead at the next restore.
    void SetViewValueForShot(std::int32_t shotId, std::int32_t value);
    // Puts the views on the photos marked for display (a virtual tour: the first photo).
    void LookThroughFirstPhoto();
    // Puts the current 3D view on the first calibrated photo, locked. The framing fly-to of
    // flyToFit waits for the fly-to tool.
    void LookThroughFirstCalibratedShot(bool flyToFit);

    // Photo commands (dvCommandHandlerPhotos.cpp).
    //
    // After the confirmation: the context photo, or all marked photos when it is among them; the
    // view leaves a removed photo for the first calibrated one.
    void RemovePhotos();
    // Locks the current 3D view on the context photo when its camera is calibrated.
    void SelectAndLockPhoto();
    // The target is the parameter, else the context photo; the marked photos go together when the
    // target is among them, else the marks are dropped.
    void UnstitchPhotos(std::int32_t target);
    void AddPhotos();
    // Appends the photos of the current database that the store lacks, in map order: a photo goes
    // under "IMAGES/" and its stored name or, without one, under its file's key for the number.
    // Without a store nothing is queued.
    void QueueImagesForUpload(std::vector<CdvPhotoUpload>& queue, int number);
    // One upload pass over the request's photos through the job host, with the settings' thread count
    // and force flag; returns when it has ended. The request's progress dialog moves on by one a
    // photo, and its Cancel stops the pass.
    CdvPhotoUploadOutcome StartUploadThreads(const CdvPhotoUploadRequest& request);

    // The video commands (dvCommandHandlerVideo.cpp): kCmdExportVideo the movie file,
    // kCmdExportVideoToYouTube the video-sharing upload. False when the command ends early, without the
    // refresh.
    bool ExportVideo(int id);
    // Saves, synchronises, then opens a mail with the project's link (dvCommandHandlerService.cpp);
    // nothing is sent when a step before fails.
    void ShareByMail();
    // Asks the project's store for each photo whose image was not found, until cancelled.
    void DownloadSourceImages();
    // After its confirmation, marks the project's data on the service deleted.
    void DeleteProjectFromServer();
    void SetVideoExport(std::unique_ptr<CdvVideoExport_Itf> video);
    CdvVideoExport_Itf* VideoExport() const { return m_pVideoExport.get(); }
    QDialog* VideoShareDialog() const;

    // The ids the command table names, in table order (the update-only ids included); for tests.
    static std::vector<int> TableIds();

    // The mesh request, the local job it starts and that job's poll, the service job's poll and the
    // synchronisation with the service (dvCommandHandlerMesh.cpp). Without a job host they do
    // nothing.
    void SetJobHost(std::unique_ptr<CdvJobHost_Itf> host);
    CdvJobHost_Itf* JobHost() const { return m_pJobHost.get(); }
    // The period of the job polls (5000 ms); the tests give a shorter one.
    void SetJobPollInterval(int milliseconds) { m_nJobPollMs = milliseconds; }
    // The batch program of the local job; empty: the host's.
    void SetBatchProgram(const QString& path) { m_strBatchProgram = path; }
    // No image is missing, the wizard can compute (locally, or through the service that allows new
    // captures), and at least 3 photos are calibrated. With too few the "Generate Mesh" button
    // says why.
    bool CanGenerateMesh();
    void RequestNewMesh();
    void ReadMeshResolutions(int* resolution, int* proxyResolution, int* proxyTextureResolution);
    // Opens the local job's result "<name>~<.ext>" as the pending project of the capture document,
    // which stays the document path, marked modified.
    void OpenDownloadedProject();
    void DownloadJobFiles(const QString& jobId);
    // False when the synchronisation failed; true when it finished, was cancelled or declined.
    bool SynchronizeWithServer(bool interactive);
    bool GetProjectStoreLink(CwqAwsSession* session, QString& out, bool asLink);
    // The store the synchronisation uses in place of the storage session; for tests.
    void SetProjectStore(std::unique_ptr<CdvProjectStore_Itf> store);
    // A local job is followed: its program runs or its result is not opened yet.
    bool IsJobRunning() const { return m_bJobRunning; }
    QProgressDialog* JobProgressDialog() const;
    const CztString& JobProgressFile() const { return m_strProgressFile; }
    bool IsOpeningJobResult() const { return m_bOpeningJobResult; }

    CdvCommandEnvironment_Itf& Environment() { return *m_pEnvironment; }
    // The files the handler watches; emptied when the document's modified flag is cleared.
    CztFileWatcher& FileWatcher() { return m_FileWatcher; }
    CdvNotificationHandler& Notifications();
    CdvReferencedFiles& ReferencedFiles();

public slots:
    void slotStartCallbackOnKPJob();
    void slotTimerKPCallback();

private:
    // The local job's program ended: a last look at its progress, then the result or the report.
    void OnBatchProgramEnded(int exitCode);
    void EndLocalJob();
    void ArmJobPoll(const char* slot);
    bool ProjectStoreText(CdvProjectStore_Itf& store, QString& out, bool asLink);
    // Made anew for each call over the storage session: a store in hand is passed on, never asked again.
    CdvProjectStore_Itf* ProjectStore();
    void QueueImagesForUpload(CdvProjectStore_Itf& store, std::vector<CdvPhotoUpload>& queue, int number);

    // The hosts of the notifications, referenced files and scripts, over this handler
    // (dvCommandHandlerHosts.cpp).
    struct Services;

    void RefreshAfterCommand();
    // What a failed open does besides its message: the path leaves the recent projects. The
    // window stays shown: without the capture wizard there is nothing to go back to.
    void RecoverFromFailedOpen(const QString& path);
    static CdvApp* App();
    static CztKernel* Kernel();
    static CztDatabase* Database();
    static Cdv3DView* Current3DView();
    // After a load: the cloud client's id of the project on the service.
    void AdoptServiceIdentity();
    // After a load: splats or mesh, the display panel, the key-frame row and the mesh button.
    void SetUpDisplayAfterOpen();

    static constexpr int kFileWatcherTimer = 1;

    std::unique_ptr<CdvCommandEnvironment_Itf> m_pEnvironment;
    CztFileWatcher m_FileWatcher{kFileWatcherTimer};
    int m_nSaveMode = 0;   // 0 none, 1 save, 2 save as
    int m_nSaveOrigin = 0; // the wizard's intermediate saves: 3 or 4
    bool m_bWizardFlag = false;
    bool m_bLoading = false;
    std::array<std::int32_t, 4> m_anViewState{-1, -1, -1, -1};
    CztString m_strPreviousDocument;
    // A delivered project not yet archived into the working folder; empty until the wizard gives one.
    CztString m_strPendingProject;
    std::unique_ptr<Services> m_pServices;

    // The jobs (dvCommandHandlerMesh.cpp).
    std::unique_ptr<CdvJobHost_Itf> m_pJobHost;
    QPointer<QProgressDialog> m_pJobProgress;
    CztString m_strProgressFile;
    CztString m_strJobId;
    // The capture document whose job runs: its result opens in its place.
    CztString m_strJobDocument;
    QString m_strBatchProgram;
    int m_nJobPollMs = 5000;
    bool m_bJobRunning = false;
    bool m_bOpeningJobResult = false;
    QPointer<QTimer> m_pJobTimer;
    std::unique_ptr<CdvProjectStore_Itf> m_pProjectStore;
    CwqAwsSession* m_pStoreSession = nullptr; // the session m_pProjectStore wraps; null for a test's

    // The video-sharing dialog, made on first use and kept; it goes before the renderer it uses.
    std::unique_ptr<CdvVideoExport_Itf> m_pVideoExport;
    QPointer<QDialog> m_pVideoShareDialog;
};
