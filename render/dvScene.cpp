// The application scene: its materials, the slots it adds to the renderer's scene, and how it keeps
// the scene graph in step with the database, the kernels and the preferences.
#include "render/dvScene.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "export/animation/ztAnimationKernel.h"
#include "foundation/ztLog.h"
#include "foundation/ztPath.h"
#include "matching/ztMarkerMatcher.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "render/renderLog.h"
#include "render/sgSplatDraw.h"
#include "render/ztQglPort.h"
#include "scenegraph/mapping/dvMappingFaces.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgWorldSpace.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// Both values are file-level and reached through static members of CdvScene, so all scenes in the
// process share them. The flag starts true, so the first reader finds the depths stale until
// somebody calls SetImageDepthsStale(false).
bool g_imageDepthsStale = true;
double g_defaultImageDepth = 2000.0;

// Red goes to bits 16 to 23, green to bits 8 to 15 and blue to the low byte. Red 255, green 128,
// blue 0 gives 0xFF8000. The display materials take their colours in this form, while
// CsgDrawContext takes the CsgColor3 made below.
std::uint32_t Packed(const CztColor& colour) {
    return static_cast<std::uint32_t>(colour.red) << 16 | static_cast<std::uint32_t>(colour.green) << 8 |
           colour.blue;
}

CsgColor3 Colour3(const CztColor& colour) { return CsgColor3(colour.red, colour.green, colour.blue); }

// The preferences the scene reads; their defaults until the application installs the live record.
const CztPreferences& DefaultPreferences() {
    // Built on the first call and kept until the program ends, so a reference returned from here
    // stays valid however long a caller holds it.
    static const CztPreferences defaults;
    return defaults;
}

// The wait cursor around a long step; only where a GUI application runs.
class WaitCursor {
public:
    // Whether the cursor was set is remembered, so the destructor takes back exactly what was
    // pushed. The cast gives null both for a missing application object and for a console one. Qt
    // stacks override cursors, which lets the one in SyncShotCameras nest inside the one in
    // OnLoaded.
    WaitCursor() : m_bShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (m_bShown) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    ~WaitCursor() {
        if (m_bShown) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    // A copy would restore the cursor a second time and so take away an override that belongs to
    // somebody else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_bShown;
};

// A point id rewritten as the entity id of its locator node; -1 stays -1.
template <typename Find>
void Remap(std::int32_t& id, Find find) {
    // With FindLocatorNodeId as find, point 7 whose node has entity id 120 becomes 120, and a
    // point without a node becomes -1. The result is an entity id, so the same field must not go
    // through here twice: 120 would then be looked up as a point id.
    id = id == -1 ? -1 : find(id);
}

// The part, after a warning the first time it is missing.
template <typename Part>
Part* Needed(Part* part, CztLogOnce& once, const char* missing) {
    // First() is asked after the null test, so the single warning is not used up while the part is
    // there. The null is still returned: callers have to test the result and leave out that piece
    // of work.
    if (part == nullptr && once.First()) {
        qCWarning(lcRender) << "The scene runs without" << missing;
    }
    return part;
}

} // namespace

bool CdvScene::IsImageDepthsStale() { return g_imageDepthsStale; }
void CdvScene::SetImageDepthsStale(bool stale) { g_imageDepthsStale = stale; }
double CdvScene::GetDefaultImageDepth() { return g_defaultImageDepth; }
void CdvScene::SetDefaultImageDepth(double depth) { g_defaultImageDepth = depth; }

CdvScene::CdvScene(CztProject* project) : CsgScene(project) {
    SetSelectionMode(kPointObjectMode);
    // The caches start empty: the first question computes them.
    SetBoundsDirty(true);
    // Each pair subscribed here has its branch in Notify. A new reaction needs both, the
    // subscription and the branch.
    Subscribe(kDatabaseNotification, kDatabaseBeforeEmptySubId);
    Subscribe(kDatabaseNotification, kDatabaseLoadedSubId);
    Subscribe(kDatabaseNotification, 6);
    Subscribe(kDatabaseNotification, kDatabaseEmptiedSubId);
    Subscribe(kSceneGraphNotification, CsgBeforeRemoveEntityNotifier::kCode);
    Subscribe(kSceneGraphNotification, CsgRemoveEntityNotifier::kCode);
    Subscribe(kSceneGraphNotification, CsgUpdateLocatorNotifier::kCode);
    Subscribe(kPreferencesNotification, 9);
    Subscribe(kPreferencesNotification, 3);
    Subscribe(kPreferencesNotification, 4);
    Subscribe(kSceneGraphNotification, CsgCalibrationNotifier::kCode);
    Subscribe(kSceneGraphNotification, CsgWorldSpaceChangedNotifier::kCode);
    SubscribeAll(kElementRenamedNotification);
    Subscribe(kSceneGraphNotification, 9);
}

CdvScene::~CdvScene() { DeleteBackgroundList(); }

void CdvScene::SetKernels(CztKernel* main, CsgKernel* sceneGraph, CztAnimationKernel* animation) {
    // Null is accepted for each of the three. The matching accessor then warns once and returns
    // null, and the work that depends on that kernel is skipped.
    m_pMainKernel = main;
    m_pSceneKernel = sceneGraph;
    m_pAnimationKernel = animation;
}

void CdvScene::SetSplatDraw(std::unique_ptr<CsgSplatDraw> draw) {
    // While m_bPollingSplats is set the present draw may be in use further up the call stack. It
    // is moved to m_pRetiredSplatDraw so that the assignment below does not destroy it there. This
    // matters because Notify replaces the draw with null when the database is emptied.
    if (m_bPollingSplats && m_pSplatDraw != nullptr) {
        m_pRetiredSplatDraw = std::move(m_pSplatDraw);
    }
    m_pSplatDraw = std::move(draw);
}

CztDatabase* CdvScene::ActiveDatabase() const { return GetDatabase(); }

CdvSceneViews_Itf* CdvScene::Views() const {
    // The static belongs to the function, not to the object, so each accessor warns once for the
    // whole run, however many scenes there are.
    static CztLogOnce once;
    return Needed(m_pViews, once, "the views: it redraws nothing and has no current view");
}

CdvSceneTools_Itf* CdvScene::Tools() const {
    static CztLogOnce once;
    return Needed(m_pTools, once,
                  "the tools: navigation, the camera flight and the world-space tools go unseen");
}

