/*
 * Turns mouse and key events into the points of a primitive and keeps a preview mesh up to date.
 * m_nStep drives it: -1 means no placement, 0 to 3 is the index of the point being sought.
 * BeginPlacement starts at 0, hovering sets the constraints for the step, snaps into m_current and
 * rebuilds the preview through BuildPrimitive, and a mouse release stores m_current in m_placed
 * and moves on. FinishPrimitive or the Return key ends the placement and sets the step back to -1.
 * While a working plane is being defined, most mouse and key events go to CdvWorkingPlaneTool
 * instead.
 */
#include "modelling/dvObjectPlacementTool.h"

#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/mesh/sgMesh.h"
#include "ui/tools/ztToolEvent.h"

#include <algorithm>
#include <cmath>

namespace {

using V3 = CztVect3<double>;

constexpr int kKeyPlus = 0x2b;
constexpr int kKeyEquals = 0x3d;
constexpr int kKeyMinus = 0x2d;

// Snapping through the tool's own engine and the host's current 3D view.
class CdvToolSnapEngine : public CdvPlacementSnap_Itf {
public:
    // Both are kept as references, so the snap event and the host must outlive the engine.
    CdvToolSnapEngine(CdvSnapEvent& snap, CdvPlacementHost_Itf& host) : m_snap(snap), m_host(host) {}

    void Reset() override { m_snap.Reset(); }
    void ClearPick() override { m_snap.SetPickedElement(CdvSnapElement()); }
    void ClearCandidates() override { m_snap.ClearGuideLines(); }
    bool HasSnap() const override { return m_snap.IsSnapping(); }
    bool HasConstraint() const override { return m_snap.HasConstraint(); }
    bool HasPlaneConstraint() const override { return m_snap.HasPlaneConstraint(); }
    bool HasCandidates() const override { return m_snap.HasAxisCandidates(); }
    void SetPlanePoint(const V3& point) override {
        // Without a current view the call is dropped and the earlier plane stays.
        if (CdvSnapView_Itf* view = View())
            m_snap.SetPlanePoint(*view, point);
    }
    void LockOnPlane(const V3& point, const V3& normal) override {
        if (CdvSnapView_Itf* view = View())
            m_snap.LockOnPlane(*view, point, normal);
    }
    void AddAxisConstraint(const V3& point, const V3& direction, const std::string& label) override {
        CdvSnapLine line;
        line.origin = point;
        line.direction = direction;
        // The colour is derived from the direction, so the guide line tells its axis.
        line.colour = CdvSnapEvent::LineColour(direction);
        line.name = CztString(label.c_str());
        m_snap.SetLineLock(line);
    }
    void SetPickedElement(const CsgIntersectionElement& record) override {
        CdvSnapElement element;
        element.point = record.m_point;
        element.entityId = record.m_nEntityId;
        element.index = record.m_nSubIndex;
        element.kind = record.m_nSnapKind;
        m_snap.SetPickedElement(element);
        // The reference point moves along with the pick. ClearPick resets the element only and
        // makes no such call.
        m_snap.SetReferencePoint(record.m_point);
    }
    bool ComputeSnap(const CztVect2<std::int32_t>& window, CsgTransformed* leaveOut) override {
        CdvSnapView_Itf* view = View();
        V3 hit;
        // Without a view nothing is computed and the result is false. The hit is dropped because
        // callers ask for GetSnappedPoint afterwards.
        return view && m_snap.ComputeSnap(window, *view, hit, nullptr, leaveOut, nullptr);
    }
    V3 GetSnappedPoint() const override { return m_snap.GetSnappedPoint(); }
    CsgIntersectionElement GetPicked() const override {
        const CdvSnapElement& element = m_snap.GetPickedElement();
        // The position comes from the snapped point rather than from the element's own point; only
        // id, kind and index are the element's.
        CsgIntersectionElement record(m_snap.GetSnappedPoint());
        record.Set(m_snap.GetSnappedPoint(), element.entityId, element.kind, element.index);
        return record;
    }
    CsgTransformed* GetPickedNode() const override { return m_snap.GetPickedNode(); }
    V3 SnapAlongAxis(const CztVect2<std::int32_t>& window, const V3& point, const V3& direction) override {
        CdvSnapView_Itf* view = View();
        // Without a view the start point comes back, which ShapeStep3 of the box reads as height
        // 0.
        if (!view)
            return point;
        CdvSnapLine line;
        line.origin = point;
        line.direction = direction;
        m_snap.SetSnappedPointOnLine(*view, window, line);
        return m_snap.GetSnappedPoint();
    }
    void LockOnConstraint(const V3& through) override {
        if (CdvSnapView_Itf* view = View())
            m_snap.LockOnPickAt(*view, true, through);
    }
    void CycleAxisConstraint(const V3& through) override { m_snap.CycleAxisConstraint(through); }
    bool AreClose(const V3& a, const V3& b) const override {
        const CdvSnapView_Itf* view = View();
        // The tolerance depends on the view, so without one no two points count as close, not even
        // equal ones.
        return view && CdvSnapEvent::ArePointsWithinTolerance(a, b, *view);
    }

private:
    // Asked for at each call instead of being stored, because the host's current view can change
    // between events.
    CdvSnapView_Itf* View() const {
        V3 target;
        return m_host.CurrentView(target);
    }

