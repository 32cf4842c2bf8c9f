// The handler's side of the notifications, the referenced files and the batch scripts: the hosts
// those units ask, over the main window and its kernels.
#include "commands/dvCommandHandler.h"
#include "commands/dvLocatorColours.h"
#include "commands/dvPhotoFolders.h"

#include "calibration/kernel/ztCalibrationKernel.h"
#include "cloud/store/wqConnectionTest.h"
#include "commands/commandsLog.h"
#include "commands/dvMeshJob.h"
#include "commands/dvNotificationHandler.h"
#include "commands/dvReferencedFiles.h"
#include "commands/dvScriptRunner.h"
#include "commands/dvVideoExport.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztIOKernel.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotNotifiers.h"
#include "database/kernels/ztSubKernel.h"
#include "docio/ztRelocateFiles.h"
#include "docio/ztSidecars.h"
#include "foundation/ztFileWatcher.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "preferences/ztPreferencesKernel.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgPrimitives.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/txTextureActions.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dialogs/wqNoElementPopup.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/dvViewSplitter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QProgressDialog>
#include <QThread>

#include <algorithm>

namespace {

// The constructor subscribes with these ids and OnNotify compares incoming notifications with the
// shot-added and modified pairs, so a changed value affects both places at once.
constexpr int kShotAddedType = 4000000;
constexpr int kShotAddedSub = 0;
constexpr int kDocumentType = 1000000;
constexpr int kModifiedSub = 7;
constexpr int kCubicShotsType = 16000000;

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

CdvApp* App() { return CdvApp::Instance(); }
// The kernel is looked up afresh at each call, so the hosts below keep no pointer to it between
// calls. Null stands for no application object or no main kernel, and callers have to allow for
// it.
CztKernel* Kernel() { return App() != nullptr ? App()->GetMainKernel() : nullptr; }
// Null when the application, its splitter or a current view is missing. The hosts treat that as
// nothing to draw on and skip their view step.
Cdv3DView* Current3DView() {
    CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
    return splitter != nullptr ? splitter->Current3DView() : nullptr;
}

// A quit asked before the application's loop runs (a script given on the command line runs while
// the window is made) waits for the loop: QCoreApplication::exit does nothing without one.
void PostQuit(int code) {
    // The queued connection only places the call in the event queue of the application object's
    // thread, so PostQuit returns at once and the code that asked for the quit still runs to its
    // end.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [code] {
            // Loop level 0 means that the queued call was delivered by a plain pass over pending
            // events and not by a running loop. The call then posts itself again with the same
            // code, so the request is carried forward until a loop is there to end.
            if (QThread::currentThread()->loopLevel() == 0) {
                PostQuit(code);
            } else {
                QCoreApplication::exit(code);
            }
        },
        Qt::QueuedConnection);
}

// A popup over the wait cursor: the cursor is lifted while it is open. The answer is the number of
// the button pressed (every button accepts).
int RunPopup(CwqNoElementPopup& popup) {
    // The order is the reverse of the usual begin and end: the caller is expected to be inside a
    // wait cursor already, and gets it back before the answer is returned.
    CdvApp::EndWaitCursor();
    popup.exec();
    CdvApp::BeginWaitCursor();
    return popup.m_nChoice;
}

// The main window's web bridge gives the storage credentials; a new session is tested with the proxy
// settings being edited, through the capture wizard's cloud client (made when missing).
class CloudHost : public CdvCloudHost_Itf {
public:
    explicit CloudHost(CdvCommandHandler& handler) : m_handler(handler) {}

