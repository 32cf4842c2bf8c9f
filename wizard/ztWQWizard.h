#pragma once

#include "cloud/web/wqJobWizard.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"
#include "foundation/ztTimersOwner.h"

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CwqSkyloomWebBlackBox;
class CwqThreadSystem;
class CztWqSignInPrompter;
class CztWQCaptureHost;
class QDragMoveEvent;
class QMenu;
class CztWQHost;
class CztWQSceneAccess;
class jsinterop;
class QProgressDialog;
class QPushButton;
class QTimer;
namespace Ui {
class WizardUI;
}

// The cloud client's job maps (the same alias as the client's).
using RequestReturnedMap = QMap<QString, QString>;

// The program's version and its short form, sent with the remote configuration and the uploads.
inline constexpr const char* kZtWQProgramVersion = "2.2.3.296";
inline constexpr const char* kZtWQShortVersion = "2.2.3";

// Processing modes: the service, or the local batch program.
inline constexpr int kZtWQRemoteMode = 12100000;
inline constexpr int kZtWQLocalMode = 12000001;

// The local batch program: its presence alone offers local processing.
QString ZtLocalProgramPath();

// The board's zoom factor for a slider value of 0 to 100: 0.5 at 0, 1.0 at 50, 2.0 at 100.
double ZtZoomFactor(int sliderValue);

// The start window and capture wizard: three pages (start, photos, progress) in one stacked widget
// of a fixed-size dialog. One per process, reachable through Instance. The photos page's board and
// the organise view are placeholders until the capture flow fills them.
class CztWQWizard : public QDialog, public CztSubscriber, public CztTimersOwner, public CwqJobWizard {
    Q_OBJECT

public:
    // The host (not owned) reaches the main window and the command handler; without one the
    // hand-overs do nothing and no cloud client can be made.
    explicit CztWQWizard(QWidget* parent, CztWQHost* host = nullptr);
    ~CztWQWizard() override;

    static CztWQWizard* Instance();

    // Creates the cloud client once and keeps exactly one signalProblem connection to it.
    CwqSkyloomWebBlackBox* EnsureBlackBox();
    CwqSkyloomWebBlackBox* BlackBox() const { return m_pBlackBox; }
    // Whether new captures may be made in this run: local mode, or a service that accepts this
    // version. Shows the offline, system and update messages.
    bool CheckRemoteConfig();
    // Answers true to every hook name; the points where it runs are fixed by its callers.
    static bool RunHook(const CztString& hook);

    void LoadSettings();
    void SaveSettings();
    void UpdateRecentCaptures();
    void OpenInMainWindow(const QString& path);
    void ShowStartPage();
    void ShowCreationProgress(int current, int total, const QString& text);
    void SetScrollRange(int maximum, int pageStep, int value);
    int ScrollBy(int delta, bool clamp);
    void SetPhotoCountLink(int count);
    void NewCaptureName();
    // Imports the photos onto the photos page; true when the list was not empty.
    bool AddPhotos(const QStringList& paths);

    int ProcessingMode() const { return m_nProcessingMode; }
    // The installation names a service to send captures to.
    bool ServiceConfigured() const;
    bool ForceCalculation() const { return m_bForceCalculation; }
    bool RemoteConfigAccepted() const { return m_bRemoteConfigAccepted; }
    // New captures may be made: local mode, or a service that accepts this version.
    bool CreationAllowed() const { return m_bCreationAllowed; }
    // "Create a New Capture" is offered: creation allowed, and local processing or a service that
    // accepted this version.
    bool CanCreateCapture() const;
    QString UpdateLink() const { return m_strUpdateLink; }
    QString ShortVersion() const { return m_strShortVersion; }
    double Zoom() const { return m_dZoom; }
    // A level-3 system message asked the program to end: main returns 0 without the event loop.
    bool EndRequested() const { return m_bEndRequested; }
    // What runs the board's context menu at a global point; the tests give their own.
    void SetMenuRunner(std::function<void(QMenu&, QPoint)> runner) { m_menuRunner = std::move(runner); }
    // The clock of the default capture name; the tests give their own.
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    Ui::WizardUI& Form() { return *m_pUi; }
    // Null when the wizard was made without one.
    CztWQHost* Host() const { return m_pHost; }

