// The application scene's answers about the scene: extents, photo depths, presence, locator lookups
// and the locator picks nearest to the cursor.
#include "render/dvScene.h"

#include "database/core/ztDatabase.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Vect = CztVect3<double>;

// One NaN or infinite axis rejects the whole point. The extents rely on this: a NaN would break
// the ordering that std::sort needs and would spoil any sum it enters.
bool IsFinite(const Vect& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The box is built from a centre and a size, so a lone point still spans one unit on each axis: p
// = (5, 0, 0) covers 4.5 to 5.5 in x.
CsgBoundingBox UnitBoxAt(const Vect& p) { return CsgBoundingBox(p, {1.0, 1.0, 1.0}); }

// The mesh's own box with its centre in world coordinates and its size turned as a direction.
CsgBoundingBox WorldBox(CsgMesh& mesh) {
    const CsgBoundingBox local = mesh.GetBoundingBox(false);
    // The size is transformed as a direction, so the node's translation does not enter it. A
    // rotation can turn components negative, hence the absolute values below: (2, 1, 1) turned 90
    // degrees about z becomes (-1, 2, 1) and is stored as (1, 2, 1).
    const Vect size = mesh.LocalToWorldVector(local.GetSize());
    return CsgBoundingBox(mesh.LocalToWorldPoint(local.GetCentre()),
                          {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)});
}

// Per-axis coordinate lists of points, for the percentile box and the median.
struct AxisLists {
    // Index 0 holds x, 1 holds y and 2 holds z. Add pushes to all three, so the lists stay equally
    // long and Count can read just the first.
    std::vector<double> v[3];

    void Add(const Vect& p) {
        v[0].push_back(p.x);
        v[1].push_back(p.y);
        v[2].push_back(p.z);
    }
    std::size_t Count() const { return v[0].size(); }
    // Each axis is sorted on its own, so afterwards the three values at one index no longer belong
    // to the same point.
    void Sort() {
        for (auto& list : v) {
            std::sort(list.begin(), list.end());
        }
    }
    // The box of the coordinates between the 8 % and the 92 % mark of each axis.
    CsgBoundingBox PercentileBox() {
        // Needs at least one point, since lo and hi index the lists directly. The lists stay
        // sorted afterwards.
        Sort();
        const std::size_t n = Count();
        // The marks are truncated to indices: 30 points give 2.4 and 27.6, so indices 2 and 27,
        // dropping two values at each end. Up to 12 points lo is 0 and hi is n - 1, so nothing is
        // cut. hi stays below n because 0.92 n is less than n.
        const auto lo = static_cast<std::size_t>(static_cast<double>(n) * 0.08);
        const auto hi = static_cast<std::size_t>(static_cast<double>(n) * 0.92);
        Vect centre;
        Vect size;
        double* c[3] = {&centre.x, &centre.y, &centre.z};
        double* s[3] = {&size.x, &size.y, &size.z};
        for (int a = 0; a < 3; ++a) {
            *c[a] = (v[a][lo] + v[a][hi]) / 2.0;
            *s[a] = std::fabs(v[a][lo] - v[a][hi]);
        }
        return CsgBoundingBox(centre, size);
    }
    // Meaningful as a median only after Sort, with an index below Count. The result combines
    // per-axis values and need not be one of the added points.
    Vect At(std::size_t index) const { return {v[0][index], v[1][index], v[2][index]}; }
};

// Assigns on the first contribution, else extends or unites.
struct BoxBuilder {
    // A reference to the caller's box, which keeps its previous content until the first
    // contribution overwrites it.
    CsgBoundingBox& box;
    // Doubles as the result flag: callers return !first to tell whether anything contributed.
    bool first = true;

    // The first point becomes a unit box instead of a box of zero size; later points stretch that
    // box, so a result built from points does not collapse.
    void Point(const Vect& p) {
        if (first) {
            box = UnitBoxAt(p);
            first = false;
        } else {
            box.Extend(p);
        }
    }
    void Box(const CsgBoundingBox& b) {
        if (first) {
            box = b;
            first = false;
        } else {
            box.Unite(b);
        }
    }
};

Vect VertexWorld(const CsgTransformed& node, const CztVertex* vertex) {
    return node.LocalToWorldPoint(vertex->m_position);
}

