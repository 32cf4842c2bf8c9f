/*
 * Wraps a CdvScene for the views and tools: many methods simply forward to it, while others search
 * its database or adapt its results. The constructor links the scene with the views, the scene
 * kernel and the database, and the destructor undoes the kernel and database links before the
 * scene goes. Searches over nodes walk the database's entity map and find nothing without a
 * database. Queries at the cursor start from the current 3D view and fail when there is no view or
 * draw context.
 */
#include "ui/mainwindow/dvAppScene.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMarker.h"
#include "render/dvScene.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/tools/dvPhotoNavMaterial.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/tools/ztToolController.h"
#include "ui/tools/ztToolEvent.h"

#include <optional>
#include <set>

namespace {

// Every node of that class in the entity map of the scene's database, in map order.
template <typename Node, typename Visit>
void ForEachNode(CdvScene& scene, Visit visit) {
    // The visitor returns true to go on and false to end the walk, as GetSelectedFace does at the
    // first visible mesh.
    CztDatabase* database = scene.GetDatabase();
    if (database == nullptr) {
        return;
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* node = dynamic_cast<Node*>(it.Current())) {
            if (!visit(*node)) {
                return;
            }
        }
    }
}

// Null for any other kind of node; the locator queries below then answer false or null.
const CsgLocator* AsLocator(const CsgTransformed& node) { return dynamic_cast<const CsgLocator*>(&node); }

} // namespace

// Takes ownership of the scene, which must not be null. The scene kernel is kept by reference and
// has to outlive this object, because the destructor still uses it.
CdvAppScene::CdvAppScene(std::unique_ptr<CdvScene> scene, CsgKernel& sceneKernel, CdvSceneViews_Itf& views)
    : m_pScene(std::move(scene)), m_sceneKernel(sceneKernel) {
    m_pScene->SetViews(&views);
    m_pScene->SetLensTool(this);
    m_sceneKernel.SetScene(m_pScene.get());
    if (CztDatabase* database = m_pScene->GetDatabase()) {
        database->SetMaterialManager(m_pScene.get());
    }
}

CdvAppScene::~CdvAppScene() {
    // The document outlives the scene: it must not reach the scene or its materials afterwards.
    m_pScene->SetLensTool(nullptr);
    // The materials go while the scene is still the database's material manager; only then is that
    // link cut.
    m_pScene->DeleteMaterials();
    if (CztDatabase* database = m_pScene->GetDatabase()) {
        database->SetMaterialManager(nullptr);
    }
    // Another scene may have been set in the kernel meanwhile, and that one must stay.
    if (m_sceneKernel.GetScene() == m_pScene.get()) {
        m_sceneKernel.SetScene(nullptr);
    }
}

// The scene checks the calibration of each camera where it draws it, so cameraReady adds nothing yet.
void CdvAppScene::Draw(CsgDrawContext& context, bool /*cameraReady*/) { m_pScene->Draw(context); }

void CdvAppScene::PrepareFrame(CsgDrawContext& context) { m_pScene->PrepareFrame(context); }

void CdvAppScene::SetUpDisplay() {
    // Twice would leave the first set in the database with nobody to delete it.
    if (m_pScene->GetLocatorDisplayMaterial() == nullptr) {
        // The factory is handed over first so that it is in place when the materials are created.
        m_pScene->SetPhotoNavMaterialFactory(&CdvPhotoNavMaterial::Create);
        m_pScene->CreateMaterials();
    }
    // Runs on every call, so calling again is a way to apply changed preferences without making
    // new materials.
    m_pScene->ApplyViewPreferences();
}

void CdvAppScene::DrawHintText(CsgDrawContext& context) { m_pScene->DrawHintText(context); }

void CdvAppScene::DrawMagnifier(CsgDrawContext& context) { m_pScene->DrawMagnifier(context); }