CdvSceneCommands_Itf* CdvScene::Commands() const {
    static CztLogOnce once;
    return Needed(
        m_pCommands, once,
        "the command handler: the pass after a load, replaced photos and texture reloads reach nobody");
}

CdvSceneModelling_Itf* CdvScene::Modelling() const {
    static CztLogOnce once;
    return Needed(m_pModelling, once,
                  "the modelling kernel: no constraint is drawn and no panorama becomes a cube");
}

CztKernel* CdvScene::MainKernel() const {
    static CztLogOnce once;
    return Needed(m_pMainKernel, once, "the main kernel: its changes are neither grouped nor announced");
}

CsgKernel* CdvScene::SceneKernel() const {
    static CztLogOnce once;
    return Needed(m_pSceneKernel, once, "the scene-graph kernel: it keeps no world space");
}

CztAnimationKernel* CdvScene::AnimationKernel() const {
    static CztLogOnce once;
    return Needed(m_pAnimationKernel, once, "the animation kernel: the key frames stay where they were");
}

// ---- Materials ----

void CdvScene::CreateMaterials() {
    CztDatabase* database = GetDatabase();
    // Stores the new material in its field and registers it with the database. With no database
    // the field is still filled, so the passes have their material but it has no entry there. The
    // field's old value is overwritten without a delete, so DeleteMaterials has to run before the
    // materials are created a second time.
    auto make = [&](auto*& field, auto* material) {
        field = material;
        // Ours, not the document's: the writer skips them and emptying the database keeps them.
        material->SetFlag(0, false);
        material->SetFlag(1, false);
        if (database != nullptr) {
            database->AddMaterial(material, false);
        }
    };
    make(m_pSelectionDisplay, new CsgSelectionMaterial);
    make(m_pWireframeDisplay, new CsgWireframeMaterial);
    make(m_pGuidingLinesDisplay, new CsgGuidingLinesMaterial);
    make(m_pToolDisplay, new CsgToolMaterial);
    make(m_pDefaultDisplay, new CsgDefaultMaterial);
    make(m_pManipulatorDisplay, new CsgManipulatorMaterial);
    // The factory is optional. Without it this field is left as it was, and DeleteMaterials skips
    // it when it is null.
    if (m_photoNavFactory != nullptr) {
        make(m_pPhotoNavDisplay, m_photoNavFactory());
    }
    make(m_pFaceNormalsDisplay, new CsgFaceNormalsMaterial);
    make(m_pCameraDisplay, new CsgCameraMaterial);
    make(m_pLocatorDisplay, new CsgLocatorMaterial);
}

void CdvScene::DeleteMaterials() {
    CztDatabase* database = GetDatabase();
    // Takes the field by reference so that it can be cleared after the delete. A second
    // DeleteMaterials then finds null everywhere and does nothing.
    auto drop = [&](auto*& material) {
        if (material == nullptr) {
            return;
        }
        // The database must not keep a pointer to a material that is gone.
        if (database != nullptr && material->m_nId >= 0 &&
            database->GetMaterial(material->m_nId) == material) {
            database->RemoveMaterial(material->m_nId, false);
        }
        delete material;
        material = nullptr;
    };
    drop(m_pDefaultDisplay);
    drop(m_pSelectionDisplay);
    drop(m_pWireframeDisplay);
    drop(m_pManipulatorDisplay);
    drop(m_pLocatorDisplay);
    drop(m_pPhotoNavDisplay);
    drop(m_pCameraDisplay);
    drop(m_pToolDisplay);
    drop(m_pGuidingLinesDisplay);
    drop(m_pFaceNormalsDisplay);
}

// The three passes borrow display materials from CreateMaterials: the mesh pass draws with the
// selection material and the overlay with the face-normals one. After DeleteMaterials these return
// null.
CsgMaterial* CdvScene::GetMeshPassMaterial() { return m_pSelectionDisplay; }
CsgMaterial* CdvScene::GetManipulatorPassMaterial() { return m_pManipulatorDisplay; }
CsgMaterial* CdvScene::GetOverlayMaterial() { return m_pFaceNormalsDisplay; }

// ---- Slots ----

void CdvScene::SetCurrent(CsgTransformed* entity) {
    CsgScene::SetCurrent(entity);
    if (Views() != nullptr && Views()->GetCurrentContext() != nullptr) {
        // The cast gives null for an entity that is no camera and for a null entity alike, so
        // clearing the current entity, or choosing a mesh, also clears the thumbnail hover with
        // -1.
        auto* camera = dynamic_cast<CsgCamera*>(entity);
        Views()->SetThumbnailHover(camera != nullptr ? camera->GetShotIndex() : -1);
    }
}

CsgDrawContext* CdvScene::GetCurrentViewContext() {
    return Views() != nullptr ? Views()->GetCurrentContext() : nullptr;
}

void CdvScene::UpdateCurrentView() {
    if (CdvSceneViews_Itf* views = Views()) {
        views->UpdateCurrentView();
    }
}

void CdvScene::RedrawAllViews() {
    if (CdvSceneViews_Itf* views = Views()) {
        views->RedrawAll();
    }
}

// Sets marks and rebuilds nothing itself: meshes are told that their geometry changed and
// materials that they need a refresh.
void CdvScene::InvalidateMeshesAndMaterials() {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current())) {
            mesh->MarkGeometryChanged();
        }
    }
    for (auto it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        if (auto* material = dynamic_cast<CsgMaterial*>(it.Current())) {
            material->SetNeedsRefresh(true);
        }
    }
}

void CdvScene::ReloadSelectedTextures() {
    if (CdvSceneCommands_Itf* commands = Commands()) {
        commands->ReloadSelectedTextures();
    }
}

void CdvScene::MarkBoundsStale() {
    // The working plane is cached beside the bounds and goes stale with them, so both are dropped
    // together. Use this rather than SetBoundsDirty alone when geometry has moved.
    SetBoundsDirty(true);
    m_workingPlane.computed = false;
}

void CdvScene::ValidateWorldSpace() {
    if (CsgKernel* sceneKernel = SceneKernel()) {
        sceneKernel->ValidateWorldSpace();
    }
    // Runs with or without a scene-graph kernel, so the caches are renewed in either case.
    MarkBoundsStale();
}

void CdvScene::AnnounceData(int id) {
    if (CztKernel* kernel = MainKernel()) {
        kernel->RefreshWidgets(id, 31);
    }
}

