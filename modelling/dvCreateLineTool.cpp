/*
 * Lets the user draw or edit a two-point line in a 3D view locked on a photo. Mouse events snap
 * the cursor through m_SnapEvent and move the record at m_nCurrentPoint in m_points; an index
 * equal to the point count means that no point is current. In a photo the record also gains an
 * observation, and two observations from different photos let the point be triangulated.
 * CommitLine then stores the records in the edited line or adds a new line to the scene, and its
 * callers clear the points. The corner search runs at the end of a hover or drag, so its result
 * serves the next event.
 */
#include "modelling/dvCreateLineTool.h"

#include "calibration/driver/ztjwapiRecords.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCamera.h"
#include "database/elements/ztShot.h"
#include "database/modelling/ztToolProperties.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "matching/ztMarkerMatcher.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvLineToolCommon.h"
#include "modelling/modellingLog.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr int kLineToolKind = 1;
// Used for picking existing lines, and while the tool has no points yet.
constexpr unsigned kEdgesOnly = CdvSnapEvent::kSnapEdges;
// Set on activation; the hover and drag code later narrows the mode to one of the other two sets.
constexpr unsigned kAllTargets = CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapEdges |
                                 CdvSnapEvent::kSnapFaces | CdvSnapEvent::kSnapLocators;
// Faces are left out: once points exist or a drag runs, the cursor snaps to vertices, edges and
// locators.
constexpr unsigned kPointTargets =
    CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapEdges | CdvSnapEvent::kSnapLocators;
// Observations of the search name their photo by the shot kind in the top byte and the serial.
constexpr std::int32_t kShotKindTop = 1 << 24;
// Strips the top byte of a shot id: 0x01000005 becomes serial 5, and kShotKindTop | 5 gives
// 0x01000005 back.
constexpr std::int32_t kSerialMask = 0xFFFFFF;

// Pins images in the memory cache and lets them go on every path out.
class CachePins {
public:
    CachePins() = default;
    // A copy would unlock the same images a second time from its own destructor.
    CachePins(const CachePins&) = delete;
    CachePins& operator=(const CachePins&) = delete;
    ~CachePins() {
        for (CztImage* image : m_pinned) {
            CztCacheManager::Instance().UnlockObject(image);
        }
    }
    // An image is remembered only if its lock succeeded, so the unlocks in the destructor match
    // the locks taken here.
    void Pin(CztImage* image) {
        if (CztCacheManager::Instance().LockObject(image)) {
            m_pinned.push_back(image);
        }
    }

private:
    // Not owned. An image pinned twice stands here twice and is unlocked twice.
    std::vector<CztImage*> m_pinned;
};

// The wait cursor for the length of a scope.
class WaitCursor {
public:
    // The host is kept by reference and must outlive the scope, since the destructor calls it on
    // early returns too.
    explicit WaitCursor(CdvCreateLineHost_Itf& host) : m_host(host) { m_host.BeginWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() { m_host.EndWaitCursor(); }

private:
    CdvCreateLineHost_Itf& m_host;
};

// The shot's image as the refiner takes it: the 8-bit colour image itself, or a converted copy of an
// 8-bit RGBA one kept in holder; null for other pixel types.
const CztImageT<CztColor>* RefinableImage(CztImage* image, std::unique_ptr<CztImageT<CztColor>>& holder) {
    // The result points either into the image or into holder, so the caller keeps both alive for
    // as long as it reads the pixels.
    if (!image) {
        return nullptr;
    }
    if (image->GetTypeCode() == kZtColor8) {
        return dynamic_cast<const CztImageT<CztColor>*>(image);
    }
    if (image->GetTypeCode() == kZtRGBA8) {
        holder = std::make_unique<CztImageT<CztColor>>(*image);
        return holder.get();
    }
    return nullptr;
}

bool FirstFrame(CztShot& shot, CztCamParam& camera) { return shot.m_camera.GetFrameParams(camera, -1); }

// The ray of an observation through the shot's first frame; false without a calibrated frame.
bool ObservationRay(CztDatabase* database, std::int32_t shotId, const V2& image, V3& origin, V3& direction) {
    if (!database || shotId < 0) {
        return false;
    }
    CztShot* shot = database->GetShot(shotId);
    CztCamParam camera;
    if (!shot || !FirstFrame(*shot, camera)) {
        return false;
    }
    // Origin and direction are written before the length test, so a caller must not use them when
    // the result is false.
    origin = camera.position;
    direction = camera.PixelToWorldRay(image);
    const double length = V3::Length(direction);
    // Written as a negated comparison so that a NaN length is refused together with zero.
    if (!(length > 0.0)) {
        return false;
    }
    // With unit length, a factor along the ray is a distance in world units.
    direction = direction * (1.0 / length);
    return true;
}

} // namespace

// Flattens a camera into the plain record by value. The x, y and z of the distortion vector become
// the three coefficients in that order.
void FillTriangulationCamera(CztCamera& camera, CztjwapiStoredCamera& record) {
    record.type = camera.GetProjectionKind();
    record.rotation = camera.GetRotation();
    record.position = camera.GetPosition();
    const V2 principal = camera.GetPrincipalPoint();
    record.cx = principal.x;
    record.cy = principal.y;
    record.focal = camera.GetFocal();
    record.aspect = camera.GetAspect();
    const V3 distortion = camera.GetDistortion();
    record.disto[0] = distortion.x;
    record.disto[1] = distortion.y;
    record.disto[2] = distortion.z;
}

// ResetState reads the corner refiner's own settings, so these are the first window size and mode
// the tool shows. The tool colour is copied here once; Draw uses the copy for lines observed in
// the viewed photo.
CdvCreateLineTool::CdvCreateLineTool(CdvCreateLineHost_Itf& host) : m_host(host) {
    const CsgColor3 colour = CsgDrawContext::GetToolColor();
    m_lineColour[0] = colour.red;
    m_lineColour[1] = colour.green;
    m_lineColour[2] = colour.blue;
    ResetState();
    SetKind(kLineToolKind);
    SetOption4(true);
    SetOption2(true);
    m_SnapEvent.SetTooltipOption(true);
}

// The size grows with the square root of the pixel count, measured against 1024 x 768 = 786432
// pixels, and is cut to a whole number no smaller than 3. A 1024 x 768 photo gives 2.0 and so 3; a
// 4000 x 3000 photo gives 7.8 and so 7. Width is cast first so that the product is taken in double
// and cannot overflow an int.
int CdvCreateLineTool::WindowSizeForPhoto(int width, int height) {
    const double s = 2.0 * std::sqrt(static_cast<double>(width) * height / 786432.0);
    return s < 3.0 ? 3 : static_cast<int>(s);
}

