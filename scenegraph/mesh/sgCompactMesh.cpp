/*
 * Loads an OBJ model, directly or as a worker task, and draws, selects, edits and exports its
 * triangles. Groups of triangles index shared vertex arrays, and a group's selection is a set of
 * triangle numbers, where triangle t has the indices 3t to 3t + 2. While a background load runs
 * the worker fills the model, so drawing, boxes, selection, deletion and export give up early when
 * IsLoading is true. Loading makes no textures: it raises a flag and the next draw makes them.
 * Deleting triangles also renumbers the vertices, so indices and vertex arrays change together.
 */
#include "scenegraph/mesh/sgCompactMesh.h"

#include "database/elements/ztContour.h"
#include "foundation/ztPath.h"
#include "numerics/geometry/ztGeometry.h"
#include "numerics/geometry/ztPlane3D.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/ztOpenGLExtention.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

using V3 = CztVect3<double>;

V3 ToWorld(const CsgMatrix4& world, const float* p) { return ZtTransformPoint(world, V3{p[0], p[1], p[2]}); }

// The row-major form the model's writers take of a node matrix in OpenGL order.
std::array<double, 16> RowMajor(const CsgMatrix4& m) {
    std::array<double, 16> out{};
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            // OpenGL stores columns one after another, so this transposes: the x translation in
            // m.m[12] (column 3, row 0) lands in out[3].
            out[4 * r + c] = m.m[4 * c + r];
        }
    }
    return out;
}

// A side plane of the selection volume: a x + b y + c z + d.
struct SidePlane {
    V3 normal;
    double d = 0.0;
    double At(const V3& p) const { return V3::Dot(normal, p) + d; }
};

// The plane holds both origins and the first direction. Swapping the origins would turn the normal
// round, so opposite sides of the volume must be given their points in the same sense.
SidePlane PlaneThrough(const V3& origin1, const V3& direction1, const V3& origin2) {
    SidePlane plane;
    plane.normal = V3::Cross(origin2 - origin1, direction1);
    plane.d = -V3::Dot(plane.normal, origin1);
    return plane;
}

void DrawTriangles(const CztObjGroup& group) {
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(group.faces.size()), GL_UNSIGNED_INT,
                   group.faces.data());
}

// One limit shared by all compact meshes.
std::int32_t& TextureLimit() {
    static std::int32_t limit = 1024;
    return limit;
}

} // namespace

CsgCompactMesh::CsgCompactMesh() : m_pTaskManager(std::make_unique<CztTaskManager>(&m_threadCreator)) {}

// Waits first, because a running task still writes to this object's members. The manager goes
// next, while the thread creator whose address it was given still exists.
CsgCompactMesh::~CsgCompactMesh() {
    m_pTaskManager->Wait();
    m_pTaskManager.reset();
}

// The clamped value is stored, not just returned: with a limit of 1024 and a GL maximum of 512,
// the limit stays 512 until SetTextureLimit changes it.
std::int32_t CsgCompactMesh::GetTextureLimit() {
    std::int32_t& limit = TextureLimit();
    limit = std::min(limit, CztOpenGLExtention::Instance().GetMaxTextureSize());
    return limit;
}

void CsgCompactMesh::SetTextureLimit(std::int32_t limit) {
    if (limit >= 1) {
        TextureLimit() = limit;
    }
}

// Runs the load on the calling thread and returns its outcome; refused while a background load is
// under way.
bool CsgCompactMesh::Load(const CztString& path) {
    if (IsLoading()) {
        return false;
    }
    m_strLoadPath = path;
    Run();
    return m_bLoadOk;
}

bool CsgCompactMesh::StartLoad(const CztString& path) {
    if (IsLoading()) {
        return false;
    }
    m_strLoadPath = path;
    m_model.SetReady(false);
    // Raised before the task is queued. If it were raised afterwards, a quick worker could clear
    // it first and the mesh would count as loading for good.
    m_bLoading.store(true, std::memory_order_release);
    m_pTaskManager->AddTask(this);
    m_pTaskManager->Start(nullptr, 1, false);
    return true;
}

// Shared by Load and the worker task. The return value is true for a failed load as well; the
// outcome is in m_bLoadOk.
bool CsgCompactMesh::Run() {
    m_model.SetReady(false);
    m_model.SetFolder(ZtPathFolder(m_strLoadPath));
    m_bLoadOk = m_model.loadObj(m_strLoadPath);
    // Set before the model is marked ready, so that a draw which finds it ready also finds that
    // its textures are still to be made.
    m_bTexturesPending.store(true, std::memory_order_release);
    m_model.SetReady(true);
    // Comes last: once this is false, other threads may use the model.
    m_bLoading.store(false, std::memory_order_release);
    return true;
}