namespace {

// Null when the host, its controller or the current tool is missing, or when the tool is not a
// CdvTool. Callers treat all these cases alike, as nothing to snap or draw.
CdvTool* CurrentModellingTool() {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    return controller ? dynamic_cast<CdvTool*>(controller->GetCurrentTool()) : nullptr;
}

} // namespace

// Snapped afresh at the cursor: a tool need not snap on a hover, so its own point may be stale.
bool CdvAppScene::GetSnappedPointAtCursor(CztVect3<double>& point) {
    const CdvTool* tool = CurrentModellingTool();
    Cdv3DView* view = CdvViewHost::Current3DView();
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    if (tool == nullptr || context == nullptr) {
        return false;
    }
    // Stays empty without a world space, which lets the snap view tell "no scale" from a scale of
    // some value.
    std::optional<double> worldScale;
    if (const CsgWorldSpace* space = m_sceneKernel.GetWorldSpace()) {
        worldScale = space->GetUnitScale();
    }
    CdvSnapSceneView snapView(*context, m_pScene.get(), worldScale);
    // The view gives the pointer in widget coordinates, while snapping works in window points,
    // hence the conversion.
    const QPoint cursor = view->GetCursorPosition();
    point = tool->SnappedPointAt(context->ToWindowPoint({cursor.x(), cursor.y()}), snapView);
    // True says that a tool and a draw context were there to answer, not that the point lies on a
    // snapped element.
    return true;
}

void CdvAppScene::DrawSnappingFeedback(CsgDrawContext& context) {
    if (CdvTool* tool = CurrentModellingTool()) {
        tool->GetSnapEvent().DrawFeedback(context, 60);
    }
}

// The fade level is the scene's hint counter; no copy is kept here, so the two cannot drift apart.
int CdvAppScene::GetFadeLevel() const { return m_pScene->GetHintCounter(); }

void CdvAppScene::SetFadeLevel(int level) { m_pScene->SetHintCounter(level); }

CsgSplatDraw* CdvAppScene::GetSplatDraw() const { return m_pScene->GetSplatDraw(); }

bool CdvAppScene::IsStitchSelected() const {
    const CztDatabase* database = m_pScene->GetDatabase();
    return database != nullptr && database->HasSelection(kKindStitch);
}

void CdvAppScene::CollectCameras(CztCollection<CsgCamera*>& cameras) {
    cameras.Clear();
    // The entity map, not the camera material's list: that is filled only by a frame.
    ForEachNode<CsgCamera>(*m_pScene, [&](CsgCamera& camera) {
        cameras.Append(&camera);
        return true;
    });
}

void CdvAppScene::CollectSelectedEntities(CztCollection<CztEntity*>& entities) {
    entities.Clear();
    m_pScene->CollectSelectedEntities(entities);
}

// Picks by the scene's current selection mode. The element indices the scene reports are dropped,
// so only whole nodes reach the caller.
bool CdvAppScene::PickInRect(const CztRect& rect, CsgDrawContext& context, CztCollection<CztEntity*>& hits) {
    hits.Clear();
    CztCollection<CsgTransformed*> nodes;
    CsgScene::PickIndices indices;
    const bool picked = m_pScene->PickInRect(
        rect, context, static_cast<unsigned>(m_pScene->GetSelectionMode()), nullptr, nullptr, nodes, indices);
    // The scene can list a node more than once. The set lets each through the first time only and
    // keeps the order: A, B, A becomes A, B.
    std::set<const CsgTransformed*> listed;
    for (CsgTransformed* node : nodes) {
        if (listed.insert(node).second) {
            hits.Append(node);
        }
    }
    return picked;
}