// The id is set to -1 before the host is asked, so a null view yields false and -1.
bool CdvCreateLineTool::PhotoView(CztView* view, std::int32_t& shotId) {
    shotId = -1;
    return view && m_host.ViewShot(view, shotId);
}

// Asked of the host at each use, so a changed switch takes effect at the next event.
bool CdvCreateLineTool::SnappingOn() { return SnappingSwitch(m_host, kLineToolKind); }

// The set's hover feedback flag decides. A missing property set counts as on here, whereas
// SnappingOn takes it as off.
bool CdvCreateLineTool::CornerRefinementOn() {
    const CdvkToolProperties* set = m_host.GetToolProperties(kLineToolKind);
    return !set || set->GetHoverFeedback();
}

// The gate of press and drag. Once it has passed, SnapViewOf has returned a view for this event,
// which lets OnMousePress dereference it without another test. Hover and release make their own
// checks, as they don't ask for the left button.
bool CdvCreateLineTool::AcceptsEvent(const CztToolEvent& event) {
    return (event.m_nFlags & CztToolEvent::kLeftButton) && !(event.m_nFlags & CztToolEvent::kAlt) &&
           m_host.SnapViewOf(event.m_pView) && m_host.IsPhotoLocked(event.m_pView);
}

int CdvCreateLineTool::GetCursor(const CztToolEvent& /*event*/) { return m_pHoverLine ? -1 : 15; }

// Returns the picks, flags and indices to their start values but leaves m_points alone;
// ClearPoints empties those. Window size and mode are taken over from the refiner.
void CdvCreateLineTool::ResetState() {
    m_SnapEvent.Reset();
    m_nHoverPoint = -1;
    m_nLastEditedPoint = -1;
    m_nCurrentPoint = 0;
    m_pHoverLine = nullptr;
    m_pEditedLine = nullptr;
    m_bDragging = false;
    m_bCornerFound = false;
    m_nForstnerWinSize = m_cornerRefiner.m_nHalfSize;
    m_bForstnerAlgo = m_cornerRefiner.m_nMode;
}

void CdvCreateLineTool::Activate() {
    CdvTool::Activate();
    m_SnapEvent.SetSnapMode(SnappingOn() ? kAllTargets : kEdgesOnly);
    // Has to run before the size is worked out below, because it overwrites m_nForstnerWinSize
    // with the refiner's value. That value stands when the current view shows no photo.
    ResetState();
    CztView* view = m_host.Current3DView();
    std::int32_t shotId = -1;
    CztDatabase* database = m_host.Database();
    if (view && database && PhotoView(view, shotId)) {
        if (CztShot* shot = database->GetShot(shotId)) {
            const int width = shot->GetImageWidth();
            const int height = shot->GetImageHeight();
            m_nForstnerWinSize = WindowSizeForPhoto(width, height);
            qCInfo(lcModelling) << "m_nForstnerWinSize:" << m_nForstnerWinSize << "w:" << width
                                << "h:" << height;
        }
    }
}

// Leaving the tool keeps a finished line: the commit comes first because it reads the points and
// the edited line that are dropped afterwards. A single point is lost.
void CdvCreateLineTool::Deactivate() {
    CommitLine();
    ClearPoints();
    // CommitLine returns early with fewer than two points and then leaves this pointer set.
    m_pEditedLine = nullptr;
    CdvTool::Deactivate();
}

void CdvCreateLineTool::OnToolPropertiesChanged() { ReloadSnapSettings(m_host, m_SnapEvent, kLineToolKind); }

// Points.

void CdvCreateLineTool::AppendPoint(const CsgIntersectionElement& record) {
    m_points.push_back(record);
    OnPointInserted(PointCount() - 2);
    // Drops the pick that made this point, so that the next one doesn't start from it.
    ClearPick();
}

void CdvCreateLineTool::InsertPoint(int index, const CsgIntersectionElement& record) {
    // An index equal to the count is valid and appends; anything outside 0 to count is ignored.
    if (index < 0 || index > PointCount()) {
        return;
    }
    m_points.insert(m_points.begin() + index, record);
    OnPointInserted(index);
    ClearPick();
}

void CdvCreateLineTool::ReplacePoint(int index, const CsgIntersectionElement& record) {
    if (!IsValidIndex(index)) {
        return;
    }
    m_points[static_cast<std::size_t>(index)] = record;
    OnPointChanged(index);
    // The pick survives repeated changes to one point, as a drag makes them, and is dropped when
    // another point's turn comes.
    if (index != m_nLastEditedPoint) {
        ClearPick();
    }
    m_nLastEditedPoint = index;
}

// Moves the position alone: the record keeps its observations and its snap target. ReplacePoint is
// the one to use when the target changes too.
void CdvCreateLineTool::SetPointPosition(int index, const V3& point) {
    if (!IsValidIndex(index)) {
        return;
    }
    m_points[static_cast<std::size_t>(index)].m_point = point;
    OnPointChanged(index);
    // An edited line follows at each move, before any commit, so the scene shows it while the
    // point is dragged.
    if (m_pEditedLine) {
        dvline::StoreRecordsInLine(*m_pEditedLine, m_points);
    }
    if (index != m_nLastEditedPoint) {
        ClearPick();
    }
    m_nLastEditedPoint = index;
}

// CanRemovePoint can veto the removal, so callers read the count again afterwards instead of
// assuming one point less.
void CdvCreateLineTool::RemovePoint(int index) {
    if (IsValidIndex(index) && CanRemovePoint(index)) {
        m_points.erase(m_points.begin() + index);
        m_fixedPoints.erase(index);
    }
}

// Sets the current index to 0, which equals the count of the emptied list and so names no point.
void CdvCreateLineTool::ClearPoints() {
    m_points.clear();
    m_fixedPoints.clear();
    m_nCurrentPoint = 0;
}

void CdvCreateLineTool::ClearObservations() {
    // A triangulated fixed position rests on the observations, so it can't outlive them.
    m_fixedPoints.clear();
    dvline::ClearObservationsOf(m_points, m_nHoverPoint);
    ClearPick();
}

// Chooses the hovered point first, then the current one, then the last. After a release with two
// points the current index is 2, which is not valid, so without a hovered point index 1 goes.
void CdvCreateLineTool::DeleteHoverPoint() {
    if (m_points.empty()) {
        return;
    }
    if (IsValidIndex(m_nHoverPoint)) {
        RemovePoint(m_nHoverPoint);
        m_nHoverPoint = -1;
    } else {
        RemovePoint(IsValidIndex(m_nCurrentPoint) ? m_nCurrentPoint : PointCount() - 1);
    }
    // Past the end again: no point is current until the next press.
    m_nCurrentPoint = PointCount();
}

