/*
 * Lets the user define a working plane from up to three picked points and hands it to the snap
 * event as a constraint. Hovering finds a candidate, a press turns it into a point or grabs an
 * existing one, and dragging moves the grabbed point. Changing a point runs RecomputePlane, which
 * derives the plane, the transform it is drawn with and the stored plane property. The plane
 * starts to constrain snapping when Return clears the defining flag. Activation restores stored
 * points or makes up three, and deactivation writes the points back.
 */
#include "modelling/dvWorkingPlaneTool.h"

#include "scenegraph/sgDrawContext.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

namespace {

using V3 = CztVect3<double>;

constexpr double kPi = std::numbers::pi;
// 1e-10 below pi: an angle this close to pi has no second solution past it.
constexpr double kNearPi = 3.141592653489793;
// Below this a normal is taken for zero: collinear or coincident points define no plane.
constexpr double kZeroNormal = 1e-12;

// The record holds a, b, c, d of ax + by + cz + d = 0. Point (0, 0, 5) with normal (0, 0, 1) gives
// {0, 0, 1, -5}. The normal must have unit length, because RecomputePlane reads the same formula
// as a distance.
CdvkPlaneRecord MakePlane(const V3& point, const V3& unitNormal) {
    return {unitNormal.x, unitNormal.y, unitNormal.z, -V3::Dot(unitNormal, point)};
}

V3 NormalOf(const CdvkPlaneRecord& plane) { return {plane[0], plane[1], plane[2]}; }

std::optional<V3> Normalised(const V3& v) {
    const double length = V3::Length(v);
    // Written as a negated comparison so that a NaN length is refused along with a too short one.
    if (!(length > kZeroNormal))
        return std::nullopt;
    return V3{v.x / length, v.y / length, v.z / length};
}

// The normal is y for kind 2, x for kind 3 and z for kind 1, each plane passing through the world
// origin.
CdvkPlaneRecord AxisPlane(int kind) {
    switch (kind) {
    case 2:
        return {0.0, 1.0, 0.0, 0.0};
    case 3:
        return {1.0, 0.0, 0.0, 0.0};
    default:
        return {0.0, 0.0, 1.0, 0.0};
    }
}

} // namespace

// Splits the rotation into angles in radians about x, y and z, where the matrix is Rz * Ry * Rx.
// Two sets of angles describe the same rotation, and the one with the smaller sum of absolute
// values is returned. A half turn about y reads first as (pi, 0, pi) and second as (0, pi, 0), so
// the second wins.
CztVect3<double> EulerFromQuaternion(const CztQuaternion& q) {
    const CztMatrix33 r = CztQuaternion::ToMatrix(q);
    auto m = [&r](int row, int col) {
        return r.m[3 * row + col];
    };
    // This is the absolute cosine of the y angle. Near zero, x and z turn about the same axis and
    // cannot be told apart, so z is set to 0 and x takes the whole turn.
    const double c = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0));
    if (!(c > 1e-10))
        return {std::atan2(-m(1, 2), m(1, 1)), std::atan2(-m(2, 0), c), 0.0};
    const V3 first{std::atan2(m(2, 1), m(2, 2)), std::atan2(-m(2, 0), c), std::atan2(m(1, 0), m(0, 0))};
    const V3 second{first.x > kNearPi ? first.x - kPi : first.x + kPi,
                    first.y < -kNearPi ? -kPi - first.y : kPi - first.y,
                    first.z > kNearPi ? first.z - kPi : first.z + kPi};
    auto sum = [](const V3& v) {
        return std::abs(v.x) + std::abs(v.y) + std::abs(v.z);
    };
    return sum(first) > sum(second) ? second : first;
}

CdvWorkingPlaneTool::CdvWorkingPlaneTool(CdvWorkingPlaneHost_Itf& host) : m_host(host) {
    AddShortcut(1, CztEventDescription(ZtShortcutButtons{CztToolEvent::kLeftButton},
                                       CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt));
    SetKind(kWorkingPlaneKind);
    SetOption4(true);
    SetOption2(true);
    // A starting scale only; RecomputePlane replaces it with m_dPlaneSize once there is a plane.
    m_planeTransform.Scale({5.0, 5.0, 5.0});
}

