/*
 * Turns a cursor position into a snapped 3D point. ComputeSnap picks elements under the cursor,
 * keeps one, adjusts it to distance steps or a centre, applies the line or plane lock, and then
 * tries guide origins and axis guides; with neither an element nor an origin hit, the cursor is
 * put on a working plane. The outcome is spread over the picked element, the candidate point and
 * the locked point, and GetSnappedPoint decides which one counts. Locks and guide origins outlive
 * a single ComputeSnap, so callers set and clear them between calls. Line directions and plane
 * normals are expected to have unit length.
 */
#include "ui/mainwindow/tools/dvSnapEvent.h"

#include "database/modelling/ztToolProperties.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/sgTransformed.h"

#include <cmath>
#include <limits>
#include <map>

namespace {

using V3 = CztVect3<double>;

// Used both as a sine or cosine tolerance for directions and as a length in world units when two
// points should coincide.
constexpr double kParallel = 1e-10;

// Shared by every snap event, not held per object, so a change of preferences reaches all of them.
CsgColor3 g_constraintColour(0, 200, 200);
CsgColor3 g_axisColours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

const V3 kAxes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

// A zero vector comes back unchanged, so an edge whose ends coincide yields a zero direction
// instead of a division by zero.
V3 Normalised(V3 v) {
    if (V3::Length(v) > 0.0)
        V3::Normalize(v);
    return v;
}

// For unit vectors the cross product's length is the sine of the angle, so opposite directions
// count as parallel too. A zero vector is parallel to everything.
bool IsParallel(const V3& a, const V3& b) {
    const V3 c = V3::Cross(a, b);
    return std::abs(c.x) <= kParallel && std::abs(c.y) <= kParallel && std::abs(c.z) <= kParallel;
}

// The foot of the point on the line.
V3 FootOnLine(const CdvSnapLine& line, const V3& point) {
    // Holds only for a unit direction. With the x axis through the origin, the point (3, 4, 0) has
    // its foot at (3, 0, 0).
    return line.origin + V3::Dot(point - line.origin, line.direction) * line.direction;
}

// WorldToPixel gives whole pixels, so distances below a pixel are lost; offsets of 3 and 4 pixels
// give 5.
double PixelDistance(const CdvSnapView_Itf& view, const V3& a, const V3& b) {
    const CztVect2<std::int32_t> pa = view.WorldToPixel(a);
    const CztVect2<std::int32_t> pb = view.WorldToPixel(b);
    const double dx = pa.x - pb.x;
    const double dy = pa.y - pb.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Stored so that the normal's dot product with a point, plus w, is the signed distance for a unit
// normal: point (0, 0, 5) with normal (0, 0, 1) gives (0, 0, 1, -5).
CztVect4<double> PlaneThrough(const V3& point, const V3& normal) {
    return {normal.x, normal.y, normal.z, -V3::Dot(normal, point)};
}

V3 PlaneNormal(const CztVect4<double>& plane) { return {plane.x, plane.y, plane.z}; }

// The axis a direction lies on (0 x, 1 y, 2 z) when one component is 1 within the parallel tolerance.
int AxisOf(const V3& d) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(d[i] - 1.0) <= kParallel)
            return i;
    }
    return -1;
}

CdvSnapLine MakeLine(const V3& origin, const V3& direction, const CztString& name, const CsgColor3& colour) {
    CdvSnapLine line;
    line.origin = origin;
    line.direction = direction;
    line.name = name;
    line.colour = colour;
    return line;
}

} // namespace

CdvSnapEvent::CdvSnapEvent() { ClearState(); }

CsgColor3 CdvSnapEvent::GetConstraintColour() { return g_constraintColour; }

void CdvSnapEvent::SetConstraintColour(const CsgColor3& colour) { g_constraintColour = colour; }

// An index outside 0 to 2 falls back to the x colour rather than reading past the array.
CsgColor3 CdvSnapEvent::GetAxisColour(int axis) { return g_axisColours[axis < 0 || axis > 2 ? 0 : axis]; }

void CdvSnapEvent::LoadFeedbackColours(const CztPreferences& preferences) {
    const auto colour = [](const CztColor& c) {
        return CsgColor3(c.red, c.green, c.blue);
    };
    g_axisColours[0] = colour(preferences.GetXAxisColor());
    g_axisColours[1] = colour(preferences.GetYAxisColor());
    g_axisColours[2] = colour(preferences.GetZAxisColor());
    g_constraintColour = colour(preferences.GetConstraintColor());
}

// The comparison is exact, so a direction that is only nearly an axis, or that points the negative
// way, gets white.
CsgColor3 CdvSnapEvent::LineColour(const V3& direction) {
    if (direction == kAxes[0])
        return {255, 0, 0};
    if (direction == kAxes[1])
        return {0, 255, 0};
    if (direction == kAxes[2])
        return {0, 0, 255};
    return {255, 255, 255};
}

CsgColor3 CdvSnapEvent::PlaneColour(const V3& normal) {
    for (const V3& axis : kAxes) {
        if (normal == axis)
            return LineColour(normal);
    }
    return g_constraintColour;
}

// State.

void CdvSnapEvent::ClearState() {
    // Locks, guide lines and guide origins are not touched here; Reset drops the guide lines as
    // well, but the locks and origins survive both.
    m_pickedElement = CdvSnapElement();
    m_bPickHit = false;
    m_bOriginHit = false;
    m_bWorkingPlane = false;
    m_bActive = true;
    // With m_bWorkingPlane off this z = 0 plane is only a placeholder: IntersectWorkingPlane uses
    // a plane in front of the camera until a caller sets one.
    m_workingPlane = {0.0, 0.0, 1.0, 0.0};
}