// Tries the hovered point, then the current one, then the centroid of the points. With no points
// it returns false and leaves the argument untouched; the hover code relies on this by filling in
// a fallback first.
bool CdvCreateLineTool::SnappedPoint(CztVect3<double>& point) const {
    if (IsValidIndex(m_nHoverPoint)) {
        point = m_points[static_cast<std::size_t>(m_nHoverPoint)].m_point;
        return true;
    }
    if (IsValidIndex(m_nCurrentPoint)) {
        point = m_points[static_cast<std::size_t>(m_nCurrentPoint)].m_point;
        return true;
    }
    if (m_points.empty()) {
        return false;
    }
    point = dvline::CentroidOf(m_points);
    return true;
}

void CdvCreateLineTool::PlaceWorkingPlane(const CdvSnapView_Itf& view) {
    // Without a point the plane stays where the view put it: the locator median is the scene's.
    if (!m_points.empty()) {
        // The plane goes through the first point whichever point is being moved, so a second point
        // is sought at the depth of the first.
        m_SnapEvent.SetPlanePoint(view, m_points.front().m_point);
    }
}

// Lines.

void CdvCreateLineTool::CommitLine() {
    // One point makes no line. The points themselves stay in place here; callers that want a fresh
    // start call ClearPoints next.
    if (PointCount() < 2) {
        return;
    }
    // Edited lines take the records back into the existing object, so no second line appears in
    // the scene.
    if (m_pEditedLine) {
        dvline::StoreRecordsInLine(*m_pEditedLine, m_points);
        m_pEditedLine = nullptr;
        return;
    }
    CsgKernel* kernel = m_host.SceneKernel();
    // A new line needs exactly two records and a scene to go into.
    if (PointCount() != 2 || !kernel) {
        return;
    }
    (void)dvline::AddLineToScene(*kernel, m_points);
}

// Loads a line into the point list. The line must not be null. If it can supply records, both
// positions count as fixed, which stops PlaceOthersOnFixedPlane from moving either end, as that
// needs exactly one fixed point.
void CdvCreateLineTool::EditLine(CsgLine* line) {
    m_pEditedLine = line;
    m_fixedPoints.clear();
    if (dvline::CopyLineRecords(*line, m_points)) {
        m_fixedPoints[0] = m_points[0].m_point;
        m_fixedPoints[1] = m_points[1].m_point;
    } else {
        for (int i = 0; i < 2; ++i) {
            // Without records the ends come from the vertices, turned into world coordinates. They
            // carry no observations and are not entered as fixed.
            CztVertex* vertex = line->GetVertex(i);
            m_points.emplace_back(vertex ? line->LocalToWorldPoint(vertex->m_position) : V3());
        }
    }
    // The line is loaded but neither end is held; a press on an end makes it current.
    m_nCurrentPoint = PointCount();
}

// Leaves the snap mode at edges only, so code that snaps points afterwards must set the mode
// again, as SnapAtCursor does.
CsgLine* CdvCreateLineTool::PickLineAt(const CztToolEvent& event, CdvSnapView_Itf& view) {
    m_SnapEvent.SetSnapMode(kEdgesOnly);
    CsgLine* line =
        dvline::SnapLineAt(m_SnapEvent, view, m_host.WindowPoint(event), m_host.Database(), m_pEditedLine);
    // The tool handles two ends joined by one edge; a polyline or a closed shape under the cursor
    // counts as no line.
    if (!line || line->GetVertices().GetCount() != 2 || line->GetEdges().GetCount() != 1) {
        return nullptr;
    }
    return line;
}

// Runs the snap and leaves its result in m_SnapEvent, where the callers read the snapped point and
// the picked element; the local hit is not passed on. Ctrl turns snapping off for the event.
void CdvCreateLineTool::SnapAtCursor(const CztToolEvent& event, CdvSnapView_Itf& view) {
    SetSnapView(&view);
    if (!(event.m_nFlags & CztToolEvent::kControl) && SnappingOn()) {
        // With a constraint locked, the plane and the pick must persist between events. Without
        // one, each event starts again from the view plane.
        if (!m_SnapEvent.HasConstraint()) {
            m_SnapEvent.ResetToViewPlane(view);
            ClearPick();
        }
        m_SnapEvent.SetSnapMode(m_bDragging || !m_points.empty() ? kPointTargets : kEdgesOnly);
        PlaceWorkingPlane(view);
    } else {
        // With snapping off and points present no target type is left, so the point follows the
        // cursor freely. Before the first point, edges stay on so that lines can still be found.
        m_SnapEvent.SetSnapMode(m_points.empty() ? kEdgesOnly : 0U);
        m_SnapEvent.ClearGuideLines();
    }
    PlaceWorkingPlane(view);
    V3 hit;
    if (m_SnapEvent.ComputeSnap(m_host.WindowPoint(event), view, hit, nullptr, m_pEditedLine, nullptr)) {
        const int kind = m_SnapEvent.GetPickedElement().kind;
        if (kind == CdvSnapElement::kVertex || kind == CdvSnapElement::kLocator) {
            // Remembered for Escape, which takes this state back before it touches the points.
            m_bVertexSnapped = true;
        }
    }
}

// Events.

void CdvCreateLineTool::OnMousePress(const CztToolEvent& event) {
    // A press does one of four things: it takes hold of a point, loads the line under the cursor,
    // ends a complete line, or starts a new point. The drag and release that follow act on the
    // m_nCurrentPoint chosen here.
    m_bDragging = false;
    if (!AcceptsEvent(event)) {
        return;
    }
    if (IsSnappingMenuOpen()) {
        Redraw();
        return;
    }
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    // Ctrl skips the search for points and lines, so the current index stays as the last event
    // left it.
    if (!(event.m_nFlags & CztToolEvent::kControl)) {
        // Points are tested before lines, since an end of the edited line lies on that line and
        // must win.
        m_nCurrentPoint = CdvCreatePointsTool::PointAtPosition(m_points, *view, window.x, window.y);
        if (m_nCurrentPoint == -1) {
            if (CsgLine* line = PickLineAt(event, *view)) {
                // The work in hand is stored before EditLine replaces the edited line and the
                // records. A press on the line already being edited just reloads it.
                if (line != m_pEditedLine) {
                    CommitLine();
                }
                EditLine(line);
                Redraw();
                return;
            }
        }
    }
    if (m_nCurrentPoint == -1) {
        // A press on empty space with both ends set finishes the line and places nothing; the next
        // press starts a new one.
        if (PointCount() >= 2) {
            CommitLine();
            ClearPoints();
            Redraw();
            return;
        }
        // One past the end means append. With one point this is 1, and after AppendPoint index 1
        // names the new point, so the drag can move it at once.
        m_nCurrentPoint = PointCount();
    }
    std::int32_t shotId = -1;
    if (PhotoView(event.m_pView, shotId)) {
        const V2 photo = dvline::PhotoPointAt(m_host, event.m_pView, window);
        // In a photo a press on an existing point records where that photo shows it. A second
        // photo observed this way gives LocateCurrentPoint the two rays it needs.
        if (IsValidIndex(m_nCurrentPoint)) {
            m_points[static_cast<std::size_t>(m_nCurrentPoint)].AddMarker(m_host.Database(), shotId, photo);
        } else {
            // The position is the one m_SnapEvent holds at this moment; the press doesn't call
            // SnapAtCursor.
            CsgIntersectionElement record(m_SnapEvent.GetSnappedPoint());
            record.AddMarker(m_host.Database(), shotId, photo);
            AppendPoint(record);
        }
    } else if (m_nCurrentPoint == PointCount()) {
        // Without a photo there is no observation to keep, so the record remembers the entity,
        // kind and index it was snapped to.
        const CdvSnapElement& picked = m_SnapEvent.GetPickedElement();
        CsgIntersectionElement record(m_SnapEvent.GetSnappedPoint());
        record.Set(m_SnapEvent.GetSnappedPoint(), picked.entityId, picked.kind, picked.index);
        AppendPoint(record);
    }
    Redraw();
}