void CsgCompactMesh::WaitForLoad() { m_pTaskManager->Wait(); }

// The node's material is ignored, since the groups bring their own textures.
void CsgCompactMesh::DrawSelf(CsgDrawContext& context, CsgMaterial* /*material*/) { DrawArrays(context); }

// Runs from within a draw. The map is keyed by material index, the same number a group stores in
// materialIndex.
void CsgCompactMesh::MakeTextures() {
    m_textures.clear();
    const std::int32_t edge = GetTextureLimit();
    std::vector<CztObjMaterial>& materials = m_model.Materials();
    for (std::size_t j = 0; j < materials.size(); ++j) {
        std::unique_ptr<CsgFileTexture> texture;
        if (!materials[j].texturePath.empty()) {
            m_model.loadTex(materials[j], edge);
            if (materials[j].texture) {
                // release hands the loaded texture over, so the material no longer holds it.
                texture = std::make_unique<CsgFileTexture>(materials[j].texture.release());
            }
        }
        // A material without a texture, or whose texture did not load, still gets an entry holding
        // null. That entry tells its groups to draw in grey; with no entry they would be skipped.
        m_textures[static_cast<std::int32_t>(j)] = std::move(texture);
    }
}

void CsgCompactMesh::DrawArrays(CsgDrawContext& context) {
    // The loading test stands first so that the model's contents are not read while the worker
    // fills them.
    if (IsLoading() || !m_model.IsReady() || !context.IsShowMeshes() || m_model.GetTriangleCount() == 0 ||
        m_model.Positions().empty()) {
        return;
    }
    if (m_bTexturesPending.load(std::memory_order_acquire)) {
        MakeTextures();
        m_bTexturesPending.store(false, std::memory_order_release);
    }
    const bool uvs = m_model.HasVertexTextureCoordinates();
    const bool normals = m_model.HasVertexNormals();
    const float opacity = static_cast<float>(context.GetMeshOpacity()) / 100.0f;
    const float lineWidth = context.GetLineWidth();
    const bool draft = context.IsDraftMeshDisplay();
    const int shading = context.GetShadingMode();

    // Covers the server state changed below, including the depth function and blend function, so
    // the nodes drawn next find it as it was.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT |
                 GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_model.Positions().data());
    // Texture coordinates and normals go to GL only when there is one per vertex: the indices may
    // name any vertex.
    if (uvs) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, m_model.TextureCoordinates().data());
        glEnable(GL_TEXTURE_2D);
    }
    if (normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, m_model.Normals().data());
    }
    if (shading == 0) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glLineWidth(lineWidth);
        glDisable(GL_LINE_SMOOTH);
    } else {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    glEnable(GL_DEPTH_TEST);
    // The reverse of the mesh nodes: the culling switch shows both sides of the surface.
    if (context.IsCullFaces()) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
    }
    // The face colour and blending of the main pass; an untextured group comes back to them, so that
    // the groups after it are drawn alike.
    const bool blend = opacity < 0.99f || draft;
    // With opacity 80 the surface gets alpha 0.8, or 0.4 in draft display. At 100 without draft,
    // blending stays off and alpha is 1.
    const float alpha = draft ? 0.5f * opacity : opacity < 0.99f ? opacity : 1.0f;
    auto faceState = [blend, alpha] {
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        glColor4f(1, 1, 1, alpha);
    };
    faceState();
    // Draft fills the faces even in wireframe shading, because its lines come from a separate pass
    // below.
    if (draft) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    // An identity texture matrix makes the model's coordinates apply as they are, whatever matrix
    // was set before.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    // A group's texture; found is false for a material that has no entry (not drawn). Groups that
    // name no material at all (no library) are drawn untextured.
    auto textureOf = [this](const CztObjGroup& group, bool& found) -> CsgFileTexture* {
        if (m_model.MaterialOf(group) == nullptr) {
            found = true;
            return nullptr;
        }
        const auto it = m_textures.find(group.materialIndex);
        found = it != m_textures.end();
        return found ? it->second.get() : nullptr;
    };
    for (const auto& group : m_model.Groups()) {
        bool found = false;
        CsgFileTexture* texture = textureOf(*group, found);
        if (!found || group->faces.empty()) {
            continue;
        }
        // A texture needs coordinates as well, so a textured group in a model without per-vertex
        // coordinates takes the grey path.
        if (texture != nullptr && uvs) {
            texture->Bind(context, GL_CLAMP, GL_LINEAR);
            DrawTriangles(*group);
        } else {
            glDisable(GL_TEXTURE_2D);
            // Grey is blended at half the mesh opacity even when the main pass is opaque, so
            // blending is switched on here and faceState afterwards puts the pass's own setting
            // back.
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(0.5f, 0.5f, 0.5f, 0.5f * opacity);
            DrawTriangles(*group);
            if (uvs) {
                glEnable(GL_TEXTURE_2D);
            }
            faceState();
        }
    }
    glDisable(GL_TEXTURE_2D);

    // Second pass: the same triangles as outlines over the faces, blue in draft and light grey at
    // 1.5 times the line width for shading mode 3.
    if (draft || shading == 3) {
        if (context.IsSmoothLines()) {
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_POINT_SMOOTH);
        } else {
            glDisable(GL_LINE_SMOOTH);
            glDisable(GL_POINT_SMOOTH);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        if (draft) {
            glLineWidth(lineWidth);
            glColor4f(0, 0, 1, opacity);
        } else {
            glLineWidth(1.5f * lineWidth);
            glColor4f(0.9f, 0.9f, 0.9f, 1);
        }
        for (const auto& group : m_model.Groups()) {
            bool found = false;
            CsgFileTexture* texture = textureOf(*group, found);
            if (!found || group->faces.empty()) {
                continue;
            }
            if (texture != nullptr && uvs) {
                texture->Bind(context, GL_CLAMP, GL_LINEAR);
            }
            DrawTriangles(*group);
        }
    }

    // The selected triangles lie exactly on the faces just drawn.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // With GL_LESS, fragments at the same depth as the faces would be rejected and the selection
    // would not show.
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (CoglPort* port = context.GetPort()) {
        port->SetColor(CsgDrawContext::GetSelectionColor());
    } else {
        const CsgColor3 colour = CsgDrawContext::GetSelectionColor();
        glColor3ub(colour.red, colour.green, colour.blue);
    }
    for (const auto& group : m_model.Groups()) {
        for (const int t : group->selected) {
            // The stored numbers must still fit the group's faces, which is why deletion clears
            // the selection.
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, &group->faces[3 * static_cast<std::size_t>(t)]);
        }
    }

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_BLEND);
    // Client array switches are not part of glPushAttrib, so they are turned off by hand. Left on,
    // a later draw could read through the model's pointers after an edit had moved the arrays.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopAttrib();
}