    CdvSnapEvent& m_snap;
    CdvPlacementHost_Itf& m_host;
};

V3 UpAxisDirection(int axis) {
    switch (axis) {
    case 0:
        return {1.0, 0.0, 0.0};
    case 1:
        return {0.0, 1.0, 0.0};
    case 2:
        return {0.0, 0.0, 1.0};
    default:
        // An unknown axis gives the zero vector, which the shaping code reads as having no up
        // direction.
        return {};
    }
}

// Joins the given position with the identity of the pick, so a stored point still knows which
// entity it was snapped to.
CsgIntersectionElement RecordAt(const V3& point, const CsgIntersectionElement& picked) {
    CsgIntersectionElement record(point);
    record.Set(point, picked.m_nEntityId, picked.m_nSnapKind, picked.m_nSubIndex);
    return record;
}

} // namespace

double PixelSizeInCurrentView(CdvPlacementHost_Itf& host, const CztVect3<double>& point, double pixels) {
    V3 target;
    const CdvSnapView_Itf* view = host.CurrentView(target);
    // Without a view the size is 0, and a preview scaled by it would collapse to a point.
    return view ? view->PixelSizeAt(point, pixels) : 0.0;
}

CdvObjectPlacementTool::CdvObjectPlacementTool(CdvPlacementHost_Itf& host, CdvPlacementSnap_Itf* engine)
    : CdvWorkingPlaneTool(host), m_placementHost(host) {
    // An engine passed in stays the caller's and must outlive the tool; otherwise the tool makes
    // and owns one on its own snap event.
    if (!engine) {
        m_ownEngine = std::make_unique<CdvToolSnapEngine>(m_SnapEvent, host);
        engine = m_ownEngine.get();
    }
    // Has to be set before ResetPlacement, which already uses the engine to clear the pick.
    m_pEngine = engine;
    SetKind(kPlacementKind);
    ResetPlacement();
}

CdvObjectPlacementTool::~CdvObjectPlacementTool() = default;

// Back to the idle state: with the step at -1 and no preview, hovering and clicks place nothing
// until BeginPlacement is called.
void CdvObjectPlacementTool::ResetPlacement() {
    m_preview.reset();
    m_pSnappedMesh = nullptr;
    m_pointer = {0, 0};
    m_nStep = -1;
    m_bValid = true;
    m_lastClick = {kNoClick, kNoClick};
    Engine().ClearPick();
}

bool CdvObjectPlacementTool::IsPlaneDefining() const { return IsDefining(); }