// Snaps first and places second, because PlaceCurrentPoint reads the snapped point and the pick
// out of m_SnapEvent.
void CdvCreateLineTool::OnMouseDrag(const CztToolEvent& event) {
    if (!AcceptsEvent(event)) {
        return;
    }
    m_bDragging = true;
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view) {
        return;
    }
    if (IsValidIndex(m_nCurrentPoint)) {
        SnapAtCursor(event, *view);
        PlaceCurrentPoint(event, *view);
        Redraw();
    }
    // Runs after the placing, so the corner found here is used when the next event places the
    // point.
    SearchCornerAtCursor(event);
}

// Ends a drag or completes a click. After a drag the point already sits where the last move put
// it; a plain click still has to load a line or place the point.
void CdvCreateLineTool::OnMouseRelease(const CztToolEvent& event) {
    if (IsSnappingMenuOpen()) {
        CdvTool::OnMouseRelease(event);
        return;
    }
    // If the view is no longer locked on a photo, the drag is ended and the points keep their last
    // positions.
    CdvSnapView_Itf* view = m_host.IsPhotoLocked(event.m_pView) ? m_host.SnapViewOf(event.m_pView) : nullptr;
    if (!view) {
        m_bDragging = false;
        return;
    }
    if (!m_bDragging) {
        // With a line already in edit, a click doesn't switch to another one here; it places the
        // current point.
        CsgLine* line = m_pEditedLine ? nullptr : PickLineAt(event, *view);
        if (line) {
            m_pHoverLine = nullptr;
            EditLine(line);
            Redraw();
            return;
        }
        if (!m_points.empty()) {
            PlaceCurrentPoint(event, *view);
        }
    }
    if (dvline::HeldBySnapping(m_SnapEvent) && IsValidIndex(m_nCurrentPoint)) {
        // A point held by snapping gets its position from the target. Its observations are dropped
        // so that a later triangulation can't pull it away.
        m_points[static_cast<std::size_t>(m_nCurrentPoint)].m_markers.clear();
    }
    m_bDragging = false;
    m_nCurrentPoint = PointCount();
    Redraw();
}

void CdvCreateLineTool::OnMouseHover(const CztToolEvent& event) {
    CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView);
    if (!view || !m_host.IsPhotoLocked(event.m_pView)) {
        return;
    }
    if (IsSnappingMenuOpen()) {
        V3 reference = m_SnapEvent.GetSnappedPoint();
        // While the menu is open, the picked element is replaced by a bare one at the reference
        // point: the hovered point, the current one or the centroid, and the last snapped point if
        // there are none.
        if (IsValidIndex(m_nHoverPoint) || !m_points.empty()) {
            SnappedPoint(reference);
        }
        CdvSnapElement element;
        element.point = reference;
        m_SnapEvent.SetPickedElement(element);
        CdvTool::OnMouseHover(event);
        return;
    }
    m_bDragging = false;
    // The tooltip appears once a first point exists.
    m_SnapEvent.SetTooltipOption(!m_points.empty());
    m_pHoverLine = nullptr;
    m_SnapEvent.ResetToViewPlane(*view);
    const CztVect2<std::int32_t> window = m_host.WindowPoint(event);
    m_nHoverPoint = CdvCreatePointsTool::PointAtPosition(m_points, *view, window.x, window.y);
    // Points take precedence; a line is looked for only when no point is under the cursor.
    if (m_nHoverPoint == -1) {
        m_pHoverLine = PickLineAt(event, *view);
        // The id is kept beside the pointer so that DrawHoverLine can check that the line still
        // exists before it touches it.
        m_nHoverLineId = m_pHoverLine ? m_pHoverLine->m_nId : -1;
        if (m_pHoverLine) {
            m_host.HighlightLine(m_pHoverLine);
        }
    }
    if (!m_pHoverLine) {
        const int hit = CdvCreatePointsTool::PointAtPosition(m_points, *view, window.x, window.y);
        if (hit != -1) {
            if (!(m_bDragging && hit == m_nCurrentPoint)) {
                m_nHoverPoint = hit;
            }
        } else {
            // Free space is the one case that snaps: over a line or a point the cursor has already
            // found its target.
            SnapAtCursor(event, *view);
        }
    }
    Redraw();
    SearchCornerAtCursor(event);
    CdvTool::OnMouseHover(event);
}