// A mesh's selected vertices (its whole box without any), a locator's position or a camera's centre;
// nothing for any other entity.
void AddEntity(BoxBuilder& build, CztEntity* entity) {
    // A null entity fails all three casts and so adds nothing.
    if (auto* mesh = dynamic_cast<CsgMesh*>(entity)) {
        CztCollection<CztVertex*> vertices;
        // With vertices selected, just those count, so a partial selection gives a tight box
        // instead of the whole mesh.
        mesh->CollectSelectedVertices(vertices);
        if (vertices.GetCount() > 0) {
            for (CztVertex* vertex : vertices) {
                build.Point(VertexWorld(*mesh, vertex));
            }
        } else {
            build.Box(WorldBox(*mesh));
        }
    } else if (auto* locator = dynamic_cast<CsgLocator*>(entity)) {
        build.Point(locator->GetTransform().GetTranslation());
    } else if (auto* camera = dynamic_cast<CsgCamera*>(entity)) {
        build.Point(camera->LocalToWorldPoint({0, 0, 0}));
    }
}

} // namespace

// The components are widened to double before they are squared, because a 32-bit product would
// overflow from about 46341 pixels on.
double CsgPixelDistance(const CztVect2<std::int32_t>& offset) {
    const double x = offset.x;
    const double y = offset.y;
    return std::sqrt(x * x + y * y);
}

// ---- Extents ----

bool CdvScene::GetSceneBounds(CsgBoundingBox& box, bool withLocators, bool withCameras) {
    // While the bounds are not dirty, both the box and the found flag come from the last rebuild,
    // without walking the database.
    if (!IsBoundsDirty()) {
        box = m_sceneBounds;
        return m_bSceneBoundsFound;
    }
    // This has to run before SetBoundsDirty(false) below: GetLocatorMedian recomputes only while
    // the bounds are dirty, and it does not store its result itself, so this assignment is what
    // fills the cache.
    m_locatorMedian = GetLocatorMedian();
    CztDatabase* database = GetDatabase();
    BoxBuilder build{box};
    AxisLists lists;
    if (database != nullptr) {
        for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
            CztEntity* entity = it.Current();
            if (auto* mesh = dynamic_cast<CsgMesh*>(entity)) {
                const CsgBoundingBox world = WorldBox(*mesh);
                // A mesh with a degenerate transform or box is skipped, since uniting one
                // non-finite box would ruin the extents of the whole scene.
                if (IsFinite(world.GetCentre()) && IsFinite(world.GetSize())) {
                    build.Box(world);
                }
            } else if (auto* locator = dynamic_cast<CsgLocator*>(entity)) {
                const Vect p = locator->GetTransform().GetTranslation();
                if (!withLocators || !IsFinite(p)) {
                    continue;
                }
                // Locators are gathered first and enter the box together through the percentile
                // box after the loop, so a few stray points do not blow up the extents.
                lists.Add(p);
                // A locator goes into the box directly only when nothing has contributed yet. That
                // gives the box a valid start and sets the found state even when the scene holds a
                // single locator.
                if (build.first) {
                    build.Point(p);
                }
            } else if (auto* camera = dynamic_cast<CsgCamera*>(entity)) {
                const Vect p = camera->LocalToWorldPoint({0, 0, 0});
                if (withCameras && IsFinite(p)) {
                    build.Point(p);
                }
            }
        }
    }
    // Any listed locator means the box has been started, by that locator or by something before
    // it, so Unite works on a filled box here.
    if (lists.Count() >= 2) {
        box.Unite(lists.PercentileBox());
    }
    m_sceneBounds = box;
    m_bSceneBoundsFound = !build.first;
    SetBoundsDirty(false);
    // The photo depths are marked stale with each rebuild; the early return for a clean cache
    // leaves them as they are.
    SetImageDepthsStale(true);
    return m_bSceneBoundsFound;
}

// Returns the per-axis median of the finite locator positions. It depends on the same dirty flag
// as the scene bounds: the cached value is trusted once GetSceneBounds has refreshed it.
CztVect3<double> CdvScene::GetLocatorMedian() {
    if (!IsBoundsDirty()) {
        return m_locatorMedian;
    }
    CztDatabase* database = GetDatabase();
    AxisLists lists;
    if (database != nullptr) {
        for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* locator = dynamic_cast<CsgLocator*>(it.Current())) {
                const Vect p = locator->GetTransform().GetTranslation();
                if (IsFinite(p)) {
                    lists.Add(p);
                }
            }
        }
    }
    // Without a usable locator the default vector is returned, and the indexing below is avoided
    // on empty lists.
    if (lists.Count() == 0) {
        return {};
    }
    lists.Sort();
    // For an even count this takes the upper of the two middle values: 4 locators give index 2, 5
    // also give index 2.
    return lists.At(lists.Count() / 2);
}