void CdvSnapEvent::Reset() {
    ClearState();
    m_guideLines.clear();
    m_axisCandidates.clear();
}

void CdvSnapEvent::ResetToViewPlane(const CdvSnapView_Itf& view) {
    // Has to come first, because ClearState overwrites the working plane stored below.
    Reset();
    m_workingPlanePoint = V3();
    m_workingPlane = PlaneThrough(m_workingPlanePoint, view.GetCameraDirection());
    m_referencePoint = V3();
}

// The plane faces the camera as it stands now; it does not turn with later camera moves, so
// callers set it again when they need that.
void CdvSnapEvent::SetPlanePoint(const CdvSnapView_Itf& view, const V3& point) {
    m_workingPlanePoint = point;
    m_workingPlane = PlaneThrough(point, view.GetCameraDirection());
    m_bWorkingPlane = true;
}

void CdvSnapEvent::SetWorkingPlane(const CztVect4<double>& plane, const V3& point) {
    m_workingPlane = plane;
    m_workingPlanePoint = point;
    m_bWorkingPlane = true;
}

// Distance steps are counted from this point, so it has to be set before ComputeSnap for the steps
// to start at the right place.
void CdvSnapEvent::SetReferencePoint(const V3& point) {
    m_referencePoint = point;
    m_bDistanceText = m_bDistanceStep;
}

// Without properties the previous settings stay in force. The four targets become bits of the snap
// mode, which ComputeSnap tests row by row.
void CdvSnapEvent::LoadSnapSettings(const CdvkToolProperties* properties, const CdvSnapView_Itf& view) {
    if (!properties)
        return;
    m_nSnapMode = (properties->GetSnapTarget1() ? kSnapVertices : 0u) |
                  (properties->GetSnapTarget2() ? kSnapEdges : 0u) |
                  (properties->GetSnapTarget4() ? kSnapFaces : 0u) |
                  (properties->GetSnapTarget8() ? kSnapLocators : 0u);
    m_bDistanceStep = properties->GetSnapToDistance();
    m_dDistanceStep = properties->GetSnapDistanceStep();
    if (properties->GetSnapImmediate())
        BuildAxisGuides(view, nullptr);
}

bool CdvSnapEvent::IsSnapping() const {
    return HasAxisCandidates() || m_bOriginHit || HasConstraint() || m_pickedElement.kind != 0;
}

CsgTransformed* CdvSnapEvent::GetPickedNode() const {
    return m_pickedElement.entityId == -1 ? nullptr : m_pickedElement.node;
}

// Without a lock every pick counts as new. With one, kind, entity and index must all match the
// element recorded when LockOnPickImpl last ran.
bool CdvSnapEvent::IsNewPick() const {
    return !(HasConstraint() && m_pickedElement.kind == m_lockPick.kind &&
             m_pickedElement.entityId == m_lockPick.entityId && m_pickedElement.index == m_lockPick.index);
}

// A lock outranks an axis guide, and a guide outranks the bare pick. The last two are refreshed
// even while a lock holds, so a caller reading the picked point directly would miss the lock.
V3 CdvSnapEvent::GetSnappedPoint() const {
    if (HasConstraint())
        return m_lockedPoint;
    if (HasAxisCandidates())
        return m_candidatePoint;
    return m_pickedElement.point;
}

// Writes to the same slot GetSnappedPoint would read, so the order of the tests must stay the same
// in both.
void CdvSnapEvent::SetSnappedPoint(const V3& point) {
    if (HasConstraint())
        m_lockedPoint = point;
    else if (HasAxisCandidates())
        m_candidatePoint = point;
    else
        m_pickedElement.point = point;
}

// Guides.

void CdvSnapEvent::SetGuideOrigin(const V3& point) { m_guideOrigins.assign(1, point); }

// The guide lines may stay: they are looked up per origin, so with no origins left none of them is
// tried.
void CdvSnapEvent::ClearGuides() {
    m_axisCandidates.clear();
    m_guideOrigins.clear();
}

// The axes come from the given node, else from the picked node when object axes are on, else from
// the world.
void CdvSnapEvent::BuildAxisGuides(const CdvSnapView_Itf& view, const CsgTransformed* node) {
    const CsgTransformed* frame = node;
    if (!frame && m_bObjectAxes)
        frame = GetPickedNode();
    V3 axes[3] = {kAxes[0], kAxes[1], kAxes[2]};
    if (frame) {
        for (int i = 0; i < 3; ++i)
            axes[i] = view.LocalToWorldVector(frame, kAxes[i]);
    }
    // Rebuilt, not accumulated: each call describes the guides of the current origins.
    m_guideLines.clear();
    AddGuideLines(axes);
}

void CdvSnapEvent::AddGuideLines(const V3 axes[3]) {
    static const char* const names[3] = {"X Axis", "Y Axis", "Z Axis"};
    for (const V3& origin : m_guideOrigins) {
        // The colour follows the world axis of the same index, not the turned direction, so an
        // object's own x guide stays red however the object is rotated.
        for (int i = 0; i < 3; ++i)
            m_guideLines.push_back(MakeLine(origin, axes[i], names[i], LineColour(kAxes[i])));
    }
}

// Locks.