// Marks the vertices in use, then transforms just those. Unreferenced vertices do not enlarge the
// box, and with nothing marked, as for an empty selection, the default box comes back.
CsgBoundingBox CsgCompactMesh::BoxOf(bool selectedOnly) {
    if (IsLoading()) {
        return {};
    }
    // Each vertex once, through the world matrix computed once: the result is that of walking
    // every corner of every triangle.
    std::vector<bool> used(static_cast<std::size_t>(m_model.GetVertexCount()), false);
    for (const auto& group : m_model.Groups()) {
        if (selectedOnly) {
            for (const int t : group->selected) {
                for (int k = 0; k < 3; ++k) {
                    used[static_cast<std::size_t>(group->faces[3 * static_cast<std::size_t>(t) + k])] = true;
                }
            }
        } else {
            for (const std::int32_t v : group->faces) {
                used[static_cast<std::size_t>(v)] = true;
            }
        }
    }
    const CsgMatrix4 world = GetWorldMatrix();
    CsgBoundingBox box;
    bool first = true;
    for (std::size_t v = 0; v < used.size(); ++v) {
        if (!used[v]) {
            continue;
        }
        const V3 p = ToWorld(world, &m_model.Positions()[3 * v]);
        if (first) {
            // The first vertex starts the box with a tiny extent, and the rest extend it, so a
            // single point still gives a box of non-zero size.
            box = CsgBoundingBox(p, V3{1e-10, 1e-10, 1e-10});
            first = false;
        } else {
            box.Extend(p);
        }
    }
    return box;
}

CsgBoundingBox CsgCompactMesh::GetBoundingBox(bool /*withChildren*/) { return BoxOf(false); }

CsgBoundingBox CsgCompactMesh::GetSelectionBoundingBox() { return BoxOf(true); }