void CdvCreateLineTool::OnKeyPress(const CztToolEvent& event) {
    // Two separate results: handled asks for a redraw, toBase passes the key on to the base tool.
    // A key can do both, and the branches that return early do neither.
    bool handled = false;
    bool toBase = true;
    if (event.IsKey(kKeyHome)) {
        handled = true;
    } else if (event.IsKey(kKeyDelete)) {
        if (m_pEditedLine) {
            dvline::DeleteEditedLine(m_host.SceneKernel(), m_pEditedLine, [this] { ClearPoints(); });
        } else {
            ClearPoints();
            toBase = false;
        }
        handled = true;
    } else if (event.IsKey(kKeyEscape)) {
        // Each Escape takes back one layer: first a locked constraint, then the vertex snap flag,
        // then the points. With a lock and two points, the first press frees the lock and keeps
        // both points.
        if (m_SnapEvent.HasConstraint()) {
            ClearPick();
            m_SnapEvent.ClearLocks();
            toBase = false;
        } else if (m_bVertexSnapped) {
            m_bVertexSnapped = false;
        } else if (!m_points.empty()) {
            ClearPoints();
            toBase = false;
        }
    } else if (dvline::IsKeyLetter(event, 'R')) {
        ClearObservations();
        if (CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView)) {
            m_SnapEvent.ResetToViewPlane(*view);
        }
        handled = true;
    } else if (dvline::IsKeyLetter(event, 'O')) {
        m_bObjectAxes = !m_bObjectAxes;
        m_SnapEvent.SetObjectAxes(m_bObjectAxes);
        handled = true;
    } else if (event.IsKey(kKeyBackspace)) {
        DeleteHoverPoint();
        handled = true;
    } else if (dvline::IsKeyLetter(event, 'N')) {
        if (m_points.empty()) {
            return;
        }
        m_nHoverPoint = dvline::CentreOnNextRecord(m_host, m_points, m_nHoverPoint);
        handled = true;
    } else if (dvline::IsKeyLetter(event, 'V')) {
        return;
    } else if (event.IsKey(kKeyF3)) {
        int size = m_nForstnerWinSize;
        if (m_host.AskWindowSize(m_nForstnerWinSize, size)) {
            // Keeps the size within 0 to 100: an entry of 150 becomes 100 and -4 becomes 0. The
            // refiner gets the same value, so the next search uses it.
            m_nForstnerWinSize = size < 0 ? 0 : (size > 100 ? 100 : size);
            m_cornerRefiner.m_nHalfSize = m_nForstnerWinSize;
            qCInfo(lcModelling) << "m_nForstnerWinSize" << m_nForstnerWinSize;
        }
    } else if (event.IsKey(kKeyF4)) {
        // Decides whether SearchLineInPhotos moves the projected ends onto nearby corners.
        m_bForstnerShift = !m_bForstnerShift;
        qCInfo(lcModelling) << "m_bForstnerShift" << (m_bForstnerShift ? 1 : 0);
    } else if (event.IsKey(kKeyF5)) {
        // Steps through the modes 0, 1, 2 and back to 0.
        m_bForstnerAlgo = (m_bForstnerAlgo + 1) % 3;
        m_cornerRefiner.m_nMode = m_bForstnerAlgo;
        qCInfo(lcModelling) << "m_bForstnerAlgo" << m_bForstnerAlgo;
    }
    if (handled) {
        Redraw();
    }
    if (toBase) {
        CdvTool::OnKeyPress(event);
    }
}

// Geometry.

void CdvCreateLineTool::PlaceCurrentPoint(const CztToolEvent& event, CdvSnapView_Itf& view) {
    // Places the current point in one of two ways. In a photo with nothing picked, the cursor or
    // the found corner becomes an observation, and the position may then be triangulated.
    // Otherwise the snapped point gives the position.
    const CztVect2<std::int32_t> window =
        dvline::TakeCursorWindow(m_PendingCursor, m_host.WindowPoint(event));
    std::int32_t shotId = -1;
    const bool photoView = PhotoView(event.m_pView, shotId);
    if (photoView && !SomethingPicked()) {
        if (!IsValidIndex(m_nCurrentPoint)) {
            return;
        }
        // A corner found by the previous event takes the place of the raw cursor position.
        const V2 photo = m_bCornerFound ? m_cornerPoint : dvline::PhotoPointAt(m_host, event.m_pView, window);
        m_points[static_cast<std::size_t>(m_nCurrentPoint)].AddMarker(m_host.Database(), shotId, photo);
        SetPointPosition(m_nCurrentPoint, m_bCornerFound
                                              ? m_host.ImagePlanePoint(event.m_pView, m_cornerPoint)
                                              : m_SnapEvent.GetSnappedPoint());
        // A constraint or an axis candidate has already decided where the point lies;
        // triangulating now would move it off that line or axis.
        if (!m_SnapEvent.HasConstraint() && !m_SnapEvent.HasAxisCandidates()) {
            LocateCurrentPoint(event.m_pView);
            // Comes after the triangulation, because that may just have entered the current point
            // as the one fixed point.
            PlaceOthersOnFixedPlane();
        }
        return;
    }
    if (!IsValidIndex(m_nCurrentPoint)) {
        return;
    }
    const V3 snapped = m_SnapEvent.GetSnappedPoint();
    CsgIntersectionElement& current = m_points[static_cast<std::size_t>(m_nCurrentPoint)];
    if (dvline::HeldBySnapping(m_SnapEvent)) {
        dvline::MovePickTo(m_SnapEvent, snapped);
        if (photoView) {
            current.AddMarker(
                m_host.Database(), shotId,
                dvline::PhotoPointAt(m_host, event.m_pView, view.WorldToPixel(current.m_point)));
        }
    }
    // A click writes the snap target into the record, using a copy so that its observations are
    // kept. During a drag only the position changes, as the target is still open.
    if (!m_bDragging) {
        const CdvSnapElement& picked = m_SnapEvent.GetPickedElement();
        CsgIntersectionElement record = current;
        record.Set(snapped, picked.entityId, picked.kind, picked.index);
        ReplacePoint(m_nCurrentPoint, record);
    } else {
        SetPointPosition(m_nCurrentPoint, snapped);
    }
}

// Turns the current point's observations into a 3D position. It needs two observations with shot
// ids of 0 or more; otherwise the point stays where it is.
void CdvCreateLineTool::LocateCurrentPoint(CztView* view) {
    if (!IsValidIndex(m_nCurrentPoint)) {
        return;
    }
    const CsgIntersectionElement& current = m_points[static_cast<std::size_t>(m_nCurrentPoint)];
    if (current.m_markers.size() < 2) {
        return;
    }
    auto first = current.m_markers.begin();
    auto second = std::next(first);
    if (first->first < 0 || second->first < 0) {
        return;
    }
    std::int32_t viewShot = -1;
    // The point lies on the ray of the photo that is not being viewed.
    if (PhotoView(view, viewShot) && viewShot == first->first) {
        // With observations in shots 7 and 9 and shot 7 in view, the pair is passed to Triangulate
        // as 9, then 7.
        std::swap(first, second);
    }
    V3 located;
    if (!current.Triangulate(first->first, first->second, second->first, second->second, located)) {
        return; // parallel rays or a photo without a camera: the point stays where it is
    }
    // The pair gives a first position; with three or more observations they are triangulated
    // together into the same variable.
    if (current.m_markers.size() > 2) {
        (void)TriangulateAllObservations(located, current);
    }
    SetPointPosition(m_nCurrentPoint, located);
    if (m_points[static_cast<std::size_t>(m_nCurrentPoint)].m_markers.size() >= 2) {
        // Entered as fixed because two photos determine it; PlaceOthersOnFixedPlane reads this
        // entry.
        m_fixedPoints[m_nCurrentPoint] = located;
    }
}

bool CdvCreateLineTool::TriangulateAllObservations(V3& out, const CsgIntersectionElement& record) const {
    // The record's own database comes first, then the document's; without either the result is
    // false.
    CztDatabase* database = record.m_pDatabase ? record.m_pDatabase : m_host.Database();
    return database && dvline::TriangulateObservations(*database, record.m_markers, 0.0, out);
}