void CdvSnapEvent::ClearLocks() {
    m_lineLocks.clear();
    m_planeLocks.clear();
}

void CdvSnapEvent::LockOnLine(const V3& point, const V3& direction) {
    SetLineLock(MakeLine(point, direction, "Line", LineColour(direction)));
    m_lockedPoint = point;
}

// Replaces an earlier line, so at most one line lock exists. A plane lock is left alone, which is
// why callers that want to switch from one to the other call ClearLocks first.
void CdvSnapEvent::SetLineLock(const CdvSnapLine& line) {
    m_lineLocks.assign(1, line);
    m_lockColour = LineColour(line.direction);
}

void CdvSnapEvent::LockOnPlane(const CdvSnapView_Itf& /*view*/, const V3& point, const V3& normal) {
    CdvSnapPlane plane;
    plane.plane = PlaneThrough(point, normal);
    plane.colour = PlaneColour(normal);
    // The grid is drawn around the point the lock was made through.
    plane.point = point;
    // A new plane object takes the old one's place, so grid and marker sizes worked out for the
    // old lock are not carried over.
    m_planeLocks.assign(1, plane);
    m_lockedPoint = point;
    m_planeLockOrigin = point;
}

void CdvSnapEvent::LockOnPick(const CdvSnapView_Itf& view, bool on) { LockOnPickImpl(view, on, nullptr); }

void CdvSnapEvent::LockOnPickAt(const CdvSnapView_Itf& view, bool on, const V3& point) {
    LockOnPickImpl(view, on, &point);
}

// Turns the present snap into a lock, trying an axis guide first, then an edge, then a mesh face.
// Returns false when none of these is there; the existing locks then stay, although m_lockPick
// already holds the new pick.
bool CdvSnapEvent::LockOnPickImpl(const CdvSnapView_Itf& view, bool on, const V3* at) {
    if (!on) {
        ClearLocks();
        return false;
    }
    m_lockPick = m_pickedElement;
    // Read before ClearLocks, since GetSnappedPoint returns the locked point only while a lock
    // exists.
    const V3 snapped = GetSnappedPoint();
    if (HasAxisCandidates()) {
        const CdvSnapLine line = m_axisCandidates.front();
        ClearLocks();
        SetLineLock(line);
        m_lockedPoint = at ? *at : snapped;
        return true;
    }
    const CsgTransformed* node = GetPickedNode();
    V3 a, b;
    if (m_pickedElement.kind == CdvSnapElement::kEdge && view.GetEdge(node, m_pickedElement.index, a, b)) {
        const V3 direction = Normalised(b - a);
        ClearLocks();
        // A given point moves the line itself, parallel to the edge; the locked point still starts
        // at the snapped one until the next constraint run.
        SetLineLock(MakeLine(at ? *at : a, direction, "Line", LineColour(direction)));
        m_lockedPoint = snapped;
        return true;
    }
    V3 centroid, normal;
    if (m_pickedElement.kind == CdvSnapElement::kFace && view.IsMesh(node) &&
        view.GetFace(node, m_pickedElement.index, centroid, normal)) {
        ClearLocks();
        // For a face the locked point starts at the given point or the centroid, because
        // LockOnPlane sets it, not at the snapped point.
        LockOnPlane(view, at ? *at : centroid, normal);
        return true;
    }
    return false;
}

// Steps x, y, z and back to x. Without a line lock, or with one along some other direction, it
// starts at x.
void CdvSnapEvent::CycleAxisConstraint(const V3& point) {
    CdvSnapLine line = MakeLine(point, kAxes[0], "X axis", LineColour(kAxes[0]));
    if (HasLineConstraint()) {
        // Copied by value, because ClearLocks destroys the element front() refers to.
        const V3 d = m_lineLocks.front().direction;
        ClearLocks();
        if (d == kAxes[0])
            line = MakeLine(point, kAxes[1], "Y axis", LineColour(kAxes[1]));
        else if (V3::Dot(d, kAxes[1]) > 0.99999)
            line = MakeLine(point, kAxes[2], "Z axis", LineColour(kAxes[2]));
    } else {
        // The new lock makes GetSnappedPoint return the locked point, so the present snap is
        // stored there first to keep the result from jumping.
        m_lockedPoint = GetSnappedPoint();
    }
    SetGuideOrigin(point);
    SetLineLock(line);
}

// Switches between a line and the plane across it: a line lock becomes the plane normal to it, and
// a plane lock the line along its normal. With no lock, an axis guide or an edge gives the plane
// across it, and a face gives the line along its normal.
void CdvSnapEvent::CyclePlaneConstraint(const CdvSnapView_Itf& view, bool on, const V3& point) {
    if (!on) {
        ClearLocks();
        return;
    }
    m_planeLockOrigin = point;
    if (HasLineConstraint()) {
        const V3 d = m_lineLocks.front().direction;
        ClearLocks();
        LockOnPlane(view, point, d);
        return;
    }
    if (HasPlaneConstraint()) {
        // Taken out before ClearLocks empties the list it is read from.
        const V3 n = PlaneNormal(m_planeLocks.front().plane);
        ClearLocks();
        SetLineLock(MakeLine(point, n, "plane nomal", LineColour(n)));
        return;
    }
    if (HasAxisCandidates()) {
        LockOnPlane(view, point, m_axisCandidates.front().direction);
        return;
    }
    const CsgTransformed* node = GetPickedNode();
    if (!view.IsMesh(node))
        return;
    V3 a, b;
    if (m_pickedElement.kind == CdvSnapElement::kFace && view.GetFace(node, m_pickedElement.index, a, b)) {
        // GetFace fills a with the centroid and b with the normal, whereas GetEdge fills both with
        // end points, so b means something different in the two branches.
        SetLineLock(MakeLine(point, b, "face normal", LineColour(b)));
    } else if (m_pickedElement.kind == CdvSnapElement::kEdge &&
               view.GetEdge(node, m_pickedElement.index, a, b)) {
        LockOnPlane(view, point, Normalised(b - a));
    }
}