int CdvWorkingPlaneTool::GetCursor(const CztToolEvent& /*event*/) { return 24; }

// Without a property set the tool counts as not defining, so Draw shows no plane.
bool CdvWorkingPlaneTool::IsDefining() const {
    const CdvkToolProperties* properties = OwnProperties();
    return properties && properties->GetPlaneKind() == kPlaneUser && properties->GetPlaneFlag();
}

// Clears the results of the previous event, then tries the reference mesh alone and, if that
// misses, a second pass that is given it in the other mesh argument. Callers must set m_bFound and
// m_nHovered again afterwards.
CdvWorkingPlaneTool::Snapped CdvWorkingPlaneTool::SnapCandidate(const CztToolEvent& event,
                                                                CdvSnapView_Itf& view) {
    m_bFound = false;
    m_bExact = false;
    m_nHovered = -1;
    SetSnapView(&view);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    // Must come before ComputeSnap. Loading on each event lets changed snap settings apply from
    // the next mouse move.
    m_SnapEvent.LoadSnapSettings(OwnProperties(), view);
    V3 hit;
    bool picked =
        m_pReferenceMesh && m_SnapEvent.ComputeSnap(window, view, hit, m_pReferenceMesh, nullptr, nullptr);
    if (!picked)
        picked = m_SnapEvent.ComputeSnap(window, view, hit, nullptr, m_pReferenceMesh, nullptr);
    if (!picked)
        return Snapped::None;
    switch (m_SnapEvent.GetPickedElement().kind) {
    case CdvSnapElement::kVertex:
        return Snapped::Vertex;
    case CdvSnapElement::kEdge:
        return Snapped::Edge;
    case CdvSnapElement::kFace:
        return Snapped::Face;
    case CdvSnapElement::kLocator:
        return Snapped::Locator;
    default:
        return Snapped::None;
    }
}

V3 CdvWorkingPlaneTool::WorldFeatureNormal(CdvSnapView_Itf& view, std::optional<V3>& borderEnd) {
    const CdvSnapElement& element = m_SnapEvent.GetPickedElement();
    const V3 local = m_host.FeatureNormal(element, borderEnd);
    // A zero vector means the feature proposes no orientation and is passed on as it is. Only the
    // normal needs transforming, since borderEnd already arrives in world coordinates.
    if (V3::Length(local) == 0.0)
        return local;
    return view.LocalToWorldVector(element.node, local);
}

// Meets the cursor ray with a plane that faces the camera, which gives a click on nothing a
// definite depth. Without a ray, or with one parallel to that plane, the last candidate is
// returned.
V3 CdvWorkingPlaneTool::FreeSpacePoint(const CztToolEvent& event, const CdvSnapView_Itf& view) const {
    V3 origin;
    V3 direction;
    const V3 viewDirection = view.GetCameraDirection();
    if (!view.CursorRay(m_host.WindowPoint(event), origin, direction))
        return m_candidate;
    // Through the world origin until something was picked, then through the last candidate.
    const V3 through = m_pickHistory.empty() ? V3{} : m_candidate;
    const double denominator = V3::Dot(viewDirection, direction);
    if (std::abs(denominator) < 1e-12)
        return m_candidate;
    // With view and ray direction (0, 0, -1), ray origin (2, 3, 10) and the plane through the
    // world origin, t is 10 and the point is (2, 3, 0).
    const double t = V3::Dot(viewDirection, through - origin) / denominator;
    return origin + t * direction;
}

