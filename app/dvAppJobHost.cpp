/*
 * Carries a mesh or photo job's requests to the running program: the capture wizard and its cloud
 * client, the main window with its kernel and scene, and the dialogs. The host keeps no state but
 * the reference to the program objects, looks up what it needs at each call and has a fallback
 * answer when it is missing. Cloud transfers go in a fixed order: the wizard makes or returns its
 * client, the client opens a session, and only then does data move. A remesh request swaps the
 * main window for the wizard, and ShowMainWindowHideWizard swaps them back.
 */
#include "app/dvAppJobHost.h"

#include "app/ztWQProgramObjects.h"
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "cloud/wqUploadThreads.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dialogs/dvMeshControlDlg.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqStopWaitConfirmDlg.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The English text is itself the lookup key in the "DVUI" context, so changing a message here also
// detaches it from its existing translation.
QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }
// QString holds UTF-16 and passes it on as such, so paths with non-Latin characters survive the
// conversion.
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

} // namespace

// These four lookups ask the program objects anew at each call, so a wizard or window that appears
// or goes away later is noticed. Each may give null, which the callers test before use.
CztWQWizard* CdvAppJobHost::Wizard() const { return m_objects.Wizard(); }
CdvApp* CdvAppJobHost::App() const { return m_objects.MainWindow(); }
CdvScene* CdvAppJobHost::Scene() const { return m_objects.Scene(); }
CsgCompactMesh* CdvAppJobHost::CompactMesh() const { return m_objects.CompactMesh(); }

bool CdvAppJobHost::HasWizard() { return Wizard() != nullptr; }

bool CdvAppJobHost::CanCreateCaptures() { return Wizard() != nullptr && Wizard()->CreationAllowed(); }

// A static call on the wizard's class: unlike its neighbours it needs no wizard to exist.
bool CdvAppJobHost::RunHook(const QString& name) { return CztWQWizard::RunHook(FromQt(name)); }

// Every build of this program is a production version: nothing to confirm.
bool CdvAppJobHost::ConfirmLaunch() { return true; }

// The sign-in state is read from the main window's web bridge, not from the cloud client. Without
// a window or a bridge the user counts as signed out.
bool CdvAppJobHost::IsSignedIn() {
    jsinterop* bridge = App() != nullptr ? App()->WebBridge() : nullptr;
    return bridge != nullptr && bridge->IsSignedIn();
}

// The problem is reported as a signal of the cloud client, so the client is made first if need be.
// Without a wizard the code is dropped silently.
void CdvAppJobHost::RaiseProblem(int code) {
    if (CztWQWizard* wizard = Wizard()) {
        if (CwqSkyloomWebBlackBox* client = wizard->EnsureBlackBox()) {
            emit client->signalProblem(code);
        }
    }
}

// False also when there is no wizard, so a caller cannot tell a remote wizard from a missing one
// by this alone; HasWizard answers that.
bool CdvAppJobHost::IsLocalMode() {
    return Wizard() != nullptr && Wizard()->ProcessingMode() == kZtWQLocalMode;
}

// The wizard keeps no mesh resolution of its own.
int CdvAppJobHost::WizardMeshResolution() { return 0; }

// Returns true only when the copy was written. With no window, kernel or open database it returns
// false without a message; a failed save also warns the user.
bool CdvAppJobHost::SaveIntermediateProject(const QString& path) {
    CztKernel* kernel = App() != nullptr ? App()->GetMainKernel() : nullptr;
    CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    if (database == nullptr) {
        return false;
    }
    // A copy for the program: the document stays what it was, with its modified flag.
    const CztString document = kernel->GetDocumentPath();
    // Both the path and the flag must be read before SaveAs, which works on the open document
    // itself. They are put back whether or not the save succeeded, so that later saves go to the
    // user's own file and unsaved changes still count as unsaved.
    const bool modified = database->IsModified();
    const bool saved = kernel->SaveAs(FromQt(path), nullptr);
    kernel->SetDocumentPath(document);
    database->SetModified(modified);
    if (!saved) {
        ZtWarningBox(
            App(), QString(),
            Dvui("Cannot save the intermediate project file.\n Check your access rights or disk space."));
    }
    return saved;
}