// Geometry.

V3 CdvSnapEvent::ClosestPointOfLines(const CdvSnapLine& a, const CdvSnapLine& b) {
    // The result lies on line A, so the order of the arguments matters. For the x axis as A and a
    // line through (3, 5, 2) along y as B, d is -3, the denominator 1 and s 3, which gives (3, 0,
    // 0).
    const V3 w = a.origin - b.origin;
    const double aa = V3::Dot(a.direction, a.direction);
    const double ab = V3::Dot(a.direction, b.direction);
    const double bb = V3::Dot(b.direction, b.direction);
    const double d = V3::Dot(a.direction, w);
    const double e = V3::Dot(b.direction, w);
    const double denominator = aa * bb - ab * ab;
    // Parallel lines: every point of A is as close; keep its origin.
    if (std::abs(denominator) <= kParallel)
        return a.origin;
    const double s = (ab * e - bb * d) / denominator;
    return a.origin + s * a.direction;
}

V3 CdvSnapEvent::ProjectPointOnPlane(const CztVect4<double>& plane, const V3& point) {
    // For the plane (0, 0, 1, -5) and the point (1, 2, 8) the signed distance is 3, so the result
    // is (1, 2, 5). The normal must have unit length.
    const V3 n = PlaneNormal(plane);
    return point - (V3::Dot(n, point) + plane.w) * n;
}

bool CdvSnapEvent::ArePointsWithinTolerance(const V3& a, const V3& b, const CdvSnapView_Itf& view) {
    return PixelDistance(view, a, b) < view.GetSnappingTolerance();
}

// The decision.

bool CdvSnapEvent::ComputeSnap(const CztVect2<std::int32_t>& window, CdvSnapView_Itf& view, V3& hitPoint,
                               CsgTransformed* preferred, CsgTransformed* leaveOut, void* /*spare*/) {
    double scale = 1.0;
    // When the view has no scale to give, the one from an earlier call stays.
    if (view.GetWorldScale(scale))
        m_dWorldScale = scale;

    std::set<const CsgTransformed*> excluded;
    if (leaveOut) {
        excluded.insert(leaveOut);
        if (const auto* group = dynamic_cast<const CsgGroup*>(leaveOut)) {
            // Only the group's direct children are added; deeper levels are left to the view's
            // pick.
            for (int i = 0; i < group->ChildCount(); ++i)
                excluded.insert(group->GetChild(i));
        }
    }

    // Candidates by kind, each picked with its own tolerance.
    const int tolerance = view.GetSnappingTolerance();
    struct Row {
        unsigned bit;
        unsigned pickMode;
        int tolerance;
        int kind;
    };
    // The order sets the priority between near-equal hits. With a tolerance of 8, vertices are
    // picked within 16, edges and locators within 8 and faces within 2, so a vertex is easier to
    // catch than the edge or face around it.
    const Row rows[4] = {
        {kSnapVertices, 6, 2 * tolerance, CdvSnapElement::kVertex},
        {kSnapEdges, 5, tolerance, CdvSnapElement::kEdge},
        {kSnapFaces, 4, 2, CdvSnapElement::kFace},
        {kSnapLocators, m_bExtendedObjects ? 12u : 10u, tolerance, CdvSnapElement::kLocator},
    };
    std::vector<CdvSnapElement> candidates;
    for (const Row& row : rows) {
        if (!(m_nSnapMode & row.bit))
            continue;
        view.SetSnappingTolerance(row.tolerance);
        CdvSnapElement hit;
        const bool isLocator = row.kind == CdvSnapElement::kLocator;
        // The preferred node is not passed on for locators, while the excluded nodes apply to all
        // four kinds.
        if (view.Pick(window, row.pickMode, isLocator ? nullptr : preferred, excluded, hit)) {
            hit.kind = row.kind;
            candidates.push_back(hit);
        }
        // Restored after each pick, because the pixel tests further down read the tolerance back
        // from the view.
        view.SetSnappingTolerance(tolerance);
    }

    if (!candidates.empty()) {
        m_bPickHit = true;
        // Measured from behind the camera; an earlier kind keeps its place unless a later one is nearer
        // by more than T/50.
        const V3 reference = view.GetCameraPosition() - 10.0 * view.GetCameraDirection();
        double best = std::numeric_limits<double>::max();
        const CdvSnapElement* chosen = nullptr;
        for (const CdvSnapElement& candidate : candidates) {
            const double d = V3::Length(candidate.point - reference);
            // With a tolerance of 10 the margin is 0.2. A vertex at distance 50 holds against a
            // face at 49.9 but loses to one at 49.7, so a vertex lying on a face is not lost to
            // rounding.
            if (d < best - tolerance / 50.0) {
                chosen = &candidate;
                best = d;
            }
        }
        m_pickedElement = *chosen;
        // Steps come before the centre test, so a centre within tolerance of the stepped point has
        // the last word.
        StepPickedPoint(view);
    } else {
        m_bPickHit = false;
        // Nothing under the cursor: the element is forgotten, its point stays for the plane below.
        const V3 point = m_pickedElement.point;
        m_pickedElement = CdvSnapElement();
        m_pickedElement.point = point;
    }

    SnapToCentre(view);

    // A picked element is projected onto the lock, while an empty pick lets the cursor ray itself
    // be carried to the lock.
    if (m_bPickHit)
        ConstrainPoint(m_pickedElement.point);
    else
        ConstrainCursor(view, window);

    m_bOriginHit = false;
    // The first origin within tolerance wins, even over a picked element. It replaces the picked
    // point and drops the axis candidates, since at the origin itself a guide direction says
    // nothing.
    for (const V3& origin : m_guideOrigins) {
        const CztVect2<std::int32_t> pixel = view.WorldToPixel(origin);
        const double dx = pixel.x - window.x;
        const double dy = pixel.y - window.y;
        if (std::sqrt(dx * dx + dy * dy) < tolerance) {
            m_pickedElement.point = origin;
            m_pickedElement.snapKind = 1;
            m_axisCandidates.clear();
            m_bOriginHit = true;
            break;
        }
    }
    if (!m_bOriginHit)
        BuildAxisCandidates(view, window);

    // Runs after the candidates are built because the text names them.
    if (m_bTooltip)
        UpdateTooltip(view, window);

    // Only a miss on both elements and origins needs the plane. If the ray does not meet it, the
    // point kept from the previous call is returned.
    if (!m_bPickHit && !m_bOriginHit)
        IntersectWorkingPlane(view, window);

    // This is the picked point without the lock or guide applied; callers that want those ask
    // GetSnappedPoint.
    hitPoint = m_pickedElement.point;
    // False does not mean that nothing snapped: a guide origin or axis may still hold, which
    // IsSnapping reports.
    return m_bPickHit;
}