    jsinterop* WebBridge() override { return App() != nullptr ? App()->WebBridge() : nullptr; }
    // A missing piece ends the test silently. HasWizard is asked before EnsureCloudClient, so
    // without a wizard no attempt is made to create a client.
    void RunConnectionTest(CwqAwsSession& session) override {
        CdvJobHost_Itf* host = m_handler.JobHost();
        if (host == nullptr || !host->HasWizard() || !host->EnsureCloudClient()) {
            return;
        }
        CztPreferencesKernel* preferences = App() != nullptr ? App()->GetPreferencesKernel() : nullptr;
        if (preferences == nullptr) {
            return;
        }
        // A failed test is the cloud client's to show; the session stays either way.
        (void)CwqConnectionTest::Run(preferences->GetEditedPreferences(), &session);
    }

private:
    CdvCommandHandler& m_handler;
};

// Answers the notification handler's questions from the present state of the application, the
// kernel and the command handler, and carries out what that handler decides on. Apart from the
// progress dialog it holds no state of its own: the two paths are references into the command
// handler, so it must not outlive it.
class NotificationHost : public CdvNotificationHost_Itf {
public:
    NotificationHost(CdvCommandHandler& handler, const CztString& pending, const CztString& previous)
        : m_handler(handler), m_pending(pending), m_previous(previous) {}

    CztDatabase* CurrentDatabase() override {
        return Kernel() != nullptr ? Kernel()->GetActiveDatabase() : nullptr;
    }
    // No kernel counts as not loading.
    bool IsProjectLoading() override { return Kernel() != nullptr && Kernel()->IsLoading(); }
    void UpdateWindowTitle(bool modified) override { m_handler.Environment().UpdateWindowTitle(modified); }
    void RedrawViews() override { m_handler.Environment().RedrawViews(); }
    void ClearFileWatcher() override { m_handler.FileWatcher().UnwatchAll(); }

    int SaveMode() override { return m_handler.SaveMode(); }
    CztString PendingProject() override { return m_pending; }
    CztString PreviousDocument() override { return m_previous; }
    // Without the capture wizard (a test's window) the stored copies go by their keys alone.
    QString ServiceVersion() override {
        CdvJobHost_Itf* host = m_handler.JobHost();
        return host != nullptr ? host->ServiceVersion() : QString();
    }
    CztObjModel* CompactMeshModel() override { return m_handler.Environment().CompactMeshModel(); }
    void ShowMeshSaveError() override {
        ZtWarningBox(App(), Dvui("Error Saving Mesh"),
                     Dvui("An error occurred while saving the mesh data for this project.\n\nIf this problem "
                          "continues, check that you have permission/space to write to the project directory "
                          "and try to recalculate the mesh."));
    }

    // Locate is the second button and Continue the third in both forms, so 2 and 3 keep their
    // meaning whether or not a download is offered. Only the first button depends on
    // offerDownload, and 1 is therefore an answer to expect just when it is true.
    int AskMissingImages(bool offerDownload) override {
        CwqNoElementPopup popup(App(), Qt::WindowFlags(3));
        popup.setWindowTitle(Dvui("Missing source images"));
        if (offerDownload) {
            popup.SetText(Dvui("One or more source images cannot be found on your machine. You can download "
                               "copies of these images from the server or locate them on your machine."));
            popup.SetFirstButton(Dvui("Download"));
        } else {
            popup.SetText(Dvui("One or more source images cannot be found. You can locate them on your "
                               "machine or continue without images."));
        }
        popup.SetSecondButton(Dvui("Locate on disk"));
        popup.SetThirdButton(Dvui("Continue"));
        return RunPopup(popup);
    }
    // The first button gets no text here: Continue is the second and Cancel the third, so the
    // numbers do not mean the same as in AskMissingImages, where 3 is Continue.
    int AskMissingMesh() override {
        CwqNoElementPopup popup(App(), Qt::WindowFlags(3));
        popup.setWindowTitle(Dvui("Missing mesh"));
        popup.SetText(
            Dvui("The mesh for this project cannot be found. You will need to recalculate the mesh"));
        popup.SetSecondButton(Dvui("Continue"));
        popup.SetThirdButton(Dvui("Cancel"));
        return RunPopup(popup);
    }