    // The capture road (ztWQWizardLaunch.cpp, ztWQWizardJob.cpp, ztWQWizardFinish.cpp).
    //
    // Consent, details, then the submission of the current database's photos.
    void LaunchCapture();
    // True when the photo count passed and the job was handed on.
    bool Submit(bool remesh, const QString& captureName, const QStringList* addedPhotos);
    bool StartUpload(bool remesh, const QString& captureName, const QStringList* addedPhotos);
    static void SavePendingJob(const QString& uuid1, const QString& uuid2, const QString& ztiout,
                               const QString& ztiPath);
    void ResumePendingJob();
    bool PrintJobStatistics(int seconds);
    QString SourcePhotoFolder();
    QString ProjectFilePath();
    bool SaveIntermediateProject(const QString& path, QString& savedName, int origin);
    bool ConfirmDevelopmentLaunch();
    bool RequestMeshAfterEdits(const QString& sceneName, int quality, int withBoundingBox,
                               const QString& boundingBox);
    void ConnectRemeshSignals();
    // What the capture dialog of a mesh request decided: the e-mail notice, its address and the name.
    void SetCaptureChoices(bool emailMe, const QString& email, const QString& captureName);
    // The progress page of a mesh request: no photos go up, so only the creation progress shows.
    void ShowRemeshProgress();
    bool CheckResultMap(const RequestReturnedMap& map, bool errorMode);
    bool OpenDownloadedScene(const QString& path);
    bool CreateCapture();
    // True only when the user chose to abort the job.
    bool AskEmailNotification(bool showAbort);
    // The main window takes over with the current view refreshed (the form has no button for it).
    void on_m_pBViewScene_clicked();
    // Saves the scene as the intermediate project and runs the local batch program on it behind a
    // wait dialog; the poll opens the result. False when the scene has no photo.
    bool RunLocalComputation(bool remesh, const QString& referenceName);
    // A new capture of the photos named on the command line.
    void StartCaptureFromFiles(const QStringList& photos);
    // The local program's progress file, its result and the wait dialog that the poll moves.
    void SetLocalJob(const QString& progressFile, const QString& resultPath, QProgressDialog* waitDialog);
    bool IsLocalJobRunning() const { return m_bLocalJob; }
    // Ends the local program and what it runs; the job then ends as stopped, photos and earlier
    // results kept. Nothing without a running program.
    void StopLocalJob();
    QProgressDialog* LocalWaitDialog() const;
    // The local program and the poll's period; the tests give their own.
    void SetLocalProgram(const QString& path) { m_strLocalProgram = path; }
    void SetLocalPollMs(int ms) { m_nLocalPollMs = ms; }
    bool IsJobRunning() const { return m_bJobRunning; }
    bool IsRemesh() const { return m_bRemesh; }
    bool IsEmailMe() const { return m_bEmailMe; }
    QString CaptureName() const { return m_strCaptureName; }
    QString JobId(int index) const { return m_jobIds.value(index); }
    // Where the job record writes go: the cloud client's storage session unless a test gives its own.
    using JobRecordWriter =
        std::function<void(const QString& item, const QString& name, const QString& value)>;
    void SetJobRecordWriter(JobRecordWriter writer) { m_jobRecordWriter = std::move(writer); }

    // CwqJobWizard
    bool EmailNotification() override { return m_bEmailMe; }
    QObject* UploadFinishedSender() override { return this; }
    void SetDownloadProgress(int done, int total) override;