// Moves the picked point to an edge's midpoint or a face's centroid when the two are within
// tolerance on screen, so the size of the catch area does not depend on the zoom. Other kinds are
// left as they are.
void CdvSnapEvent::SnapToCentre(const CdvSnapView_Itf& view) {
    const CsgTransformed* node = GetPickedNode();
    if (!m_bCentre || !view.IsMesh(node))
        return;
    V3 centre, b;
    if (m_pickedElement.kind == CdvSnapElement::kEdge) {
        if (!view.GetEdge(node, m_pickedElement.index, centre, b))
            return;
        centre = 0.5 * (centre + b);
    } else if (m_pickedElement.kind == CdvSnapElement::kFace) {
        if (!view.GetFace(node, m_pickedElement.index, centre, b))
            return;
    } else {
        return;
    }
    if (ArePointsWithinTolerance(centre, m_pickedElement.point, view)) {
        m_pickedElement.point = centre;
        // TooltipText reads this value to add the centre note.
        m_pickedElement.snapKind = 2;
    }
}

// Works on the element's own line or plane, so the stepped point stays on the edge's line or in
// the face's plane.
void CdvSnapEvent::StepPickedPoint(const CdvSnapView_Itf& view) {
    const CsgTransformed* node = GetPickedNode();
    if (!m_bDistanceStep || !view.IsMesh(node))
        return;
    V3 a, b;
    if (m_pickedElement.kind == CdvSnapElement::kEdge && view.GetEdge(node, m_pickedElement.index, a, b))
        StepAlongLine(m_pickedElement.point, MakeLine(a, Normalised(b - a), "Line", {}));
    else if (m_pickedElement.kind == CdvSnapElement::kFace && view.GetFace(node, m_pickedElement.index, a, b))
        StepInPlane(m_pickedElement.point, PlaneThrough(a, b));
}

// Follows the cursor along the line at whatever pixel distance, unlike SnapToLine. Both points are
// written, so GetSnappedPoint agrees with or without a lock, as long as no axis candidate is held.
void CdvSnapEvent::SetSnappedPointOnLine(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor,
                                         const CdvSnapLine& line) {
    CdvSnapLine ray;
    if (!view.CursorRay(cursor, ray.origin, ray.direction))
        return;
    m_pickedElement.point = ClosestPointOfLines(line, ray);
    m_lockedPoint = m_pickedElement.point;
}

// Locks onto the line only when its point nearest the cursor ray lies in front of the camera and
// within the pixel tolerance. On failure neither the lock nor the output point changes.
bool CdvSnapEvent::SnapToLine(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& window,
                              const CdvSnapLine& line, V3& point) {
    CdvSnapLine ray;
    if (!view.CursorRay(window, ray.origin, ray.direction) || V3::Length(line.direction) == 0.0)
        return false;
    const V3 nearest = ClosestPointOfLines(line, ray);
    // A line met only behind the camera would project onto the pointer mirrored.
    if (V3::Dot(nearest - view.GetCameraPosition(), view.GetCameraDirection()) <= 0.0)
        return false;
    const CztVect2<std::int32_t> pixel = view.WorldToPixel(nearest);
    const double dx = pixel.x - window.x;
    const double dy = pixel.y - window.y;
    if (std::sqrt(dx * dx + dy * dy) > view.GetSnappingTolerance())
        return false;
    SetLineLock(line);
    m_lockedPoint = nearest;
    point = nearest;
    return true;
}