bool CdvObjectPlacementTool::IsNoScaleMode() const {
    const CdvkToolProperties* properties = OwnProperties();
    // Without properties both this and IsUniformScaleMode are false, which makes free scaling the
    // default.
    return properties && properties->GetChoice0();
}

bool CdvObjectPlacementTool::IsUniformScaleMode() const {
    const CdvkToolProperties* properties = OwnProperties();
    return properties && properties->GetChoice1();
}

bool CdvObjectPlacementTool::IsFreeScaleMode() const { return !IsNoScaleMode() && !IsUniformScaleMode(); }

bool CdvObjectPlacementTool::MatchShortcut(const CztToolEvent& event) {
    // Escape restarts a placement that has a point; the controller gets it otherwise.
    if (event.IsKey(kKeyEscape) && m_nStep >= 1 && !(event.m_nFlags & CztToolEvent::kAlt))
        return true;
    return CdvTool::MatchShortcut(event);
}

// The cursor shows m_bValid: 3 while a click would not be accepted, -1 otherwise.
int CdvObjectPlacementTool::GetCursor(const CztToolEvent& /*event*/) { return m_bValid ? -1 : 3; }

bool CdvObjectPlacementTool::SnappedPoint(CztVect3<double>& point) const {
    const bool snapped = Engine().HasSnap();
    // Before the first point is placed there is nothing to fall back on, so the caller is told
    // whether a snap exists. Later the last placed point stands in and the result is true.
    if (m_nStep <= 0) {
        point = Engine().GetSnappedPoint();
        return snapped;
    }
    point = snapped ? Engine().GetSnappedPoint() : m_placed[m_nStep - 1].m_point;
    return true;
}

void CdvObjectPlacementTool::Activate() {
    ResetPlacement();
    CdvWorkingPlaneTool::Activate();
}

void CdvObjectPlacementTool::Deactivate() {
    // Only the preview goes here; the step and the other placement state are reset by the next
    // Activate.
    m_preview.reset();
    CdvWorkingPlaneTool::Deactivate();
}

// Expects the derived class to have made the preview already, since none is created here.
void CdvObjectPlacementTool::BeginPlacement() {
    Engine().Reset();
    m_nStep = 0;
    // The fresh preview has edge 1: its placed corner sits half an edge from its centre.
    m_pivotOffset = {0.5, 0.5, -0.5};
    // Until the first hover the point is the offset itself, which puts the placed corner of a box
    // at the origin.
    m_current = m_pivotOffset;
    UpdateHook();
}

std::unique_ptr<CsgMesh> CdvObjectPlacementTool::BuildPrimitive(std::unique_ptr<CsgMesh> /*mesh*/,
                                                                bool /*preview*/) {
    // The base class has no shape: the mesh passed in is destroyed and null returned, so a derived
    // class must override this to show or commit anything.
    return nullptr;
}

V3 CdvObjectPlacementTool::GetPlacedPoint(int /*index*/) const { return {}; }

std::string CdvObjectPlacementTool::UpdateHook() {
    static const char* const kSteps[] = {
        "Place the first vertex in space. You can stack on existing object.",
        "Place the second point to define the cube length.",
        "Place the third point to determine the width of the box.",
        "Place the fourth point to define the primitive height.",
    };
    // The step is also the index into kSteps, so values outside 0 to 3 have to leave before the
    // lookup.
    if (m_nStep < 0 || m_nStep > 3)
        return "Select the primitive to create, in the <Tool Properties> panel.";
    return std::string(kSteps[m_nStep]) +
           " [Enter] or [double-click]: Validate current primitive. [Backspace]: Undo one operation. [ESC]: "
           "Leave current tool. [Shift]: Stay locked on activated constraint.";
}