// Returns true on every path. Without a database or a qualifying locator the box keeps what the
// caller put in, so the result does not tell whether it was filled.
bool CdvScene::GetLocatorBounds(CsgBoundingBox& box) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return true;
    }
    AxisLists lists;
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        Vect origin;
        // GetPositionOrOrigin serves here purely as a filter for locators that have a position;
        // the coordinates used come from the node's transform below.
        if (locator == nullptr || !locator->GetPositionOrOrigin(origin)) {
            continue;
        }
        const Vect p = locator->LocalToWorldPoint({0, 0, 0});
        if (!IsFinite(p)) {
            continue;
        }
        // The first accepted locator replaces the caller's box with a unit box; from two locators
        // on, the percentile box is united with it.
        if (lists.Count() == 0) {
            box = UnitBoxAt(p);
        }
        lists.Add(p);
    }
    if (lists.Count() >= 2) {
        box.Unite(lists.PercentileBox());
    }
    return true;
}

bool CdvScene::GetSelectionBounds(CsgBoundingBox& box) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    // The stored box and the changed flag are shared with GetFaceSelectionBounds: whichever of the
    // two completes first after a selection change fills the box that both then return.
    if (!IsSelectionChanged()) {
        box = m_selectionBounds;
        return database->HasSelection(kKindEntity);
    }
    BoxBuilder build{box};
    for (CztDequeIterator<int> it = database->GetSelection(kKindEntity); !it.IsDone(); it.Next()) {
        CztEntity* entity = database->GetEntity(it.Current());
        // Lines are handled here because AddEntity has no branch of its own for them. All vertices
        // of the line count, selected or not.
        if (auto* line = dynamic_cast<CsgLine*>(entity)) {
            CsgBoundingBox lineBox;
            BoxBuilder lineBuild{lineBox};
            for (CztVertex* vertex : line->GetVertices()) {
                lineBuild.Point(VertexWorld(*line, vertex));
            }
            // A line without vertices leaves lineBox unset, and uniting that with the result must
            // be avoided.
            if (!lineBuild.first) {
                build.Box(lineBox);
            }
        } else {
            AddEntity(build, entity);
        }
    }
    m_selectionBounds = box;
    SetSelectionChanged(false);
    return !build.first;
}

// Frames the faces of the selected colour material, or of one mapping group in it. The early
// returns leave the changed flag set, so the next call tries again instead of reading a box that
// was not computed.
bool CdvScene::GetFaceSelectionBounds(CsgBoundingBox& box) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    if (!IsSelectionChanged()) {
        box = m_selectionBounds;
        return database->HasSelection(kKindEntity);
    }
    CsgTexturableColorMaterial* material = GetSelectedColorMaterial();
    if (material == nullptr) {
        return false;
    }
    CztCollection<CsgMesh*> meshes;
    CollectMeshesOfMaterial(*material, meshes);
    if (meshes.GetCount() == 0) {
        return false;
    }
    CsgMesh* mesh = meshes.At(0);
    CztCollection<CztFace*> faces;
    // An element index of -1 means the whole material. Any other index names a mapping group; if
    // the lookup or the cast fails, faces stays empty and no face is collected.
    if (GetCurrentElementIndex() == -1) {
        CollectFacesOfMaterial(*material, faces);
    } else if (auto* group =
                   dynamic_cast<CsgMappingGroup*>(database->GetMappingGroup(GetCurrentElementIndex()))) {
        CollectFacesOfMappingGroup(*group, faces);
    }
    CztCollection<CztVertex*> vertices;
    mesh->CollectVerticesOfFaces(faces, vertices);
    BoxBuilder build{box};
    for (CztVertex* vertex : vertices) {
        build.Point(VertexWorld(*mesh, vertex));
    }
    m_selectionBounds = box;
    SetSelectionChanged(false);
    return !build.first;
}

