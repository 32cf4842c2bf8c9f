/*
 * Answers questions about the running application's state and carries out requests on it, starting
 * from the application object on nearly every call and going from there to the kernel, scene,
 * views or tools. Where an object on that path is missing, a question gets false or 0 and a
 * request does nothing. GatherFacts is the exception: it uses its sources unchecked, so
 * HasFactSources must have returned true first. The facts come in two layers: those drawn from the
 * database are kept between calls and renewed when its stamps change, while those of the scene,
 * view, undo stack and sign-in are read afresh each time.
 */
#include "commands/dvAppCommandEnvironment.h"

#include "calibration/kernel/ztCalibrationKernel.h"
#include "cloud/web/jsinterop.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztCollection.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztWidgetServer.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QTimer>

namespace {

constexpr int kToolWidgetsId = 8000000;
constexpr int kRefreshAllAspects = 31;
// The kinds choose one of the database's selection lists. Ids from the shot list are resolved with
// GetShot, ids from the entity list with GetEntity, so the two must not be mixed.
constexpr int kShotKind = 1;
constexpr int kEntityKind = 4;

// Counts by walking the list to its end, so the cost grows with the selection; an empty list gives
// 0.
int CountSelection(CztDatabase& database, int kind) {
    int count = 0;
    for (CztDequeIterator<int> it = database.GetSelection(kind); !it.IsDone(); it.Next()) {
        ++count;
    }
    return count;
}

} // namespace

CdvApp* CdvAppCommandEnvironment::App() { return CdvApp::Instance(); }

// Null while there is no application object. The sub-kernel getters below build on this and need
// no check of their own, because dynamic_cast of a null pointer gives null.
CztKernel* CdvAppCommandEnvironment::Kernel() { return App() ? App()->GetMainKernel() : nullptr; }

// The document object is one object of every sub-kernel (app/dvkKernel.h): each is a cross-cast.
CsgKernel* CdvAppCommandEnvironment::SceneKernel() { return dynamic_cast<CsgKernel*>(Kernel()); }

CdvkDravikKernel* CdvAppCommandEnvironment::ModellingKernel() {
    return dynamic_cast<CdvkDravikKernel*>(Kernel());
}

CztCalibrationKernel* CdvAppCommandEnvironment::CalibrationKernel() {
    return dynamic_cast<CztCalibrationKernel*>(Kernel());
}

// Null also when the application shows a view scene of another type than CdvAppScene, since the
// cast then fails.
CdvScene* CdvAppCommandEnvironment::Scene() {
    auto* scene = App() ? dynamic_cast<CdvAppScene*>(App()->GetViewScene()) : nullptr;
    return scene ? &scene->GetScene() : nullptr;
}

CdvToolController* CdvAppCommandEnvironment::Tools() { return App() ? App()->ToolController() : nullptr; }

CdvToolView* CdvAppCommandEnvironment::CurrentView() {
    CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr;
    return splitter ? splitter->CurrentView() : nullptr;
}

Cdv3DView* CdvAppCommandEnvironment::Current3DView() {
    CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr;
    return splitter ? splitter->Current3DView() : nullptr;
}

// The precondition of GatherFacts: each object that it dereferences without a check is tested
// here, apart from the application itself, without which Kernel() is already null.
bool CdvAppCommandEnvironment::HasFactSources() const {
    return Kernel() && Kernel()->GetDatabase() && CurrentView() && Scene() && Tools();
}

