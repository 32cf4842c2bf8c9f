// Drawing the splats: translucent photo-textured squares under a round mask, without depth testing,
// so they are drawn back to front. The quads live in a vertex buffer filled once per change of the
// splats; the back-to-front order is an index buffer sorted anew only once the view has turned.
#include "render/sgSplatDraw.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/ztOpenGLExtention.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>

namespace {

// A byte offset into the bound index buffer, as the draw calls take it.
const void* IndexOffset(std::size_t bytes) {
    // While an index buffer is bound GL reads this pointer as an offset: with six four-byte
    // indices per splat, 24 is where the second splat's indices begin.
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

#ifndef GL_TEXTURE0
// The gl.h that Windows ships stops at OpenGL 1.1 and lacks the texture unit names, so they are
// defined where missing.
constexpr unsigned GL_TEXTURE0 = 0x84C0;
#endif
#ifndef GL_TEXTURE1
constexpr unsigned GL_TEXTURE1 = 0x84C1;
#endif

using V3 = CztVect3<double>;

// A zero vector comes back unchanged, so its dot products are 0 rather than NaN.
V3 Unit(const V3& v) {
    const double length = V3::Length(v);
    return length > 0.0 ? v * (1.0 / length) : v;
}

// A quad corner as the immediate road sends it, in the precision GL keeps.
struct SplatVertex {
    // Eleven floats, 44 bytes per vertex. BindArrays takes stride and offsets from this struct,
    // but PrepareBuffers fills it by position, so a reordered field needs its initialiser
    // reordered too.
    float position[3];
    float photo[2];
    float particle[2];
    float colour[4];
};

using ClientActiveTextureProc = void (*)(unsigned texture);

// A quad as the two triangles GL splits it into, so that the driver need not split a million
// quads a frame.
constexpr std::uint32_t kQuadTriangles[6] = {0, 1, 2, 0, 2, 3};
// Must equal the length of kQuadTriangles: buffer sizes, draw counts and offsets are all computed
// from it.
constexpr std::size_t kIndicesPerSplat = 6;

} // namespace

void CsgSplatDraw::ReleaseBuffers() {
    if (!m_pBuffers) {
        return;
    }
    QOpenGLContext* current = QOpenGLContext::currentContext();
    // Buffer names mean something only in the context that made them or one sharing with it. In
    // any other context the same numbers could belong to foreign buffers, so they are then
    // forgotten without a GL call.
    if (current != nullptr && m_pBuffers->context != nullptr &&
        QOpenGLContext::areSharing(current, m_pBuffers->context)) {
        const GLuint names[3] = {m_pBuffers->vertices, m_pBuffers->sorted, m_pBuffers->perCamera};
        current->functions()->glDeleteBuffers(3, names);
    }
    m_pBuffers.reset();
    // Whatever buffers come next start empty, so they must be filled even if no splat has changed.
    m_bBuffersStale = true;
}

// Makes sure that the vertex buffer exists in the current context and matches the splats. False
// tells the callers to take the immediate road; it is returned before any drawing state is
// touched, so they can begin afresh.
bool CsgSplatDraw::PrepareBuffers() {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!m_bVertexBuffers || current == nullptr) {
        return false;
    }
    // The draw may have moved to a context that shares nothing with the old one. The old names are
    // useless there, and a new set is made below.
    if (m_pBuffers && !QOpenGLContext::areSharing(current, m_pBuffers->context)) {
        ReleaseBuffers();
    }
    if (!m_pBuffers) {
        auto buffers = std::make_unique<CsgSplatBuffers>();
        buffers->context = current;
        buffers->gl = current->functions();
        buffers->clientActiveTexture =
            reinterpret_cast<ClientActiveTextureProc>(current->getProcAddress("glClientActiveTexture"));
        // The support test precedes glGenBuffers, and m_pBuffers is still null at this point, so a
        // refusal leaves nothing to release and the next call simply tests again.
        if (!buffers->gl->hasOpenGLFeature(QOpenGLFunctions::Buffers) ||
            buffers->clientActiveTexture == nullptr) {
            return false;
        }
        GLuint names[3] = {0, 0, 0};
        buffers->gl->glGenBuffers(3, names);
        buffers->vertices = names[0];
        buffers->sorted = names[1];
        buffers->perCamera = names[2];
        m_pBuffers = std::move(buffers);
        m_bBuffersStale = true;
    }
    // The count backs up the flag: the index buffers address splats by position in the list, so a
    // list of another length can never use the old vertices.
    if (!m_bBuffersStale && m_pBuffers->count == m_splats.size()) {
        return true;
    }
    // The same quads DrawQuad sends.
    const double q = m_fQuadScale;
    const double s = m_fSplatSize;
    // These two tables and the arithmetic below must stay equal to those in DrawQuad, or the
    // picture would change with the road taken.
    static constexpr int kCorner[4] = {0, 3, 2, 1};
    static constexpr float kParticle[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Splat n owns vertices 4n to 4n + 3, which is what the index buffers count on.
    std::vector<SplatVertex> vertices(m_splats.size() * 4);
    for (std::size_t n = 0; n < m_splats.size(); ++n) {
        const CsgSplat& splat = *m_splats[n];
        const V3 corners[4] = {splat.position - splat.d1 * (q * s), splat.position - splat.d2 * (q * s),
                               splat.position + splat.d1 * (q * s), splat.position + splat.d2 * (q * s)};
        // The photo coordinates shrink about their centre by the same factor as the quad, so
        // scaling shows a smaller piece of the photo instead of squeezing all of it in. With q
        // 0.5, mean 0.4 and corner 0.6 the coordinate becomes 0.5.
        double mean[2] = {0.0, 0.0};
        for (const auto& corner : splat.corners) {
            mean[0] += corner[0] / 4.0;
            mean[1] += corner[1] / 4.0;
        }
        const float alpha = m_bAlphaFromWeight ? splat.weight : 1.0f;
        for (int i = 0; i < 4; ++i) {
            const double* corner = splat.corners[kCorner[i]];
            vertices[n * 4 + i] = {{static_cast<float>(corners[i].x), static_cast<float>(corners[i].y),
                                    static_cast<float>(corners[i].z)},
                                   {static_cast<float>(mean[0] + q * (corner[0] - mean[0])),
                                    static_cast<float>(mean[1] + q * (corner[1] - mean[1]))},
                                   {kParticle[i][0], kParticle[i][1]},
                                   {1.0f, 1.0f, 1.0f, alpha}};
        }
    }
    QOpenGLFunctions* gl = m_pBuffers->gl;
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_pBuffers->vertices);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SplatVertex)),
                     vertices.data(), GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_pBuffers->count = m_splats.size();
    // The order holds positions in the splat list, so a changed list makes the old one
    // meaningless. It restarts as 0, 1, 2 and so on, and the three flags cleared below force a new
    // sort and new index buffers.
    m_pBuffers->order.resize(m_splats.size());
    std::iota(m_pBuffers->order.begin(), m_pBuffers->order.end(), 0u);
    m_pBuffers->sortedForSight = false;
    m_pBuffers->sortedUploaded = false;
    m_pBuffers->perCameraUploaded = false;
    m_bBuffersStale = false;
    return true;
}