void CdvObjectPlacementTool::OnMouseHover(const CztToolEvent& event) {
    V3 target;
    if (!m_placementHost.CurrentView(target))
        return;
    if (IsSnappingMenuOpen()) {
        // While the menu is open the pick is held on the last placed point, or on the snapped
        // point before there is one, so that moving over the menu does not shift it.
        const V3 shown = m_nStep <= 0 ? Engine().GetSnappedPoint() : m_placed[m_nStep - 1].m_point;
        Engine().SetPickedElement(CsgIntersectionElement(shown));
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): the placement steps stand in for the plane's own.
        CdvTool::OnMouseHover(event);
        return;
    }
    if (IsPlaneDefining()) {
        CdvWorkingPlaneTool::OnMouseHover(event);
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): the placement steps stand in for the plane's own.
        CdvTool::OnMouseHover(event);
        return;
    }
    if (m_preview && m_placementHost.SnapViewOf(event.m_pView)) {
        m_pointer = m_placementHost.WindowPoint(event);
        CdvPlacementSnap_Itf& engine = Engine();
        // The order matters: the engine is emptied, then the constraints of this step are set, and
        // only then does ComputeSnap use them.
        engine.Reset();
        UpdateSnapPlane();
        if (m_nStep > 2)
            engine.ClearCandidates();
        switch (m_nStep) {
        case 0:
            // For the first point the plane passes through the last vertex or locator that was
            // hovered.
            engine.SetPlanePoint(m_lastPicked.m_point);
            break;
        case 1:
            engine.SetPlanePoint(m_placed[0].m_point);
            break;
        case 2:
            // The width runs at right angles to the length.
            engine.LockOnPlane(m_placed[1].m_point, m_placed[1].m_point - m_placed[0].m_point);
            break;
        case 3: {
            engine.ClearPick();
            V3 length = m_placed[1].m_point - m_placed[0].m_point;
            V3 width = m_placed[2].m_point - m_placed[1].m_point;
            // Unit vectors first, then the cross product: length (2, 0, 0) and width (0, 0, -3)
            // give the normal (0, 1, 0). This is the direction along which ShapeStep3 measures the
            // height.
            V3::Normalize(length);
            V3::Normalize(width);
            V3 normal = V3::Cross(length, width);
            V3::Normalize(normal);
            engine.AddAxisConstraint(m_placed[2].m_point, normal, "Height");
            break;
        }
        default:
            break;
        }
        // The reference for this snap is the last placed point, or the remembered vertex while the
        // first is sought.
        engine.SetPickedElement(m_nStep == 0 ? m_lastPicked : m_placed[std::max(0, m_nStep - 1)]);
        // The pick is only needed for axis candidates; without them it is removed again before
        // snapping.
        if (!engine.HasCandidates())
            engine.ClearPick();
        engine.ComputeSnap(m_pointer, nullptr);
        m_current = engine.GetSnappedPoint();
        const CsgIntersectionElement picked = engine.GetPicked();
        m_bOnVertex =
            picked.m_nSnapKind == CdvSnapElement::kVertex || picked.m_nSnapKind == CdvSnapElement::kLocator;
        // Kept over later hovers, so the first point can be aligned with a vertex the cursor has
        // already left.
        if (m_bOnVertex)
            m_lastPicked = picked;
        // The first point needs a snap or the Control key; later ones are accepted anywhere.
        m_bValid = m_nStep > 0 || engine.HasSnap() || (event.m_nFlags & CztToolEvent::kControl);
        // Null when nothing is picked or the picked node is no mesh; the shaping steps test for
        // that.
        m_pSnappedMesh = dynamic_cast<CsgMesh*>(engine.GetPickedNode());

        if (m_nStep == 0) {
            // The scene's up axis is the default. A face under the cursor takes its place, or else
            // the stored plane does when one is set.
            m_up = UpAxisDirection(m_placementHost.UpAxis());
            const CdvkToolProperties* own = OwnProperties();
            const CdvkToolProperties* stored = PlaneProperties();
            if (picked.m_nSnapKind == CdvSnapElement::kFace && m_pSnappedMesh) {
                CdvSnapElement face;
                face.kind = CdvSnapElement::kFace;
                face.entityId = picked.m_nEntityId;
                face.index = picked.m_nSubIndex;
                face.node = m_pSnappedMesh;
                std::optional<V3> unused;
                // The normal is kept in the mesh's local coordinates and turned to world
                // coordinates for m_up; ShapeStep1 does the same when m_up is zero.
                m_faceNormal = m_placementHost.FeatureNormal(face, unused);
                m_up = m_pSnappedMesh->LocalToWorldVector(m_faceNormal);
            } else {
                if (own && own->GetPlaneKind() != kPlaneNone && !own->GetPlaneFlag() && stored &&
                    stored->GetPlane()) {
                    const CdvkPlaneRecord plane = *stored->GetPlane();
                    // The first three numbers of the plane record serve as its normal. They are
                    // normalised only when not all zero, as a zero vector has no direction.
                    m_up = {plane[0], plane[1], plane[2]};
                    if (V3::Length(m_up) > 0.0)
                        V3::Normalize(m_up);
                }
                // A vertex, edge or locator keeps the normal of the face hovered before, so moving
                // from a face to its border does not lose it. Other picks clear it.
                const int kind = picked.m_nSnapKind;
                if (kind != CdvSnapElement::kVertex && kind != CdvSnapElement::kEdge &&
                    kind != CdvSnapElement::kLocator)
                    m_faceNormal = {};
            }
            m_preview.reset();
            // The first step starts from a new mesh each time, so turns made for earlier cursor
            // positions do not add up.
            m_preview = BuildPrimitive(nullptr, true);
        } else if (m_nStep >= 1 && m_nStep <= 3) {
            // Planes and cubes are reshaped in place, since their steps build on the turn and
            // scale already there. Other shapes are dropped, and BuildPrimitive gets null and has
            // to make a new mesh.
            if (!dynamic_cast<CsgPlane*>(m_preview.get()) && !dynamic_cast<CsgCube*>(m_preview.get()))
                m_preview.reset();
            m_preview = BuildPrimitive(std::move(m_preview), true);
        }
        m_placementHost.Redraw();
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the placement steps stand in for the plane's own.
    CdvTool::OnMouseHover(event);
}