// Finds one face that stands for the selection, in face mode or material mode; any other mode
// gives false. On false both outputs are null.
bool CdvAppScene::GetSelectedFace(CsgMesh*& mesh, CztFace*& face) {
    mesh = nullptr;
    face = nullptr;
    CztCollection<CztFace*> faces;
    const int mode = m_pScene->GetSelectionMode();
    if (mode == CsgScene::kFaceMode) {
        ForEachNode<CsgMesh>(*m_pScene, [&](CsgMesh& node) {
            if (!node.IsVisible()) {
                return true;
            }
            // Only the first visible mesh in map order is asked for its selected faces, whether or
            // not it has any.
            mesh = &node;
            node.CollectSelectedFaces(faces);
            return false;
        });
    } else if (mode == CsgScene::kMaterialMode) {
        // The selected material's faces, or its current mapping group's, on the first mesh that
        // carries it, as the face selection's bounds take them.
        CsgTexturableColorMaterial* material = m_pScene->GetSelectedColorMaterial();
        CztCollection<CsgMesh*> meshes;
        if (material != nullptr) {
            m_pScene->CollectMeshesOfMaterial(*material, meshes);
        }
        if (meshes.GetCount() > 0) {
            mesh = meshes.At(0);
            const std::int32_t group = m_pScene->GetCurrentElementIndex();
            // -1 means that no mapping group is current, so all faces of the material on this mesh
            // count. The material cannot be null here, because meshes are collected only for an
            // existing one.
            if (group == -1) {
                m_pScene->CollectMeshFacesOfMaterial(*mesh, *material, faces);
            } else {
                mesh->CollectFacesOfMappingGroup(group, faces);
            }
        }
    }
    // A mesh may have been found without any faces; it is cleared again so that the caller never
    // gets a mesh without a face.
    if (mesh == nullptr || faces.GetCount() == 0) {
        mesh = nullptr;
        return false;
    }
    face = faces.At(0);
    return true;
}

bool CdvAppScene::IsLocator(const CztEntity& entity) const {
    return dynamic_cast<const CsgLocator*>(&entity) != nullptr;
}

void CdvAppScene::CollectLocators(CztCollection<CsgTransformed*>& locators) {
    locators.Clear();
    ForEachNode<CsgLocator>(*m_pScene, [&](CsgLocator& locator) {
        locators.Append(&locator);
        return true;
    });
}

// Null when nothing is current and also when the current entity is not a locator.
CsgTransformed* CdvAppScene::GetCurrentLocator() const {
    return dynamic_cast<CsgLocator*>(m_pScene->GetCurrent());
}

bool CdvAppScene::IsReconstructed(const CsgTransformed& locator) const {
    const CsgLocator* node = AsLocator(locator);
    return node != nullptr && node->IsReconstructed();
}

// For a node that is not a locator the answer is false and the point is left as it was.
bool CdvAppScene::GetPositionOrOrigin(const CsgTransformed& locator, CztVect3<double>& point) const {
    const CsgLocator* node = AsLocator(locator);
    return node != nullptr && node->GetPositionOrOrigin(point);
}

const CztMarker* CdvAppScene::GetMarkerInCamera(const CsgTransformed& locator,
                                                const CsgCamera& camera) const {
    const CsgLocator* node = AsLocator(locator);
    // A camera with shot index -1 belongs to no photo, so the locator is not asked for a marker in
    // it.
    return node != nullptr && camera.GetShotIndex() != -1 ? node->GetMarkerInCamera(camera) : nullptr;
}

bool CdvAppScene::GetMarkerRay(const CsgTransformed& locator, const CsgCamera& camera,
                               CztVect3<double>& point) const {
    const CztMarker* marker = GetMarkerInCamera(locator, camera);
    if (marker == nullptr) {
        return false;
    }
    // A panorama's marker is a direction; a photo's is a pixel, met on the image plane (which the
    // camera gives in world coordinates). Both answer in the camera's own frame.
    point = camera.WorldToLocalPoint(marker->m_b3D ? camera.ImageSpaceToWorld(marker->GetCoordinates())
                                                   : camera.PixelToImagePlane(marker->GetPosition()));
    return true;
}