// Renews the stored database facts where a stamp has moved, then completes a copy of them with the
// state that no stamp covers. Call it only after HasFactSources has returned true.
CdvCommandFacts CdvAppCommandEnvironment::GatherFacts() {
    CztKernel* kernel = Kernel();
    CztDatabase& database = *kernel->GetDatabase();
    // What the elements and the selections say changes only with the database's stamps, while an
    // idle refresh asks once per bound command.
    if (database.GetElementsStamp() != m_nElementsStamp) {
        GatherElementFacts(database, m_storedFacts);
        m_nElementsStamp = database.GetElementsStamp();
    }
    // The two stamps are compared separately, so a changed selection does not cost another walk
    // over the whole entity map.
    if (database.GetSelectionStamp() != m_nSelectionStamp) {
        GatherSelectionFacts(database, m_storedFacts);
        m_nSelectionStamp = database.GetSelectionStamp();
    }
    // The rest is written to a copy. Facts set only under a condition below, such as
    // compactMeshSelection and uncalibratedView, therefore start from their defaults on each call
    // and cannot linger from an earlier one.
    CdvCommandFacts facts = m_storedFacts;

    CdvScene* scene = Scene();
    facts.stitchMode = scene->GetStitchMode() == 1;
    // The flag comes from the last entity walk, so the scene is not asked for its compact mesh
    // when the database holds none.
    if (m_bHasCompactMesh) {
        if (CsgCompactMesh* mesh = scene->GetCompactMesh()) {
            facts.compactMeshSelection = !mesh->GetSelectionBoundingBox().IsEmpty();
        }
    }
    CdvToolView* view = CurrentView();
    facts.photoLocked = view->IsPhotoLocked();
    if (auto* view3d = dynamic_cast<Cdv3DView*>(view)) {
        const CsgCamera* camera = view3d->GetShotCamera();
        // A 3D view without a shot camera does not count as uncalibrated; the fact needs a camera
        // that is neither free nor calibrated.
        facts.uncalibratedView = camera != nullptr && !camera->IsFreeOrCalibrated();
    }
    facts.canUndo = kernel->GetUndoCount() > 0;
    facts.canRedo = kernel->GetRedoCount() > 0;
    const jsinterop* bridge = App()->WebBridge();
    facts.signedIn = bridge != nullptr && bridge->IsSignedIn();
    // Without photo services the answer is not local mode.
    facts.localMode = m_pPhotoServices != nullptr && m_pPhotoServices->IsLocalMode();
    return facts;
}

void CdvAppCommandEnvironment::GatherElementFacts(CztDatabase& database, CdvCommandFacts& facts) {
    facts.hasShots = !database.GetShots().IsDone();
    // The facts passed in are the stored ones and the walk only ever sets flags to true, so they
    // must be cleared first, or a scene whose last mesh was deleted would still report meshes.
    facts.hasPoints = facts.hasRulers = facts.hasMeshes = facts.hasLines = facts.hasCameras = false;
    // One walk over the entities answers every scene test; points come first, being the most.
    m_bHasCompactMesh = false;
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity* entity = it.Current();
        // The first matching class decides, so an entity sets one flag at most. The order matters
        // if one of these classes derives from another: the derived one has to be tested first.
        if (dynamic_cast<CsgLocator*>(entity) != nullptr) {
            facts.hasPoints = true;
        } else if (dynamic_cast<CsgRuler*>(entity) != nullptr) {
            facts.hasRulers = true;
        } else if (dynamic_cast<CsgMesh*>(entity) != nullptr) {
            facts.hasMeshes = true;
        } else if (dynamic_cast<CsgLine*>(entity) != nullptr) {
            facts.hasLines = true;
        } else if (dynamic_cast<CsgCamera*>(entity) != nullptr) {
            facts.hasCameras = true;
        } else if (dynamic_cast<CsgCompactMesh*>(entity) != nullptr) {
            m_bHasCompactMesh = true;
        }
    }
    // Points, lines, cameras and compact meshes do not count as content: a scene of 50 points
    // gives false, and adding one ruler makes it true.
    facts.sceneContent = facts.hasMeshes || facts.hasRulers;
}

void CdvAppCommandEnvironment::GatherSelectionFacts(CztDatabase& database, CdvCommandFacts& facts) {
    // These are counted up in the stored facts, so they restart at 0; otherwise two selected
    // points would read as 4 after the second gathering. The CountSelection results below are
    // assigned outright and need no reset.
    facts.selectedPoints = facts.selectedMeshes = facts.selectedCameras = 0;
    facts.hasSelectedCameras = facts.worldSpaceSelected = false;
    facts.selectedEntities = CountSelection(database, kEntityKind);
    facts.selectedShots = CountSelection(database, kShotKind);
    facts.selectedLocators = CountSelection(database, 5);
    facts.selectedCameraDevices = CountSelection(database, 3);
    facts.selectedConstraints = CountSelection(database, 8);
    facts.selectedMappingGroups = CountSelection(database, 14);
    facts.selectedMaterials = CountSelection(database, 13);
    // The selection list is kept equal to the entities' selected flags, and is short.
    for (CztDequeIterator<int> it = database.GetSelection(kEntityKind); !it.IsDone(); it.Next()) {
        CztEntity* entity = database.GetEntity(it.Current());
        if (dynamic_cast<CsgLocator*>(entity) != nullptr) {
            ++facts.selectedPoints;
        } else if (dynamic_cast<CsgRuler*>(entity) != nullptr) {
            // A ruler leaves the chain here so that no later test can count it. It still counts in
            // selectedEntities: two locators, a ruler and a mesh give 4 entities, 2 points and 1
            // mesh.
            continue;
        } else if (dynamic_cast<CsgMesh*>(entity) != nullptr) {
            ++facts.selectedMeshes;
        } else if (dynamic_cast<CsgCamera*>(entity) != nullptr) {
            facts.hasSelectedCameras = true;
            ++facts.selectedCameras;
        } else if (dynamic_cast<CsgWorldSpace*>(entity) != nullptr) {
            facts.worldSpaceSelected = true;
        }
    }
    facts.hasSelectedPoints = facts.selectedPoints > 0;
}