// Stores the candidate and its reference for the next press. A feature's normal is taken only
// while the first point is unset, because later points define the plane by position.
void CdvWorkingPlaneTool::OnMouseHover(const CztToolEvent& event) {
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view)
        return;
    const Snapped snapped = SnapCandidate(event, *view);
    const CdvSnapElement& element = m_SnapEvent.GetPickedElement();
    std::optional<V3> borderEnd;
    switch (snapped) {
    case Snapped::Vertex:
        m_candidate = element.point;
        // A vertex keeps its entity and index so that the press can read its position again;
        // points on edges and faces have no such reference.
        m_candidateReference = {element.entityId, element.index};
        m_bFound = m_bExact = true;
        if (!m_points[0])
            m_normalCandidate = WorldFeatureNormal(*view, borderEnd);
        break;
    case Snapped::Edge:
    case Snapped::Face:
        m_candidate = element.point;
        m_candidateReference = {kFreeReference, -1};
        m_bFound = true;
        if (!m_points[0]) {
            m_normalCandidate = WorldFeatureNormal(*view, borderEnd);
            if (borderEnd)
                m_points[1] = borderEnd;
        }
        break;
    case Snapped::Locator:
        m_candidate = element.point;
        m_candidateReference = {kLocatorReference, element.entityId};
        m_bFound = m_bExact = true;
        break;
    case Snapped::None:
        m_candidate = FreeSpacePoint(event, *view);
        m_candidateReference = {kFreeReference, -1};
        m_bFound = true;
        break;
    }
    // Tested with the snapped candidate, not the raw cursor, and after SnapCandidate, which resets
    // m_nHovered.
    m_nHovered = HitDefiningPoint(m_candidate, *view);
    m_host.Redraw();
}

void CdvWorkingPlaneTool::OnMousePress(const CztToolEvent& event) {
    if (!m_host.SnapViewOf(event.m_pView))
        return;
    // Grabbing is checked first, so points can still be moved when all three are placed. Otherwise
    // a full set ignores the press, and an incomplete one receives the candidate.
    if (m_nHovered >= 0) {
        m_nDragged = m_nHovered;
        m_bDragging = true;
    } else if (m_points[0] && m_points[1] && m_points[2] && !m_bDragging) {
        m_nHovered = m_nDragged = -1;
    } else {
        m_host.SetToolView(event.m_pView);
        if (m_bFound) {
            // A non-empty history also makes FreeSpacePoint use the last candidate's depth instead
            // of the world origin's.
            m_pickHistory.push_back(m_candidateReference);
            V3 point = m_candidate;
            if (m_candidateReference.first >= 0)
                m_host.VertexPosition(m_candidateReference.first, m_candidateReference.second, point);
            AddOrMovePoint(point);
        }
    }
    m_host.Redraw();
}

void CdvWorkingPlaneTool::OnMouseDrag(const CztToolEvent& event) {
    if (!m_bDragging)
        return;
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view)
        return;
    // This also clears m_nHovered, so during a drag m_nDragged alone marks the active point.
    const Snapped snapped = SnapCandidate(event, *view);
    const CdvSnapElement& element = m_SnapEvent.GetPickedElement();
    const bool first = m_nDragged == 0;
    std::optional<V3> borderEnd;
    switch (snapped) {
    case Snapped::Vertex:
        // The normal has to be set before AddOrMovePoint: moving the first point drops the other
        // two, and the recomputation inside that call then builds the plane from this normal.
        if (first)
            m_normalCandidate = WorldFeatureNormal(*view, borderEnd);
        AddOrMovePoint(element.point);
        break;
    case Snapped::Edge:
        // Here the move comes first, because moving the first point resets m_points[1] and would
        // discard a border end stored earlier.
        AddOrMovePoint(element.point);
        if (first) {
            m_normalCandidate = WorldFeatureNormal(*view, borderEnd);
            if (borderEnd) {
                m_points[1] = borderEnd;
                // Keeps the count in step with the filled slots, so the next press sets the third
                // point.
                m_nCount = 2;
            }
            // Needed again because the recomputation inside AddOrMovePoint ran before the normal
            // and border end were updated.
            RecomputePlane();
        }
        break;
    case Snapped::Face:
        if (first)
            m_normalCandidate = WorldFeatureNormal(*view, borderEnd);
        AddOrMovePoint(element.point);
        break;
    case Snapped::Locator:
        AddOrMovePoint(element.point);
        break;
    case Snapped::None:
        // For the first point the earlier normal candidate stays in force, so a plane built from
        // it shifts parallel to itself.
        AddOrMovePoint(FreeSpacePoint(event, *view));
        break;
    }
    if (snapped != Snapped::None)
        m_bFound = true;
    m_host.Redraw();
}

void CdvWorkingPlaneTool::OnMouseRelease(const CztToolEvent& /*event*/) {
    m_bDragging = false;
    m_nDragged = -1;
    // A further press adds no point until a hover has found a new candidate.
    m_bFound = false;
    m_host.Redraw();
}