void CdvScene::RefreshWorldSpaceTool() {
    if (SceneKernel() == nullptr || SceneKernel()->GetWorldSpace() == nullptr || Tools() == nullptr) {
        return;
    }
    // Just two tools are concerned here; with another one active nothing is refreshed or
    // announced. The tool is refreshed before the redraw so that the views draw its new state.
    const CdvSceneTools_Itf::Tool tool = Tools()->GetCurrentTool();
    if (tool != CdvSceneTools_Itf::Tool::kSnapWorldSpace &&
        tool != CdvSceneTools_Itf::Tool::kReferenceDistance) {
        return;
    }
    Tools()->RefreshCurrentTool();
    RedrawAllViews();
    for (const int id : kWorldSpaceDataIds) {
        AnnounceData(id);
    }
}

void CdvScene::CopyViewSettings() {
    CsgDrawContext* source = GetCurrentViewContext();
    if (source == nullptr || Views() == nullptr) {
        return;
    }
    // The current view is the source and is skipped, as are null entries. Settings are copied one
    // by one, so a setting added to the draw context has to be listed here to reach the other
    // views. The line width, point size and tolerances are not among them.
    for (CsgDrawContext* target : Views()->GetViewContexts()) {
        if (target == nullptr || target == source) {
            continue;
        }
        target->SetShadingMode(source->GetShadingMode(), true);
        target->SetShowTextures(source->IsShowTextures());
        target->SetTransparencyEnabled(source->IsTransparencyEnabled());
        target->SetImageOpacity(source->GetImageOpacity());
        target->SetSmoothLines(source->IsSmoothLines());
        target->SetShowMeshes(source->IsShowMeshes());
        target->SetCullFaces(source->IsCullFaces());
        target->SetShowFacesOverlay(source->IsShowFacesOverlay());
        target->SetShowEdgesOverlay(source->IsShowEdgesOverlay());
        target->SetStippledSelection(source->IsStippledSelection());
        target->SetShowLocators(source->IsShowLocators());
        target->SetShowLocatorNames(source->IsShowLocatorNames());
        target->SetShowCameraImages(source->IsShowCameraImages());
        target->SetShowCameras(source->IsShowCameras());
        target->SetShowGuidingLines(source->IsShowGuidingLines());
    }
}

// ---- Notifications ----

void CdvScene::Notify(CztNotifier& notifier) {
    // The base class sees each notifier first, then at most one branch below runs. A code has
    // meaning only together with its type: 9 is used both by the preferences and by the scene
    // graph, so each branch tests the type as well.
    CsgScene::Notify(notifier);
    const int type = notifier.GetTypeId();
    const int code = notifier.GetSubId();
    CztDatabase* database = ActiveDatabase();

    if (type == kSceneGraphNotification &&
        (code == CsgCalibrationNotifier::kCode || code == CsgWorldSpaceChangedNotifier::kCode)) {
        // A calibration notifier needs just the stale bounds: OnWorldSpaceChanged returns at once
        // when the notifier is not a CsgWorldSpaceChangedNotifier.
        MarkBoundsStale();
        OnWorldSpaceChanged(notifier);
    } else if (type == kDatabaseNotification && code == kDatabaseBeforeEmptySubId) {
        // Has to happen before the emptying, while the cameras can still be found in the database
        // and asked to release their textures.
        ReleaseShotResources();
    } else if (type == kDatabaseNotification && code == 6) {
        SyncShotCameras(true);
    } else if (type == kDatabaseNotification && code == kDatabaseEmptiedSubId) {
        // The entities are gone by now, so what was derived from them is dropped too: the splats,
        // the compact mesh and the pick box.
        SetSplatDraw(nullptr);
        m_pCompactMesh = nullptr;
        m_pickBox.Clear();
    } else if (type == kDatabaseNotification && code == kDatabaseLoadedSubId) {
        OnLoaded();
    } else if (type == kSceneGraphNotification && code == CsgBeforeRemoveEntityNotifier::kCode) {
        if (auto* before = dynamic_cast<CsgBeforeRemoveEntityNotifier*>(&notifier)) {
            OnBeforeRemove(before->GetIds());
        }
    } else if (type == kSceneGraphNotification && code == CsgRemoveEntityNotifier::kCode) {
        auto* removed = dynamic_cast<CsgRemoveEntityNotifier*>(&notifier);
        // Splats are keyed by the locator's entity id, so the ids are passed on as they come, with
        // no lookup in the database. The views are redrawn once after the whole set.
        if (removed != nullptr && m_pSplatDraw != nullptr && m_pSplatDraw->IsReady()) {
            for (const std::int32_t id : removed->GetIds()) {
                m_pSplatDraw->RemoveSplatOfLocator(id);
            }
            RedrawAllViews();
        }
    } else if (type == kSceneGraphNotification && code == CsgUpdateLocatorNotifier::kCode) {
        if (auto* updated = dynamic_cast<CsgUpdateLocatorNotifier*>(&notifier)) {
            OnLocatorsUpdated(updated->GetIds());
        }
    } else if (type == kPreferencesNotification && code == 9) {
        if (auto* prefs = dynamic_cast<CztSgPrefsChangeNotifier*>(&notifier)) {
            ApplySceneGraphPreferences(*prefs);
        }
        if (CsgDrawContext* context = GetCurrentViewContext()) {
            context->Invalidate();
            RedrawAllViews();
        }
    } else if (type == kPreferencesNotification && (code == 3 || code == 4)) {
        OnViewPreferencesChanged();
    } else if (type == kElementRenamedNotification) {
        auto* renamed = dynamic_cast<CztElementRenamedNotifier*>(&notifier);
        // Renaming something other than a shot causes no redraw. The id is compared with -1 before
        // it is used for the lookup.
        if (renamed != nullptr && database != nullptr && renamed->m_nId != -1 &&
            database->GetShot(renamed->m_nId) != nullptr) {
            RedrawAllViews();
        }
    } else if (type == kSceneGraphNotification && code == 9 && database != nullptr) {
        for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* ruler = dynamic_cast<CsgRuler*>(it.Current())) {
                ruler->Update();
            }
        }
    }
}