// The same test as the stitchMode fact. Without a scene the mode is 0, hence false.
bool CdvAppCommandEnvironment::IsStitchMode() const { return PreparationMode() == 1; }

int CdvAppCommandEnvironment::PreparationMode() const { return Scene() ? Scene()->GetStitchMode() : 0; }

// A result of 0 can mean mode 0 or no modelling kernel; callers cannot tell the two apart.
int CdvAppCommandEnvironment::ModellingMode() const {
    return ModellingKernel() ? ModellingKernel()->GetMode() : 0;
}

int CdvAppCommandEnvironment::ModellingToolCode() const {
    return ModellingKernel() ? ModellingKernel()->m_nToolCode : 0;
}

int CdvAppCommandEnvironment::SceneSelectionMode() const { return Scene() ? Scene()->GetSelectionMode() : 0; }

void CdvAppCommandEnvironment::SetSceneSelectionMode(int mode) {
    if (CdvScene* scene = Scene()) {
        scene->SetSelectionMode(mode);
    }
}

void CdvAppCommandEnvironment::ResetModellingToolStep() {
    // The modelling kernel keeps no tool step of its own yet; its tool widgets are refreshed.
    if (CztKernel* kernel = Kernel()) {
        kernel->RefreshWidgets(kToolWidgetsId, kRefreshAllAspects);
    }
}

void CdvAppCommandEnvironment::RefreshToolWidgets(int toolType) {
    if (CdvkDravikKernel* modelling = ModellingKernel()) {
        modelling->RefreshToolWidgets(toolType);
    }
}

// The kernel fills the control for the given id and the answer is read back from it. With no
// current view there is no draw context to read, so the option counts as off.
bool CdvAppCommandEnvironment::IsDisplayOptionOn(int displayId) const {
    CsgKernel* kernel = SceneKernel();
    if (kernel == nullptr || CurrentView() == nullptr) {
        return false;
    }
    // The scene-graph kernel reads the option from the current view's draw context.
    CztDataControl control;
    control.Init(displayId, -1, -1, -1);
    kernel->GetValue(control);
    return control.GetBool();
}

bool CdvAppCommandEnvironment::ShowsPoints() const {
    CdvToolView* view = CurrentView();
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    return context != nullptr && context->IsShowLocators();
}

// The control carries the id but no new value, so the change of state is left to the kernel's
// SetValue.
void CdvAppCommandEnvironment::ToggleDisplayOption(int displayId) {
    if (CsgKernel* kernel = SceneKernel()) {
        CztDataControl control;
        control.Init(displayId, -1, -1, -1);
        kernel->SetValue(control);
    }
}

// On false the caller's mask is left untouched, so it must not be read unless it was set
// beforehand.
bool CdvAppCommandEnvironment::GetPickMask(int& mask) const {
    CdvToolView* view = CurrentView();
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    if (context == nullptr) {
        return false;
    }
    mask = context->GetSelectionMode();
    return true;
}

// The mask lives in two places, the current view's draw context and the scene. Both are written so
// that GetPickMask, which reads the first, and SceneSelectionMode, which reads the second, agree.
// Without a view the scene still gets it.
void CdvAppCommandEnvironment::SetSelectionMask(int mask) {
    CdvToolView* view = CurrentView();
    if (CsgDrawContext* context = view ? view->GetDrawContext() : nullptr) {
        context->SetSelectionMode(mask);
    }
    SetSceneSelectionMode(mask);
}