// Add wins if both flags are set. With neither, the hits replace the selection, so selecting where
// there is nothing clears it.
void CsgCompactMesh::CombineSelection(std::set<int>& selected, const std::set<int>& hits, bool add,
                                      bool subtract) {
    if (add) {
        selected.insert(hits.begin(), hits.end());
    } else if (subtract) {
        for (const int t : hits) {
            selected.erase(t);
        }
    } else {
        selected = hits;
    }
}

// Picks triangles by a window rectangle, a polygon, or a click, which is an area of zero width and
// height. The area's corners are unprojected to side planes that sort out vertices cheaply; a
// polygon then has to contain a projected corner, while a click takes the nearest triangle under
// it in a group. Returns true once the selection has been updated, even when nothing was hit, and
// false when no valid area could be formed.
bool CsgCompactMesh::SelectTriangles(CsgDrawContext& context, const CztRect* rect, CztPolygon2D* polygon,
                                     bool add, bool subtract) {
    if (IsLoading() || context.GetCamera() == nullptr) {
        return false;
    }
    CztRect area;
    if (rect != nullptr) {
        area = *rect;
    } else if (polygon != nullptr) {
        // The bounds only serve to build the volume; the polygon itself is tested later, on the
        // projected vertices.
        const std::unique_ptr<CztRect> bounds = polygon->ComputeBounds();
        if (!bounds) {
            return false;
        }
        area = *bounds;
    } else {
        return false;
    }
    const bool pointMode = area.Width() == 0 && area.Height() == 0;

    // Top left, top right, bottom right, bottom left: the plane construction below relies on this
    // order.
    const CztVect2<double> corners[4] = {{static_cast<double>(area.left), static_cast<double>(area.top)},
                                         {static_cast<double>(area.right), static_cast<double>(area.top)},
                                         {static_cast<double>(area.right), static_cast<double>(area.bottom)},
                                         {static_cast<double>(area.left), static_cast<double>(area.bottom)}};
    V3 origin[4];
    V3 direction[4];
    for (int i = 0; i < 4; ++i) {
        if (!context.UnprojectWindowPoint(corners[i], origin[i], direction[i])) {
            return false;
        }
    }
    // Top and bottom both run from the left corner to the right one, and left and right both from
    // top to bottom. The normals of a pair therefore face the same way, and a point between the
    // two planes has distances of opposite sign.
    const SidePlane top = PlaneThrough(origin[0], direction[0], origin[1]);
    const SidePlane bottom = PlaneThrough(origin[3], direction[3], origin[2]);
    const SidePlane left = PlaneThrough(origin[0], direction[0], origin[3]);
    const SidePlane right = PlaneThrough(origin[1], direction[1], origin[2]);
    const CsgCamera& camera = *context.GetCamera();
    const V3 eye = camera.LocalToWorldPoint(V3{0, 0, 0});
    // The camera looks along its own negative Z axis.
    const V3 view = camera.LocalToWorldVector(V3{0, 0, -1});

    // Per vertex once: world position, in front of the eye, inside the volume, window position.
    const std::size_t count = static_cast<std::size_t>(m_model.GetVertexCount());
    enum : std::uint8_t { kKnown = 1, kFront = 2, kInside = 4 };
    std::vector<std::uint8_t> state(count, 0);
    std::vector<V3> world(count);
    std::vector<CztVect2<double>> pixel(count);
    const CsgMatrix4 matrix = GetWorldMatrix();
    // Computes a vertex's data on first use and then answers from the cache, so a vertex shared by
    // several triangles is projected once.
    auto vertex = [&](std::size_t v) {
        if ((state[v] & kKnown) == 0) {
            const V3 p = ToWorld(matrix, &m_model.Positions()[3 * v]);
            std::uint8_t s = kKnown;
            // Needed besides the side planes: in perspective, the planes cross at the eye and a
            // point behind it passes the sign test too.
            if (V3::Dot(p - eye, view) > 0) {
                s |= kFront;
                // Distances of 2 and -3 give -6, which is between the planes; 2 and 3 give 6,
                // outside. A point exactly on a plane gives 0 and counts as inside.
                if (top.At(p) * bottom.At(p) <= 0 && left.At(p) * right.At(p) <= 0) {
                    s |= kInside;
                }
            }
            world[v] = p;
            pixel[v] = context.ProjectToPixel(p);
            state[v] = s;
        }
        return state[v];
    };

    V3 clickOrigin;
    V3 clickDirection;
    const bool hasClickRay =
        pointMode && context.UnprojectWindowPoint(corners[0], clickOrigin, clickDirection);
    for (const auto& group : m_model.Groups()) {
        std::set<int> hits;
        // Ordered by distance from the eye, so the first entry is the nearest hit. At equal
        // distances emplace keeps the triangle found first.
        std::map<double, int> nearest;
        const std::vector<std::int32_t>& faces = group->faces;
        for (std::size_t i = 0; i < faces.size(); i += 3) {
            const auto a = static_cast<std::size_t>(faces[i]);
            const auto b = static_cast<std::size_t>(faces[i + 1]);
            const auto c = static_cast<std::size_t>(faces[i + 2]);
            const std::uint8_t sa = vertex(a);
            const std::uint8_t sb = vertex(b);
            const std::uint8_t sc = vertex(c);
            // An area selection needs at least one corner in the volume. A click skips this test,
            // since its four corners coincide and the planes' normals are zero.
            if (!pointMode && ((sa | sb | sc) & kInside) == 0) {
                continue;
            }
            // All three corners must lie in front of the eye, as the projected position of a point
            // behind it cannot be used for the window tests.
            if ((sa & sb & sc & kFront) == 0) {
                continue;
            }
            const int t = static_cast<int>(i / 3);
            if (pointMode) {
                const CztVect2<double> triangle[3] = {pixel[a], pixel[b], pixel[c]};
                int flags = 0;
                // The containment test is done in window pixels; the ray is then cut with the
                // triangle's world plane just to get the distance.
                if (hasClickRay && ZtPointInTriangle(triangle, corners[0], flags)) {
                    const CztPlane3D plane = MakePlaneFromPoints(world[a], world[b], world[c]);
                    V3 hit;
                    if (IntersectRayPlane(plane, CztLine3D{clickOrigin, clickDirection}, hit)) {
                        nearest.emplace(V3::Length(hit - eye), t);
                    }
                }
            } else if (polygon == nullptr || polygon->Contains(pixel[a]) || polygon->Contains(pixel[b]) ||
                       polygon->Contains(pixel[c])) {
                hits.insert(t);
            }
        }
        if (pointMode && !nearest.empty()) {
            hits.insert(nearest.begin()->second);
        }
        // Also reached without hits, so that a plain selection clears the groups it missed.
        CombineSelection(group->selected, hits, add, subtract);
    }
    return true;
}