void CdvScene::OnWorldSpaceChanged(CztNotifier& notifier) {
    auto* changed = dynamic_cast<CsgWorldSpaceChangedNotifier*>(&notifier);
    if (changed == nullptr) {
        return;
    }
    // The notifier carries T, Rᵀ and s of the forward step p' = s Rᵀ (p − T); a revert runs the
    // inverse, p = R p' / s + T, which in the kernel's form is (1/s) R (p − (−s Rᵀ T)).
    CztVect3<double> t{changed->m_translation[0], changed->m_translation[1], changed->m_translation[2]};
    CztMatrix33 rotation;
    for (int i = 0; i < 9; ++i) {
        rotation.m[i] = changed->m_rotation[i];
    }
    double scale = changed->m_dScale;
    // A revert needs 1 / scale, so a scale of zero is kept out of this block and no division by
    // zero can occur.
    if (changed->m_bRevert && scale != 0.0) {
        const double* r = changed->m_rotation;
        const CztVect3<double> rt{r[0] * t.x + r[1] * t.y + r[2] * t.z, r[3] * t.x + r[4] * t.y + r[5] * t.z,
                                  r[6] * t.x + r[7] * t.y + r[8] * t.z};
        // With no rotation, T = (10, 0, 0) and s = 2, the forward step takes x = 11 to 2 * (11 -
        // 10) = 2. The revert gets t = (-20, 0, 0) and scale 0.5, and 0.5 * (2 + 20) gives 11
        // again. The old scale is needed here, so it is inverted only afterwards.
        t = rt * -scale;
        // The transpose reads the notifier's copy and not rotation itself. Done in place, it would
        // read elements that the loop had already overwritten.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                rotation.m[i * 3 + j] = changed->m_rotation[j * 3 + i];
            }
        }
        scale = 1.0 / scale;
    }
    if (CztAnimationKernel* animation = AnimationKernel()) {
        animation->TransformKeyFrames(t, rotation, scale);
    }
    if (CztDatabase* database = ActiveDatabase()) {
        // Set whether or not there was an animation kernel to move the key frames.
        database->SetLocatorSidecarModified(true);
    }
}

void CdvScene::OnBeforeRemove(const std::set<std::int32_t>& ids) {
    // Comes first, while the ids still lead to their entities and the textures can be reached
    // through them.
    ReleaseTexturesOf(ids);
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    // One point-locked locator is enough to mark the sidecar as modified, hence the break. Ids of
    // other entities, or of none, fail the cast and are passed over.
    for (const std::int32_t id : ids) {
        auto* locator = dynamic_cast<CsgLocator*>(database->GetEntity(id));
        if (locator != nullptr && locator->IsPointLocked()) {
            database->SetLocatorSidecarModified(true);
            break;
        }
    }
    // The scene-graph kernel holds a pointer to its world space. If that entity is among those
    // being removed, the pointer has to be cleared or it would outlive the object.
    if (SceneKernel() != nullptr && SceneKernel()->GetWorldSpace() != nullptr &&
        ids.count(SceneKernel()->GetWorldSpace()->m_nId) != 0) {
        SceneKernel()->SetWorldSpace(nullptr);
    }
}

void CdvScene::OnLocatorsUpdated(const std::set<std::int32_t>& ids) {
    CztDatabase* database = ActiveDatabase();
    if (database != nullptr) {
        for (const std::int32_t id : ids) {
            auto* locator = dynamic_cast<CsgLocator*>(database->GetEntity(id));
            if (locator == nullptr) {
                continue;
            }
            if (m_pSplatDraw != nullptr && m_pSplatDraw->IsReady()) {
                m_pSplatDraw->UpdateSplatOfLocator(locator->m_nId);
            }
            CsgWorldSpace* worldSpace = SceneKernel() != nullptr ? SceneKernel()->GetWorldSpace() : nullptr;
            // The world space is asked with the node's entity id and not with GetPointId(),
            // because RemapWorldSpace has replaced its point ids with node ids. One Reset runs for
            // each updated locator that it uses.
            if (worldSpace != nullptr && worldSpace->UsesPoint(locator->m_nId)) {
                worldSpace->Reset();
            }
        }
    }
    RedrawAllViews();
}

void CdvScene::OnViewPreferencesChanged() {
    const CztPreferences& prefs = m_pPreferences != nullptr ? *m_pPreferences : DefaultPreferences();
    // These setters are static, so the colours hold for all views at once, and one pass is enough
    // however many views are open.
    CsgDrawContext::SetDefaultObjectColor(Colour3(prefs.GetObjectDefaultColor()));
    CsgDrawContext::SetSelectionColor(Colour3(prefs.GetObjectSelectedColor()));
    CsgDrawContext::SetRulerColor(Colour3(prefs.GetRulerColor()));
    CsgDrawContext::SetToolColor(Colour3(prefs.GetToolColor()));
    // Rebuilt with the new colours on the next frame.
    DeleteBackgroundList();
    RedrawAllViews();
}

// ---- Loading ----

void CdvScene::OnLoaded() {
    // Loading may follow another document, so the same leftovers are cleared as after an emptying.
    m_pCompactMesh = nullptr;
    m_pickBox.Clear();
    PrepareMappingAndStitchMode();
    const WaitCursor wait;
    // The order matters. The next two calls replace point ids by the ids of locator nodes, which
    // they find by walking the entities. Run before the nodes exist, they would turn each
    // reference into -1 and lose it.
    CreateLocatorNodes();
    BindWorldSpace();
    RemapPointConstraints();
    SyncShotCameras(true);
    MarkBoundsStale();
    if (CsgDrawContext* context = GetCurrentViewContext()) {
        context->Invalidate();
    }
    if (CdvSceneViews_Itf* views = Views()) {
        views->SetSplit(false);
    }
    if (CdvSceneCommands_Itf* commands = Commands()) {
        commands->AfterLoad();
    }
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    // Read after SyncShotCameras, which may reset a shot's camera frames and replace panoramas by
    // cube shots. Gathered earlier, the list could hold poses and shots that are no longer
    // current.
    std::vector<std::pair<std::int32_t, CztCamParam>> shots;
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        CztCamParam params;
        shot->m_camera.GetFrameParams(params, -1);
        // Keeps the low 24 bits of the id: 0x01000005 is passed on as 5.
        shots.emplace_back(shot->m_nId & 0xffffff, params);
    }
    CztMarkerMatcher::UpdateEpipolarErrorCache(*database, shots);
}

void CdvScene::PrepareMappingAndStitchMode() {
    CztDatabase* database = ActiveDatabase();
    // A negative U scale marks a group whose texture height was never laid out.
    const std::unique_ptr<CztCollection<CsgMappingGroup*>> groups(CollectMappingGroups());
    for (CsgMappingGroup* group : *groups) {
        if (group->GetScale() < 0.0f) {
            CdvMappingFaces faces(group, database);
            if (faces.GetMesh() != nullptr) {
                faces.SetScaleU(faces.EstimateScaleU());
            }
        }
    }
    m_nStitchMode = database != nullptr && database->HasSelection(kKindStitch) ? 1 : 0;
}