    void ShowFilesProgress(int maximum) override {
        // Assigning to the pointer destroys a dialog left from an earlier load. A negative count
        // is raised to 0, and a range of 0 to 0 is shown by Qt as a busy bar without a percentage.
        m_pProgress = std::make_unique<QProgressDialog>(Dvui("Loading project files..."), QString(), 0,
                                                        std::max(maximum, 0), App());
        // Without a cancel button the user has no control here that asks for the load to stop, and
        // the host has no way to report such a wish.
        m_pProgress->setCancelButton(nullptr);
        m_pProgress->show();
    }
    // A value that arrives before ShowFilesProgress or after HideFilesProgress is dropped, so the
    // caller need not track whether the dialog is open.
    void SetFilesProgress(int value) override {
        if (m_pProgress) {
            m_pProgress->setValue(value);
        }
    }
    void HideFilesProgress() override { m_pProgress.reset(); }

    void ShowMeshEditingNotice() override {
        CwqMsDNSA notice(
            App(), Dvui("Mesh Editing"),
            Dvui("Before you edit your mesh, make sure you are working at the desired mesh "
                 "resolution. If you request a different mesh resolution later, any edits you have "
                 "made may be lost."),
            Dvui("OK"), QString(), 2);
        notice.ExecUnlessSuppressed(QStringLiteral("MeshModifFirst"));
    }
    void RefreshDataWidgets(int dataId, int flags) override {
        // A dynamic_cast of a null pointer gives null, so this one test covers both a missing
        // kernel and a kernel without the scene graph part. The script host relies on the same
        // property for its import, export, calibration and action group calls.
        if (auto* sceneKernel = dynamic_cast<CsgKernel*>(Kernel())) {
            sceneKernel->RefreshWidgets(dataId, flags);
        }
    }
    void MarkTextureChanged(CsgFileTexture* texture) override {
        if (texture != nullptr) {
            texture->MarkChanged();
        }
    }
    void EnterModellingMode() override { m_handler.EnterModellingMode(); }
    void LookThroughFirstPhoto() override { m_handler.LookThroughFirstPhoto(); }
    // The face poses are brought up to date first and the primitive lists deleted afterwards, so
    // whatever is drawn next cannot reuse lists made for the old poses. Shots that are not cubic
    // are passed over.
    void UpdateCubicShots() override {
        if (CztDatabase* database = CurrentDatabase()) {
            for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
                if (auto* cubic = dynamic_cast<CztCubicShot*>(it.Current())) {
                    cubic->UpdateFacePoses();
                }
            }
        }
        // The lists are GL objects of the views' shared context.
        if (Cdv3DView* view = Current3DView()) {
            // GL deletes act on the context that is current, so it must be made current before the
            // lists are deleted and released afterwards. With no 3D view there is no context to
            // use and the lists are left alone.
            view->makeCurrent();
            CsgDeletePrimitiveLists();
            view->doneCurrent();
        }
    }
    void ShowSinglePane() override { m_handler.Environment().ShowSinglePane(); }
    void LookThroughShot(CztShot& shot) override {
        CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
        Cdv3DView* view = splitter != nullptr ? splitter->Current3DView() : nullptr;
        CztDatabase* database = CurrentDatabase();
        // The camera is searched for only when both a view and a database exist, so the single
        // null test below covers a missing view, a missing database and a shot without a camera.
        // In those cases the view is left as it was.
        CsgCamera* camera = view != nullptr && database != nullptr
                                ? CsgScene_Itf::FindCameraOfShot(shot.m_nId, *database)
                                : nullptr;
        if (camera == nullptr) {
            return;
        }
        // The camera takes the view's aspect ratio before the view looks through it, so the first
        // picture already has the view's proportions. The lock comes after the switch because it
        // concerns the photo then being looked through.
        CsgShotCamEditor(camera).SetAspect(view->AspectRatio());
        view->LookThroughShot(camera);
        view->LockPhoto();
        view->Refresh();
    }
    void ColourLocatorsFromPhotos() override {
        CdvApp* app = App();
        CztDatabase* database = CurrentDatabase();
        if (app == nullptr || database == nullptr) {
            return;
        }
        // Without loaded preferences the colour comes from a default-constructed CztPreferences,
        // so the locators still get a defined colour.
        const CztPreferences* preferences = app->GetPreferences();
        ZtColourLocatorsFromThumbnails(*database, app->GetThumbnailCache(),
                                       preferences != nullptr ? preferences->GetLocatorColor()
                                                              : CztPreferences().GetLocatorColor());
    }
    void RestartSplatExtraction() override {
        CdvViewScene_Itf* scene = App() != nullptr ? App()->GetViewScene() : nullptr;
        CsgSplatDraw* splats = scene != nullptr ? scene->GetSplatDraw() : nullptr;
        if (splats == nullptr) {
            return;
        }
        // The splats lie where the points were: all of them are made again, at a new size.
        splats->Clear();
        splats->Start(true);
        if (Cdv3DView* view = Current3DView()) {
            view->Redraw();
        }
    }