// Works on the given entities without touching the selection cache. On false the box is unchanged.
bool CdvScene::GetEntitiesBounds(const CztCollection<CztEntity*>& entities, CsgBoundingBox& box) {
    BoxBuilder build{box};
    for (CztEntity* entity : entities) {
        AddEntity(build, entity);
    }
    return !build.first;
}

// Builds the box in three passes: locators, then cameras, then meshes. The found flag carries over
// between them and decides whether a pass starts the box or extends it. The return value is true
// even when the scene is empty.
bool CdvScene::GetFramingBounds(CsgBoundingBox& box) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return true;
    }
    Vect sum;
    int count = 0;
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* locator = dynamic_cast<CsgLocator*>(it.Current())) {
            const Vect p = locator->GetTransform().GetTranslation();
            if (IsFinite(p)) {
                sum = sum + p;
                ++count;
            }
        }
    }
    // All finite locators together count as one unit box at their mean position. Two at x = 0 and
    // x = 4 contribute 1.5 to 2.5, so scattered points do not widen the frame; cameras and meshes
    // do.
    bool found = count > 0;
    if (found) {
        box.Unite(UnitBoxAt(sum * (1.0 / count)));
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
            const Vect p = camera->LocalToWorldPoint({0, 0, 0});
            if (!found) {
                box = UnitBoxAt(p);
                found = true;
            } else {
                box.Extend(p);
            }
        }
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current())) {
            if (!found) {
                box = WorldBox(*mesh);
                found = true;
            } else {
                box.Unite(WorldBox(*mesh));
            }
        }
    }
    return true;
}

// ---- Photo depths ----

bool CdvScene::ComputeImageDepth(CztShot& shot, double& depth) {
    CztDatabase* database = GetDatabase();
    Vect sum;
    int count = 0;
    if (database != nullptr) {
        CztCombinationIterator it;
        // Walks the markers of this shot. The fourth key of each combination is the locator id,
        // which leads to the 3D point behind the marker.
        database->GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, shot.m_nId, 0);
        for (; it.IsValid(); it.Next()) {
            const CztLocator* locator = database->GetLocator(it.GetKeys()[3]);
            // Locators without a computed position say nothing about depth and would pull the mean
            // towards whatever their coordinates hold.
            if (locator == nullptr || !locator->m_bHasPosition) {
                continue;
            }
            const Vect p{locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]};
            if (IsFinite(p)) {
                sum = sum + p;
                ++count;
            }
        }
    }
    if (count == 0) {
        // The caller gets a usable depth of 1 together with false, so it can tell the fallback
        // from a measured value.
        depth = 1.0;
        return false;
    }
    // This is the straight distance from the camera to the mean point, not the mean of the
    // distances. With the camera at the origin, points (4, 0, 0) and (0, 4, 0) average to (2, 2,
    // 0) and give about 2.83, not 4.
    depth = Vect::Length(sum * (1.0 / count) - shot.m_camera.GetPosition());
    return true;
}

bool CdvScene::ComputeMeanImageDepth(double& depth) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    double sum = 0.0;
    int shots = 0;
    int found = 0;
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        ++shots;
        double d = 0.0;
        // Shots without any positioned point return false, so their fallback depth of 1 does not
        // enter the sum.
        if (ComputeImageDepth(*it.Current(), d)) {
            sum += d;
            ++found;
        }
    }
    // When no shot has a measured depth, the caller's value is left alone.
    if (found == 0) {
        return false;
    }
    depth = sum / shots;
    return true;
}