void CdvCreateLineTool::PlaceOthersOnFixedPlane() {
    // Works with exactly one fixed point. With none there is nothing to pass a plane through, and
    // with two the line is already determined.
    if (!IsValidIndex(m_nCurrentPoint) || m_fixedPoints.size() != 1) {
        return;
    }
    const V3 fixed = m_fixedPoints.begin()->second;
    const CztVect4<double>& plane = m_SnapEvent.GetWorkingPlane();
    // Only the direction of the working plane is used. Its offset is left out because the plane is
    // moved to the fixed point.
    const V3 normal{plane.x, plane.y, plane.z};
    for (int i = 0; i < PointCount(); ++i) {
        CsgIntersectionElement& record = m_points[static_cast<std::size_t>(i)];
        // A point without observations has no ray to slide along and keeps its position.
        if (i == m_nCurrentPoint || record.m_markers.empty()) {
            continue;
        }
        const auto& [shotId, image] = *record.m_markers.begin();
        V3 origin;
        V3 direction;
        if (!ObservationRay(record.m_pDatabase ? record.m_pDatabase : m_host.Database(), shotId, image,
                            origin, direction)) {
            continue;
        }
        const double facing = V3::Dot(normal, direction);
        if (std::fabs(facing) < 1e-12) {
            continue; // the ray runs along the plane
        }
        // The distance along the ray to the plane. With normal (0, 0, 1), a fixed point at z = 5,
        // a ray from z = 1 and a direction with z = 0.8, t is 4 / 0.8 = 5, and the point lands at
        // z = 1 + 5 * 0.8 = 5.
        const double t = V3::Dot(normal, fixed - origin) / facing;
        record.m_point = origin + direction * t;
    }
}

void CdvCreateLineTool::SearchCornerAtCursor(const CztToolEvent& event) {
    // Cleared first, so a search that is switched off or fails leaves no corner from an earlier
    // event behind.
    m_bCornerFound = false;
    // Ctrl turns it off, and so do axis candidates unless something is picked.
    if (CornerRefinementOn() && !(event.m_nFlags & CztToolEvent::kControl) &&
        (!m_SnapEvent.HasAxisCandidates() || SomethingPicked())) {
        RefineCornerAtCursor(event);
    }
}

// Returns early without touching the flag, which SearchCornerAtCursor has just cleared. A missing
// photo, an uncalibrated shot and an unsupported pixel type therefore all mean no corner.
void CdvCreateLineTool::RefineCornerAtCursor(const CztToolEvent& event) {
    std::int32_t shotId = -1;
    CztDatabase* database = m_host.Database();
    if (!PhotoView(event.m_pView, shotId) || !database || shotId < 0) {
        return;
    }
    CztShot* shot = database->GetShot(shotId);
    if (!shot || !shot->m_camera.IsCalibrated()) {
        return;
    }
    const V2 photo = dvline::PhotoPointAt(m_host, event.m_pView, m_host.WindowPoint(event));
    CztImage* image = shot->GetImage(-1);
    // Holds the image in the cache until the function returns, because the refiner may read its
    // pixels directly.
    CachePins pins;
    pins.Pin(image);
    std::unique_ptr<CztImageT<CztColor>> copy;
    const CztImageT<CztColor>* colour = RefinableImage(image, copy);
    if (!colour) {
        return;
    }
    V2 corner;
    m_bCornerFound = m_cornerRefiner.Refine(*colour, photo, corner);
    if (m_bCornerFound) {
        // Written on success only, so m_cornerPoint has meaning only while m_bCornerFound is true.
        m_cornerPoint = corner;
    }
}

// Finishes the line. Without automatic matching it is committed as drawn; with it, the segment is
// first looked for in neighbouring photos to give its ends a position in space.
void CdvCreateLineTool::Validate() {
    if (PointCount() < 2) {
        return;
    }
    if (!m_host.AutoMatchEnabled()) {
        CommitLine();
        ClearPoints();
        Redraw();
        return;
    }
    bool found = false;
    {
        // The inner scope restores the cursor before the commit and the redraw, and on the early
        // return as well.
        WaitCursor wait(m_host);
        std::int32_t shots[2] = {-1, -1};
        V2 images[2];
        int single = 0;
        for (int i = 0; i < 2; ++i) {
            const CsgIntersectionElement& record = m_points[static_cast<std::size_t>(i)];
            // An end counts only if it has exactly one observation. Ends seen in shots 5 and 5
            // start a search; ends seen in 5 and 8 don't.
            if (record.m_markers.size() == 1) {
                shots[i] = record.m_markers.begin()->first;
                images[i] = record.m_markers.begin()->second;
                ++single;
            }
            if (m_bDragging) {
                return;
            }
        }
        // The segment is read in one photo: two single observations in different photos make none.
        if (single == 2 && shots[0] == shots[1] && shots[0] >= 0) {
            V3 ends[2];
            found = SearchLineInPhotos(images[0], images[1], shots[0], 0, ends);
            if (found) {
                // Goes through SetPointPosition so that an edited line takes the new ends too.
                SetPointPosition(0, ends[0]);
                SetPointPosition(1, ends[1]);
            }
        }
    }
    // A line that was found stays in the tool with its new observations, so the user can look at
    // it before it is committed. One that wasn't found is committed as it stands.
    if (!found) {
        CommitLine();
        ClearPoints();
    }
    Redraw();
}

