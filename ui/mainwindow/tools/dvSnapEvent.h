#pragma once

#include "foundation/ztString.h"
#include "numerics/geometry/ztVect.h"
#include "render/dvSnapPlane.h"
#include "scenegraph/sgColor3.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CdvkToolProperties;
class CsgDrawContext;
class CsgTransformed;
class CztPreferences;

// A line of snapping: a lock line, a guide line or an axis candidate.
struct CdvSnapLine {
    CztVect3<double> origin;
    CztVect3<double> direction;
    CsgColor3 colour{255, 255, 255};
    CztString name{"Line"};
};

// One picked scene element. Kinds: 0 none, 1 vertex, 2 edge, 4 face, 8 locator or object; snap kind 1
// at a guide origin, 2 at a centre.
struct CdvSnapElement {
    static constexpr int kVertex = 1;
    static constexpr int kEdge = 2;
    static constexpr int kFace = 4;
    static constexpr int kLocator = 8;

    CztVect3<double> point;
    std::int32_t entityId = -1;
    std::int32_t index = -1;
    std::int32_t kind = 0;
    std::int32_t snapKind = 0;
    CsgTransformed* node = nullptr;
};

// What snapping needs from a view: the camera, the projections, the scene picks and the geometry of
// picked elements. The 3D view answers through its draw context and the application scene; tests
// answer with a known camera and fake picks. Points are in world coordinates, window points in GL
// window pixels (origin bottom left).
class CdvSnapView_Itf {
public:
    virtual ~CdvSnapView_Itf() = default;
    virtual int GetSnappingTolerance() const = 0;
    virtual void SetSnappingTolerance(int pixels) = 0;
    virtual CztVect2<std::int32_t> WorldToPixel(const CztVect3<double>& point) const = 0;
    // The eye ray through a window point, unit direction; false without a camera.
    virtual bool CursorRay(const CztVect2<std::int32_t>& window, CztVect3<double>& origin,
                           CztVect3<double>& direction) const = 0;
    virtual CztVect3<double> GetCameraPosition() const = 0;
    // Unit viewing direction.
    virtual CztVect3<double> GetCameraDirection() const = 0;
    // A pick of one element kind around the window point with the current tolerance, on the
    // preferred node only when it is given and visible, else on the scene without the excluded
    // nodes. On a hit, fills point, entity id, index and node.
    virtual bool Pick(const CztVect2<std::int32_t>& window, unsigned mode, CsgTransformed* preferred,
                      const std::set<const CsgTransformed*>& excluded, CdvSnapElement& hit) = 0;
    virtual bool IsMesh(const CsgTransformed* node) const = 0;
    // The end points of an edge of a mesh or a line node; false for other nodes.
    virtual bool GetEdge(const CsgTransformed* node, int index, CztVect3<double>& first,
                         CztVect3<double>& second) const = 0;
    // The centroid and the unit Newell normal of a mesh face; false for other nodes.
    virtual bool GetFace(const CsgTransformed* node, int index, CztVect3<double>& centroid,
                         CztVect3<double>& normal) const = 0;
    // A vector of the node's frame in world coordinates, normalised.
    virtual CztVect3<double> LocalToWorldVector(const CsgTransformed* node,
                                                const CztVect3<double>& v) const = 0;
    // The scale of the document's world space; false when there is none.
    virtual bool GetWorldScale(double& scale) const = 0;
    // The world length that the pixels cover at the point; 0 when the view cannot tell.
    virtual double PixelSizeAt(const CztVect3<double>& /*point*/, double /*pixels*/) const { return 0.0; }
    // The class name of the current tool, which words the floating snapping text.
    virtual std::string GetCurrentToolType() const { return {}; }
    // The floating snapping text: shown at a window position with a fresh fade, or cleared.
    virtual void ShowSnapTooltip(const std::string& /*text*/, const CztVect2<std::int32_t>& /*at*/) {}
    virtual void ClearSnapTooltip() {}
};