// Finds a representative 3D point seen in both shots. It answers only while the current view is
// locked to a photo whose reference camera has a shot, and when shotA has a camera in the scene.
bool CdvScene::FindBestCommonPoint(std::int32_t shotA, std::int32_t shotB, CztVect3<double>& point) {
    CsgDrawContext* context = GetCurrentViewContext();
    CztDatabase* database = GetDatabase();
    if (context == nullptr || database == nullptr || !context->IsPhotoLocked() ||
        context->GetReferenceCamera() == nullptr || context->GetReferenceCamera()->GetShotIndex() == -1 ||
        FindCameraByShotIndex(shotA) == nullptr) {
        return false;
    }
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    // Ids of the positioned locators marked in shotA; the second walk keeps those that shotB marks
    // too.
    std::vector<std::int32_t> points;
    CztCombinationIterator it;
    markers.MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, shotA, 0);
    for (; it.IsValid(); it.Next()) {
        const CztLocator* locator = database->GetLocator(it.GetKeys()[3]);
        if (locator != nullptr && locator->m_bHasPosition) {
            points.push_back(it.GetKeys()[3]);
        }
    }
    AxisLists lists;
    markers.MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, shotB, 0);
    for (; it.IsValid(); it.Next()) {
        const std::int32_t id = it.GetKeys()[3];
        const CztLocator* locator = database->GetLocator(id);
        // The position flag needs no second test: an id found in points belongs to a locator that
        // passed it in the first walk.
        if (locator == nullptr || std::find(points.begin(), points.end(), id) == points.end()) {
            continue;
        }
        const Vect p{locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]};
        if (IsFinite(p)) {
            lists.Add(p);
        }
    }
    if (lists.Count() == 0) {
        return false;
    }
    lists.Sort();
    // The median is taken per axis, so outliers weigh little, but the point may not exist in the
    // scene: (0, 0, 0), (1, 5, 0) and (2, 1, 9) give (1, 1, 0).
    point = lists.At(lists.Count() / 2);
    return true;
}

// Measures how deep the points shared with the photo in the current view lie in the given shot. It
// fails without a photo lock, a camera for the shot or a common point, and then leaves depth
// unset.
bool CdvScene::ComputeCommonPointDepth(CztShot& shot, double& depth) {
    CsgCamera* camera = FindCameraByShotIndex(shot.m_nId);
    CsgDrawContext* context = GetCurrentViewContext();
    if (camera == nullptr || context == nullptr || !context->IsPhotoLocked()) {
        return false;
    }
    const CsgCamera* viewShot = context->GetReferenceCamera();
    Vect p;
    if (viewShot == nullptr || viewShot->GetShotIndex() == -1 ||
        !FindBestCommonPoint(viewShot->GetShotIndex(), shot.m_nId, p)) {
        return false;
    }
    // The camera looks along its local negative z axis; this is that direction in world
    // coordinates.
    const Vect v = camera->LocalToWorldVector({0.0, 0.0, -1.0});
    // The depth is measured along the viewing axis, unlike the straight distance in
    // ComputeImageDepth. A camera at the origin looking down -z sees (3, 0, -4) at depth 4, not 5.
    // The absolute value keeps the result positive for a point behind the camera.
    depth = std::fabs(Vect::Dot(p - shot.m_camera.GetPosition(), v));
    return true;
}

// Tries the locator's own position first and its marker in the camera's shot second. In the second
// case the point states a direction from the camera, not a measured depth.
bool CdvScene::GetLocatorPositionInShot(CsgCamera* camera, CsgLocator* locator, CztVect3<double>& point) {
    if (camera == nullptr || locator == nullptr) {
        return false;
    }
    Vect origin;
    if (locator->GetPositionOrOrigin(origin)) {
        point = locator->LocalToWorldPoint(origin);
        return true;
    }
    const CztMarker* marker = locator->GetMarkerInShot(camera->GetShotIndex());
    if (marker == nullptr) {
        return false;
    }
    // A marker flagged m_b3D carries image space coordinates that the camera converts directly;
    // other markers hold a pixel position and go through the image plane below.
    if (marker->m_b3D) {
        point = camera->ImageSpaceToWorld(marker->GetCoordinates());
        return true;
    }
    const Vect q = camera->LocalToWorldPoint(camera->PixelToImagePlane(marker->GetPosition()));
    const Vect c = camera->LocalToWorldPoint({0, 0, 0});
    const double length = Vect::Length(q - c);
    // A marker on the camera centre gives no ray.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return false;
    }
    // The point lies exactly one unit from the camera centre on the ray through the marker: an
    // offset of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    point = c + (q - c) * (1.0 / length);
    return true;
}