void CdvAppJobHost::ShowJobProgress(int current, int total, const QString& message) {
    if (CztWQWizard* wizard = Wizard()) {
        wizard->ShowCreationProgress(current, total, message);
    }
}

// The main window appears before the wizard hides, so there is no moment with neither on screen.
// Either one may be missing without stopping the other step.
void CdvAppJobHost::ShowMainWindowHideWizard() {
    if (CdvApp* app = App()) {
        app->ShowAll();
    }
    if (CztWQWizard* wizard = Wizard()) {
        wizard->hide();
    }
}

// Nothing visible changes until the details dialog is accepted: cancelling it returns with the
// main window still open and no request made. After acceptance the choices are stored in the
// wizard first, then the windows are swapped, and the mesh request goes out last.
void CdvAppJobHost::SubmitRemeshRequest(bool hookAnswer, int quality, bool selection, const QString& box) {
    CztWQWizard* wizard = Wizard();
    CdvApp* app = App();
    if (wizard == nullptr || app == nullptr) {
        return;
    }
    wizard->EnsureBlackBox();
    CztKernel* kernel = app->GetMainKernel();
    const QString document =
        kernel != nullptr ? QString::fromStdU16String(kernel->GetDocumentPath().Text()) : QString();
    // The scene is the open project's: its name is the capture's, its details are not asked again.
    CztWqStopWaitConfirmDlg details(nullptr, app->WebBridge());
    details.SetWaitChoice(hookAnswer);
    details.SetDetailsDisabled(true);
    // Only the last extension is cut off: "house.v2.3dp" gives the capture name "house.v2". A
    // project without a path gives an empty name.
    details.SetCaptureName(QFileInfo(document).completeBaseName());
    if (details.exec() != QDialog::Accepted) {
        return;
    }
    // Read back from the dialog after it closes, and used both for the wizard's choices and for
    // the request, so the two agree.
    const QString captureName = details.GetCaptureName();
    wizard->SetCaptureChoices(details.EmailMe(), details.GetEmail(), captureName);
    if (details.EmailMe()) {
        wizard->showMinimized();
    }
    wizard->show();
    app->HideAll();
    wizard->ShowRemeshProgress();
    wizard->RequestMeshAfterEdits(captureName, quality, selection ? 1 : 0, box);
}

QString CdvAppJobHost::BatchProgramPath() { return ZtLocalProgramPath(); }

void CdvAppJobHost::SetGenerateMeshTip(const QString& tip) {
    CdvMenuBar* bar = App() != nullptr ? App()->MenuBar() : nullptr;
    // The button is found by its object name anywhere below the menu bar. If that name changes in
    // the menu bar, the tip is silently no longer set.
    if (auto* button = bar != nullptr ? bar->findChild<QWidget*>(QStringLiteral("m_pPkGenerate")) : nullptr) {
        button->setToolTip(tip);
    }
}

QString CdvAppJobHost::ServiceVersion() {
    CwqSkyloomWebBlackBox* client = Wizard() != nullptr ? Wizard()->EnsureBlackBox() : nullptr;
    return client != nullptr ? client->CachedServiceVersion() : QString();
}

void CdvAppJobHost::SetServiceProjectId(const QString& id) {
    // A client made only to hold no id would ask the service for credentials for nothing.
    CwqSkyloomWebBlackBox* client = nullptr;
    if (Wizard() != nullptr) {
        client = id.isEmpty() ? Wizard()->BlackBox() : Wizard()->EnsureBlackBox();
    }
    if (client != nullptr) {
        client->SetProjectId(id);
    }
}