// Everything snapping knows about one tool's (or one view's) cursor: the picked element, the snapped
// point, the working plane, the locks, the guide lines and their current candidates, and the options.
class CdvSnapEvent {
public:
    // Snap mode bits.
    static constexpr unsigned kSnapVertices = 1;
    static constexpr unsigned kSnapEdges = 2;
    static constexpr unsigned kSnapFaces = 4;
    static constexpr unsigned kSnapLocators = 8;

    CdvSnapEvent();

    // State.
    void ClearState();
    void Reset();
    void ResetToViewPlane(const CdvSnapView_Itf& view);
    void SetPlanePoint(const CdvSnapView_Itf& view, const CztVect3<double>& point);
    void SetWorkingPlane(const CztVect4<double>& plane, const CztVect3<double>& point);
    void SetReferencePoint(const CztVect3<double>& point);
    void HideDistanceText() { m_bDistanceText = false; }
    // The snap targets, the distance step and the axis guides of a tool's property set, as the
    // modelling sub-kernel holds it for the tool's kind; a kind without a set (null) changes nothing.
    void LoadSnapSettings(const CdvkToolProperties* properties, const CdvSnapView_Itf& view);

    bool HasConstraint() const { return HasLineConstraint() || HasPlaneConstraint(); }
    bool HasLineConstraint() const { return !m_lineLocks.empty(); }
    bool HasPlaneConstraint() const { return !m_planeLocks.empty(); }
    bool HasAxisCandidates() const { return !m_axisCandidates.empty(); }
    bool IsSnapping() const;
    CsgTransformed* GetPickedNode() const;
    bool IsNewPick() const;
    CztVect3<double> GetSnappedPoint() const;
    void SetSnappedPoint(const CztVect3<double>& point);

    // Guides.
    void SetGuideOrigin(const CztVect3<double>& point);
    void ClearGuides();
    void ClearGuideLines() { m_guideLines.clear(); }
    void BuildAxisGuides(const CdvSnapView_Itf& view, const CsgTransformed* node);
    void AddGuideLines(const CztVect3<double> axes[3]);

    // Locks.
    void ClearLocks();
    void LockOnLine(const CztVect3<double>& point, const CztVect3<double>& direction);
    void SetLineLock(const CdvSnapLine& line);
    void LockOnPlane(const CdvSnapView_Itf& view, const CztVect3<double>& point,
                     const CztVect3<double>& normal);
    void LockOnPick(const CdvSnapView_Itf& view, bool on);
    void LockOnPickAt(const CdvSnapView_Itf& view, bool on, const CztVect3<double>& point);
    void CycleAxisConstraint(const CztVect3<double>& point);
    void CyclePlaneConstraint(const CdvSnapView_Itf& view, bool on, const CztVect3<double>& point);

    // The decision: answers whether a scene element was picked. The spare argument is passed along
    // unread.
    bool ComputeSnap(const CztVect2<std::int32_t>& window, CdvSnapView_Itf& view, CztVect3<double>& hitPoint,
                     CsgTransformed* preferred, CsgTransformed* leaveOut, void* spare);
    void SetSnappedPointOnLine(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor,
                               const CdvSnapLine& line);
    // The point of the line nearest the eye ray through the window point, when it lies ahead of the
    // camera and shows within the snapping tolerance of the pointer; the line then becomes the line
    // lock. A line that does not snap changes nothing.
    bool SnapToLine(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& window,
                    const CdvSnapLine& line, CztVect3<double>& point);
    // Drops the axis candidates and the line locks; plane locks stay.
    void ClearConstraints();
    void ConstrainPoint(const CztVect3<double>& point);
    void ConstrainCursor(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor);
    void BuildAxisCandidates(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor);
    bool IntersectWorkingPlane(const CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor);
    // The guide lines starting at the origin that may become candidates, most across the view first.
    std::vector<CdvSnapLine> OrderGuideCandidates(const CdvSnapView_Itf& view,
                                                  const CztVect3<double>& origin) const;