bool CdvScene::PickInShotView(CsgDrawContext& context, const CztVect2<std::int32_t>& position,
                              CztVect3<double>& point) {
    CsgCamera* shotCamera = context.GetReferenceCamera();
    CsgCamera* view = context.GetCamera();
    // Without a second camera the reference is the view's own, a free camera unless it shows a photo.
    if (shotCamera == nullptr || view == nullptr || shotCamera->GetShotIndex() == -1 ||
        !CsgShotCamEditor(shotCamera).HasImage()) {
        return false;
    }
    // An ordinary view outside stitch mode 1 can use a plain pixel ray. A cubic view or stitch
    // mode 1 goes through the shot's own projection further down.
    if (dynamic_cast<CsgCubicCamera*>(view) == nullptr && m_nStitchMode != 1) {
        Vect origin;
        Vect direction;
        if (!context.UnprojectPixel(context.ToWindowPoint(position), origin, direction)) {
            return false;
        }
        const double length = Vect::Length(direction);
        if (!(length > 0.0) || !std::isfinite(length)) {
            return false;
        }
        // Only the direction of the unprojected ray is used. It is restarted at the shot camera's
        // centre, so the point sits one unit from that camera even if the view's camera stands
        // elsewhere.
        point = shotCamera->LocalToWorldPoint({0, 0, 0}) + direction * (1.0 / length);
        return true;
    }
    CztDatabase* database = GetDatabase();
    CztShot* shot =
        database != nullptr ? database->GetShot(CsgShotCamEditor(shotCamera).GetShotIndex()) : nullptr;
    if (shot == nullptr) {
        return false;
    }
    // The marker is a temporary that ProjectMarker fills from the cursor position; its coordinates
    // then take the same way to the world as an m_b3D marker in GetLocatorPositionInShot.
    CztMarker direction;
    context.ProjectMarker(direction, {static_cast<double>(position.x), static_cast<double>(position.y)},
                          *shot);
    point = shotCamera->ImageSpaceToWorld(direction.GetCoordinates());
    return true;
}

// ---- Presence and lookups ----

namespace {

// Stops at the first match, so the presence queries below walk the whole database only when the
// answer is no. Without a database they answer false.
template <typename Match>
bool AnyEntity(CztDatabase* database, Match match) {
    if (database == nullptr) {
        return false;
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (match(it.Current())) {
            return true;
        }
    }
    return false;
}

template <typename T>
bool Is(CztEntity* entity) {
    return dynamic_cast<T*>(entity) != nullptr;
}

} // namespace

// Rulers are left out, so a scene whose only mesh entities are rulers counts as having no meshes.
bool CdvScene::HasMeshes() {
    return AnyEntity(GetDatabase(), [](CztEntity* e) { return Is<CsgMesh>(e) && !Is<CsgRuler>(e); });
}
bool CdvScene::HasSelectedMeshes() {
    return AnyEntity(GetDatabase(), [](CztEntity* e) { return Is<CsgMesh>(e) && e->IsSelected(); });
}
bool CdvScene::HasLocators() { return AnyEntity(GetDatabase(), Is<CsgLocator>); }
bool CdvScene::HasSelectedLocators() {
    return AnyEntity(GetDatabase(), [](CztEntity* e) { return Is<CsgLocator>(e) && e->IsSelected(); });
}
bool CdvScene::HasSelectedLines() {
    return AnyEntity(GetDatabase(), [](CztEntity* e) { return Is<CsgLine>(e) && e->IsSelected(); });
}
bool CdvScene::HasSelectedRulers() {
    return AnyEntity(GetDatabase(), [](CztEntity* e) { return Is<CsgRuler>(e) && e->IsSelected(); });
}
bool CdvScene::HasCameras() { return AnyEntity(GetDatabase(), Is<CsgCamera>); }
bool CdvScene::HasSelectedCameras() {
    return AnyEntity(GetDatabase(), [](CztEntity* e) { return Is<CsgCamera>(e) && e->IsSelected(); });
}

// The mesh is looked up once and remembered. The pointer is not cleared here, so code that deletes
// the mesh must reset it. A failed search is not remembered and runs again on the next call.
CsgCompactMesh* CdvScene::GetCompactMesh() {
    if (m_pCompactMesh != nullptr) {
        return m_pCompactMesh;
    }
    CztDatabase* database = GetDatabase();
    // While a splat drawer exists the database is not searched, but a mesh remembered earlier is
    // still returned by the test above.
    if (m_pSplatDraw != nullptr || database == nullptr) {
        return nullptr;
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* compact = dynamic_cast<CsgCompactMesh*>(it.Current())) {
            m_pCompactMesh = compact;
            break;
        }
    }
    return m_pCompactMesh;
}