void CdvScene::CreateLocatorNodes() {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    const bool unique = database->HasUniqueNames();
    // Off for the whole batch, then put back to what it was. There is no return between the two,
    // and one added later would have to restore the setting as well.
    database->SetUniqueNames(false);
    CsgAddEntityNotifier added;
    // The records are listed first, so that adding entities in the second loop cannot disturb an
    // iterator over the database.
    std::vector<CztLocator*> locators;
    for (auto it = database->GetLocators(); !it.IsDone(); it.Next()) {
        locators.push_back(it.Current());
    }
    for (CztLocator* record : locators) {
        auto* node = new CsgLocator(database);
        if (record->m_bHasPosition) {
            const CztVect3<double> p{record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]};
            // The record's position is in world space while the node's transform is relative to
            // its parent, hence the conversion. A record without a position leaves the transform
            // as the constructor made it.
            node->GetTransform().SetTranslation(node->WorldToParentPoint(p));
        }
        node->m_sName = record->m_sName;
        // This is the link that FindLocatorNode follows from a point to its node, so the binding
        // steps after the load depend on it.
        node->SetPointId(record->m_nId);
        node->ClassifyOrigin();
        // A negative result means that the database did not take the node. It is then still ours
        // to delete, and its id must not be announced.
        if (database->AddEntity(node, true) < 0) {
            delete node;
            continue;
        }
        added.Insert(node->m_nId);
    }
    database->SetUniqueNames(unique);
    // One notifier carries all the new nodes after the loop, so listeners react once and not once
    // per locator. With no node added, nothing is sent.
    if (!added.GetIds().empty()) {
        CztNotify(added);
    }
}

std::int32_t CdvScene::FindLocatorNodeId(std::int32_t pointId) {
    // Tested before the walk because -1 stands for no point. A node whose own point id is -1 would
    // otherwise match it.
    if (pointId == -1) {
        return -1;
    }
    CsgLocator* locator = FindLocatorNode(pointId);
    return locator != nullptr ? locator->m_nId : -1;
}

CsgLocator* CdvScene::FindLocatorNode(std::int32_t pointId) {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return nullptr;
    }
    // A linear walk over the entities that stops at the first match. Each id remapped costs one
    // such walk, so the cost of binding grows with the number of references times the number of
    // entities.
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        if (locator != nullptr && locator->GetPointId() == pointId) {
            return locator;
        }
    }
    return nullptr;
}

void CdvScene::BindWorldSpace() {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr || SceneKernel() == nullptr) {
        return;
    }
    // A world space that the kernel already holds is kept. Otherwise the first one whose axis
    // frame can be read from the points is chosen, and later ones are not looked at.
    if (SceneKernel()->GetWorldSpace() == nullptr) {
        for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
            auto* worldSpace = dynamic_cast<CsgWorldSpace*>(it.Current());
            if (worldSpace != nullptr && HasAxisFrameOfPoints(*worldSpace, *database)) {
                SceneKernel()->SetWorldSpace(worldSpace);
                break;
            }
        }
    }
    CsgWorldSpace* worldSpace = SceneKernel()->GetWorldSpace();
    if (worldSpace == nullptr) {
        return;
    }
    // Source and target are the same object here. That works because RemapWorldSpace reads each
    // value into a local before it sets it. The ids name points before this call and nodes after
    // it.
    RemapWorldSpace(*worldSpace, *worldSpace);
}

void CdvScene::RemapWorldSpace(const CsgWorldSpace& source, CsgWorldSpace& target) {
    auto find = [this](std::int32_t id) {
        return FindLocatorNodeId(id);
    };
    CsgWorldSpace* worldSpace = &target;
    std::int32_t origin = source.GetOrigin();
    Remap(origin, find);
    worldSpace->SetOrigin(origin);
    for (int which = 0; which < 2; ++which) {
        // The axis is a copy, so the source stays unchanged when the target is another object, as
        // in HasAxisFrameOfPoints.
        CsgWorldSpace::Axis axis = which == 0 ? source.GetFirstAxis() : source.GetSecondAxis();
        Remap(axis.to, find);
        Remap(axis.from, find);
        Remap(axis.third, find);
        if (which == 0) {
            worldSpace->SetFirstAxis(axis);
        } else {
            worldSpace->SetSecondAxis(axis);
        }
    }
    std::int32_t a = -1;
    std::int32_t b = -1;
    // Without reference ids in the source, those of the target are left as they are.
    if (source.GetReferenceIds(a, b)) {
        Remap(a, find);
        Remap(b, find);
        worldSpace->SetReferenceIds(a, b);
    }
}

bool CdvScene::HasAxisFrameOfPoints(const CsgWorldSpace& worldSpace, CztDatabase& database) {
    // The world space names points until it is bound; its frame is read through their nodes.
    CsgWorldSpace remapped;
    RemapWorldSpace(worldSpace, remapped);
    // RemapWorldSpace carries over ids alone, so the axis codes have to be set separately before
    // the frame can be read. The scratch object keeps the candidate itself untouched in case it is
    // not chosen.
    remapped.SetAxisCodes(worldSpace.GetFirstAxisCode(), worldSpace.GetSecondAxisCode());
    return remapped.HasAxisFrame(database, nullptr);
}

void CdvScene::RemapPointConstraints() {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    for (auto it = database->GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        auto* constraint = dynamic_cast<CztPointConstraint*>(it.Current());
        // Constraint types 1 to 5 have their ids rewritten; the others keep theirs.
        if (constraint == nullptr || constraint->GetType() < 1 || constraint->GetType() > 5) {
            continue;
        }
        // The reference changes the constraint's own list in place. As with the world space, point
        // ids become node ids, so this belongs to the load and must not be repeated on the same
        // constraints.
        for (std::int32_t& id : constraint->GetLocatorIds()) {
            Remap(id, [this](std::int32_t point) { return FindLocatorNodeId(point); });
        }
    }
}