// Looks at the splitter's first view, whichever view is current; Current3DViewHasImage is the one
// that follows the current 3D view.
bool CdvAppCommandEnvironment::FirstViewCameraHasImage() const {
    CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr;
    CztCollection<CdvToolView*> views;
    // GetViews fills the collection and returns the count; 0 has to be turned away before At(0) is
    // read.
    if (splitter == nullptr || splitter->GetViews(views) == 0) {
        return false;
    }
    // A first view that is not a 3D view becomes null here and ends as false.
    const auto* view3d = dynamic_cast<const Cdv3DView*>(views.At(0));
    const CsgCamera* camera = view3d ? view3d->GetShotCamera() : nullptr;
    return camera != nullptr && camera->HasImage();
}

bool CdvAppCommandEnvironment::CanCalibrate() {
    CztCalibrationKernel* calibration = CalibrationKernel();
    return calibration != nullptr && calibration->CanCalibrate();
}

bool CdvAppCommandEnvironment::HasCalibrationTrihedron(bool withEdges) {
    CztCalibrationKernel* calibration = CalibrationKernel();
    if (calibration == nullptr) {
        return false;
    }
    // With edges asked for, a failed collection already decides the answer. The collected edges
    // themselves are not used, only whether collecting succeeded.
    if (withEdges) {
        CztCollection<CztCalibEdge*> edges;
        if (!calibration->CollectCalibEdges(edges)) {
            return false;
        }
    }
    return calibration->FindCalibTriedron() != nullptr;
}

bool CdvAppCommandEnvironment::IsCurrentTool(std::string_view type) const {
    return Tools() != nullptr && Tools()->IsCurrentTool(type);
}

// Compares the type of the controller's main tool, whereas IsCurrentTool leaves the decision to
// the controller. With no main tool the answer is false, whatever the type.
bool CdvAppCommandEnvironment::IsSelectedTool(std::string_view type) const {
    CdvToolController* tools = Tools();
    return tools != nullptr && tools->GetMainTool() != nullptr && tools->TypeOf(tools->GetMainTool()) == type;
}

void CdvAppCommandEnvironment::SelectTool(std::string_view type) {
    if (CdvToolController* tools = Tools()) {
        tools->SelectTool(type);
    }
}

void CdvAppCommandEnvironment::SelectDefaultTool() {
    if (CdvToolController* tools = Tools()) {
        tools->SelectDefaultTool();
    }
}

void CdvAppCommandEnvironment::CancelShortcutTool() {
    if (CdvToolController* tools = Tools()) {
        tools->CancelShortcutTool();
    }
}

void CdvAppCommandEnvironment::StartNavigationTool(std::string_view type) {
    if (CdvToolController* tools = Tools()) {
        tools->StartNavigationTool(type);
    }
}

bool CdvAppCommandEnvironment::IsTemporaryToolActive() const {
    return Tools() != nullptr && Tools()->IsTemporaryToolActive();
}

void CdvAppCommandEnvironment::EndTemporaryTool() {
    if (CdvToolController* tools = Tools()) {
        tools->EndTemporaryTool();
    }
}

// Tells only whether the controller knows a tool of this type; nothing is selected.
bool CdvAppCommandEnvironment::FindTool(std::string_view type) const {
    return Tools() != nullptr && Tools()->FindTool(type) != nullptr;
}

bool CdvAppCommandEnvironment::IsPhotoLocked() const {
    return CurrentView() != nullptr && CurrentView()->IsPhotoLocked();
}

// The text is shown in the thumbnail strip of the current 3D view. Without such a view or strip it
// is dropped, with no notice to the caller.
void CdvAppCommandEnvironment::ShowTip(const QString& text) {
    Cdv3DView* view = Current3DView();
    if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
        strip->ShowMessage(text, QString(), false, 0);
        view->Refresh();
    }
}

void CdvAppCommandEnvironment::ShowSinglePane() {
    if (CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr) {
        splitter->ShowSinglePane();
    }
}

void CdvAppCommandEnvironment::ShowSplitVertically() {
    if (CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr) {
        splitter->ShowSplitVertically();
    }
}

void CdvAppCommandEnvironment::ShowViewport() {
    if (CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr) {
        splitter->ShowViewport();
    }
}

void CdvAppCommandEnvironment::ToggleFullScreen() {
    if (CdvApp* app = App()) {
        app->toggleFullScreen();
    }
}