void CdvWorkingPlaneTool::OnKeyPress(const CztToolEvent& event) {
    // Return finishes the definition. The flag must be cleared before OnToolPropertiesChanged,
    // which would otherwise clear the snap state instead of setting the plane.
    if (event.IsKey(kKeyReturn)) {
        if (CdvkToolProperties* properties = OwnProperties())
            properties->SetPlaneFlag(0);
        m_host.RefreshToolWidgets(m_nKind);
        OnToolPropertiesChanged();
    }
    m_host.Redraw();
}

// Distances are measured in window pixels, so the grab range does not depend on zoom. If several
// points are in range the lowest index wins; -1 means none.
int CdvWorkingPlaneTool::HitDefiningPoint(const V3& point, const CdvSnapView_Itf& view) const {
    const CztVect2<std::int32_t> at = view.WorldToPixel(point);
    const double tolerance = view.GetSnappingTolerance();
    for (int i = 0; i < 3; ++i) {
        if (!m_points[i])
            continue;
        const CztVect2<std::int32_t> p = view.WorldToPixel(*m_points[i]);
        const double dx = p.x - at.x;
        const double dy = p.y - at.y;
        if (std::sqrt(dx * dx + dy * dy) < tolerance)
            return i;
    }
    return -1;
}

// Replaces the grabbed point during a drag, otherwise fills slot m_nCount. With three points
// present a new one is ignored.
void CdvWorkingPlaneTool::AddOrMovePoint(const V3& point) {
    if (m_bDragging && m_nDragged >= 0) {
        m_points[m_nDragged] = point;
        // The other points and the plane belonged to the old first point, so they are dropped and
        // the next press fills slot 1.
        if (m_nDragged == 0) {
            m_points[1].reset();
            m_points[2].reset();
            m_plane.reset();
            m_nCount = 1;
        }
    } else if (m_nCount < 3) {
        m_points[m_nCount] = point;
        ++m_nCount;
    }
    RecomputePlane();
}

// Three points give their centroid: (0, 0, 0), (3, 0, 0) and (0, 3, 0) give (1, 1, 0). With fewer,
// the first point stands in, matching the origin RecomputePlane uses.
V3 CdvWorkingPlaneTool::GetPlaneCentre() const {
    if (m_points[0] && m_points[1] && m_points[2])
        return (*m_points[0] + *m_points[1] + *m_points[2]) * 0.3333333333333333;
    if (m_points[0])
        return *m_points[0];
    return {};
}

// Turns the transform from its present orientation by the rotation that carries the axis onto the
// target, so the result depends on the turns made before.
void CdvWorkingPlaneTool::TurnNode(const V3& localAxis, const V3& target) {
    V3 current = m_planeTransform.TransformVector(localAxis);
    const CztQuaternion q = ZtQuaternionFromTwoVectors(current, target);
    m_planeTransform.Rotate(EulerFromQuaternion(q));
}

void CdvWorkingPlaneTool::RecomputePlane() {
    if (!m_points[0])
        return;
    const V3 p0 = *m_points[0];
    V3 origin = p0;
    // Only a lone first point takes its plane from the normal candidate. With two points the plane
    // already there is kept.
    if (m_normalCandidate && !m_points[1]) {
        // A zero candidate keeps the plane there is.
        if (const std::optional<V3> normal = Normalised(*m_normalCandidate))
            m_plane = MakePlane(p0, *normal);
    }
    // The point order sets the side the normal faces: (0, 0, 0), (1, 0, 0), (0, 1, 0) give +z, and
    // swapping the last two gives -z.
    if (m_points[1] && m_points[2]) {
        const V3 p1 = *m_points[1];
        const V3 p2 = *m_points[2];
        const double longest = std::max({V3::Length(p1 - p0), V3::Length(p2 - p0), V3::Length(p2 - p1)});
        // The size only grows here, so the drawn plane does not shrink while points are moved
        // closer together.
        m_dPlaneSize = std::max(m_dPlaneSize, longest);
        origin = (p0 + p1 + p2) * 0.3333333333333333;
        // Collinear or coincident points keep the previous plane.
        if (const std::optional<V3> normal = Normalised(V3::Cross(p0 - p1, p0 - p2)))
            m_plane = MakePlane(origin, *normal);
    }
    if (!m_plane)
        return;
    const V3 normal = NormalOf(*m_plane);
    // The z axis goes first. The later y turn is between directions within the plane and so leaves
    // z on the normal.
    TurnNode({0.0, 0.0, 1.0}, normal);
    if (m_points[1]) {
        const V3 p1 = *m_points[1];
        const double distance = std::abs(V3::Dot(normal, p1) + (*m_plane)[3]);
        // With two points, y is aligned only if the second lies in the plane; turning towards a
        // point off it would tilt z away from the normal. Coincident points give no direction and
        // are skipped.
        if (m_points[2] || distance < 1e-10) {
            if (V3::Length(p1 - p0) > kZeroNormal)
                TurnNode({0.0, 1.0, 0.0}, p1 - p0);
        }
    }
    m_planeTransform.SetTranslation(origin);
    m_planeTransform.SetScaling({m_dPlaneSize, m_dPlaneSize, m_dPlaneSize});
    if (CdvkToolProperties* properties = PlaneProperties())
        properties->SetPlane(m_plane);
}