// Shown only for a mesh of quality 0 that has triangles, so an empty mesh, or one of any other
// quality, brings no notice.
void CdvAppJobHost::ShowDraftMeshNotice() {
    const CsgCompactMesh* mesh = CompactMesh();
    if (mesh == nullptr || mesh->GetQuality() != 0 || mesh->GetModel().GetTriangleCount() == 0) {
        return;
    }
    CwqMsDNSA notice(
        App(), Dvui("Draft Mesh"),
        Dvui("Your scene currently contains a low quality (draft) mesh. When you are satisfied "
             "with your scene, click \"Mesh Quality\" on the toolbar to generate a higher quality "
             "mesh."),
        Dvui("OK"), QString(), 2);
    notice.ExecUnlessSuppressed(QStringLiteral("DraftMesh"));
}

bool CdvAppJobHost::HasCompactMesh() { return CompactMesh() != nullptr; }

bool CdvAppJobHost::CompactMeshHasEdits() {
    const CsgCompactMesh* mesh = CompactMesh();
    return mesh != nullptr && mesh->GetModel().IsModified();
}

// Zero stands both for no mesh and for no selected faces; ConfirmMeshSelection words its question
// for the whole scene in that case.
int CdvAppJobHost::SelectedMeshFaces() {
    const CsgCompactMesh* mesh = CompactMesh();
    return mesh != nullptr ? mesh->GetModel().GetSelectedFaceCount() : 0;
}

// The project save writes the compact mesh whatever its flags: there is no flag to keep.
bool CdvAppJobHost::MeshSaveFlag() { return false; }
void CdvAppJobHost::SetMeshSaveFlag(bool /*on*/) {}

// Tries the compact mesh first, its selection or the whole of it, and falls back to the scene's
// bounds when there is no mesh or its box is empty. A request for selected faces with nothing
// selected therefore ends with the scene's bounds.
void CdvAppJobHost::MeshRegion(bool selectedFaces, std::array<double, 3>& centre,
                               std::array<double, 3>& size) {
    // Cleared first, so a caller that gets no region reads zeros and not its old values.
    centre = {};
    size = {};
    CsgBoundingBox box;
    bool found = false;
    if (CsgCompactMesh* mesh = CompactMesh()) {
        box = selectedFaces ? mesh->GetSelectionBoundingBox() : mesh->GetBoundingBox(true);
        found = !box.IsEmpty();
    }
    if (CdvScene* scene = Scene(); !found && scene != nullptr) {
        found = scene->GetSceneBounds(box, true, true);
    }
    if (found) {
        centre = {box.GetCentre().x, box.GetCentre().y, box.GetCentre().z};
        size = {box.GetSize().x, box.GetSize().y, box.GetSize().z};
    }
}

// True means go ahead with the new mesh; an answer of 0 from the box is taken as refusal.
bool CdvAppJobHost::ConfirmMeshEditsLoss() {
    CwqMsDNSA box(
        App(), Dvui("Mesh Edits May Be Lost"),
        Dvui("You are about to request a new mesh for this project. Any edits you have made may be lost. "),
        Dvui("OK"), Dvui("Cancel"), 0);
    return box.ExecUnlessSuppressed(QStringLiteral("looseMeshModif")) != 0;
}

// Gives the quality chosen in the dialog, or 0 when the dialog was cancelled, so callers must
// treat 0 as no choice.
int CdvAppJobHost::AskMeshQuality() {
    CdvMeshControlDlg dialog(App(), Qt::WindowFlags(3));
    return dialog.exec() == QDialog::Accepted ? dialog.m_nQuality : 0;
}

bool CdvAppJobHost::ConfirmMeshSelection(int selectedFaces) {
    const QString text =
        selectedFaces > 0
            ? Dvui("The selected portion of your mesh will now be refined. Any unselected portions will be "
                   "discarded.\n\nThe scene will now close while the refined mesh is processed.")
            : Dvui(
                  "No selection was made on the mesh. The entire photo scene will be processed.\n\nThe scene "
                  "will now close while the refined mesh is processed.");
    CwqMsDNSA box(App(), QString(), text, Dvui("OK"), Dvui("Cancel"), 3);
    return box.ExecUnlessSuppressed(QStringLiteral("MeshSelection")) != 0;
}

bool CdvAppJobHost::EnsureCloudClient() {
    return Wizard() != nullptr && Wizard()->EnsureBlackBox() != nullptr;
}

