// Drawing the splats: translucent photo-textured squares under a round mask, without depth testing,
// so they are drawn back to front.
#include "render/sgSplatDraw.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/ztOpenGLExtention.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

#ifndef GL_TEXTURE0
constexpr unsigned GL_TEXTURE0 = 0x84C0;
#endif
#ifndef GL_TEXTURE1
constexpr unsigned GL_TEXTURE1 = 0x84C1;
#endif

using V3 = CztVect3<double>;

V3 Unit(const V3& v) {
    const double length = V3::Length(v);
    return length > 0.0 ? v * (1.0 / length) : v;
}

} // namespace

void CsgSplatDraw::Draw(CsgDrawContext& context) {
    CsgCamera* view = context.GetCamera();
    // Until ready the worker may still write the list.
    if (!m_bReady || view == nullptr || m_pDatabase == nullptr) {
        return;
    }
    if (context.IsShowViewImage() && view->HasImage() && context.IsShowCameraImages()) {
        const CztShot* shot = CsgCamera::GetShot(*view, *m_pDatabase);
        if (shot == nullptr) {
            return;
        }
        const double w = const_cast<CztShot*>(shot)->GetImageWidth();
        const double h = const_cast<CztShot*>(shot)->GetImageHeight();
        // Window coordinates have their origin at the bottom left: the photo's top-left corner must
        // lie at or beyond the viewport's, and its bottom-right corner at or beyond the viewport's.
        const CztVect2<std::int32_t> topLeft = context.ImageToPixel({0.0, 0.0});
        const CztVect2<std::int32_t> bottomRight = context.ImageToPixel({w, h});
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

void CsgSplatDraw::BeginSplats(CsgDrawContext& context) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const CztOpenGLExtention& extensions = CztOpenGLExtention::Instance();
    m_bMultitexture = extensions.HasMultitexture() && extensions.GetActiveTexture() != nullptr &&
                      extensions.GetMultiTexCoord2f() != nullptr && m_particle.GetImage() != nullptr;
    if (m_bMultitexture) {
        extensions.GetActiveTexture()(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        m_particle.Bind(context, GL_CLAMP, GL_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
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

bool CsgSplatDraw::BindPhoto(CsgDrawContext& context, std::uint32_t texture) {
    CoglPort* port = context.GetPort();
    return port != nullptr && texture != 0 &&
           port->BindTexture(texture, CsgDrawContext::GetImagePlaneTextureSize(), GL_MODULATE, GL_CLAMP,
                             GL_NEAREST);
}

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
        glTexCoord2d(mean[0] + q * (corner[0] - mean[0]), mean[1] + q * (corner[1] - mean[1]));
        if (m_bMultitexture) {
            extensions.GetMultiTexCoord2f()(GL_TEXTURE1, kParticle[i][0], kParticle[i][1]);
        }
        glVertex3d(vertices[i].x, vertices[i].y, vertices[i].z);
    }
    glEnd();
}

void CsgSplatDraw::DrawSorted(CsgDrawContext& context) {
    const CsgCamera* view = context.GetCamera();
    const CsgMatrix4 toView = view->GetInverseWorldMatrix();
    // Farthest first: the view looks down its -z. Each depth is computed once, not per comparison.
    std::vector<std::pair<double, std::unique_ptr<CsgSplat>>> byDepth;
    byDepth.reserve(m_splats.size());
    for (std::unique_ptr<CsgSplat>& splat : m_splats) {
        const double depth = ZtTransformPoint(toView, splat->position).z;
        byDepth.emplace_back(depth, std::move(splat));
    }
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < byDepth.size(); ++i) {
        m_splats[i] = std::move(byDepth[i].second);
    }
    BeginSplats(context);
    std::map<std::int32_t, std::uint32_t> photos;
    for (CztMapIterator<CztEntity*> it = m_pDatabase->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
            camera->BindImageTexture(context, nullptr);
            photos[camera->m_nId] = camera->GetImageTextureId();
        }
    }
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

std::vector<CsgCamera*> CsgSplatDraw::CollectCamerasFacing(const CsgCamera& view, int side) {
    std::vector<std::pair<double, CsgCamera*>> scored;
    if (!view.IsCalibrated() || m_pDatabase == nullptr) {
        return {};
    }
    const V3 target = view.GetTargetPoint();
    const V3 sight = Unit(target - view.LocalToWorldPoint({0.0, 0.0, 0.0}));
    for (CztMapIterator<CztEntity*> it = m_pDatabase->GetEntities(); !it.IsDone(); it.Next()) {
        auto* camera = dynamic_cast<CsgCamera*>(it.Current());
        // Shot cameras only: free cameras (-1) have no photo, and shot 0 is a shot like any other.
        if (camera == nullptr || camera->GetShotIndex() < 0) {
            continue;
        }
        const double dot = V3::Dot(Unit(camera->LocalToWorldVector({0.0, 0.0, -1.0})), sight);
        if ((side == 1 && dot >= 0.0) || (side == 2 && dot < 0.0)) {
            const V3 towards = Unit(target - camera->LocalToWorldPoint({0.0, 0.0, 0.0}));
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
    // The best aligned cameras draw last, over the others.
    for (const std::vector<CsgCamera*>* list : {&against, &along}) {
        for (auto camera = list->rbegin(); camera != list->rend(); ++camera) {
            DrawSplatsOfCamera(context, **camera);
        }
    }
}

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