    // CztSubscriber: the kernel's progress notifications keep the window alive; CztTimersOwner: unused.
    void OnNotify(CztNotifier& notifier) override;
    void OnTimer(int id) override;

public slots:
    // The capture road's slots; the command handler and the local computation call some directly.
    void on_m_pBLaunchStitch_clicked();
    void on_m_pBCreateScene_clicked();
    void OnSignedIn();
    void OnBeginUpload();
    void RepaintUI();
    void OnFileBeginUploaded(int fileType, int current);
    void OnFileEndUploaded(int fileType, int current);
    void OnStitchProcessUpdate(const RequestReturnedMap& requestReturn);
    void OnError(const RequestReturnedMap& requestReturn);
    void OnStitchProcessFinished(const RequestReturnedMap& requestReturn);
    void OnStitchProcessFinishedRefineMesh(const RequestReturnedMap& requestReturn);
    void slotStartCallbackOnCalibJob();
    void OnFilesDownloadProgress(double value);
    void OnSignalProblem(int code);
    // The wait dialog's Cancel, Escape or close: asks whether to stop the local computation.
    void OnLocalStopAsked();

signals:
    void signalUploadFinished(bool);
    void signalQuitEmailDialog();

protected slots:
    bool on_m_pBLoad_clicked();
    void on_m_pBLoadScene_clicked();
    void on_m_pPbOrganize_clicked();
    void on_m_pMainStackedWidget_currentChanged(int index);
    void on_verticalScrollBar_valueChanged(int value);
    void on_m_pBEmptyScene_clicked();
    void on_m_pTBZoomOut_clicked();
    void on_m_pTBZoomIn_clicked();
    void on_m_pSliderZoom_valueChanged(int value);
    void on_m_pBRecent1_clicked();
    void on_m_pBRecent2_clicked();
    void on_m_pBRecent3_clicked();
    void on_m_pBRecent4_clicked();
    void on_m_pTbBack_clicked();
    void on_m_pLaNumberOfPic_linkActivated(const QString& link);
    void on_m_pCbLocal_clicked();
    void on_m_pBVideo1_clicked();
    void on_m_pBVideo3_clicked();
    void on_m_pBVideo4_clicked();
    void on_m_pBVideo5_clicked();
    void on_m_pBVideo1_2_clicked();
    void on_m_pBVideo3_2_clicked();
    void on_m_pBVideo4_2_clicked();
    void on_m_pBVideo5_2_clicked();
    void OnFilesUploadProgress(double dPercent);
    void OnInitUpload();
    void OnAllMessagesSent();
    void OnSignalProgress(int current, int total);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape: the start window never closes by a key, and a running job keeps its question.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OpenRecent(const QPushButton* button);
    void OpenVideo(int number);
    // Unfolds the photo-group board when the organise tab folded it away.
    void ShowBoard();
    // Accepts a drag of local photos or of a capture or project file.
    void AcceptDrag(QDragMoveEvent* event);
    // The main window takes over: shown and raised, the wizard closed.
    void HandOver();

    std::unique_ptr<Ui::WizardUI> m_pUi;
    CztWQHost* m_pHost;
    std::unique_ptr<CztWqSignInPrompter> m_pSignInPrompter;
    int m_nProcessingMode = kZtWQRemoteMode;
    CwqSkyloomWebBlackBox* m_pBlackBox = nullptr; // a child of the application object
    bool m_bCreationAllowed = true;
    bool m_bRemoteConfigAccepted = false;
    QString m_strUpdateLink;
    QString m_strShortVersion;
    bool m_bForceCalculation = false;
    int m_nProgressCurrent = 0;
    int m_nProgressTotal = 1;
    bool m_bScrollTracking = false;
    int m_nLastScroll = 0;
    bool m_bShown = true;
    bool m_bEndRequested = false;
    double m_dZoom = 1.0;
    std::function<QDateTime()> m_clock;

    // The host's parts; each warns once when the wizard runs without it.
    jsinterop* WebBridge() const;
    CztWQSceneAccess* SceneAccess() const;
    // The capture road.
    CztWQCaptureHost* CaptureHost() const;
    QWidget* MessageParent();
    int ShotCount();
    void ShowTooFewPhotos();
    void RebuildBoard();
    void WriteJobRecord(const QString& item, const QString& name, const QString& value);
    void WriteClientStatus(const QString& status);
    // The job ends for the user: upload finished, display stopped, record written.
    void EndJob(const QString& status);
    void DisconnectJobSignals(bool remesh);
    void WireJobSignals(bool remesh);
    // Downloads the result beside the project file; the old result goes first. Seconds taken out.
    bool DownloadResult(const QString& resultPath, int& seconds);
    void BeginFinish(bool remesh, const RequestReturnedMap& map, bool& stop);
    // The point-locked locators go in one undo step before the local program sees the scene.
    void DeleteLockedLocators();
    void ArmLocalPoll();
    void EndLocalJob();
    void OnLocalProgramEnded(int exitCode, const QString& progressFile);

    bool m_bJobRunning = false;
    bool m_bStopRequest = false;
    bool m_bRemesh = false;
    bool m_bEmailMe = false;
    bool m_bPendingCreate = false;
    double m_dLastProgressTick = 0.0;
    QString m_strEmail;
    QString m_strCaptureName;
    QString m_strTags;
    int m_nCategory = 0;
    QString m_strDescription;
    QStringList m_jobIds{QString(), QString(), QString()};
    QString m_strProgressFile;
    QString m_strLocalResult;
    QPointer<QProgressDialog> m_pWaitDialog;
    bool m_bLocalJob = false;
    QString m_strLocalProgram;
    int m_nLocalPollMs = 5000;
    QTimer* m_pLocalPoll = nullptr;
    QPointer<CwqThreadSystem> m_pLocalThread;
    bool m_bLocalStopping = false;
    JobRecordWriter m_jobRecordWriter;
    std::function<void(QMenu&, QPoint)> m_menuRunner;
};