// Plane locks are kept; ClearLocks is the call that drops both kinds.
void CdvSnapEvent::ClearConstraints() {
    m_axisCandidates.clear();
    m_lineLocks.clear();
}

// Both loops start from the same input and write the same result, so when a line and a plane are
// held together the plane's projection stands.
void CdvSnapEvent::ConstrainPoint(const V3& point) {
    for (const CdvSnapLine& line : m_lineLocks)
        m_lockedPoint = FootOnLine(line, point);
    for (const CdvSnapPlane& plane : m_planeLocks)
        m_lockedPoint = ProjectPointOnPlane(plane.plane, point);
}

void CdvSnapEvent::ConstrainCursor(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor) {
    if (!HasConstraint())
        return;
    CdvSnapLine ray;
    if (!view.CursorRay(cursor, ray.origin, ray.direction))
        return;
    for (const CdvSnapLine& line : m_lineLocks) {
        m_lockedPoint = ClosestPointOfLines(line, ray);
        StepAlongLine(m_lockedPoint, line);
    }
    for (const CdvSnapPlane& plane : m_planeLocks) {
        const V3 n = PlaneNormal(plane.plane);
        const double facing = V3::Dot(ray.direction, n);
        // A ray running along the plane has no usable crossing, so the locked point keeps its last
        // value.
        if (std::abs(facing) < kParallel)
            continue;
        // For the plane z = 0 and a ray from (0, 0, 10) along (0, 0, -1), facing is -1 and t is
        // 10, which gives the origin.
        const double t = -(V3::Dot(n, ray.origin) + plane.plane.w) / facing;
        m_lockedPoint = ray.origin + t * ray.direction;
        StepInPlane(m_lockedPoint, plane.plane);
    }
}

bool CdvSnapEvent::IntersectWorkingPlane(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor) {
    CztVect4<double> plane = m_workingPlane;
    if (!m_bWorkingPlane) {
        const V3 direction = view.GetCameraDirection();
        // One unit in front of the camera and facing it, so the cursor ray has a plane to meet
        // when no working plane was set.
        plane = PlaneThrough(view.GetCameraPosition() + direction, direction);
    }
    CdvSnapLine ray;
    if (!view.CursorRay(cursor, ray.origin, ray.direction))
        return false;
    const V3 n = PlaneNormal(plane);
    const double facing = V3::Dot(ray.direction, n);
    if (std::abs(facing) <= kParallel)
        return false;
    const double t = -(V3::Dot(n, ray.origin) + plane.w) / facing;
    m_pickedElement.point = ray.origin + t * ray.direction;
    return true;
}

// Returns the guides of one origin, those lying most across the line of sight first, after
// dropping the ones that would be hard to aim at or would repeat the current constraint.
std::vector<CdvSnapLine> CdvSnapEvent::OrderGuideCandidates(const CdvSnapView_Itf& view,
                                                            const V3& origin) const {
    std::map<double, CdvSnapLine> ordered;
    const V3 toOrigin = Normalised(origin - view.GetCameraPosition());
    for (const CdvSnapLine& line : m_guideLines) {
        if (V3::Length(line.origin - origin) > kParallel)
            continue;
        const V3& d = line.direction;
        // The sine of the angle between the sight line and the guide. Below 0.12, about 7 degrees,
        // the guide points nearly at the viewer and shrinks to almost a dot on screen.
        const double s = V3::Length(V3::Cross(toOrigin, d));
        if (s < 0.12)
            continue;
        // A guide within about 11.5 degrees of the locked line adds nothing to it.
        if (HasLineConstraint() && V3::Length(V3::Cross(d, m_lineLocks.front().direction)) < 0.2)
            continue;
        // A cosine above 0.8 means within about 37 degrees of the plane's normal; such a guide
        // leads out of the locked plane. The working plane below is less strict, at about 18
        // degrees.
        if (HasPlaneConstraint() && V3::Dot(d, PlaneNormal(m_planeLocks.front().plane)) > 0.8)
            continue;
        if (m_bWorkingPlane && V3::Dot(d, PlaneNormal(m_workingPlane)) > 0.95)
            continue;
        double key = 1.0 - s;
        // A map holds one line per key, so equal keys are nudged apart. Looking straight down z, x
        // gets key 0 and y becomes -1e-10: both are kept, and y comes first.
        while (ordered.count(key))
            key -= 1e-10;
        ordered.emplace(key, line);
    }
    std::vector<CdvSnapLine> lines;
    lines.reserve(ordered.size());
    for (const auto& [key, line] : ordered) {
        lines.push_back(line);
    }
    return lines;
}