bool CdvCreateLineTool::SearchLineInPhotos(const V2& start, const V2& end, std::int32_t shotId,
                                           int pointIndex, V3 out[2]) {
    CztDatabase* database = m_host.Database();
    CsgKernel* kernel = m_host.SceneKernel();
    CztLocatorKernel* locators = m_host.Locators();
    // The ends are written to the records at pointIndex and pointIndex + 1, so both must exist.
    if (!database || !kernel || !locators || shotId < 0 || pointIndex < 0 || pointIndex + 1 >= PointCount()) {
        return false;
    }
    CztShot* given = database->GetShot(shotId);
    if (!given || given->m_nId != shotId || !given->m_camera.IsCalibrated()) {
        return false;
    }
    std::set<std::int32_t> neighbours;
    kernel->CollectNeighbourShots(neighbours, shotId, 5);
    // Lives until the function returns, because the views below hold bare image pointers.
    CachePins pins;
    std::map<std::int32_t, CztShotView> views;
    for (const std::int32_t id : neighbours) {
        CztShot* shot = database->GetShot(id);
        CztCamParam camera;
        // Photos without frame parameters are left out: the search projects into them and needs a
        // camera.
        if (!shot || shot->m_nId != id || !FirstFrame(*shot, camera)) {
            continue;
        }
        CztImage* image = shot->GetImage(-1);
        if (!image) {
            continue;
        }
        pins.Pin(image);
        // Keyed by serial without the kind byte, as the given shot is when it is passed to
        // ScoreLineCandidates.
        views[id & kSerialMask] = {image, camera};
    }
    // One photo can't give depth, so at least two usable ones are required.
    if (views.size() < 2) {
        return false;
    }
    V3 ends[2];
    if (!locators->ScoreLineCandidates(shotId & kSerialMask, start, end, views, ends, 10)) {
        return false;
    }
    out[0] = ends[0];
    out[1] = ends[1];
    const std::int32_t givenSerial = shotId & kSerialMask;
    for (const auto& [serial, view] : views) {
        // The photo the line was drawn in keeps the user's own positions; the other photos get
        // projected ones.
        V2 positions[2] = {start, end};
        if (serial != givenSerial) {
            std::unique_ptr<CztImageT<CztColor>> copy;
            // With the shift switched off no image is prepared, and the projected positions are
            // kept as they are.
            const CztImageT<CztColor>* colour = m_bForstnerShift ? RefinableImage(view.image, copy) : nullptr;
            bool seen = true;
            for (int k = 0; k < 2; ++k) {
                // The call stands before the && so that it runs for both ends, while one failure
                // keeps seen false. Both ends are then skipped in this photo, so neither gets an
                // observation without the other.
                seen = view.camera.ProjectDirection(ends[k] - view.camera.position, positions[k]) && seen;
                V2 shifted;
                if (seen && colour && m_cornerRefiner.Refine(*colour, positions[k], shifted)) {
                    positions[k] = shifted;
                    qCInfo(lcModelling) << "# shifted" << shifted.x << shifted.y;
                }
            }
            if (!seen) {
                continue; // behind that camera: no observation rather than a made-up one
            }
        }
        // Puts the kind byte back, so that the observation carries a full shot id: serial 5
        // becomes 0x01000005.
        const std::int32_t id = kShotKindTop | serial;
        m_points[static_cast<std::size_t>(pointIndex)].AddMarker(database, id, positions[0]);
        m_points[static_cast<std::size_t>(pointIndex) + 1].AddMarker(database, id, positions[1]);
    }
    return true;
}

// Drawing.

int CdvCreateLineTool::CountPointsObservedIn(std::int32_t shotId) const {
    int count = 0;
    for (const CsgIntersectionElement& record : m_points) {
        count += record.m_markers.count(shotId) ? 1 : 0;
    }
    return count;
}

// Drawn in layers: the base tool, the hovered line, the corner mark, then the line with its
// points, and last the photo marks. The hovered line and the corner need no points, so they come
// before the test for an empty list.
void CdvCreateLineTool::Draw(CztView* view) {
    CsgDrawContext* context = m_host.DrawContextOf(view);
    CdvTool::Draw(view);
    if (!context || !context->GetCamera()) {
        return;
    }
    DrawHoverLine(*context);
    if (context->IsShowCameraImages() && m_bCornerFound) {
        // A magenta diamond cross on the corner found near the cursor.
        const V2 window = context->WorldToWindow(m_cornerPoint);
        const int height = context->GetViewportHeight();
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
        dvline::PushWindowMatrices(context->GetViewportWidth(), height);
        glDisable(GL_DEPTH_TEST);
        // A black point of 9 pixels under a magenta one of 5 leaves a dark rim of 2 pixels, which
        // keeps the mark visible on any photo.
        glPointSize(9.0f);
        glColor3ub(0, 0, 0);
        glBegin(GL_POINTS);
        glVertex2d(window.x, window.y);
        glEnd();
        glPointSize(5.0f);
        glColor3ub(255, 0, 255);
        glBegin(GL_POINTS);
        glVertex2d(window.x, window.y);
        glEnd();
        dvline::PopMatrices();
        glPopAttrib();
    }
    if (m_points.empty()) {
        return;
    }
    std::int32_t shotId = -1;
    const bool photo = PhotoView(view, shotId);
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    dvline::PushCameraMatrices(*context->GetCamera());
    glLineWidth(std::max(1.0f, context->GetLineWidth() / 2.0f));
    // The tool colour shows that at least one point is observed in this photo; the pale colour
    // marks a line known only from elsewhere.
    if (photo && CountPointsObservedIn(shotId) > 0) {
        glColor3ub(m_lineColour[0], m_lineColour[1], m_lineColour[2]);
    } else {
        glColor3ub(255, 200, 200);
    }
    // Points are taken in pairs, so a single first point draws no segment, just its dot.
    for (std::size_t i = 0; i + 1 < m_points.size(); i += 2) {
        const V3 a = m_points[i].m_point;
        const V3 b = m_points[i + 1].m_point;
        const V3 d = b - a;
        // The dashed part runs half a segment beyond each end: for ends at x = 0 and x = 2 it goes
        // from -1 to 3. The solid segment is then drawn over its middle.
        const V3 from = a - d * 0.5;
        const V3 to = b + d * 0.5;
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xC3C3);
        glBegin(GL_LINES);
        glVertex3d(from.x, from.y, from.z);
        glVertex3d(to.x, to.y, to.z);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
        glBegin(GL_LINES);
        glVertex3d(a.x, a.y, a.z);
        glVertex3d(b.x, b.y, b.z);
        glEnd();
    }
    for (const CsgIntersectionElement& record : m_points) {
        dvline::DrawDot(record.m_point, 4.0f, 255, 255, 255);
    }
    // The larger dots come after the white ones and cover them, as the depth test is off.
    if (m_bDragging && IsValidIndex(m_nCurrentPoint)) {
        dvline::DrawDot(m_points[static_cast<std::size_t>(m_nCurrentPoint)].m_point, 6.0f, 255, 0, 255);
    }
    if (IsValidIndex(m_nHoverPoint)) {
        dvline::DrawDot(m_points[static_cast<std::size_t>(m_nHoverPoint)].m_point, 6.0f, 125, 125, 255);
    }
    dvline::PopMatrices();
    glPopAttrib();
    // Waits until the camera matrices are popped, since the marks are drawn in window coordinates.
    if (photo) {
        DrawPhotoObservations(view, shotId);
    }
}