// Having no splats to remove counts as success, so the result is true in every case.
bool CdvScene::RemoveCameraSplats(std::int32_t shotKey) {
    if (m_pSplatDraw != nullptr && m_pSplatDraw->IsReady()) {
        m_pSplatDraw->RemoveSplatsOfCamera(shotKey);
    }
    return true;
}

// ---- Picks at the cursor ----

namespace {

// A node's world box: a mesh's own box turned into the world, else its box around its position.
CsgBoundingBox NodeWorldBox(CsgTransformed& node) {
    if (auto* mesh = dynamic_cast<CsgMesh*>(&node)) {
        return WorldBox(*mesh);
    }
    const CsgBoundingBox local = node.GetBoundingBox(false);
    // A node without an extent of its own gets a unit box at its origin, so a pick on it still
    // yields something to frame.
    if (local.IsEmpty()) {
        return UnitBoxAt(node.LocalToWorldPoint({}));
    }
    const Vect size = node.LocalToWorldVector(local.GetSize());
    return CsgBoundingBox(node.LocalToWorldPoint(local.GetCentre()),
                          {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)});
}

// Without a camera all distances are 0. In PickVertex the strict comparison then fails, and a face
// hit is kept over a locator.
double EyeDistance(const CsgDrawContext& context, const Vect& p) {
    const CsgCamera* camera = context.GetCamera();
    return camera ? Vect::Length(p - camera->LocalToWorldPoint({})) : 0.0;
}

} // namespace

bool CdvScene::PickVertex(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CsgBoundingBox& box) {
    constexpr unsigned kFaces = 4;
    constexpr unsigned kVertices = 6;
    constexpr unsigned kLocators = 10;
    CsgTransformed* node = nullptr;
    Vect hit;
    int face = -1;
    bool found = false;
    // The face under the cursor first: a vertex is looked for among its corners only, so that a
    // dense mesh answers from one face instead of every vertex near the ray.
    if (PickAtPoint(point, context, kFaces, {}, node, hit, &face) && node != nullptr) {
        found = true;
        auto* mesh = dynamic_cast<CsgMesh*>(node);
        if (CztFace* picked = mesh != nullptr ? mesh->GetFace(face) : nullptr) {
            CztCollection<CztFace*> faces;
            faces.Append(picked);
            Vect corner;
            unsigned kind = kVertices;
            // If no corner is close enough, or the face lookup gave none, hit keeps the point on
            // the face and the pick still succeeds.
            if (mesh->PickSubElement(point, context, faces, corner, &kind, nullptr)) {
                hit = corner;
            }
        }
    }
    CsgTransformed* locator = nullptr;
    Vect locatorHit;
    // A locator replaces the mesh hit only when it is strictly nearer to the eye, so a locator
    // behind the surface does not win over it.
    if (PickAtPoint(point, context, kLocators, {}, locator, locatorHit, nullptr) && locator != nullptr &&
        (!found || EyeDistance(context, locatorHit) < EyeDistance(context, hit))) {
        node = locator;
        hit = locatorHit;
        found = true;
    }
    if (!found) {
        return false;
    }
    // The box is centred on the picked point and borrows just the size of the node. Picking a
    // corner of a 2 by 2 by 2 cube gives a box of that size around the corner.
    box = CsgBoundingBox(hit, NodeWorldBox(*node).GetSize());
    m_pickBox = box;
    return true;
}

// Picks the whole node under the cursor. Unlike in PickVertex, the box keeps the node's own centre
// instead of moving to the hit point.
bool CdvScene::PickAtCursor(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                            CsgBoundingBox& box) {
    constexpr unsigned kAnyNode = 0;
    CsgTransformed* node = nullptr;
    Vect hit;
    if (!PickAtPoint(point, context, kAnyNode, {}, node, hit, nullptr) || node == nullptr) {
        return false;
    }
    box = NodeWorldBox(*node);
    m_pickBox = box;
    return true;
}

// Combines the scene bounds with the last successful pick. A failed pick leaves m_pickBox alone,
// so the earlier one stays in effect.
CsgBoundingBox CdvScene::GetPickBox() {
    CsgBoundingBox box;
    GetSceneBounds(box, true, true);
    box.Unite(m_pickBox);
    return box;
}

// ---- Locator picks ----