void CdvWorkingPlaneTool::ApplySnapPlane(bool apply, const V3& centre) {
    if (!apply || !m_plane) {
        // Forgets the pick and the working plane.
        m_SnapEvent.ClearState();
        return;
    }
    const V3 normal = NormalOf(*m_plane);
    // The offset is worked out again from the centre, so the constraint passes through that point
    // whatever offset m_plane holds.
    m_SnapEvent.SetWorkingPlane({normal.x, normal.y, normal.z, -V3::Dot(normal, centre)}, centre);
}

// Sets the snap plane for an axis kind or a finished user plane. In the other cases, including
// while points are being defined, it clears the snap state so that picking is not held to a plane.
void CdvWorkingPlaneTool::OnToolPropertiesChanged() {
    const CdvkToolProperties* properties = OwnProperties();
    if (!properties)
        return;
    const int kind = properties->GetPlaneKind();
    const bool defining = properties->GetPlaneFlag();
    V3 centre;
    bool known = true;
    if (kind >= 1 && kind <= 3) {
        m_plane = AxisPlane(kind);
    } else if (kind == kPlaneUser && !defining) {
        RecomputePlane();
        centre = GetPlaneCentre();
    } else {
        known = false;
    }
    ApplySnapPlane(known && kind != kPlaneNone && !defining, centre);
}

// Unlike OnToolPropertiesChanged, this leaves the snap event alone when the kind is none or the
// defining flag is set.
void CdvWorkingPlaneTool::UpdateSnapPlane() {
    const CdvkToolProperties* properties = OwnProperties();
    if (!properties)
        return;
    const int kind = properties->GetPlaneKind();
    V3 centre;
    if (kind >= 1 && kind <= 3) {
        m_plane = AxisPlane(kind);
    } else if (kind == kPlaneUser) {
        RecomputePlane();
        centre = GetPlaneCentre();
    }
    if (kind != kPlaneNone && !properties->GetPlaneFlag())
        ApplySnapPlane(true, centre);
}

void CdvWorkingPlaneTool::Activate() {
    m_pReferenceMesh = m_host.ReferenceMesh();
    m_points = {};
    m_plane.reset();
    m_normalCandidate.reset();
    m_nHovered = m_nDragged = -1;
    m_nCount = 0;
    m_bDragging = false;
    // Stored points are restored only together with a stored plane. Its normal becomes the
    // candidate, so a plane with a single point can be rebuilt.
    if (const CdvkToolProperties* stored = PlaneProperties(); stored && stored->GetPlane()) {
        for (int i = 0; i < 3; ++i) {
            if (const std::optional<CdvkAxisRecord> point = stored->GetPlaneAxis(i)) {
                m_points[i] = V3{(*point)[0], (*point)[1], (*point)[2]};
                m_nCount = i + 1;
            }
        }
        m_plane = stored->GetPlane();
        m_normalCandidate = NormalOf(*m_plane);
    }
    V3 target;
    if (const CdvSnapView_Itf* view = m_host.CurrentView(target)) {
        // With nothing stored, the points are the camera target and offsets along world x and y,
        // which gives a plane with normal +z. The camera direction kept as candidate matters once
        // the first point is dragged and the others are dropped.
        if (!m_points[0]) {
            m_points[0] = target;
            m_normalCandidate = view->GetCameraDirection();
            const double s = view->PixelSizeAt(target, 40.0);
            m_points[1] = target + V3{s, 0.0, 0.0};
            m_points[2] = target + V3{0.0, s, 0.0};
            m_nCount = 3;
        }
        // Must be set before RecomputePlane, which only enlarges this size and scales the
        // transform with it.
        m_dPlaneSize = view->PixelSizeAt(target, 500.0);
        RecomputePlane();
    }
}