bool CdvAppScene::GetLocatorPositionInShot(const CsgTransformed& locator, CztShot& shot,
                                           CztVect3<double>& point) {
    // The const is cast away because the scene's method takes a mutable node. Both the node and
    // the camera can be null when they reach it: the first for a node of another class, the second
    // when there is no database or the lookup finds no camera.
    auto* node = const_cast<CsgLocator*>(AsLocator(locator));
    CztDatabase* database = m_pScene->GetDatabase();
    CsgCamera* camera = database != nullptr ? CsgScene_Itf::FindCameraOfShot(shot.m_nId, *database) : nullptr;
    return m_pScene->GetLocatorPositionInShot(camera, node, point);
}

// The pick yields only an entity id, which is matched against the scene's cameras to get the
// object. Null means that nothing was hit or that no listed camera has the id.
CsgCamera* CdvAppScene::PickCameraAt(CsgDrawContext& context, const CztVect2<std::int32_t>& widget) {
    constexpr unsigned kObjects = 16;
    std::int32_t id = -1;
    if (!m_pScene->PickCameraUnder(context.ToWindowPoint(widget), context, kObjects, id)) {
        return nullptr;
    }
    CztCollection<CsgCamera*> cameras;
    m_pScene->CollectCameras(cameras);
    for (CsgCamera* camera : cameras) {
        if (camera && camera->m_nId == id) {
            return camera;
        }
    }
    return nullptr;
}

namespace {

// The current 3D view's draw context and its last pointer position in window pixels.
CsgDrawContext* CursorOfCurrentView(CztVect2<std::int32_t>& window) {
    // The output is written only when a context is returned, so callers must test the result
    // before they use the point.
    Cdv3DView* view = CdvViewHost::Current3DView();
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    if (context != nullptr) {
        const QPoint cursor = view->GetCursorPosition();
        window = context->ToWindowPoint({cursor.x(), cursor.y()});
    }
    return context;
}

} // namespace

bool CdvAppScene::PickVertex(CsgBoundingBox& box) {
    CztVect2<std::int32_t> window;
    CsgDrawContext* context = CursorOfCurrentView(window);
    // The null test has to come first: it guards both the dereference and the point, which is
    // unset without a context.
    return context != nullptr && m_pScene->PickVertex(window, *context, box);
}

bool CdvAppScene::PickAtCursor(CsgBoundingBox& box) {
    CztVect2<std::int32_t> window;
    CsgDrawContext* context = CursorOfCurrentView(window);
    return context != nullptr && m_pScene->PickAtCursor(window, *context, box);
}

CsgBoundingBox CdvAppScene::GetPickBox() const { return m_pScene->GetPickBox(); }

// The selection's bounds come first, and the framing bounds stand in when there is no selection to
// measure. The second result is not tested, so the box is returned as that call leaves it.
CsgBoundingBox CdvAppScene::FrameSelection() {
    CsgBoundingBox box;
    if (!m_pScene->GetSelectionBounds(box)) {
        m_pScene->GetFramingBounds(box);
    }
    return box;
}

// The size is held by the CdvScene class and not by one scene, so setting it affects every scene.
double CdvAppScene::GetCameraDisplaySize() const { return CdvScene::GetDefaultImageDepth(); }

void CdvAppScene::SetCameraDisplaySize(double size) { CdvScene::SetDefaultImageDepth(size); }

// False when the event comes from a view of another kind. The event's coordinates are passed on as
// they are, without the ToWindowPoint step that the cursor queries need.
bool CdvAppScene::PickInShotView(const CztToolEvent& event, CztVect3<double>& point) {
    auto* view = dynamic_cast<Cdv3DView*>(event.m_pView);
    return view != nullptr &&
           m_pScene->PickInShotView(*view->GetDrawContext(), {event.m_nX, event.m_nY}, point);
}

void CdvAppScene::SetTooltip(const CztString& text, const CztVect2<double>& at) {
    m_pScene->SetHintText(text);
    m_pScene->SetHintPosition(at.x, at.y);
}

void CdvAppScene::HighlightCamera(CsgCamera* camera) { m_pScene->SetHoverEntity(camera); }

CsgMaterial* CdvAppScene::GetPhotoNavMaterial() const { return m_pScene->GetPhotoNavMaterial(); }