void CdvScene::SyncShotCameras(bool announce) {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    CsgDrawContext* context = GetCurrentViewContext();
    // The lock is lifted while the cameras are set up and put back at the end. The skips in the
    // loop are all continues, so that last step is reached; a return added in between would have
    // to restore the lock.
    const bool navigationLock = context != nullptr && context->IsLockNavigation();
    if (context != nullptr) {
        context->SetLockNavigation(false);
    }
    std::vector<CztShot*> shots;
    // A copy of the list, since ConvertToCubicShot adds shots to the database during the loop. The
    // cube shots it makes are therefore not visited in this pass.
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        shots.push_back(it.Current());
    }
    // A preference of 2 gives 1 << 10 = 1024. The clamp keeps the shift between 0 and 16, so the
    // size stays between 1 and 65536 whatever the preference holds.
    const std::int32_t textureSize =
        1 << std::clamp(
            (m_pPreferences != nullptr ? *m_pPreferences : DefaultPreferences()).GetImagePlaneSize() + 8, 0,
            16);
    // Shots replaced by a cube are removed after the loop, because shots still holds pointers to
    // them.
    std::vector<std::int32_t> oldShots;
    CsgAddEntityNotifier added;
    // Stands in for the view's context when there is none, so that fitting a frustum has a context
    // to work with.
    CsgDrawContext fallback;
    for (CztShot* shot : shots) {
        if (shot->GetImageSource() == nullptr && !shot->GetImagePath().IsEmpty()) {
            shot->SetImageFile(shot->GetImagePath(), shot->GetKind());
        }
        const std::int32_t kind = shot->GetKind();
        if (kind == CztShot::kKindNone || kind == CztShot::kKindPlanar) {
            if (shot->GetFrameCount() >= 2) {
                continue; // a sequence gets no camera here
            }
            // Without a view that can be made current no camera is made here. Shots that already
            // have one are skipped, so the function can be called again later and adds just the
            // cameras still absent.
            const bool hasView = Views() != nullptr && Views()->MakeCurrent();
            if (!hasView || FindCameraOfShot(shot->m_nId, *database) != nullptr) {
                continue;
            }
            auto* camera = new CsgCamera;
            camera->m_sName = ZtPathFileTitle(shot->GetImagePath());
            // A shot without frame data gets default frames first, because both branches below
            // work from the shot's camera.
            if (!shot->m_camera.HasFrame(-1)) {
                shot->ResetCameraFrames(CsgCamera::kDefaultLensCode);
            }
            if (m_pCameraGroup != nullptr) {
                m_pCameraGroup->AddChild(camera);
            }
            const std::int32_t width = shot->GetImageWidth();
            const std::int32_t height = shot->GetImageHeight();
            // With a known image size the frustum is fitted to the image, the shot is enabled and
            // takes over the calibrated flag of the camera. With no size there is nothing to fit,
            // so just the stored pose is applied.
            if (width > 0 && height > 0) {
                CsgShotCamEditor(camera).FitFrustumToImage(context != nullptr ? *context : fallback, *shot);
                shot->SetEnabled(true);
                shot->m_camera.SetCalibrated(camera->IsCalibrated(), -1);
            } else {
                CztCamParam params;
                shot->m_camera.GetFrameParams(params, -1);
                CsgFreeCamEditor(camera).SetPoseFromCamera(params);
            }
            camera->SetTextureSizeLimit(textureSize);
            if (database->AddEntity(camera, true) < 0) {
                delete camera;
                continue;
            }
            added.Insert(camera->m_nId);
        } else if (kind == CztShot::kKindCube || kind == CztShot::kKindSpherical ||
                   kind == CztShot::kKindCylindrical) {
            // A cube shot already shown by a camera stays as it is: a second pass makes no copy.
            if (dynamic_cast<CztCubicShot*>(shot) != nullptr &&
                FindCameraOfShot(shot->m_nId, *database) != nullptr) {
                continue;
            }
            const WaitCursor wait;
            if (CztKernel* kernel = MainKernel()) {
                kernel->BeginActionGroup(CztString());
            }
            // Stays -1 when the conversion fails. On success it holds the id of the new cube shot,
            // or the shot's own id when that was a cube already.
            std::int32_t n = -1;
            ConvertToCubicShot(*shot, n);
            if (CztKernel* kernel = MainKernel()) {
                kernel->EndActionGroup();
            }
            if (n < 0) {
                // The project stays open: emptying it here discarded every just-opened project
                // whose panorama could not be converted. The shot stays without a camera.
                CztMessagePromptNotifier prompt;
                prompt.m_nKind = CztMessagePromptNotifier::kWarning;
                const QString text = QCoreApplication::translate(
                                         "CdvScene", "The panorama \"%1\" could not be converted into a cube "
                                                     "panorama; it is shown without its camera.")
                                         .arg(QString::fromUtf16(shot->m_sName.GetBuffer()));
                prompt.m_sText = CztString(text.toStdU16String());
                CztNotify(prompt);
                continue;
            }
            // The original goes only when another shot took its place. A shot that was a cube
            // before comes back with its own id and has to stay.
            if (n != shot->m_nId) {
                oldShots.push_back(shot->m_nId);
            }
        }
    }
    if (!oldShots.empty() && Modelling() != nullptr) {
        Modelling()->RemoveShots(oldShots);
    }
    if (announce && !added.GetIds().empty()) {
        CztNotify(added);
    }
    if (context != nullptr) {
        context->SetLockNavigation(navigationLock);
    }
}