void CsgCompactMesh::ClearTriangleSelection() {
    if (IsLoading()) {
        return;
    }
    for (const auto& group : m_model.Groups()) {
        group->selected.clear();
    }
}

// Marks the model modified on each call, but sends the notification once, for the first change.
void CsgCompactMesh::NoteFirstUpdate() {
    if (m_bFirstUpdatePending) {
        m_bFirstUpdatePending = false;
        CsgUpdateMeshFirstNotifier notifier;
        CztNotify(notifier);
    }
    m_model.SetModified(true);
}

// Fills each hole with the group's last triangle instead of shifting the rest, so the order of the
// remaining triangles may change.
bool CsgCompactMesh::DeleteSelectedTriangles() {
    if (IsLoading()) {
        return false;
    }
    // Not ready while indices and vertex arrays are being changed.
    m_model.SetReady(false);
    bool deleted = false;
    for (const auto& group : m_model.Groups()) {
        std::vector<std::int32_t>& faces = group->faces;
        // From the largest index down: the last triangle moved into a hole is never one still to
        // visit.
        for (auto it = group->selected.rbegin(); it != group->selected.rend(); ++it) {
            const auto t = static_cast<std::size_t>(*it);
            // A number beyond the current faces is skipped; copying to it would write past the
            // end.
            if (t >= faces.size() / 3) {
                continue;
            }
            const std::size_t last = faces.size() / 3 - 1;
            // With triangles 0 to 4 and 1 and 3 selected, 4 moves into slot 3, then from slot 3
            // into slot 1, leaving 0, 4, 2.
            std::copy(faces.begin() + static_cast<std::ptrdiff_t>(3 * last),
                      faces.begin() + static_cast<std::ptrdiff_t>(3 * last + 3),
                      faces.begin() + static_cast<std::ptrdiff_t>(3 * t));
            faces.resize(3 * last);
            deleted = true;
        }
        group->selected.clear();
    }
    if (deleted) {
        RemoveUnusedVertices();
    }
    m_model.SetReady(true);
    if (deleted) {
        NoteFirstUpdate();
    }
    return deleted;
}