private:
    CdvCommandHandler& m_handler;
    // These are references to the command handler's own strings, not copies: a path assigned there
    // later is what PendingProject and PreviousDocument return from then on. Binding them to a
    // temporary would leave them dangling.
    const CztString& m_pending;
    const CztString& m_previous;
    std::unique_ptr<QProgressDialog> m_pProgress;
};

// Carries out the script runner's requests on the same kernel and views the user works with. Where
// a kernel or view is missing, the answer is false, an error number, default values or no action
// at all, so a script line can fail without stopping the program. Asking for the script's path is
// the one place that opens a dialog here.
class ScriptHost : public CdvScriptHost_Itf {
public:
    explicit ScriptHost(CdvCommandHandler& handler) : m_handler(handler) {}

    QString AskScriptPath() override {
        return ZtGetOpenFileName(App(), Dvui("Select the script to import"), QStringLiteral("Import"),
                                 QString(), QStringLiteral("*.scp"));
    }
    // A script has no user to ask: the document is given up and loaded, or saved, as the line says.
    bool LoadProject(const QString& path) override {
        CztKernel* kernel = Kernel();
        // Tested before NewProject, so the open document is not given up when there is no kernel
        // to load the next one.
        if (kernel == nullptr) {
            return false;
        }
        m_handler.NewProject(false);
        // The notification handler gets the path before Load is called, because a notification
        // sent during the load reaches it through OnNotify and has to find the new project
        // announced.
        m_handler.Notifications().BeginProjectLoad(FromQt(path));
        const bool loaded = kernel->Load(FromQt(path));
        if (loaded) {
            // References are noted only after a successful load; a failed one leaves no database
            // content that belongs to this path.
            m_handler.ReferencedFiles().NoteReferences(*kernel->GetDatabase());
        }
        // The title is refreshed after a failed load too, since NewProject has already replaced
        // the earlier document by then.
        m_handler.Environment().UpdateWindowTitle(false);
        return loaded;
    }
    bool SaveProject(const QString& path) override { return m_handler.SaveProject(false, path); }
    void NewProject() override { m_handler.NewProject(false); }
    void AddRecentProject(const QString& path) override {
        if (CdvApp* app = App()) {
            app->RecentFilesMenu(path, false);
        }
    }
    int ImportFile(const QString& path) override {
        auto* io = dynamic_cast<CztIOKernel*>(Kernel());
        // 7 is the answer when the kernel is missing or has no file support, here and in
        // ExportFile. Other numbers are passed on unchanged from the kernel.
        return io != nullptr ? io->OpenProjectFile(FromQt(path), nullptr) : 7;
    }
    int ExportFile(const QString& path) override {
        auto* io = dynamic_cast<CztIOKernel*>(Kernel());
        return io != nullptr ? io->Export(FromQt(path)) : 7;
    }
    void RequestQuit(int code) override { PostQuit(code); }
    void RedrawCurrentView() override {
        if (Cdv3DView* view = Current3DView()) {
            view->update();
        }
    }
    // The whole scene's calibration in evaluate-only mode: no prompt, nothing installed.
    void Calibrate(bool& possible, bool& success, double& score) override {
        // Without a calibration kernel the three outputs are set from this default-constructed
        // result, so the caller receives defined values in either case.
        CztCalibrationResult result;
        if (auto* calibration = dynamic_cast<CztCalibrationKernel*>(Kernel())) {
            calibration->Calibrate(result, true);
        }
        possible = result.m_bPossible;
        success = result.m_bSuccess;
        score = result.m_dScore;
    }
    void AddToSelection(std::uint32_t elementId) override {
        if (CztKernel* kernel = Kernel()) {
            // The kernel's ids are signed. An id up to 2147483647 keeps its value, while a larger
            // one wraps: 4294967295 becomes -1.
            kernel->AddToSelection(static_cast<std::int32_t>(elementId));
        }
    }
    void RecordEmptyActionGroup() override {
        if (auto* sub = dynamic_cast<CztSubKernel*>(Kernel())) {
            // The group is opened and closed with nothing between. The two calls belong together:
            // without the second, later actions would fall into a group that is still open.
            sub->BeginActionGroup(CztString());
            sub->EndActionGroup();
        }
    }