void CdvObjectPlacementTool::OnMousePress(const CztToolEvent& event) {
    // Fixes the pick at the previewed point, with no entity attached, so that the release uses
    // what the user saw.
    Engine().SetPickedElement(CsgIntersectionElement(m_current));
    if (IsPlaneDefining())
        CdvWorkingPlaneTool::OnMousePress(event);
}

void CdvObjectPlacementTool::OnMouseDrag(const CztToolEvent& event) {
    if (IsPlaneDefining())
        CdvWorkingPlaneTool::OnMouseDrag(event);
}

void CdvObjectPlacementTool::OnMouseRelease(const CztToolEvent& event) {
    if (!m_placementHost.SnapViewOf(event.m_pView))
        return;
    if (IsSnappingMenuOpen()) {
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): the placement steps stand in for the plane's own.
        CdvTool::OnMouseRelease(event);
        return;
    }
    if (IsPlaneDefining()) {
        CdvWorkingPlaneTool::OnMouseRelease(event);
        return;
    }
    CdvPlacementSnap_Itf& engine = Engine();
    const bool ctrl = event.m_nFlags & CztToolEvent::kControl;
    // An earlier refusal stands until the next hover, unless Control is held, which accepts the
    // point regardless.
    m_bValid = (m_bValid && (m_nStep > 0 || engine.HasSnap())) || ctrl;
    bool reached = m_nStep == m_nPointsNeeded;
    // At step -1 nothing is stored, so clicks before BeginPlacement have no effect on the points.
    if (m_nStep >= 0 && m_bValid) {
        // Stored before the step is raised, so afterwards m_placed[m_nStep - 1] is the latest
        // point, as the other methods expect.
        m_placed[m_nStep] = RecordAt(m_current, engine.GetPicked());
        ++m_nStep;
        if (m_nStep >= 2 &&
            V3::Length(m_placed[m_nStep - 1].m_point - m_placed[m_nStep - 2].m_point) < 1e-10) {
            // A click on the previous point is taken back.
            --m_nStep;
            m_bValid = false;
            return;
        }
        m_lastClick = {static_cast<double>(event.m_nX), static_cast<double>(event.m_nY)};
        // A plane constraint needs its pick to stay; otherwise the next step begins without one.
        if (!engine.HasPlaneConstraint())
            engine.ClearPick();
        reached = m_nStep == m_nPointsNeeded;
        if (reached) {
            FinishPrimitive();
            m_lastClick = {kNoClick, kNoClick};
        }
    }
    // Clears what the finished primitive left in the engine, so the next one starts free of old
    // constraints.
    if (reached) {
        engine.Reset();
        engine.ClearPick();
    }
    UpdateHook();
}

