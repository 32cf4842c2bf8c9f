/*
 * Turns pixels into picked elements, and picked elements into world geometry. Pick yields a node
 * and an index; GetEdge and GetFace take such a pair, read the part in the node's local frame and
 * hand back world coordinates. Projection, tolerance and pixel sizes are forwarded to the draw
 * context, which is held by reference and must outlive this object. Without a scene only a
 * preferred node can be picked, and without a tooltip view the tooltip calls do nothing.
 */
#include "ui/mainwindow/tools/dvSnapSceneView.h"

#include "render/sgScene.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "ui/mainwindow/dv3DView.h"

namespace {

using V3 = CztVect3<double>;

// The ends of an edge in its node's local frame.
bool EdgeEnds(const CztEdge* edge, V3& first, V3& second) {
    // A missing edge or end gives false and leaves both outputs untouched.
    if (!edge)
        return false;
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    edge->GetEnds(a, b);
    if (!a || !b)
        return false;
    first = a->m_position;
    second = b->m_position;
    return true;
}

} // namespace

int CdvSnapSceneView::GetSnappingTolerance() const { return m_context.GetSnappingTolerance(); }

void CdvSnapSceneView::SetSnappingTolerance(int pixels) { m_context.SetSnappingTolerance(pixels); }

CztVect2<std::int32_t> CdvSnapSceneView::WorldToPixel(const V3& point) const {
    return m_context.WorldToPixel({point.x, point.y, point.z, 1.0});
}

bool CdvSnapSceneView::CursorRay(const CztVect2<std::int32_t>& window, V3& origin, V3& direction) const {
    return m_context.UnprojectPixel(window, origin, direction);
}

V3 CdvSnapSceneView::GetCameraPosition() const {
    const CsgCamera* camera = m_context.GetCamera();
    return camera ? camera->LocalToWorldPoint({0.0, 0.0, 0.0}) : V3();
}

V3 CdvSnapSceneView::GetCameraDirection() const {
    const CsgCamera* camera = m_context.GetCamera();
    // The camera looks down its local -Z, so without a camera the same axis in world space is
    // returned.
    if (!camera)
        return {0.0, 0.0, -1.0};
    V3 direction = camera->LocalToWorldVector({0.0, 0.0, -1.0});
    V3::Normalize(direction);
    return direction;
}

bool CdvSnapSceneView::Pick(const CztVect2<std::int32_t>& window, unsigned mode, CsgTransformed* preferred,
                            const std::set<const CsgTransformed*>& excluded, CdvSnapElement& hit) {
    V3 point;
    int index = -1;
    // A visible preferred node is the only one tested: a miss on it ends the pick without trying
    // the scene, and the excluded set is not consulted. A hidden one is ignored and the scene is
    // searched.
    if (preferred && preferred->IsVisible()) {
        // The pick gets a copy of the mode, and whatever it writes there is dropped. The kind in
        // hit is not set here either.
        unsigned kind = mode;
        if (!preferred->PickAtPoint(window, m_context, point, &kind, &index))
            return false;
        hit.node = preferred;
    } else {
        CsgTransformed* node = nullptr;
        if (!m_pScene || !m_pScene->PickAtPoint(window, m_context, mode, excluded, node, point, &index) ||
            !node)
            return false;
        hit.node = node;
    }
    hit.point = point;
    hit.index = index;
    hit.entityId = hit.node->m_nId;
    return true;
}

bool CdvSnapSceneView::IsMesh(const CsgTransformed* node) const {
    return dynamic_cast<const CsgMesh*>(node) != nullptr;
}

bool CdvSnapSceneView::GetEdge(const CsgTransformed* node, int index, V3& first, V3& second) const {
    auto* mutableNode = const_cast<CsgTransformed*>(node);
    bool found = false;
    if (auto* mesh = dynamic_cast<CsgMesh*>(mutableNode))
        found = EdgeEnds(mesh->GetEdge(index), first, second);
    else if (auto* line = dynamic_cast<CsgLine*>(mutableNode))
        found = EdgeEnds(line->GetEdge(index), first, second);
    // Outputs are converted to world coordinates only after a successful lookup, so a failure
    // leaves them as they were.
    if (!found)
        return false;
    first = node->LocalToWorldPoint(first);
    second = node->LocalToWorldPoint(second);
    return true;
}

bool CdvSnapSceneView::GetFace(const CsgTransformed* node, int index, V3& centroid, V3& normal) const {
    auto* mesh = dynamic_cast<CsgMesh*>(const_cast<CsgTransformed*>(node));
    CztFace* face = mesh ? mesh->GetFace(index) : nullptr;
    if (!face || !mesh->GetFaceWorldNormal(face, normal))
        return false;
    CztCollection<CztVertex*> vertices;
    face->CollectVertices(vertices);
    // Guards the division below. The normal may already have been written by then, so callers must
    // go by the return value.
    if (vertices.GetCount() == 0)
        return false;
    V3 sum;
    for (int i = 0; i < vertices.GetCount(); ++i)
        sum += vertices.At(i)->m_position;
    // The centroid is the plain mean of the vertices, not weighted by area, so closely spaced
    // vertices pull it towards them. Averaging first needs a single transformation.
    centroid = mesh->LocalToWorldPoint((1.0 / vertices.GetCount()) * sum);
    return true;
}

V3 CdvSnapSceneView::LocalToWorldVector(const CsgTransformed* node, const V3& v) const {
    // A null node means the vector is already in world space. A zero vector is returned as zero.
    V3 world = node ? node->LocalToWorldVector(v) : v;
    if (V3::Length(world) > 0.0)
        V3::Normalize(world);
    return world;
}

bool CdvSnapSceneView::GetWorldScale(double& scale) const {
    if (!m_worldScale)
        return false;
    scale = *m_worldScale;
    return true;
}

std::string CdvSnapSceneView::GetCurrentToolType() const {
    return m_pTooltipView ? m_pTooltipView->CurrentToolType() : std::string();
}

void CdvSnapSceneView::ShowSnapTooltip(const std::string& text, const CztVect2<std::int32_t>& at) {
    if (m_pTooltipView)
        m_pTooltipView->ShowSnapTooltip(text, at);
}

void CdvSnapSceneView::ClearSnapTooltip() {
    // Empty text is the request to clear; the position is just a filler.
    if (m_pTooltipView)
        m_pTooltipView->ShowSnapTooltip({}, {0, 0});
}

double CdvSnapSceneView::PixelSizeAt(const V3& point, double pixels) const {
    return m_context.PixelSizeAt(point, pixels);
}