// Needs a successful PrepareBuffers first. It works in two stages, the depth sort and then the
// index buffer with its runs. The turn is measured from the sight of the last sort, not of the
// last frame, so slow turns add up until they pass the limit of about 0.36 degrees.
void CsgSplatDraw::SortOrder(const CsgCamera& view) {
    CsgSplatBuffers& b = *m_pBuffers;
    // The view looks down its own -z; this is that direction in world space.
    const V3 sight = Unit(view.LocalToWorldVector({0.0, 0.0, -1.0}));
    // Depth along the line of sight orders the splats whatever the view's position: only a turn
    // changes it, and a small one swaps only splats that hardly overlap.
    if (!b.sortedForSight || V3::Dot(sight, b.sight) < kResortCosine) {
        const CsgMatrix4 toView = view.GetInverseWorldMatrix();
        std::vector<std::pair<double, std::uint32_t>> byDepth;
        byDepth.reserve(b.order.size());
        for (const std::uint32_t n : b.order) {
            // The old order is the input, so with the stable sort splats of equal depth keep their
            // places and do not swap from one sort to the next.
            byDepth.emplace_back(ZtTransformPoint(toView, m_splats[n]->position).z, n);
        }
        // Depth is the z in view space, negative in front of the view, so ascending means farthest
        // first: -10 comes before -2.
        std::stable_sort(byDepth.begin(), byDepth.end(),
                         [](const auto& a, const auto& c) { return a.first < c.first; });
        for (std::size_t i = 0; i < byDepth.size(); ++i) {
            b.order[i] = byDepth[i].second;
        }
        b.sortedForSight = true;
        b.sight = sight;
        // Both index buffers are built from the order, so a new sort outdates the per-camera one
        // as well.
        b.sortedUploaded = false;
        b.perCameraUploaded = false;
    }
    // The usual way out: between turns a frame pays for one dot product and neither sorts nor
    // uploads.
    if (b.sortedUploaded) {
        return;
    }
    std::vector<std::uint32_t> indices(b.order.size() * kIndicesPerSplat);
    b.runs.clear();
    for (std::size_t i = 0; i < b.order.size(); ++i) {
        const std::uint32_t n = b.order[i];
        for (std::size_t k = 0; k < kIndicesPerSplat; ++k) {
            // Splat 2 owns vertices 8 to 11, so its triangles are 8, 9, 10 and 8, 10, 11.
            indices[i * kIndicesPerSplat + k] = n * 4 + kQuadTriangles[k];
        }
        const std::int32_t camera = m_splats[n]->camera;
        // A new run begins wherever the camera changes along the order. Cameras 5, 5, 7, 5 give
        // the runs (5, 0, 2), (7, 2, 1) and (5, 3, 1); joining both runs of camera 5 would break
        // the back-to-front order.
        if (b.runs.empty() || b.runs.back().camera != camera) {
            b.runs.push_back({camera, i, 0});
        }
        ++b.runs.back().count;
    }
    b.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.sorted);
    b.gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                       static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                       GL_STATIC_DRAW);
    // Unbound again, since a draw call elsewhere that passes indices from memory would have its
    // pointer read as an offset.
    b.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    b.sortedUploaded = true;
}