// Adopts at most one guide per origin. The counters keep a second origin from using a world axis
// already taken, so two origins can offer an x and a y guide that cross.
void CdvSnapEvent::BuildAxisCandidates(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor) {
    m_axisCandidates.clear();
    int counters[3] = {0, 0, 0};
    const auto raise = [&counters](int axis) {
        if (axis >= 0)
            ++counters[axis];
    };
    const bool onMesh = m_bPickHit && m_bTestAgainstGeometry && view.IsMesh(GetPickedNode());
    for (const V3& origin : m_guideOrigins) {
        for (CdvSnapLine line : OrderGuideCandidates(view, origin)) {
            const int axis = AxisOf(line.direction);
            // Ends the search for this origin as a whole; its less favourable guides are not tried
            // in place of the taken axis.
            if (axis >= 0 && counters[axis] > 0)
                break;
            if (HasConstraint()) {
                if (NearPointTest(view, line, m_lockedPoint)) {
                    // The foot on the guide may lie off the lock, so it is projected back and the
                    // locked point moves to it.
                    ConstrainPoint(m_candidatePoint);
                    raise(axis);
                    break;
                }
            } else if (onMesh) {
                if (m_bObjectAxes) {
                    // The loop variable is a copy, so turning it leaves the stored guide lines as
                    // they were.
                    line.direction = view.LocalToWorldVector(GetPickedNode(), line.direction);
                    line.origin = origin;
                }
                const bool ok = ElementTest(view, line);
                if (ok)
                    raise(axis);
                StepAlongLine(m_candidatePoint, line);
                if (ok)
                    break;
            } else {
                // The first guide has to pass near the cursor. A later one has to pass near the
                // point already found, so that the two meet there on screen instead of each
                // following the cursor.
                const bool ok = m_axisCandidates.empty() ? NearCursorTest(view, line, cursor)
                                                         : NearPointTest(view, line, m_candidatePoint);
                if (ok) {
                    StepAlongLine(m_candidatePoint, line);
                    raise(axis);
                    break;
                }
            }
        }
    }
}

// Adopts the guide and moves the candidate point onto it when the foot lies within tolerance on
// screen; otherwise nothing changes.
bool CdvSnapEvent::NearPointTest(const CdvSnapView_Itf& view, const CdvSnapLine& line, const V3& point) {
    const V3 foot = FootOnLine(line, point);
    if (!(PixelDistance(view, point, foot) < view.GetSnappingTolerance()))
        return false;
    m_axisCandidates.push_back(line);
    // Callers may pass m_candidatePoint itself as the point, so it is overwritten only after the
    // foot has been computed and tested.
    m_candidatePoint = foot;
    return true;
}

bool CdvSnapEvent::NearCursorTest(const CdvSnapView_Itf& view, const CdvSnapLine& line,
                                  const CztVect2<std::int32_t>& cursor) {
    CdvSnapLine ray;
    if (!view.CursorRay(cursor, ray.origin, ray.direction))
        return false;
    // The ray goes first to get the point on the ray, which projects to about the cursor;
    // NearPointTest then compares it with its foot on the guide.
    return NearPointTest(view, line, ClosestPointOfLines(ray, line));
}

// Checks a guide against the picked element: its trace in a face, its crossing with an edge, or
// its distance from the picked point for the other kinds.
bool CdvSnapEvent::ElementTest(const CdvSnapView_Itf& view, const CdvSnapLine& line) {
    const CsgTransformed* node = GetPickedNode();
    V3 a, b;
    if (m_pickedElement.kind == CdvSnapElement::kFace && view.GetFace(node, m_pickedElement.index, a, b)) {
        // A guide along the normal has no direction left within the face.
        if (IsParallel(line.direction, b))
            return false;
        CdvSnapLine inPlane = line;
        // The double cross product removes the part along the normal and reverses the rest: a
        // guide along (1, 0, 1) on a face with normal (0, 0, 1) becomes (-1, 0, 0). The sign does
        // not matter for finding a foot.
        inPlane.direction = Normalised(V3::Cross(V3::Cross(line.direction, b), b));
        inPlane.name = "Line";
        // With a candidate already held, the next guide is tested against that point, so that both
        // agree on one place.
        return NearPointTest(view, inPlane, HasAxisCandidates() ? m_candidatePoint : m_pickedElement.point);
    }
    if (m_pickedElement.kind == CdvSnapElement::kEdge && view.GetEdge(node, m_pickedElement.index, a, b)) {
        const CdvSnapLine edge = MakeLine(a, Normalised(b - a), "Line", {});
        if (IsParallel(line.direction, edge.direction))
            return false;
        const V3 onEdge = ClosestPointOfLines(edge, line);
        if (!(PixelDistance(view, m_pickedElement.point, onEdge) < view.GetSnappingTolerance()))
            return false;
        const V3 onLine = ClosestPointOfLines(line, edge);
        // Two lines can cross on screen and still pass each other in depth, so they also have to
        // meet in space.
        if (V3::Length(onEdge - onLine) > kParallel)
            return false;
        m_candidatePoint = onEdge;
        m_axisCandidates.push_back(line);
        return true;
    }
    return NearPointTest(view, line, m_pickedElement.point);
}

// Distance steps.

void CdvSnapEvent::StepAlongLine(V3& point, const CdvSnapLine& line) const {
    // Moves the point to where the line crosses a sphere of n steps around the reference point.
    // Step 10, reference (0, 6, 0), line the x axis, point (8.2, 0, 0): r is 10.16, n 1, h 6 and t
    // 8, so the point becomes (8, 0, 0).
    if (!m_bDistanceStep || m_dDistanceStep <= 0.0)
        return;
    const double step = m_dDistanceStep;
    const double r = V3::Length(point - m_referencePoint);
    // Below one full step there is nothing to settle on. Beyond it only a point just past a
    // multiple is pulled back: with step 10, 10.9 goes to 10, while 11.2 and 19.9 stay.
    if (!(r > step))
        return;
    const double n = std::floor(r / step);
    // The fraction of a step, not a length: 0.1 keeps the same tolerance for any step size.
    if (!(r / step - n < 0.1))
        return;
    const V3 foot = FootOnLine(line, m_referencePoint);
    const double h = V3::Length(m_referencePoint - foot);
    // The line never comes as near as n steps to the reference point.
    if (h > n * step)
        return;
    const double t = std::sqrt(n * step * n * step - h * h);
    V3 u = line.direction;
    // The sphere meets the line on both sides of the foot; this picks the side the point is
    // already on.
    if (!(V3::Dot(u, point - m_referencePoint) > 0.0))
        u = -u;
    point = foot + t * u;
}