void CdvObjectPlacementTool::FinishPrimitive() {
    // With preview false the derived class commits the mesh itself, as the box does before
    // returning null. It reads m_nStep, so the step may only be reset afterwards.
    m_preview = BuildPrimitive(std::move(m_preview), false);
    // Drops a mesh that BuildPrimitive handed back instead of committing.
    m_preview.reset();
    CdvPlacementSnap_Itf& engine = Engine();
    engine.Reset();
    engine.ClearPick();
    m_lastPicked = CsgIntersectionElement();
    m_bValid = true;
    m_nStep = -1;
    m_placementHost.Redraw();
}

void CdvObjectPlacementTool::OnDoubleClick(const CztToolEvent& event) {
    if (!m_placementHost.SnapViewOf(event.m_pView))
        return;
    // The flag may be false because a click on the previous point was just taken back. This double
    // click is used up to restore it.
    if (!m_bValid) {
        m_bValid = true;
        return;
    }
    if (IsPlaneDefining())
        return;
    if (m_preview) {
        // The step names the point still sought, so it goes back by one to shape with the last
        // placed one. After two points it is 2, and with 1 the box is finished by ShapeStep1,
        // without a picked width or height.
        m_nStep = std::max(0, m_nStep - 1);
        FinishPrimitive();
        m_lastClick = {kNoClick, kNoClick};
    }
    UpdateHook();
}