bool CdvScene::IsLocatorCandidate(const CsgLocator& locator, const CsgDrawContext& context,
                                  unsigned mode) const {
    if (!locator.IsVisible()) {
        return false;
    }
    const bool reconstructed = locator.IsReconstructed();
    // In modes 9 and 12, with lines and rulers shown, just the locators that are not reconstructed
    // qualify, and the switch for showing locators is not consulted.
    if ((mode == 9 || mode == 12) && context.IsShowLinesAndRulers()) {
        return !reconstructed;
    }
    // Otherwise locators must be shown, and each kind has its own switch: reconstructed ones need
    // the show-all switch, the others need lines and rulers. With show-all off and lines on, just
    // the unreconstructed ones remain.
    return context.IsShowLocators() && (!reconstructed || context.IsShowAllLocators()) &&
           (reconstructed || context.IsShowLinesAndRulers());
}

bool CdvScene::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                           const std::set<const CsgTransformed*>& excluded, CsgTransformed*& entity,
                           CztVect3<double>& hitPoint, int* subElement) {
    if (mode == 2) {
        return false;
    }
    // Modes 9 to 12 are the locator modes searched here; the remaining ones, apart from 2, belong
    // to the base class.
    if (mode != 9 && mode != 10 && mode != 11 && mode != 12) {
        return CsgScene::PickAtPoint(point, context, mode, excluded, entity, hitPoint, subElement);
    }
    if ((mode == 12 && !context.IsShowLinesAndRulers()) || (mode == 11 && !context.IsShowAllLocators())) {
        return false;
    }
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    double best = static_cast<double>(std::numeric_limits<float>::max());
    CsgTransformed* bestEntity = nullptr;
    Vect bestPoint;
    int bestSub = -1;
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        if (locator == nullptr || !IsLocatorCandidate(*locator, context, mode)) {
            continue;
        }
        Vect hit;
        int sub = -1;
        // The pick takes the kind by pointer and may change it, so it is set afresh for each
        // locator.
        unsigned kind = mode;
        if (!locator->PickAtPoint(point, context, hit, &kind, &sub)) {
            continue;
        }
        // Candidates compete by screen distance, not by depth: the hit is projected back to a
        // pixel and compared with the cursor. An offset of (3, 4) counts as 5 pixels and beats one
        // of (6, 0). On a tie the first locator found stays.
        const CztVect2<std::int32_t> pixel = context.WorldToPixel({hit.x, hit.y, hit.z, 1.0});
        const double distance = CsgPixelDistance({point.x - pixel.x, point.y - pixel.y});
        if (distance < best) {
            best = distance;
            bestEntity = locator;
            bestPoint = hit;
            bestSub = sub;
        }
    }
    // The output arguments are written only after a winner is known, so a miss leaves the caller's
    // values untouched.
    if (bestEntity == nullptr) {
        return false;
    }
    hitPoint = bestPoint;
    if (subElement != nullptr) {
        *subElement = bestSub;
    }
    entity = bestEntity;
    return true;
}

bool CdvScene::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                          CsgTransformed* excluded1, CsgTransformed* excluded2,
                          CztCollection<CsgTransformed*>& entities, PickIndices& indices) {
    if ((mode == 11 && !context.IsShowAllLocators()) || (mode == 12 && !context.IsShowLinesAndRulers())) {
        return false;
    }
    // Only mode 9 is searched here. Modes 10 to 12 go to the base class, although PickAtPoint
    // handles them itself.
    if (mode != 9) {
        return CsgScene::PickInRect(rect, context, mode, excluded1, excluded2, entities, indices);
    }
    CztDatabase* database = GetDatabase();
    if (database == nullptr || !context.IsShowLocators()) {
        return false;
    }
    bool hit = false;
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        if (locator == nullptr || locator == excluded1 || locator == excluded2 ||
            !IsLocatorCandidate(*locator, context, mode)) {
            continue;
        }
        CztCollection<int> list;
        unsigned kind = mode;
        if (!locator->PickInRect(rect, context, &kind, &list)) {
            continue;
        }
        hit = true;
        // The two lists run in parallel and must grow together. A locator hit as a whole gets one
        // entry without an index; one hit at sub-elements 2 and 5 is appended twice, paired with 2
        // and with 5.
        if (list.GetCount() == 0) {
            entities.Append(locator);
            indices.Append(std::nullopt);
        } else {
            for (const int index : list) {
                entities.Append(locator);
                indices.Append(index);
            }
        }
    }
    return hit;
}