// Call after BeginSplats, which decides m_bMultitexture. With the vertex buffer bound the pointers
// below are byte offsets, hence the null base.
void CsgSplatDraw::BindArrays() {
    CsgSplatBuffers& b = *m_pBuffers;
    b.gl->glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
    const auto* base = static_cast<const char*>(nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(SplatVertex), base + offsetof(SplatVertex, position));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, sizeof(SplatVertex), base + offsetof(SplatVertex, colour));
    if (m_bMultitexture) {
        // Unit 1 is set up first so that unit 0 is left selected for client arrays; UnbindArrays
        // starts from that state.
        b.clientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(SplatVertex), base + offsetof(SplatVertex, particle));
    }
    b.clientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(SplatVertex), base + offsetof(SplatVertex, photo));
}

// The glPushAttrib in BeginSplats does not cover client state, so each array must be switched off
// by hand. Left enabled, it would be read by later draws that know nothing of it.
void CsgSplatDraw::UnbindArrays() {
    CsgSplatBuffers& b = *m_pBuffers;
    if (m_bMultitexture) {
        b.clientActiveTexture(GL_TEXTURE1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        b.clientActiveTexture(GL_TEXTURE0);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    b.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    b.gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Gives every camera of the database an entry, calibrated or not. BindImageTexture comes before
// the id is read, and doing this once per frame spares the draw loops from finding the camera of
// each splat.
std::map<std::int32_t, std::uint32_t> CsgSplatDraw::BindPhotos(CsgDrawContext& context) {
    std::map<std::int32_t, std::uint32_t> photos;
    for (CsgCamera* camera : Cameras()) {
        camera->BindImageTexture(context, nullptr);
        photos[camera->m_nId] = camera->GetImageTextureId();
    }
    return photos;
}

// The order of calls matters: PrepareBuffers fills the vertices that SortOrder indexes, and
// BeginSplats sets the flag that BindArrays reads. On false nothing has been drawn, and DrawSorted
// goes on by itself.
bool CsgSplatDraw::DrawSortedBuffered(CsgDrawContext& context) {
    if (!PrepareBuffers()) {
        return false;
    }
    SortOrder(*context.GetCamera());
    BeginSplats(context);
    const std::map<std::int32_t, std::uint32_t> photos = BindPhotos(context);
    BindArrays();
    m_pBuffers->gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pBuffers->sorted);
    for (const CsgSplatBuffers::Run& run : m_pBuffers->runs) {
        // A camera id with no entry passes 0, for which BindPhoto answers false without calling
        // the port.
        const auto photo = photos.find(run.camera);
        BindPhoto(context, photo != photos.end() ? photo->second : 0);
        // Runs count splats, so both numbers are scaled: a run at position 3 with 2 splats draws
        // 12 indices from byte 3 * 6 * 4 = 72.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.count * kIndicesPerSplat), GL_UNSIGNED_INT,
                       IndexOffset(run.first * kIndicesPerSplat * sizeof(std::uint32_t)));
    }
    UnbindArrays();
    EndSplats();
    return true;
}

// One index buffer holds all splats grouped by camera, and each camera draws its own range. The
// parameter order sets the sequence of the cameras; within a group the splats follow the buffers'
// order as it stands, since this road does not sort.
bool CsgSplatDraw::DrawPerCameraBuffered(CsgDrawContext& context, const std::vector<CsgCamera*>& order) {
    if (!PrepareBuffers()) {
        return false;
    }
    CsgSplatBuffers& b = *m_pBuffers;
    if (!b.perCameraUploaded) {
        // The map lays the groups out by ascending camera id. That affects only where a group lies
        // in the buffer, not when it is drawn.
        std::map<std::int32_t, std::vector<std::uint32_t>> byCamera;
        for (const std::uint32_t n : b.order) {
            std::vector<std::uint32_t>& indices = byCamera[m_splats[n]->camera];
            for (const std::uint32_t k : kQuadTriangles) {
                indices.push_back(n * 4 + k);
            }
        }
        std::vector<std::uint32_t> indices;
        indices.reserve(b.order.size() * kIndicesPerSplat);
        b.cameraRanges.clear();
        for (const auto& [camera, group] : byCamera) {
            // Start and length are counted in indices, not splats: camera 3 with 2 splats and
            // camera 8 with 1 give {0, 12} and {12, 6}.
            b.cameraRanges[camera] = {indices.size(), group.size()};
            indices.insert(indices.end(), group.begin(), group.end());
        }
        b.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.perCamera);
        b.gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                           static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                           GL_STATIC_DRAW);
        b.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        b.perCameraUploaded = true;
    }
    for (CsgCamera* camera : order) {
        if (!camera->IsCalibrated()) {
            continue;
        }
        BeginSplats(context);
        camera->BindImageTexture(context, nullptr);
        BindPhoto(context, camera->GetImageTextureId());
        // A camera that textures no splat has no range and draws nothing, yet it still reaches
        // EndSplats, so the attribute stack stays balanced.
        const auto range = b.cameraRanges.find(camera->m_nId);
        if (range != b.cameraRanges.end()) {
            BindArrays();
            b.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.perCamera);
            // The range already counts indices, so only the index size is multiplied in here,
            // unlike the runs of DrawSortedBuffered.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range->second.second), GL_UNSIGNED_INT,
                           IndexOffset(range->second.first * sizeof(std::uint32_t)));
            UnbindArrays();
        }
        EndSplats();
    }
    return true;
}