void CdvWorkingPlaneTool::Deactivate() {
    if (CdvkToolProperties* stored = PlaneProperties()) {
        for (int i = 0; i < 3; ++i) {
            std::optional<CdvkAxisRecord> point;
            if (m_points[i])
                point = CdvkAxisRecord{m_points[i]->x, m_points[i]->y, m_points[i]->z};
            // Unset points are written as empty, which keeps old stored ones from returning at the
            // next activation. The plane itself was stored by RecomputePlane.
            stored->SetPlaneAxis(i, point);
        }
    }
    CdvTool::Deactivate();
}

std::vector<float> CdvWorkingPlaneTool::GridValues() {
    std::vector<float> values;
    // Single precision as drawn: the twenty-first step overshoots 1.0 and is left to the border.
    for (float v = -1.0f; v <= 1.0f; v += 0.1f)
        values.push_back(v);
    return values;
}

void CdvWorkingPlaneTool::Draw(CztView* view) {
    CdvTool::Draw(view);
    CsgDrawContext* context = m_host.DrawContextOf(view);
    if (!context || !IsDefining())
        return;
    DrawDefiningPlane(*context);
}

void CdvWorkingPlaneTool::DrawDefiningPlane(CsgDrawContext& context) const {
    glPushMatrix();
    // Saves the state changed below; each push needs its pop, in reverse order, at the end.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float pointSize = context.GetPointSize();
    for (int i = 0; i < 3; ++i) {
        if (!m_points[i])
            continue;
        if (i == m_nHovered || i == m_nDragged)
            glColor4f(0.8f, 0.8f, 0.8f, 0.8f);
        else if (i == 0)
            glColor4f(0.8f, 0.4f, 0.4f, 0.7f);
        else
            glColor4f(0.4f, 0.4f, 1.0f, 0.7f);
        // Two sizes of translucent point give a core with a halo. The size cannot change between
        // glBegin and glEnd, so each has its own pair.
        for (float size : {2.0f * pointSize, 4.0f * pointSize}) {
            glPointSize(size);
            glBegin(GL_POINTS);
            glVertex3d(m_points[i]->x, m_points[i]->y, m_points[i]->z);
            glEnd();
        }
    }
    if (m_plane) {
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        const CsgColor3 colour = CdvSnapEvent::GetConstraintColour();
        glColor4ub(colour.red, colour.green, colour.blue, 220);
        // Culling is switched through the context, so its former value is remembered and put back
        // through the context too.
        const bool culling = context.IsCullFaces();
        context.SetCullFaces(false);
        glPushMatrix();
        // The border and grid are drawn in a square from -1 to 1; this matrix turns, moves and
        // scales it, so m_dPlaneSize is half the drawn side.
        glMultMatrixd(m_planeTransform.GetMatrix().m);
        glLineWidth(2.0f);
        glBegin(GL_LINES);
        glVertex3f(-1, 1, 0), glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0), glVertex3f(-1, -1, 0);
        glVertex3f(-1, -1, 0), glVertex3f(1, -1, 0);
        glVertex3f(1, -1, 0), glVertex3f(1, 1, 0);
        glEnd();
        // The border is 2 wide and the grid uses the context's own width, which must be set
        // outside glBegin.
        glLineWidth(context.GetLineWidth());
        const std::vector<float> grid = GridValues();
        glBegin(GL_LINES);
        for (float v : grid)
            glVertex3f(v, 1, 0), glVertex3f(v, -1, 0);
        for (float v : grid)
            glVertex3f(-1, v, 0), glVertex3f(1, v, 0);
        glEnd();
        glPopMatrix();
        context.SetCullFaces(culling);
        glPopAttrib();
    }
    glPopAttrib();
    glPopMatrix();
}