void CdvObjectPlacementTool::OnKeyPress(const CztToolEvent& event) {
    if (!m_placementHost.SnapViewOf(event.m_pView))
        return;
    CdvkToolProperties* properties = OwnProperties();
    CdvPlacementSnap_Itf& engine = Engine();
    if (event.IsKey(kKeyPageUp) || event.IsKey(kKeyPageDown)) {
        if (properties) {
            const int kind = properties->GetPlaneKind();
            // Steps through five plane kinds in a ring. Adding 4 goes back by one without becoming
            // negative: 0 gives 4, and forwards 4 gives 0.
            properties->SetPlaneKind(event.IsKey(kKeyPageUp) ? (kind + 4) % 5 : (kind + 1) % 5);
        }
        m_placementHost.RefreshToolWidgets(m_nKind);
        return;
    }
    UpdateHook();
    const bool shift = event.m_nFlags & CztToolEvent::kShift;
    // Shift with the equals key counts as plus, for keyboards where the two share a key.
    const bool plus = event.IsKey(kKeyPlus) || (event.IsKey(kKeyEquals) && shift);
    if (plus || event.IsKey(kKeyMinus)) {
        const bool flat = m_nPrimitiveKind == 1 || m_nPrimitiveKind == 2 || m_nPrimitiveKind == 0;
        // Kinds 0 to 2, among them the box with kind 1, can go down to one subdivision; the others
        // stop at three.
        const int least = flat ? 1 : 3;
        m_nSubdivisions =
            plus ? std::min(kMaxSubdivisions, m_nSubdivisions + 1) : std::max(least, m_nSubdivisions - 1);
        if (properties)
            properties->SetPrimitiveKind(m_nSubdivisions);
        // The cast gives null without a preview as well, so the new count is then only remembered
        // for the next mesh.
        if (auto* primitive = dynamic_cast<Csg3DPrimitive*>(m_preview.get())) {
            primitive->SetSubdivisions(m_nSubdivisions);
            primitive->Invalidate(Csg3DPrimitive::kXSubdivisionsId);
        }
        if (m_preview)
            m_preview = BuildPrimitive(std::move(m_preview), true);
        m_placementHost.Redraw();
        return;
    }
    if (event.IsKey(kKeyEscape) || event.IsKey(kKeyHome)) {
        // Works in two stages: the first press releases a constraint, and only a press without one
        // returns to the first point. The preview stays.
        if (engine.HasConstraint()) {
            engine.ClearPick();
        } else if (m_nStep > 0) {
            m_nStep = 0;
        }
        m_placementHost.Redraw();
        return;
    }
    if (IsPlaneDefining()) {
        CdvWorkingPlaneTool::OnKeyPress(event);
        return;
    }
    const int modifiers =
        event.m_nFlags & (CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt);
    if (m_preview && m_nStep >= 0 && event.IsKey(kKeyReturn)) {
        if (m_bValid) {
            CsgTransformValue& transform = m_preview->GetTransform();
            const V3 s = transform.GetScaling();
            if (s.x * s.y * s.z < 0.0) {
                // Turned back about its own origin, where it stays: the committed mesh is never mirrored.
                const V3 origin = transform.TransformPoint({0.0, 0.0, 0.0});
                transform.SetScaling({s.x, s.y, -s.z});
                transform.Translate(origin - transform.TransformPoint({0.0, 0.0, 0.0}));
            }
            // Preview is true here so that the mesh comes back and is committed below under the
            // general name, not by BuildPrimitive itself.
            m_preview = BuildPrimitive(std::move(m_preview), true);
            if (m_preview)
                m_placementHost.CommitObject("Object Creation", std::move(m_preview));
            m_nStep = -1;
            engine.Reset();
            engine.ClearPick();
            m_lastPicked = CsgIntersectionElement();
        }
    } else if (event.IsKey(kKeyBackspace)) {
        if (!engine.HasPlaneConstraint())
            engine.ClearPick();
        // The step stops at 0, so Backspace can take back all points but never leaves the
        // placement.
        if (m_nStep > 0)
            --m_nStep;
        if (m_nStep > 0)
            engine.SetPickedElement(m_placed[m_nStep - 1]);
        else
            engine.ClearPick();
    } else if (event.IsKey(kKeyShift) && !(modifiers & (CztToolEvent::kControl | CztToolEvent::kAlt))) {
        // The lock passes through the last placed point, or through the snapped one while there is
        // none yet.
        engine.LockOnConstraint(m_nStep > 0 ? m_placed[m_nStep - 1].m_point : engine.GetSnappedPoint());
        m_placementHost.Redraw();
        return;
    } else if (event.IsKey(kKeyTab) && !(modifiers & CztToolEvent::kControl) && m_nStep > 0) {
        const V3 last = m_placed[m_nStep - 1].m_point;
        const V3 snapped = engine.GetSnappedPoint();
        // Near the last point the axis runs exactly through it; farther away it runs through the
        // point snapped now.
        engine.CycleAxisConstraint(engine.AreClose(snapped, last) ? last : snapped);
        m_placementHost.Redraw();
        return;
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the placement steps stand in for the plane's own.
    CdvTool::OnKeyPress(event);
    m_placementHost.Redraw();
}

void CdvObjectPlacementTool::OnToolPropertiesChanged() {
    CdvWorkingPlaneTool::OnToolPropertiesChanged();
    if (auto* primitive = dynamic_cast<Csg3DPrimitive*>(m_preview.get())) {
        if (const CdvkToolProperties* properties = OwnProperties()) {
            // The count is read from the property that the plus and minus keys write, so panel and
            // keys act on the same value.
            primitive->SetSubdivisions(properties->GetPrimitiveKind());
            primitive->Invalidate(Csg3DPrimitive::kXSubdivisionsId);
        }
    }
    m_placementHost.Redraw();
}