// Drops vertices that no triangle names and renumbers the rest in their old order. The model
// counts as modified afterwards even if every vertex was in use.
bool CsgCompactMesh::RemoveUnusedVertices() {
    if (IsLoading()) {
        return false;
    }
    // DeleteSelectedTriangles calls this with the model already not ready; restoring the earlier
    // state leaves it to the caller to make it ready again.
    const bool wasReady = m_model.IsReady();
    m_model.SetReady(false);
    const std::size_t count = static_cast<std::size_t>(m_model.GetVertexCount());
    std::vector<std::int32_t> newIndex(count, -1);
    for (const auto& group : m_model.Groups()) {
        for (const std::int32_t v : group->faces) {
            // First a mark: 0 means used and -1 unused. The real numbers follow in the next loop.
            newIndex[static_cast<std::size_t>(v)] = 0;
        }
    }
    std::int32_t next = 0;
    for (std::int32_t& index : newIndex) {
        if (index == 0) {
            // With five vertices of which 0, 2 and 4 are used, the table becomes 0, -1, 1, -1, 2
            // and next ends at 3, the new vertex count.
            index = next++;
        }
    }
    for (const auto& group : m_model.Groups()) {
        for (std::int32_t& v : group->faces) {
            v = newIndex[static_cast<std::size_t>(v)];
        }
    }
    // Arrays that do not hold one entry per vertex are not per-vertex data and cannot follow the
    // vertices: they go.
    auto compact = [&](std::vector<float>& values, std::size_t width, bool perVertex) {
        if (!perVertex) {
            values.clear();
            return;
        }
        std::vector<float> kept(static_cast<std::size_t>(next) * width);
        for (std::size_t v = 0; v < count; ++v) {
            if (newIndex[v] >= 0) {
                std::copy_n(&values[v * width], width, &kept[static_cast<std::size_t>(newIndex[v]) * width]);
            }
        }
        values.swap(kept);
    };
    compact(m_model.Normals(), 3, m_model.HasVertexNormals());
    compact(m_model.TextureCoordinates(), 2, m_model.HasVertexTextureCoordinates());
    // Positions go last, so that the per-vertex checks for normals and texture coordinates are
    // made while the positions still have their old length.
    compact(m_model.Positions(), 3, true);
    NoteFirstUpdate();
    m_model.SetReady(wasReady);
    return true;
}

// Shared by both export forms: a null option selects saveObj, and any other has its value passed
// to saveObjMesh as a flag. Vertices are written with the node's world matrix. The modified flag
// and file prefix are changed just for the writers and set again at the end.
bool CsgCompactMesh::Export(const CztString& path, bool writeMtl, bool writeObj, const std::int32_t* option) {
    if (IsLoading()) {
        return false;
    }
    CztString drive;
    CztString folder;
    CztString title;
    CztString extension;
    ZtSplitPath(path, drive, folder, title, extension);
    const std::array<double, 16> transform = RowMajor(GetWorldMatrix());
    const bool modified = m_model.IsModified();
    m_model.SetModified(true);
    std::string name = title.ToUtf8();
    // Spaces become underscores in the prefix and the library's file name: exporting "my part.obj"
    // with library "a.mtl" writes "my_part_a.mtl". The OBJ keeps the path it was given.
    std::replace(name.begin(), name.end(), ' ', '_');
    m_model.SetFilePrefix(CztString(name + "_"));
    bool ok = true;
    if (writeObj) {
        ok = option != nullptr ? m_model.saveObjMesh(path, transform.data(), *option != 0)
                               : m_model.saveObj(path, transform.data());
    }
    // Without a library name the OBJ names no MTL file and the model has no materials to write.
    if (writeMtl && !m_model.GetMaterialLibrary().empty()) {
        const CztString mtl =
            ZtJoinPath(drive + folder, CztString(name + "_" + m_model.GetMaterialLibrary()));
        // saveMat stands left of the && so that the materials are written even if the OBJ failed;
        // the result still reports that failure.
        ok = m_model.saveMat(mtl, true, writeObj) && ok;
    }
    m_model.SetFilePrefix(CztString());
    // Puts back the flag as it was before the export, so unsaved changes stay marked and an
    // unmodified model stays unmodified.
    m_model.SetModified(modified);
    return ok;
}

bool CsgCompactMesh::ExportObj(const CztString& path, bool writeMtl, bool writeObj) {
    return Export(path, writeMtl, writeObj, nullptr);
}

bool CsgCompactMesh::ExportObjMesh(const CztString& path, bool writeMtl, bool writeObj, std::int32_t option) {
    return Export(path, writeMtl, writeObj, &option);
}