void CdvScene::ConvertToCubicShot(CztShot& shot, std::int32_t& newShot) {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    if (CztKernel* kernel = MainKernel()) {
        kernel->BeginActionGroup(CztString());
    }
    // Ends the action group opened above. Each way out after that point has to call it, or the
    // main kernel's group would stay open.
    auto close = [this] {
        if (CztKernel* kernel = MainKernel()) {
            kernel->EndActionGroup();
        }
    };
    CztShot* cube = nullptr;
    if (dynamic_cast<CztCubicShot*>(&shot) == nullptr) {
        CztCameraDevice* device = database->GetCameraDevice(shot.m_camera.GetCameraDeviceId());
        // The device's id is passed to the builder, or -1 when the shot has no camera device.
        std::int32_t deviceId = -1;
        if (device != nullptr) {
            device->SetLensTypeCode(19);
            deviceId = device->m_nId;
        }
        // Without a modelling kernel the result is -1 and takes the same path as a failed build:
        // the group is closed and the caller sees a negative id.
        newShot = Modelling() != nullptr ? Modelling()->BuildCubicalShots(shot.GetKind(), shot.GetImagePath(),
                                                                          shot.GetImagePath(), deviceId)
                                         : -1;
        if (newShot < 0) {
            close();
            return;
        }
        cube = database->GetShot(newShot);
        if (cube != nullptr) {
            cube->m_sName = shot.m_sName;
        }
    } else {
        // An already-converted shot keeps its own id: it gets its camera and nothing is removed.
        cube = &shot;
        newShot = shot.m_nId;
    }
    auto* cubic = dynamic_cast<CztCubicShot*>(cube);
    if (newShot != 0 && cubic != nullptr) {
        // A cube that was just built takes over pose, enabling and calibration from the original.
        // A shot that was a cube from the start has its own values and skips this.
        if (cubic != &shot) {
            CztCamParam params;
            if (shot.m_camera.GetFrameParams(params, -1)) {
                cubic->m_camera.SetFrameParams(params, -1);
                // The face poses follow from the frame parameters, so they are updated after those
                // are set, and not at all when the original had none to give.
                cubic->UpdateFacePoses();
            }
            cubic->SetEnabled(true);
            // Starts false and keeps that value if the original yields no flag, so the new shot is
            // then marked as not calibrated.
            bool calibrated = false;
            shot.m_camera.GetCalibratedFlag(calibrated, -1);
            cubic->m_camera.SetCalibrated(calibrated, -1);
        }
    }
    if (cubic != nullptr) {
        auto* camera = new CsgCubicCamera;
        CsgDrawContext fallback;
        CsgDrawContext* context = GetCurrentViewContext();
        camera->SetShot(context != nullptr ? *context : fallback, *cubic);
        // The camera is added through the scene-graph kernel when there is one, and straight to
        // the database otherwise. Either way a negative result leaves the camera ours to delete.
        if (SceneKernel() != nullptr) {
            if (SceneKernel()->AddObject(camera, false, true) < 0) {
                delete camera;
            }
        } else if (database->AddEntity(camera, true) < 0) {
            delete camera;
        }
    }
    if (cube != &shot) {
        CztMarkerDatabase& markers = database->GetMarkerDatabase();
        // The markers are gathered before any is added, since AddMarker changes the same marker
        // database that the iterator is walking.
        std::vector<std::pair<CztMarker, std::int32_t>> copies;
        CztCombinationIterator it;
        markers.MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, shot.m_nId, 0);
        for (; it.IsValid(); it.Next()) {
            copies.emplace_back(*it.GetRecord(), it.GetKeys()[3]);
        }
        for (const auto& [marker, point] : copies) {
            // Just the shot key changes: a marker of shot 12 at point 40 is added again for new
            // shot 31 at point 40. The originals are left alone here.
            database->AddMarker(marker, CztMarkerDatabase::kPlaneCode, 0, newShot, point);
        }
        if (CdvSceneCommands_Itf* commands = Commands()) {
            // Told after the markers are in place and before SyncShotCameras removes the old shot,
            // so both ids still name a shot at this moment.
            commands->ShotReplaced(shot.m_nId, newShot);
        }
    }
    close();
}

void CdvScene::ReleaseShotResources() {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    // Releasing image textures needs a draw context. Without one this part is skipped, while the
    // colour materials below are removed all the same.
    if (CsgDrawContext* context = GetCurrentViewContext()) {
        for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
                camera->ReleaseImageTexture(*context);
            }
        }
    }
    // The ids are listed first because RemoveMaterial changes the collection that the iterator
    // runs over.
    std::vector<std::int32_t> colourMaterials;
    for (auto it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        if (dynamic_cast<CsgTexturableColorMaterial*>(it.Current()) != nullptr) {
            colourMaterials.push_back(it.Current()->m_nId);
        }
    }
    for (const std::int32_t id : colourMaterials) {
        // RemoveMaterial hands back the material it took out, and it is deleted here.
        delete database->RemoveMaterial(id, false);
    }
}

void CdvScene::ReleaseTexturesOf(const std::set<std::int32_t>& ids) {
    CztDatabase* database = ActiveDatabase();
    CsgDrawContext* context = GetCurrentViewContext();
    if (database == nullptr || context == nullptr) {
        return;
    }
    for (const std::int32_t id : ids) {
        CztEntity* entity = database->GetEntity(id);
        // An id with no entity fails both casts and is passed over. Other kinds of entity hold no
        // texture that is released here.
        if (auto* texture = dynamic_cast<CsgFileTexture*>(entity)) {
            texture->ReleaseGLTexture(*context);
        } else if (auto* camera = dynamic_cast<CsgCamera*>(entity)) {
            camera->ReleaseImageTexture(*context);
        }
    }
}

void CdvScene::MarkFileTexturesForReload() {
    CztDatabase* database = ActiveDatabase();
    if (database == nullptr) {
        return;
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* texture = dynamic_cast<CsgFileTexture*>(it.Current())) {
            texture->Unload();
        }
    }
}

// ---- Preferences ----

void CdvScene::ApplySceneGraphPreferences(const CztSgPrefsChangeNotifier& notifier) {
    for (const int code : notifier.m_codes) {
        ApplySceneGraphPreference(code);
    }
}