// Shows how each point is tied to this photo: a triangle for an observation, a circle for a point
// held by a snap target. A free point without an observation here gets no mark.
void CdvCreateLineTool::DrawPhotoObservations(CztView* view, std::int32_t shotId) {
    CsgDrawContext* context = m_host.DrawContextOf(view);
    if (!context || !context->GetCamera() || !m_host.IsPhotoLocked(view)) {
        return;
    }
    const int width = context->GetViewportWidth();
    const int height = context->GetViewportHeight();
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    dvline::PushWindowMatrices(width, height);
    const CsgColor3 guide = m_host.GuidingLinesColour();
    for (const CsgIntersectionElement& record : m_points) {
        if (record.m_nSnapKind == 0) {
            const auto it = record.m_markers.find(shotId);
            if (it == record.m_markers.end()) {
                continue;
            }
            // Green once a second photo fixes the point.
            if (record.m_markers.size() > 1) {
                glColor3ub(0, 255, 0);
            } else {
                glColor3ub(guide.red, guide.green, guide.blue);
            }
            const V2 at = context->WorldToWindow(it->second);
            const double x = at.x;
            const double y = at.y;
            // The tip of the triangle is the observed pixel; the base lies 16 pixels away and is
            // 16 wide, so the spot itself stays visible.
            glBegin(GL_TRIANGLES);
            glVertex2d(x, y);
            glVertex2d(x - 8.0, y - 16.0);
            glVertex2d(x + 8.0, y - 16.0);
            glEnd();
        } else {
            // A snapped point is drawn where its 3D position projects, not where it was observed.
            const V2 at = context->ProjectToPixel(record.m_point);
            glColor3ub(255, 255, 255);
            glBegin(GL_LINE_LOOP);
            for (int k = 0; k < 24; ++k) {
                // 24 steps of 15 degrees at a radius of 6 pixels; k = 6 gives the point (x, y +
                // 6).
                const double a = 2.0 * 3.141592653589793 * k / 24.0;
                glVertex2d(at.x + 6.0 * std::cos(a), at.y + 6.0 * std::sin(a));
            }
            glEnd();
        }
    }
    dvline::PopMatrices();
    // The rays of the current point's other photos: where that point may lie in this one.
    if (IsValidIndex(m_nCurrentPoint)) {
        glColor3ub(guide.red, guide.green, guide.blue);
        dvline::DrawOtherPhotoRays(m_host, *context->GetCamera(),
                                   m_points[static_cast<std::size_t>(m_nCurrentPoint)], shotId);
    }
    glPopAttrib();
}

bool SnappingSwitch(CdvCreateLineHost_Itf& host, int kind) {
    const CdvkToolProperties* set = host.GetToolProperties(kind);
    return set && set->GetSnapEnabled();
}

void ReloadSnapSettings(CdvCreateLineHost_Itf& host, CdvSnapEvent& event, int kind) {
    if (CztView* view = host.Current3DView()) {
        if (CdvSnapView_Itf* snap = host.SnapViewOf(view)) {
            event.LoadSnapSettings(host.GetToolProperties(kind), *snap);
        }
        // Done for any current view, even one without a snap view, where no settings were loaded.
        host.Redraw();
    }
}

CsgColor3 DocumentGuidingLinesColour(CsgKernel* kernel) {
    // The preference's own default where the document has none; stored blue first.
    CztColor guide{0, 128, 255};
    if (kernel) {
        if (const CztPreferences_Itf* preferences = kernel->GetPreferences()) {
            guide = preferences->GetGuidingLinesColor();
        }
    }
    // Copied by name, not by memory order: the default stored as {0, 128, 255} comes out as red
    // 255, green 128, blue 0.
    return {guide.red, guide.green, guide.blue};
}

void CdvCreateLineTool::DrawHoverLine(CsgDrawContext& context) {
    // The line was found by the last hover; an undo since then may have taken it out.
    CztDatabase* database = m_host.Database();
    // Compares the pointer with the entity now under that id and doesn't dereference it, so a
    // pointer to a deleted line is harmless here. The vertices are read only after this test.
    if (!m_pHoverLine || !database || m_nHoverLineId < 0 ||
        database->GetEntity(m_nHoverLineId) != m_pHoverLine) {
        return;
    }
    const CztCollection<CztVertex*>& vertices = m_pHoverLine->GetVertices();
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    dvline::PushCameraMatrices(*context.GetCamera());
    const CsgColor3 colour = CsgDrawContext::GetSelectionColor();
    glColor3ub(colour.red, colour.green, colour.blue);
    // Twice the normal width and at least 2: a context width of 0.5 gives 2, a width of 3 gives 6.
    glLineWidth(2.0f * std::max(1.0f, context.GetLineWidth()));
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < vertices.GetCount(); ++i) {
        if (const CztVertex* vertex = vertices.At(i)) {
            const V3 p = m_pHoverLine->LocalToWorldPoint(vertex->m_position);
            glVertex3d(p.x, p.y, p.z);
        }
    }
    glEnd();
    dvline::PopMatrices();
    glPopAttrib();
}

// Marks the points in a thumbnail of one photo, given by its frame on the screen. Nothing is drawn
// during a drag or without points.
void CdvCreateLineTool::DrawOverlay(double left, double top, double width, double height, double unitX,
                                    double unitY, CztShot& shot) {
    if (m_bDragging || m_points.empty()) {
        return;
    }
    const dvline::ThumbnailFrame frame(left, top, width, height, shot);
    if (!frame.HasImage()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // The units scale the arms separately in x and y: with unitX = 0.5, a half size of 5 reaches
    // 2.5 to either side.
    const auto cross = [&](const V2& at, double half, GLfloat lineWidth) {
        glLineWidth(lineWidth);
        glBegin(GL_LINES);
        glVertex2d(at.x - half * unitX, at.y - half * unitY);
        glVertex2d(at.x + half * unitX, at.y + half * unitY);
        glVertex2d(at.x - half * unitX, at.y + half * unitY);
        glVertex2d(at.x + half * unitX, at.y - half * unitY);
        glEnd();
    };
    bool observed = false;
    for (const CsgIntersectionElement& record : m_points) {
        const auto it = record.m_markers.find(shot.m_nId);
        if (it == record.m_markers.end()) {
            continue;
        }
        observed = true;
        const V2 at = frame.At(it->second);
        // A wide black cross goes under a thinner, shorter green one to give it an outline.
        glColor3ub(0, 0, 0);
        cross(at, 5.0, 2.0f);
        glColor3ub(0, 255, 0);
        cross(at, 4.0, 1.0f);
    }
    CztCamParam camera;
    // The segment appears only in photos where at least one point was observed and whose camera is
    // known.
    if (observed && shot.m_camera.GetFrameParams(camera, -1)) {
        // The crosses left the colour green; the segments keep it.
        glLineWidth(1.0f);
        glBegin(GL_LINES);
        for (std::size_t i = 0; i + 1 < m_points.size(); i += 2) {
            V2 a;
            V2 b;
            // Both ends must project into the photo; otherwise this pair is left out, so
            // glVertex2d calls stay paired.
            if (camera.ProjectPoint(m_points[i].m_point, a) &&
                camera.ProjectPoint(m_points[i + 1].m_point, b)) {
                const V2 from = frame.At(a);
                const V2 to = frame.At(b);
                glVertex2d(from.x, from.y);
                glVertex2d(to.x, to.y);
            }
        }
        glEnd();
    }
    glPopAttrib();
}