// The application can exist without a menu bar, so both are tested.
void CdvAppCommandEnvironment::RepaintMenuBar() {
    if (CdvApp* app = App(); app != nullptr && app->MenuBar() != nullptr) {
        app->MenuBar()->update();
    }
}

void CdvAppCommandEnvironment::ShowAbout() {
    if (CdvApp* app = App()) {
        app->showAboutDialog();
    }
}

// The result tells whether there was a 3D view, not whether a rotation changed: a view without a
// current camera still returns true.
bool CdvAppCommandEnvironment::ResetViewRotation() {
    Cdv3DView* view = Current3DView();
    if (view == nullptr) {
        return false;
    }
    if (CsgCamera* camera = view->GetCurrentCamera()) {
        camera->GetTransform().SetRotation(CztVect3<double>{0.0, 0.0, 0.0});
    }
    view->update();
    return true;
}

bool CdvAppCommandEnvironment::Current3DViewHasImage() const {
    const Cdv3DView* view = Current3DView();
    const CsgCamera* camera = view ? view->GetShotCamera() : nullptr;
    return camera != nullptr && camera->HasImage();
}

void CdvAppCommandEnvironment::LeavePhotoView() {
    if (Cdv3DView* view = Current3DView()) {
        view->LeavePhotoView();
    }
}

// The leading :: picks the free function; without it the name would resolve to this member, which
// would call itself without end.
void CdvAppCommandEnvironment::StartFlyToFit() { ::StartFlyToFit(); }

void CdvAppCommandEnvironment::LookAtSelectedFace() {
    if (Cdv3DView* view = Current3DView()) {
        view->LookAtSelectedFace();
    }
}

bool CdvAppCommandEnvironment::HasShotSelection() const {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    return database != nullptr && database->HasSelection(kShotKind);
}

// Reads the first entry of the selection list alone, so in a mixed selection that shot decides. An
// empty selection, or an id for which GetShot gives null, counts as not enabled.
bool CdvAppCommandEnvironment::IsFirstSelectedShotEnabled() const {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return false;
    }
    CztDequeIterator<int> it = database->GetSelection(kShotKind);
    const CztShot* shot = it.IsDone() ? nullptr : database->GetShot(it.Current());
    return shot != nullptr && shot->IsEnabled();
}

// Each shot is flipped on its own rather than set to a common state: one enabled and one disabled
// shot end up disabled and enabled.
void CdvAppCommandEnvironment::ToggleSelectedShotsEnabled() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return;
    }
    for (CztDequeIterator<int> it = database->GetSelection(kShotKind); !it.IsDone(); it.Next()) {
        if (CztShot* shot = database->GetShot(it.Current())) {
            shot->SetEnabled(!shot->IsEnabled());
        }
    }
}

// Asks with the same arguments that RunKernelCommand executes with, so the answer is about that
// very call.
bool CdvAppCommandEnvironment::CanRunKernelCommand(int id) {
    CztWidgetServer* server = App() ? App()->GetWidgetServer() : nullptr;
    return server != nullptr && server->IsEnabled(id, -1);
}

// Does not check whether the command is enabled; that is what CanRunKernelCommand is for.
void CdvAppCommandEnvironment::RunKernelCommand(int id) {
    CztWidgetServer* server = App() ? App()->GetWidgetServer() : nullptr;
    if (server == nullptr) {
        return;
    }
    // The wait cursor begins after the server test, so the early return cannot leave it showing.
    // Begin and end must stay paired around the call.
    CdvApp::BeginWaitCursor();
    server->Execute(id, -1);
    CdvApp::EndWaitCursor();
}

// Without a kernel or a database there is nothing to save, and the answer is false.
bool CdvAppCommandEnvironment::IsDocumentModified() const {
    return Kernel() != nullptr && Kernel()->GetDatabase() != nullptr && Kernel()->GetDatabase()->IsModified();
}

void CdvAppCommandEnvironment::UpdateWindowTitle(bool modified) {
    if (CdvApp* app = App()) {
        app->UpdateWindowTitle(modified);
    }
}

void CdvAppCommandEnvironment::RestartIdleTimer() {
    if (CdvApp* app = App()) {
        app->RestartIdleTimer();
    }
}

void CdvAppCommandEnvironment::RedrawViews() {
    if (CdvViewSplitter* splitter = App() ? App()->GetViewSplitter() : nullptr) {
        splitter->Redraw();
    }
}