void CdvScene::ApplySceneGraphPreference(int code) {
    // Codes reach different places: display materials, static settings shared by all views, the
    // current view's context, or the tools. Missing targets are skipped. Values are read from the
    // live record each time, so applying a code twice gives the same result.
    const CztPreferences& prefs = m_pPreferences != nullptr ? *m_pPreferences : DefaultPreferences();
    CsgDrawContext* context = GetCurrentViewContext();
    switch (code) {
    case 0:
        if (m_pManipulatorDisplay != nullptr) {
            // The manipulator material has five colour slots spread over five codes: 6, 7 and 8
            // fill the first three with the X, Y and Z axes, 10 the fourth with the multi-axis
            // colour, and 0 the fifth with the active handle.
            m_pManipulatorDisplay->SetFifthColor(Packed(prefs.GetActiveHandleColor()));
        }
        break;
    case 1:
        if (m_pCameraDisplay != nullptr) {
            m_pCameraDisplay->SetColor(Packed(prefs.GetCameraColor()));
        }
        break;
    case 2:
        if (m_pLocatorDisplay != nullptr) {
            m_pLocatorDisplay->SetColor(Packed(prefs.GetLocatorColor()));
        }
        break;
    case 3:
        if (m_pLocatorDisplay != nullptr) {
            m_pLocatorDisplay->SetSecondColor(Packed(prefs.GetMarkerColor()));
        }
        break;
    case 4:
        if (m_pGuidingLinesDisplay != nullptr) {
            m_pGuidingLinesDisplay->SetColor(Packed(prefs.GetGuidingLinesColor()));
        }
        break;
    case 5:
        if (m_pToolDisplay != nullptr) {
            m_pToolDisplay->SetColor(Packed(prefs.GetToolColor()));
        }
        // The tool colour lives in two places, the display material and the static setting of the
        // draw context, and both must change together.
        CsgDrawContext::SetToolColor(Colour3(prefs.GetToolColor()));
        break;
    case 6:
        if (m_pManipulatorDisplay != nullptr) {
            m_pManipulatorDisplay->SetColor(Packed(prefs.GetXAxisColor()));
        }
        break;
    case 7:
        if (m_pManipulatorDisplay != nullptr) {
            m_pManipulatorDisplay->SetSecondColor(Packed(prefs.GetYAxisColor()));
        }
        break;
    case 8:
        if (m_pManipulatorDisplay != nullptr) {
            m_pManipulatorDisplay->SetThirdColor(Packed(prefs.GetZAxisColor()));
        }
        break;
    case 9:
        CsgDrawContext::SetWireframeColor(Colour3(prefs.GetWireframeColor()));
        break;
    case 10:
        if (m_pManipulatorDisplay != nullptr) {
            m_pManipulatorDisplay->SetFourthColor(Packed(prefs.GetMultiAxisColor()));
        }
        break;
    case 12:
        CsgDrawContext::SetRulerColor(Colour3(prefs.GetRulerColor()));
        break;
    case 18:
        CsgSetGlobalViewSetting(prefs.GetUpAxis());
        break;
    case 20:
        // The pick tolerance of the locators and the snapping tolerance follow one setting.
        if (context != nullptr) {
            context->SetSnappingTolerance(prefs.GetSnappingTolerance());
            context->SetPickTolerance(prefs.GetSnappingTolerance());
        }
        break;
    case 25:
        if (CdvSceneTools_Itf* tools = Tools()) {
            tools->SetLockAtNearestCamera(prefs.GetLockAtNearestCam());
        }
        break;
    case 26:
        if (CdvSceneTools_Itf* tools = Tools()) {
            tools->SetInvertZoomWheel(prefs.GetInvertZoomWheel());
        }
        break;
    case 32:
        if (m_pManipulatorDisplay != nullptr) {
            // The flag is the reverse of what the number suggests: a line size of 0 turns wide
            // lines on, and other values turn them off.
            m_pManipulatorDisplay->SetWideLines(prefs.GetManipLineSize() == 0);
        }
        break;
    case 33:
        // The same formula as in SyncShotCameras, which limits the camera textures with it: 2
        // gives 1024. A change to one has to be made to the other.
        CsgDrawContext::SetImagePlaneTextureSize(1 << std::clamp(prefs.GetImagePlaneSize() + 8, 0, 16));
        break;
    case 34:
        if (m_pSplatDraw != nullptr) {
            m_pSplatDraw->SetPerCameraMode(prefs.GetSplatDrawMode() != 0);
        }
        break;
    case 35:
        // The preference is a percentage: 50 becomes 0.5, and the divisor 100.0 keeps the
        // fraction. The scale is set before the textures are unloaded, so that they come back at
        // the new size.
        CsgDrawContext::SetTextureScale(prefs.GetTextureProxySize() / 100.0);
        MarkFileTexturesForReload();
        break;
    case 36:
        if (context != nullptr) {
            context->SetSmoothLines(prefs.GetAntiAliasing());
        }
        break;
    case 38:
        if (context != nullptr) {
            context->SetLineWidth(static_cast<float>(prefs.GetGLLineSize()));
            context->SetPointSize(static_cast<float>(prefs.GetGLPointSize()));
        }
        break;
    case 39: {
        GetTextureBudget().SetBudget(prefs.GetTextureCacheSize());
        CsgCamera* camera = context != nullptr ? context->GetCamera() : nullptr;
        CsgCamera* second = context != nullptr ? context->GetReferenceCamera() : nullptr;
        // The reference camera's image is marked as changed only when the viewing camera is
        // calibrated and the reference camera shows a shot.
        if (camera != nullptr && camera->IsCalibrated() && second != nullptr &&
            second->GetShotIndex() != -1) {
            second->SetImageChanged(true);
        }
        break;
    }
    case 40:
        // Set before the flush, so that textures made after it already follow the new choice.
        CztQglPort::SetTextureCompression(prefs.GetTextureCompression());
        GetTextureBudget().Flush();
        break;
    case 41:
        if (context != nullptr) {
            context->SetDraftMeshDisplay(prefs.GetDraftMeshDisplay());
        }
        break;
    case 42:
        if (context != nullptr) {
            context->SetMeshThickness(static_cast<float>(prefs.GetMeshThickness()));
        }
        break;
    case 47:
        CsgDrawContext::SetDistanceUnits(prefs.GetDistMeasurementUnits());
        // Announced after the unit is set, so that widgets refreshed by these ids read distances
        // in the new unit.
        AnnounceData(15000573);
        AnnounceData(2000135);
        break;
    case 48:
        CsgDrawContext::SetAngleUnits(prefs.GetAngleMeasurementUnits());
        break;
    case 49:
        CsgDrawContext::SetDecimals(prefs.GetMeasurementNbDecimals());
        break;
    default:
        // Codes without a case above, such as 11, are ignored, so a notifier may carry codes that
        // do not concern the scene.
        break;
    }
}

void CdvScene::ApplyViewPreferences() {
    for (const int code :
         {1, 2, 3, 4, 5, 6, 7, 8, 10, 0, 18, 9, 32, 38, 42, 33, 35, 47, 48, 49, 20, 36, 41, 42, 12}) {
        ApplySceneGraphPreference(code);
    }
    const CztPreferences& prefs = m_pPreferences != nullptr ? *m_pPreferences : DefaultPreferences();
    // The selected and default object colours have no code in the switch, so they are set directly
    // here. OnViewPreferencesChanged sets them when they change later.
    CsgDrawContext::SetToolColor(Colour3(prefs.GetToolColor()));
    CsgDrawContext::SetSelectionColor(Colour3(prefs.GetObjectSelectedColor()));
    CsgDrawContext::SetDefaultObjectColor(Colour3(prefs.GetObjectDefaultColor()));
    for (const int code : {39, 40, 25, 26}) {
        ApplySceneGraphPreference(code);
    }
    if (Views() != nullptr) {
        for (CsgDrawContext* context : Views()->GetViewContexts()) {
            // Code 36 reaches just the current view, so smooth lines are set here for each view in
            // turn.
            context->SetSmoothLines(prefs.GetAntiAliasing());
        }
    }
}