    bool HasCurrent3DView() override { return Current3DView() != nullptr; }
    bool ImportPhotos(const CdvPhotoImportRecord& record) override {
        auto* modelling = dynamic_cast<CdvkDravikKernel*>(Kernel());
        Cdv3DView* view = Current3DView();
        // The view is tested before its draw context is asked for, and both before the import,
        // which takes the context by reference and so cannot do without one.
        if (modelling == nullptr || view == nullptr || view->GetDrawContext() == nullptr) {
            return false;
        }
        // A device id that names no camera device of the document would leave the photos pointing
        // at nothing: a new device is made instead.
        std::int32_t device = record.cameraDeviceId;
        // Kernel() is not null at this point, since modelling was cast from it.
        CztDatabase* database = Kernel()->GetDatabase();
        // The value -1 asks for a new device and skips the lookup. An id such as 12 is kept if the
        // document has that camera device and becomes -1 if it has not, or if there is no database
        // to look in.
        if (device != -1 && (database == nullptr || database->GetCameraDevice(device) == nullptr)) {
            device = -1;
        }
        return modelling->ImportShots(record.paths, record.firstOption, *view->GetDrawContext(), device,
                                      record.cameraDeviceName, record.fieldOfView);
    }
    bool DocumentHasShots() override {
        CztDatabase* database = Kernel() != nullptr ? Kernel()->GetDatabase() : nullptr;
        // An iterator that is done at its start means an empty list, so the shots need not be
        // counted.
        return database != nullptr && !database->GetShots().IsDone();
    }
    void LookThroughFirstPhoto() override { m_handler.LookThroughFirstPhoto(); }
    void EnterModellingMode() override { m_handler.EnterModellingMode(); }
    void FitLockedPhoto() override {
        Cdv3DView* view = Current3DView();
        // An unlocked view is left alone, so a script line does not move a view that is not tied
        // to a photo.
        if (view != nullptr && m_handler.Environment().IsPhotoLocked()) {
            view->FitShot();
        }
    }

private:
    CdvCommandHandler& m_handler;
};

} // namespace

// Owns the hosts and the units that call them. Members are constructed in the order they are
// declared: each unit is given a reference to its host, and notifications also one to files, so
// those must stand above it. Destruction runs the other way, which lets a unit go before the host
// it refers to.
struct CdvCommandHandler::Services {
    // This runs from the initialiser list of CdvCommandHandler, while the handler is still being
    // built. The hosts may store references to it and its strings here, but must not call it or
    // read the strings yet.
    explicit Services(CdvCommandHandler& handler)
        : cloudHost(handler),
          notificationHost(handler, handler.m_strPendingProject, handler.m_strPreviousDocument),
          files(cloudHost), notifications(notificationHost, files), scriptHost(handler), scripts(scriptHost) {
    }