void CdvSnapEvent::StepInPlane(V3& point, const CztVect4<double>& plane) const {
    if (!m_bDistanceStep || m_dDistanceStep <= 0.0)
        return;
    const double step = m_dDistanceStep;
    const double r = V3::Length(point - m_referencePoint);
    if (!(r > step))
        return;
    const double n = std::floor(r / step);
    if (!(r / step - n < 0.1))
        return;
    // The same construction as on a line, with a circle around the foot in place of two crossings:
    // step 10 and a reference 6 above the plane give a circle of radius 8.
    const V3 foot = ProjectPointOnPlane(plane, m_referencePoint);
    const double h = V3::Length(m_referencePoint - foot);
    if (h > n * step)
        return;
    const double t = std::sqrt(n * step * n * step - h * h);
    V3 w = point - foot;
    const double length = V3::Length(w);
    // At the foot itself there is no direction to move in, and dividing by the length would fail.
    if (length <= kParallel)
        return;
    w = (1.0 / length) * w;
    if (!(V3::Dot(w, point - m_referencePoint) > 0.0))
        w = -w;
    point = foot + t * w;
}

// Feedback.

std::string CdvSnapEvent::TooltipText(const std::string& toolType) const {
    const bool measuring = toolType == "CdvRulerTool" || toolType == "CdvReferenceDistanceTool";
    const bool polyline = toolType == "CdvCreatePolylineTool";
    const int kind = m_pickedElement.kind;
    const bool picked = kind != 0;
    std::string text;
    // The text grows in the order lock, picked element, guides. A line lock named X axis over a
    // vertex reads "Locked on X axis &  [vertex] "; with no lock, pick or guide it stays empty,
    // which UpdateTooltip takes as the sign to clear.
    if (HasConstraint())
        text += "Locked on ";
    if (HasPlaneConstraint()) {
        text += "Plane ";
        if (HasLineConstraint() || HasAxisCandidates() || picked)
            text += " ^ ";
    }
    if (HasLineConstraint()) {
        text += m_lineLocks.front().name.ToUtf8();
        if (HasAxisCandidates() || picked)
            text += " & ";
    }
    if (picked) {
        const char* word = "";
        switch (kind) {
        case CdvSnapElement::kVertex:
            word = measuring ? "point" : "vertex";
            break;
        case CdvSnapElement::kEdge:
            word = measuring ? "edge" : polyline ? "line" : "edge";
            break;
        case CdvSnapElement::kFace:
            word = measuring ? "edge" : polyline ? "line" : "face";
            break;
        case CdvSnapElement::kLocator:
            word = measuring || polyline ? "point" : "locator";
            break;
        default:
            word = measuring || polyline ? "" : "space";
            break;
        }
        text += std::string(" [") + word;
        if (!measuring && !polyline && m_pickedElement.snapKind == 2)
            text += "(center)";
        text += "] ";
    }
    if (HasAxisCandidates()) {
        const std::string first = m_axisCandidates.front().name.ToUtf8();
        text += first;
        for (std::size_t i = 1; i < m_axisCandidates.size(); ++i) {
            const std::string name = m_axisCandidates[i].name.ToUtf8();
            // Guides from several origins can share a name, so one equal to the first is not
            // repeated.
            if (name != first)
                text += " & " + name;
        }
    }
    return text;
}

void CdvSnapEvent::UpdateTooltip(CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor) {
    const std::string text = TooltipText(view.GetCurrentToolType());
    if (text.empty()) {
        // Forgetting the text lets the same words be shown again after the tooltip was cleared.
        m_lastTooltip.clear();
        view.ClearSnapTooltip();
        return;
    }
    // Unchanged text is not sent again, so the tooltip keeps the position it was first shown at
    // while the cursor moves.
    if (text == m_lastTooltip)
        return;
    m_lastTooltip = text;
    view.ShowSnapTooltip(text, {cursor.x + 10, cursor.y + 30});
}

double CdvSnapEvent::GridSizeFor(double worldSize) {
    // Zero or infinity would keep the loops below running without end, since scaling by ten does
    // not change them.
    if (!(worldSize > 0.0) || !std::isfinite(worldSize))
        return 1.0;
    int exponent = 0;
    // 250 takes three divisions to reach 0.25 and gives 1000; 0.04 takes one multiplication to
    // reach 0.4 and gives 0.1.
    while (worldSize > 1.0) {
        worldSize /= 10.0;
        ++exponent;
    }
    while (worldSize < 0.1) {
        worldSize *= 10.0;
        --exponent;
    }
    return std::pow(10.0, exponent);
}

void CdvSnapEvent::ComputePlaneSizes(const CdvSnapView_Itf& view) {
    // The sizes are worked out once per lock, so the grid keeps the size it got at the first call
    // when the view is zoomed later.
    if (m_planeLocks.empty() || m_planeLocks.front().computed)
        return;
    CdvSnapPlane& plane = m_planeLocks.front();
    plane.gridSize = GridSizeFor(view.PixelSizeAt(plane.point, 500.0));
    plane.markerSize = view.PixelSizeAt(plane.point, 50.0);
    plane.computed = true;
}
