#pragma once

#include "image/ztPointRefiner.h"
#include "modelling/dvCreateLineHost.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"
#include "scenegraph/sgLine.h"
#include "ui/mainwindow/dvShotOverlayTool.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <cstdint>
#include <map>
#include <vector>

class CsgDrawContext;
class CztCamera;
class CztShot;
struct CztjwapiStoredCamera;

// A reference line of two points placed on the photos of a photo scene. Each point keeps the image
// position of every click in a photo; its 3D position comes from snapping, from two or more photos,
// from the plane of the other points, or from the search of the line in the neighbouring photos.
// Two points make a line node, added as one undoable step; a picked single-segment line is edited in
// place.
class CdvCreateLineTool : public CdvTool, public CdvShotOverlayTool_Itf {
public:
    using V2 = CztVect2<double>;
    using V3 = CztVect3<double>;

    static constexpr int kKeyHome = 0x01000010;
    static constexpr int kKeyF3 = 0x01000032;
    static constexpr int kKeyF4 = 0x01000033;
    static constexpr int kKeyF5 = 0x01000034;

    explicit CdvCreateLineTool(CdvCreateLineHost_Itf& host);

    bool AcceptsEvent(const CztToolEvent& event);
    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    using CztTool::DrawOverlay;
    // On a photo thumbnail (the strip's drawing coordinates, y up): a cross at each point's
    // observation in the shot and, once a point has one, the line projected into the shot.
    void DrawOverlay(double left, double top, double width, double height, double unitX, double unitY,
                     CztShot& shot) override;
    void DrawThumbnailBadge(double /*left*/, double /*top*/, double /*width*/, double /*height*/,
                            double /*unitX*/, double /*unitY*/, CztShot* /*shot*/) override {}
    // The R key: the fixed points go, and the observations of the hovered point or of all points.
    void ClearObservations();
    // The Return key: the line search in the neighbouring photos, or the commit.
    void Validate() override;
    bool SnappedPoint(CztVect3<double>& point) const override;
    void OnToolPropertiesChanged() override;

    virtual void AppendPoint(const CsgIntersectionElement& record);
    virtual void InsertPoint(int index, const CsgIntersectionElement& record);
    virtual void ReplacePoint(int index, const CsgIntersectionElement& record);
    // The position only; an edited line follows at once, without an undo step.
    virtual void SetPointPosition(int index, const V3& point);
    virtual bool CanRemovePoint(int /*index*/) { return true; }
    virtual void OnPointInserted(int /*index*/) {}
    virtual void OnPointChanged(int /*index*/) {}
    virtual void PlaceWorkingPlane(const CdvSnapView_Itf& view);
    void RemovePoint(int index);

    // The geometry of the points.
    void PlaceCurrentPoint(const CztToolEvent& event, CdvSnapView_Itf& view);
    void LocateCurrentPoint(CztView* view);
    void PlaceOthersOnFixedPlane();
    // The least-squares point of the observations in calibrated photos; false, out untouched, with
    // fewer than two of them or when they cannot be solved.
    bool TriangulateAllObservations(V3& out, const CsgIntersectionElement& record) const;
    void RefineCornerAtCursor(const CztToolEvent& event);
    // Finds the line drawn from start to end in the shot in its neighbouring photos; on success the
    // two points get the observations of the fitted line there.
    bool SearchLineInPhotos(const V2& start, const V2& end, std::int32_t shotId, int pointIndex, V3 out[2]);
    void CommitLine();
    void EditLine(CsgLine* line);
    void ClearPoints();

    // The corner window for a photo: 2·√(W·H / 1024·768), at least 3.
    static int WindowSizeForPhoto(int width, int height);

    const std::vector<CsgIntersectionElement>& GetPoints() const { return m_points; }
    int GetCurrentPoint() const { return m_nCurrentPoint; }
    int GetHoverPoint() const { return m_nHoverPoint; }
    const std::map<int, V3>& GetFixedPoints() const { return m_fixedPoints; }
    CsgLine* GetEditedLine() const { return m_pEditedLine; }
    CsgLine* GetHoverLine() const { return m_pHoverLine; }
    bool IsCornerFound() const { return m_bCornerFound; }
    const V2& GetCornerPoint() const { return m_cornerPoint; }
    int GetWindowSize() const { return m_nForstnerWinSize; }
    int GetCornerMode() const { return m_bForstnerAlgo; }
    bool IsShiftOn() const { return m_bForstnerShift; }
    void SetShift(bool on) { m_bForstnerShift = on; }
    const CztPointRefiner& GetRefiner() const { return m_cornerRefiner; }

private:
    bool IsValidIndex(int index) const { return index >= 0 && index < static_cast<int>(m_points.size()); }
    int PointCount() const { return static_cast<int>(m_points.size()); }
    bool PhotoView(CztView* view, std::int32_t& shotId);
    bool SnappingOn();
    bool CornerRefinementOn();
    // The corner near the cursor, searched anew on hover and drag while the refinement is on.
    void SearchCornerAtCursor(const CztToolEvent& event);
    void ClearPick() { m_SnapEvent.SetPickedElement(CdvSnapElement()); }
    bool SomethingPicked() const { return m_SnapEvent.GetPickedElement().kind != 0; }
    CsgLine* PickLineAt(const CztToolEvent& event, CdvSnapView_Itf& view);
    void SnapAtCursor(const CztToolEvent& event, CdvSnapView_Itf& view);
    void DeleteHoverPoint();
    void ResetState();
    int CountPointsObservedIn(std::int32_t shotId) const;
    void DrawPhotoObservations(CztView* view, std::int32_t shotId);
    // The line under the cursor, in the selection colour over the scene.
    void DrawHoverLine(CsgDrawContext& context);
    void Redraw() { m_host.Redraw(); }

    CdvCreateLineHost_Itf& m_host;
    std::vector<CsgIntersectionElement> m_points;
    int m_nCurrentPoint = 0;
    int m_nHoverPoint = -1;
    int m_nLastEditedPoint = -1;
    std::map<int, V3> m_fixedPoints;
    CsgLine* m_pHoverLine = nullptr;
    // The hovered line's id, to tell whether it is still in the database when drawn.
    std::int32_t m_nHoverLineId = -1;
    CsgLine* m_pEditedLine = nullptr;
    bool m_bDragging = false;
    bool m_bVertexSnapped = false;
    V2 m_cornerPoint;
    bool m_bCornerFound = false;
    int m_nForstnerWinSize = 10;
    int m_bForstnerAlgo = 0;
    bool m_bForstnerShift = false;
    // The snapping engine's object-axes option, which O toggles; on as the engine starts.
    bool m_bObjectAxes = true;
    CztPointRefiner m_cornerRefiner;
    std::uint8_t m_lineColour[3] = {255, 255, 0};
};

// The triangulation store's camera record of the camera's first frame; zeros (identity rotation)
// when the camera has no frame.
void FillTriangulationCamera(CztCamera& camera, CztjwapiStoredCamera& record);