    CloudHost cloudHost;
    NotificationHost notificationHost;
    CdvReferencedFiles files;
    CdvNotificationHandler notifications;
    ScriptHost scriptHost;
    CdvScriptRunner scripts;
};

CdvCommandHandler::CdvCommandHandler(std::unique_ptr<CdvCommandEnvironment_Itf> environment)
    : m_pEnvironment(std::move(environment)), m_pServices(std::make_unique<Services>(*this)) {
    ZtRememberChosenPhotoFolders();
    // These two subscriptions serve the title update in OnNotify itself; the ones that follow are
    // for the notification handler.
    Subscribe(kShotAddedType, kShotAddedSub);
    Subscribe(kDocumentType, kModifiedSub);
    // The notification handler's kinds, each by its own code: it refreshes the title after any
    // notification it is given.
    for (const int code :
         {CsgUpdateMeshFirstNotifier::kCode, CsgShowHideTransformedNotifier::kCode,
          CsgAddEntityNotifier::kCode, CsgCalibrationNotifier::kCode, CsgWorldSpaceChangedNotifier::kCode}) {
        Subscribe(kSceneGraphNotification, code);
    }
    Subscribe(CtxTextureChangedNotifier::kType, CtxTextureChangedNotifier::kCode);
    Subscribe(kShotNotification, 1);
    Subscribe(kCubicShotsType, 1);
    // The document type is subscribed to twice, with the modified sub id above and with 1 here, so
    // other document notifications are not asked for.
    Subscribe(kDocumentType, 1);
    // SubscribeAll names no sub id, so for these three types it is left to HandleNotification to
    // tell the kinds apart.
    SubscribeAll(kEncodeFileUpdateDatabaseNotification);
    SubscribeAll(kGetFromS3Notification);
    SubscribeAll(kLoadingXrefNotification);
    Subscribe(CztFileUpdatedNotifier::kTypeId, 0);
}

// The body of a destructor runs before the members are destroyed, so the dialog goes while
// m_pVideoExport still exists. If the dialog is already gone the pointer is null, and deleting
// null does nothing.
CdvCommandHandler::~CdvCommandHandler() {
    // The kept video-sharing dialog uses the renderer that m_pVideoExport owns.
    delete m_pVideoShareDialog.data();
}

void CdvCommandHandler::OnNotify(CztNotifier& notifier) {
    // The notification handler is asked first, and its true ends the matter, so the title code
    // below sees only what it declined. m_pServices is tested because Notifications() dereferences
    // it without a check.
    if (m_pServices && Notifications().HandleNotification(notifier)) {
        return;
    }
    const bool shotAdded = notifier.GetTypeId() == kShotAddedType && notifier.GetSubId() == kShotAddedSub;
    const bool modified = notifier.GetTypeId() == kDocumentType && notifier.GetSubId() == kModifiedSub;
    if (shotAdded || modified) {
        // The modified state is read from the environment and not inferred from the notification:
        // an added shot alone does not decide what the title shows.
        m_pEnvironment->UpdateWindowTitle(m_pEnvironment->IsDocumentModified());
    }
}

// Here and in the three functions below m_pServices is used without a test, so they may be called
// only once the constructor has created it.
CdvNotificationHandler& CdvCommandHandler::Notifications() { return m_pServices->notifications; }

CdvReferencedFiles& CdvCommandHandler::ReferencedFiles() { return m_pServices->files; }

void CdvCommandHandler::RunScript(const QString& path) { m_pServices->scripts.RunScript(path); }

bool CdvCommandHandler::RunModelerAction(const CdvPhotoImportRecord& record) {
    return m_pServices->scripts.RunModelerAction(record);
}
