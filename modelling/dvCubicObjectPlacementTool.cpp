/*
 * Shapes a unit cube into a box as points are placed, and hands the finished mesh to the host.
 * BuildPrimitive picks the shaping by m_nStep, the number of points already placed; from the
 * second point on, a step works on the mesh the earlier ones left and reads m_placed and
 * m_current, which the base class fills. The steps move, turn and scale only through
 * ChangeTransform, which sets both pivots on the placed corner. The orientation flags carry a sign
 * found in one step into the next.
 */
#include "modelling/dvCubicObjectPlacementTool.h"

#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/mesh/sgMesh.h"

#include <cmath>

namespace {

using V3 = CztVect3<double>;

bool IsZero(const V3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

} // namespace

CdvCubicObjectPlacementTool::CdvCubicObjectPlacementTool(CdvPlacementHost_Itf& host,
                                                         CdvPlacementSnap_Itf* engine)
    : CdvPlanarBaseObjectPlacement(host, engine) {
    m_nSubdivisions = 1;
}

// With an edge of 1, a scale factor is the box's size along that axis.
std::unique_ptr<CsgMesh> CdvCubicObjectPlacementTool::NewCube() const {
    return std::make_unique<CsgCube>(1.0f, m_nSubdivisions, m_nSubdivisions, m_nSubdivisions);
}

void CdvCubicObjectPlacementTool::BeginPlacement() {
    // The base BeginPlacement below makes no mesh, and hovering does nothing without a preview, so
    // it is created here.
    m_preview = NewCube();
    if (CdvkToolProperties* properties = OwnProperties())
        properties->SetPrimitiveKind(m_nSubdivisions);
    PlacementHost().RefreshToolWidgets(kPlacementKind);
    m_nPrimitiveKind = 1;
    CdvObjectPlacementTool::BeginPlacement();
}

void CdvCubicObjectPlacementTool::ChangeTransform(CsgMesh& cube,
                                                  const std::function<void(CsgTransformValue&)>& change) {
    const CsgTransformValue& untouched = cube.GetTransform();
    CsgTransformValue copy(untouched);
    // m_pivotOffset runs from the placed corner to the centre, so its negative is the corner in
    // local coordinates: (-0.5, -0.5, 0.5).
    const V3 corner = -1.0 * m_pivotOffset;
    copy.SetRotationPivot(corner);
    copy.SetScalingPivot(corner);
    change(copy);
    OnPreviewTransform(copy);
    // untouched still refers to the cube's own transform, so its old values have to be read before
    // the assignment below overwrites them.
    copy.SetRotationPivot(untouched.GetPivotPosition());
    copy.SetScalingPivot(-1.0 * untouched.GetTranslation());
    cube.GetTransform() = copy;
    cube.Invalidate(Csg3DPrimitive::kTransformId);
}

void CdvCubicObjectPlacementTool::TurnAxis(CsgMesh& cube, const V3& localAxis, const V3& direction) {
    // A zero direction, as when the cursor is still on the last point, defines no turn.
    if (V3::Length(direction) == 0.0)
        return;
    const V3 image = cube.GetTransform().TransformVector(localAxis);
    const CztQuaternion q = ZtQuaternionFromTwoVectors(image, direction);
    ChangeTransform(cube, [&q](CsgTransformValue& t) { t.Rotate(EulerFromQuaternion(q)); });
}

void CdvCubicObjectPlacementTool::ScaleTo(CsgMesh& cube, const V3& scale) {
    ChangeTransform(cube, [&scale](CsgTransformValue& t) { t.SetScaling(scale); });
}

void CdvCubicObjectPlacementTool::ShapeStep0(CsgMesh& cube) {
    ClearOrientationFlags();
    const double s50 = PixelSizeInCurrentView(PlacementHost(), m_current, 50.0);
    const bool atStart = m_pointer.x == 0 && m_pointer.y == 0;
    // Adding the offset puts the corner, not the centre, on the point: for m_current (2, 0, 0) the
    // centre goes to (2.5, 0.5, -0.5). At the start m_current already holds the offset.
    const V3 translation = atStart ? m_current : m_current + m_pivotOffset;
    ChangeTransform(cube, [&translation](CsgTransformValue& t) { t.SetTranslation(translation); });
    if (!(IsZero(m_up) && !(m_pSnappedMesh && !IsZero(m_faceNormal))))
        TurnAxis(cube, {0.0, 1.0, 0.0}, m_up);
    if (!IsNoScaleMode())
        ScaleTo(cube, {2.0 * s50, 2.0 * s50, 2.0 * s50});
}

void CdvCubicObjectPlacementTool::ShapeStep1(CsgMesh& cube) {
    const bool faceUp = m_pSnappedMesh && !IsZero(m_faceNormal);
    // Up is turned first and the length second, so where the two are not at right angles the
    // length wins.
    if (!(IsZero(m_up) && !faceUp)) {
        const V3 up = IsZero(m_up) ? m_pSnappedMesh->LocalToWorldVector(m_faceNormal) : m_up;
        TurnAxis(cube, {0.0, 1.0, 0.0}, up);
    }
    const V3 v = m_current - m_placed[0].m_point;
    TurnAxis(cube, {1.0, 0.0, 0.0}, v);
    if (IsUniformScaleMode() || IsFreeScaleMode()) {
        // From (1, 0, 0) to (4, 4, 0) the cube gets edge 5 on all axes; width and height follow in
        // later steps.
        const double length = V3::Length(v);
        ScaleTo(cube, {length, length, length});
    }
}

void CdvCubicObjectPlacementTool::ShapeStep2(CsgMesh& cube) {
    const V3 p0 = m_placed[0].m_point;
    const V3 p1 = m_placed[1].m_point;
    const V3 v = p1 - p0;
    V3 r = cube.GetTransform().TransformVector({0.0, 1.0, 0.0});
    V3 w = V3::Cross(r, v);
    if (V3::Length(w) > 0.0)
        V3::Normalize(w);
    // The width is signed: with up +Y and length +X, w is -Z, so a point 2 towards -Z gives 2 and
    // one 2 towards +Z gives -2.
    const double u = V3::Dot(m_current - p1, w);
    const V3 normal = V3::Cross(v, m_current - p1);
    // A third point on the length line gives no base: the cube keeps its turn.
    const V3 across = V3::Cross(normal, r);
    if (V3::Dot(across, across) > 1e-10)
        TurnAxis(cube, {0.0, 1.0, 0.0}, normal);
    if (IsFreeScaleMode()) {
        const V3 s = cube.GetTransform().GetScaling();
        ScaleTo(cube, {s.x, s.y, u});
        m_bWidthNegative = u < 0.0;
    } else {
        m_bBaseFlipped = V3::Dot(r, normal) < 0.0;
    }
    // This runs at each hover, so the Z scale is negated only when the side changes, not on each
    // call.
    if (m_bBaseFlipped != m_bBaseFlipApplied) {
        m_bBaseFlipApplied = m_bBaseFlipped;
        const V3 s = cube.GetTransform().GetScaling();
        ScaleTo(cube, {s.x, s.y, -s.z});
    }
}

void CdvCubicObjectPlacementTool::ShapeStep3(CsgMesh& cube) {
    const V3 p0 = m_placed[0].m_point;
    const V3 p1 = m_placed[1].m_point;
    const V3 p2 = m_placed[2].m_point;
    V3 n = V3::Cross(p1 - p0, p2 - p1);
    // Points on one line span no base, so there is no normal to measure the height along.
    if (V3::Length(n) == 0.0)
        return;
    V3::Normalize(n);
    V3 point = m_current;
    const double off = V3::Dot(point - p1, n);
    if (off * off < 1e-10) {
        // On the base the height cannot be picked: snap again along the base normal.
        Engine().Reset();
        point = Engine().SnapAlongAxis(m_pointer, p2, n);
    }
    const double h = V3::Dot(point - p2, n);
    const V3 s = cube.GetTransform().GetScaling();
    if (IsFreeScaleMode()) {
        // With length +X and width +Z, n is -Y while the cube's up is still +Y. A point 3 above
        // the base then has h = -3, and the sign change gives a Y scale of 3.
        ScaleTo(cube, {s.x, m_bWidthNegative ? -h : h, s.z});
    } else if (V3::Dot(point - p2, cube.GetTransform().TransformVector({0.0, 1.0, 0.0})) < 0.0) {
        ScaleTo(cube, {s.x, -s.y, s.z});
    }
}

std::unique_ptr<CsgMesh> CdvCubicObjectPlacementTool::BuildPrimitive(std::unique_ptr<CsgMesh> mesh,
                                                                     bool preview) {
    if (!mesh)
        mesh = NewCube();
    switch (m_nStep) {
    case 0:
        ShapeStep0(*mesh);
        break;
    case 1:
        ShapeStep1(*mesh);
        break;
    case 2:
        ShapeStep2(*mesh);
        break;
    case 3:
        ShapeStep3(*mesh);
        break;
    default:
        break;
    }
    // Previews go back to the caller, which keeps them as m_preview.
    if (preview || m_nStep < 0)
        return mesh;
    const V3 s = mesh->GetTransform().GetScaling();
    // An odd number of negative factors mirrors the mesh: (2, 3, -4) gives -24, and negating Z
    // makes it (2, 3, 4).
    if (s.x * s.y * s.z < 0.0) {
        // Turned back about its own centre, where it stays: the committed mesh is never mirrored.
        CsgTransformValue& t = mesh->GetTransform();
        const V3 centre = t.TransformPoint({0.0, 0.0, 0.0});
        t.SetScaling({s.x, s.y, -s.z});
        t.Translate(centre - t.TransformPoint({0.0, 0.0, 0.0}));
        mesh->Invalidate(Csg3DPrimitive::kTransformId);
    }
    PlacementHost().CommitObject("Cube Creation", std::move(mesh));
    m_nStep = -1;
    m_bValid = true;
    return nullptr;
}

CztVect3<double> CdvCubicObjectPlacementTool::GetPlacedPoint(int index) const {
    if (index < 0 || index > 3 || !m_preview)
        return m_current;
    V3 corner = m_nStep >= 1 ? m_placed[0].m_point : m_current;
    static const V3 kSteps[3] = {{1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}};
    const CsgTransformValue& t = m_preview->GetTransform();
    // Walks one unit edge at a time in local space. Unrotated, with scale (2, 3, 4) and the corner
    // at the origin, indices 1 to 3 give (2, 0, 0), (2, 0, -4) and (2, 3, -4).
    for (int i = 0; i < index; ++i)
        corner = t.TransformPoint(t.InverseTransformPoint(corner) + kSteps[i]);
    return corner;
}