    // Feedback. The floating text that names what the cursor is locked on, worded for the tool; a
    // text equal to the last one shown keeps its fade.
    std::string TooltipText(const std::string& toolType) const;
    void UpdateTooltip(CdvSnapView_Itf& view, const CztVect2<std::int32_t>& cursor);
    void SetTooltipOption(bool on) { m_bTooltip = on; }
    // The grid size of a plane lock: a power of ten near the world size of 500 pixels.
    static double GridSizeFor(double worldSize);
    // Computes the first plane lock's grid and marker sizes at its centre, once per lock.
    void ComputePlaneSizes(const CdvSnapView_Itf& view);

    // Drawing, inside a view's GL frame with the view camera's matrices loaded; alpha 0 to 255.
    void DrawFeedback(CsgDrawContext& context, int alpha);
    // Screen-aligned, 5 pixels across; only with the cross option.
    void DrawCross(CsgDrawContext& context, const CztVect3<double>& point, const CsgColor3& colour,
                   int alpha) const;
    void DrawDistanceText(CsgDrawContext& context) const;
    void DrawLockLines(CsgDrawContext& context, int alpha) const;
    void DrawAxisTripod(CsgDrawContext& context, int alpha) const;
    // The first plane lock's grid; its sizes are computed at the first drawing and kept.
    void DrawPlaneGrid(CsgDrawContext& context);
    static void DrawSegment(const CztVect3<double>& a, const CztVect3<double>& b);
    void SetCrossOption(bool on) { m_bCross = on; }
    void SetTripodOption(bool on) { m_bTripod = on; }
    void SetGridOption(bool on) { m_bGrid = on; }
    // The colours of the feedback, process-wide: the axis and constraint colours of the preferences.
    static void LoadFeedbackColours(const CztPreferences& preferences);
    static CsgColor3 GetAxisColour(int axis);

    // Distance steps from the reference point; P moves only with the distance-step option.
    void StepAlongLine(CztVect3<double>& point, const CdvSnapLine& line) const;
    void StepInPlane(CztVect3<double>& point, const CztVect4<double>& plane) const;

    // Options and fields the tools and the feedback read and set.
    const CdvSnapElement& GetPickedElement() const { return m_pickedElement; }
    void SetPickedElement(const CdvSnapElement& element) { m_pickedElement = element; }
    const std::vector<CdvSnapPlane>& GetPlaneLocks() const { return m_planeLocks; }
    const std::vector<CdvSnapLine>& GetLineLocks() const { return m_lineLocks; }
    const std::vector<CztVect3<double>>& GetGuideOrigins() const { return m_guideOrigins; }
    const std::vector<CdvSnapLine>& GetGuideLines() const { return m_guideLines; }
    const std::vector<CdvSnapLine>& GetAxisCandidates() const { return m_axisCandidates; }
    const CztVect3<double>& GetLockedPoint() const { return m_lockedPoint; }
    const CztVect3<double>& GetCandidatePoint() const { return m_candidatePoint; }
    const CztVect3<double>& GetPlaneLockOrigin() const { return m_planeLockOrigin; }
    const CsgColor3& GetLockColour() const { return m_lockColour; }
    unsigned GetSnapMode() const { return m_nSnapMode; }
    void SetSnapMode(unsigned mode) { m_nSnapMode = mode; }
    bool IsPickHit() const { return m_bPickHit; }
    bool IsOriginHit() const { return m_bOriginHit; }
    bool IsWorkingPlaneOn() const { return m_bWorkingPlane; }
    const CztVect4<double>& GetWorkingPlane() const { return m_workingPlane; }
    const CztVect3<double>& GetReferencePoint() const { return m_referencePoint; }
    bool IsDistanceTextShown() const { return m_bDistanceText; }
    double GetWorldScale() const { return m_dWorldScale; }
    void SetDistanceStep(bool on, double step) {
        m_bDistanceStep = on;
        m_dDistanceStep = step;
    }
    double GetDistanceStep() const { return m_dDistanceStep; }
    bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }
    void SetTestAgainstGeometry(bool on) { m_bTestAgainstGeometry = on; }
    void SetObjectAxes(bool on) { m_bObjectAxes = on; }
    void SetCentreOption(bool on) { m_bCentre = on; }
    void SetExtendedObjects(bool on) { m_bExtendedObjects = on; }
    // The preference "ConstraintColor": the colour of a plane lock whose normal is no axis.
    static CsgColor3 GetConstraintColour();
    static void SetConstraintColour(const CsgColor3& colour);

    // Geometry.
    static CztVect3<double> ClosestPointOfLines(const CdvSnapLine& a, const CdvSnapLine& b);
    static CztVect3<double> ProjectPointOnPlane(const CztVect4<double>& plane, const CztVect3<double>& point);
    static bool PointsEqual(const CztVect3<double>& a, const CztVect3<double>& b) { return a == b; }
    static bool ArePointsWithinTolerance(const CztVect3<double>& a, const CztVect3<double>& b,
                                         const CdvSnapView_Itf& view);
    // Red, green or blue for the exact axes, white for any other line direction.
    static CsgColor3 LineColour(const CztVect3<double>& direction);
    static CsgColor3 PlaneColour(const CztVect3<double>& normal);