void CsgSplatDraw::Draw(CsgDrawContext& context) {
    CsgCamera* view = context.GetCamera();
    // Until ready the worker may still write the list.
    if (!m_bReady || view == nullptr || m_pDatabase == nullptr) {
        return;
    }
    if (context.IsShowViewImage() && view->HasImage() && context.IsShowCameraImages()) {
        const CztShot* shot = CsgCamera::GetShot(*view, *m_pDatabase);
        // Without the shot there is no photo size to test the viewport against, and nothing is
        // drawn.
        if (shot == nullptr) {
            return;
        }
        const double w = const_cast<CztShot*>(shot)->GetImageWidth();
        const double h = const_cast<CztShot*>(shot)->GetImageHeight();
        // Window coordinates have their origin at the bottom left: the photo's top-left corner must
        // lie at or beyond the viewport's, and its bottom-right corner at or beyond the viewport's.
        const CztVect2<std::int32_t> topLeft = context.ImageToPixel({0.0, 0.0});
        const CztVect2<std::int32_t> bottomRight = context.ImageToPixel({w, h});
        // All four sides must be covered. In an 800 by 600 viewport, corners at (-5, 610) and
        // (820, -3) skip the splats; with the left corner at x = 10 a strip stays open and they
        // are drawn.
        if (topLeft.x <= 0 && topLeft.y >= context.GetViewportHeight() &&
            bottomRight.x >= context.GetViewportWidth() && bottomRight.y <= 0) {
            return;
        }
    }
    if (m_bPerCameraMode) {
        DrawPerCamera(context);
    } else {
        DrawSorted(context);
    }
}