// The open project's photo scene names its record in the store; a project the service has not seen
// yet goes by the job this run submitted.
QString CdvAppJobHost::ProjectId() {
    CztKernel* kernel = App() != nullptr ? App()->GetMainKernel() : nullptr;
    const CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    QString sceneId =
        database != nullptr ? QString::fromStdU16String(database->CopyDocumentId().Text()) : QString();
    if (!sceneId.isEmpty()) {
        return sceneId;
    }
    // Takes the client only if it already exists: asking for the id does not create one. The
    // result can be empty.
    CwqSkyloomWebBlackBox* client = Wizard() != nullptr ? Wizard()->BlackBox() : nullptr;
    return client != nullptr ? client->ProjectId() : QString();
}

// Returns 1 without trying the upload when there is no client or no session; otherwise the result
// is the client's own.
int CdvAppJobHost::UploadToService(const QString& localPath, const QString& key, const QString& kind,
                                   int number) {
    CwqSkyloomWebBlackBox* client = Wizard() != nullptr ? Wizard()->EnsureBlackBox() : nullptr;
    // The client may have been made before the user signed in, without credentials.
    if (client == nullptr || !client->EnsureSession()) {
        return 1;
    }
    // The user id is read only after EnsureSession has succeeded above. The project id prefers the
    // open database's own id over the client's.
    return client->UploadImage(localPath, key, false, true, ProjectId(), client->UserId(), kind.toStdString(),
                               number, nullptr, 1, true);
}

bool CdvAppJobHost::ConfirmSynchronization() {
    CwqMsDNSA box(
        App(), Dvui("Synchronizing Project Data"),
        Dvui("The application will now synchronize your project data with the server.\n\nThis lets you "
             "access your photo scene from anywhere with your 3DP project file, making it easy to share "
             "data or work on multiple machines."),
        Dvui("OK"), QString(), 0);
    return box.ExecUnlessSuppressed(QStringLiteral("synchronizedatawithserver")) != 0;
}

CdvPhotoUploadOutcome CdvAppJobHost::UploadPhotos(const std::vector<CdvPhotoUpload>& photos, int resolution,
                                                  int maxThreads, bool force,
                                                  const std::function<bool(int steps)>& step) {
    CdvPhotoUploadOutcome outcome;
    // Set before the early return, so that 12 photos without a session come back as 12 not
    // uploaded. A pass that does run replaces the count with its own.
    outcome.notUploaded = static_cast<int>(photos.size());
    CwqSkyloomWebBlackBox* client = Wizard() != nullptr ? Wizard()->EnsureBlackBox() : nullptr;
    if (client == nullptr || !client->EnsureSession()) {
        return outcome;
    }
    QList<CwqUploadItem> queue;
    for (const CdvPhotoUpload& photo : photos) {
        queue.append(CwqUploadItem{photo.shotId, photo.key, photo.shot});
    }
    const CwqUploadPassOutcome pass = CwqRunUploadPass(*client, queue, resolution, maxThreads, force, step);
    outcome.uploaded = pass.uploaded;
    outcome.notUploaded = pass.notUploaded;
    outcome.stopped = pass.stopped;
    return outcome;
}

// Null unless a session could be opened. Asking may itself create the client and sign it in to the
// service.
CwqAwsSession* CdvAppJobHost::ConnectionTestSession() {
    CwqSkyloomWebBlackBox* client = Wizard() != nullptr ? Wizard()->EnsureBlackBox() : nullptr;
    return client != nullptr && client->EnsureSession() ? client->Session() : nullptr;
}

QString CdvAppJobHost::UpdateLink() { return Wizard() != nullptr ? Wizard()->UpdateLink() : QString(); }

bool CdvAppJobHost::DeleteProjectOnService(CztProgressFeedback* feedback) {
    CwqSkyloomWebBlackBox* client = Wizard() != nullptr ? Wizard()->EnsureBlackBox() : nullptr;
    return client != nullptr && client->ListOrDeleteProjects(feedback);
}