private:
    // The near-point and near-cursor tests of a guide line: on success the line joins the axis
    // candidates and the candidate point is written.
    bool NearPointTest(const CdvSnapView_Itf& view, const CdvSnapLine& line, const CztVect3<double>& point);
    bool NearCursorTest(const CdvSnapView_Itf& view, const CdvSnapLine& line,
                        const CztVect2<std::int32_t>& cursor);
    bool ElementTest(const CdvSnapView_Itf& view, const CdvSnapLine& line);
    void StepPickedPoint(const CdvSnapView_Itf& view);
    void SnapToCentre(const CdvSnapView_Itf& view);
    // The picked locator, line or mesh element in a lightened selection colour.
    void DrawPickedHighlight(CsgDrawContext& context, int alpha) const;
    bool LockOnPickImpl(const CdvSnapView_Itf& view, bool on, const CztVect3<double>* at);

    std::vector<CdvSnapPlane> m_planeLocks;
    std::vector<CdvSnapLine> m_lineLocks;
    CztVect3<double> m_planeLockOrigin;
    std::vector<CztVect3<double>> m_guideOrigins;
    std::vector<CdvSnapLine> m_guideLines;
    std::vector<CdvSnapLine> m_axisCandidates;
    CdvSnapElement m_pickedElement;
    unsigned m_nSnapMode = 0;
    CztVect3<double> m_lockedPoint;
    CztVect3<double> m_candidatePoint;
    double m_dWorldScale = 1.0;
    bool m_bPickHit = false;
    bool m_bOriginHit = false;
    bool m_bWorkingPlane = false;
    bool m_bTestAgainstGeometry = true;
    bool m_bObjectAxes = true;
    bool m_bActive = true;
    bool m_bTripod = false;
    bool m_bDistanceText = false;
    bool m_bTooltip = false;
    bool m_bGrid = true;
    CsgColor3 m_lockColour{255, 255, 255};
    bool m_bDistanceStep = false;
    bool m_bCross = false;
    bool m_bCentre = false;
    bool m_bExtendedObjects = false;
    CztVect4<double> m_workingPlane{0.0, 0.0, 1.0, 0.0};
    CztVect3<double> m_workingPlanePoint;
    CztVect3<double> m_referencePoint;
    double m_dDistanceStep = 1.0;
    CdvSnapElement m_lockPick;
    std::string m_lastTooltip;
};