// Pairs with EndSplats, which pops the attributes pushed here. With depth testing off, later quads
// simply blend over earlier ones, so the result depends on the order in which the callers draw.
void CsgSplatDraw::BeginSplats(CsgDrawContext& context) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Quads seen from behind are dropped. Which side is the front follows from the vertex order in
    // PrepareBuffers and DrawQuad, so reversing it would change which splats show.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const CztOpenGLExtention& extensions = CztOpenGLExtention::Instance();
    // The mask needs its image and both entry points. The result is kept in the member because
    // BindArrays, UnbindArrays, DrawQuad and EndSplats must all act on the same answer.
    m_bMultitexture = extensions.HasMultitexture() && extensions.GetActiveTexture() != nullptr &&
                      extensions.GetMultiTexCoord2f() != nullptr && m_particle.GetImage() != nullptr;
    if (m_bMultitexture) {
        extensions.GetActiveTexture()(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        m_particle.Bind(context, GL_CLAMP, GL_LINEAR);
        // Multiplies what unit 0 yields by the mask, so the mask's alpha trims the square photo
        // piece.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // Unit 0 must be active again, since the photos bound after this call belong there.
        extensions.GetActiveTexture()(GL_TEXTURE0);
    }
    glEnable(GL_TEXTURE_2D);
}

void CsgSplatDraw::EndSplats() {
    if (m_bMultitexture) {
        const CztOpenGLExtention& extensions = CztOpenGLExtention::Instance();
        extensions.GetActiveTexture()(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        extensions.GetActiveTexture()(GL_TEXTURE0);
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glPopAttrib();
}

// Texture 0 stands for no photo. The tests run from left to right, so without a port or a texture
// nothing is bound.
bool CsgSplatDraw::BindPhoto(CsgDrawContext& context, std::uint32_t texture) {
    CoglPort* port = context.GetPort();
    return port != nullptr && texture != 0 &&
           port->BindTexture(texture, CsgDrawContext::GetImagePlaneTextureSize(), GL_MODULATE, GL_CLAMP,
                             GL_NEAREST);
}

// The immediate counterpart of one splat in PrepareBuffers, to be called between BeginSplats and
// EndSplats. A change to its geometry, texture coordinates or alpha has to be made in both places.
void CsgSplatDraw::DrawQuad(const CsgSplat& splat) {
    const double q = m_fQuadScale;
    const double s = m_fSplatSize;
    glColor4f(1.0f, 1.0f, 1.0f, m_bAlphaFromWeight ? splat.weight : 1.0f);
    // Vertices on the sides -d1, -d2, +d1, +d2; the record's corners are -d1, +d2, +d1, -d2.
    const V3 vertices[4] = {splat.position - splat.d1 * (q * s), splat.position - splat.d2 * (q * s),
                            splat.position + splat.d1 * (q * s), splat.position + splat.d2 * (q * s)};
    static constexpr int kCorner[4] = {0, 3, 2, 1};
    static constexpr float kParticle[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    double mean[2] = {0.0, 0.0};
    for (const auto& corner : splat.corners) {
        mean[0] += corner[0] / 4.0;
        mean[1] += corner[1] / 4.0;
    }
    const CztOpenGLExtention& extensions = CztOpenGLExtention::Instance();
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        const double* corner = splat.corners[kCorner[i]];
        // The texture coordinates go before glVertex3d because that call takes the values current
        // at the time; sent after it, they would land on the next corner.
        glTexCoord2d(mean[0] + q * (corner[0] - mean[0]), mean[1] + q * (corner[1] - mean[1]));
        if (m_bMultitexture) {
            extensions.GetMultiTexCoord2f()(GL_TEXTURE1, kParticle[i][0], kParticle[i][1]);
        }
        glVertex3d(vertices[i].x, vertices[i].y, vertices[i].z);
    }
    glEnd();
}

// Tries the buffers first. The fallback sorts the splat list itself on each call and sends the
// quads one by one, binding a photo only where the camera changes.
void CsgSplatDraw::DrawSorted(CsgDrawContext& context) {
    if (DrawSortedBuffered(context)) {
        return;
    }
    const CsgCamera* view = context.GetCamera();
    const CsgMatrix4 toView = view->GetInverseWorldMatrix();
    // Farthest first: the view looks down its -z. Each depth is computed once, not per comparison.
    std::vector<std::pair<double, std::unique_ptr<CsgSplat>>> byDepth;
    byDepth.reserve(m_splats.size());
    for (std::unique_ptr<CsgSplat>& splat : m_splats) {
        // The depth is taken in its own statement, before the splat is moved from; afterwards the
        // list's pointer is null.
        const double depth = ZtTransformPoint(toView, splat->position).z;
        byDepth.emplace_back(depth, std::move(splat));
    }
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Until this loop ends the list holds only null pointers. Both vectors have the same length,
    // so every slot gets a splat back.
    for (std::size_t i = 0; i < byDepth.size(); ++i) {
        m_splats[i] = std::move(byDepth[i].second);
    }
    // The splats now sit at other positions, so vertices and orders made for the old list no
    // longer match it.
    m_bBuffersStale = true;
    BeginSplats(context);
    const std::map<std::int32_t, std::uint32_t> photos = BindPhotos(context);
    // Neighbours in depth often share a photo: bind only when it changes.
    std::int32_t bound = -2;
    for (const auto& splat : m_splats) {
        if (splat->camera != bound) {
            const auto photo = photos.find(splat->camera);
            BindPhoto(context, photo != photos.end() ? photo->second : 0);
            bound = splat->camera;
        }
        DrawQuad(*splat);
    }
    EndSplats();
}

// Two separate measures are used: the camera's own viewing direction decides the side, while the
// direction from the camera to the view's target decides the rank.
std::vector<CsgCamera*> CsgSplatDraw::CollectCamerasFacing(const CsgCamera& view, int side) {
    std::vector<std::pair<double, CsgCamera*>> scored;
    if (!view.IsCalibrated() || m_pDatabase == nullptr) {
        return {};
    }
    const V3 target = view.GetTargetPoint();
    const V3 sight = Unit(target - view.LocalToWorldPoint({0.0, 0.0, 0.0}));
    for (CsgCamera* camera : Cameras()) {
        // Shot cameras only: free cameras (-1) have no photo, and shot 0 is a shot like any other.
        if (camera->GetShotIndex() < 0) {
            continue;
        }
        const double dot = V3::Dot(Unit(camera->LocalToWorldVector({0.0, 0.0, -1.0})), sight);
        // A camera exactly at right angles has dot 0 and counts for side 1 only, so none is in
        // both lists. A side other than 1 or 2 matches nothing.
        if ((side == 1 && dot >= 0.0) || (side == 2 && dot < 0.0)) {
            const V3 towards = Unit(target - camera->LocalToWorldPoint({0.0, 0.0, 0.0}));
            // The score is 0 for a camera whose line to the target agrees with the sight and 2 for
            // the opposite; one 60 degrees off gets 1 - 0.5 = 0.5.
            scored.emplace_back(1.0 - V3::Dot(towards, sight), camera);
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CsgCamera*> cameras;
    cameras.reserve(scored.size());
    for (const auto& entry : scored) {
        cameras.push_back(entry.second);
    }
    return cameras;
}

void CsgSplatDraw::DrawPerCamera(CsgDrawContext& context) {
    const std::vector<CsgCamera*> along = CollectCamerasFacing(*context.GetCamera(), 1);
    const std::vector<CsgCamera*> against = CollectCamerasFacing(*context.GetCamera(), 2);
    // Both lists come best first and are reversed here: against (A, B) and along (C, D) give B, A,
    // D, C. So C, the best aligned, is drawn last and lies on top, and the unbuffered loops below
    // produce the same sequence.
    std::vector<CsgCamera*> order(against.rbegin(), against.rend());
    order.insert(order.end(), along.rbegin(), along.rend());
    if (DrawPerCameraBuffered(context, order)) {
        return;
    }
    // The best aligned cameras draw last, over the others.
    for (const std::vector<CsgCamera*>* list : {&against, &along}) {
        for (auto camera = list->rbegin(); camera != list->rend(); ++camera) {
            DrawSplatsOfCamera(context, **camera);
        }
    }
}

// Passes through the whole list for each camera and draws its splats in list order, without
// sorting them. An uncalibrated camera returns before BeginSplats, so no attributes are left
// pushed.
void CsgSplatDraw::DrawSplatsOfCamera(CsgDrawContext& context, CsgCamera& camera) {
    if (!camera.IsCalibrated()) {
        return;
    }
    BeginSplats(context);
    camera.BindImageTexture(context, nullptr);
    BindPhoto(context, camera.GetImageTextureId());
    for (const auto& splat : m_splats) {
        if (splat->camera == camera.m_nId) {
            DrawQuad(*splat);
        }
    }
    EndSplats();
}
