#pragma once

#include "markers/dvLoupeOwner.h"
#include "modelling/dvCreateLineTool.h"
#include "modelling/dvCreatePolylineHost.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"
#include "scenegraph/sgLine.h"
#include "ui/mainwindow/dvShotOverlayTool.h"
#include "ui/mainwindow/tools/dvPolylineToolItf.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <cstdint>
#include <string>
#include <vector>

class CdvMagnifier;
class CsgDrawContext;
struct CztCamParam;

// Reference polylines drawn on the photos of a photo scene. Each click places a vertex that keeps its
// image position in every photo it was placed in; its 3D position comes from snapping, from two or
// more photos, from the locator matcher, or from the plane of the other vertices. Return commits the
// polyline as one line node (one undo step) and matches its unlocated vertices in one photo.
class CdvCreatePolylineTool : public CdvTool,
                              public CdvShotOverlayTool_Itf,
                              public CdvPolylineTool_Itf,
                              public CdvLoupeOwner_Itf {
public:
    using V2 = CztVect2<double>;
    using V3 = CztVect3<double>;

    // Located flag of a vertex whose position came from the photos.
    static constexpr int kLocatedFromPhotos = 32;
    // Kind of a vertex placed under a constraint or axis candidate.
    static constexpr int kConstrainedKind = 16;
    static constexpr int kKeyPageUp = 0x01000016;
    static constexpr int kKeyPageDown = 0x01000017;

    explicit CdvCreatePolylineTool(CdvCreatePolylineHost_Itf& host);
    ~CdvCreatePolylineTool() override;

    virtual bool AcceptsEvent(const CztToolEvent& event);
    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    void ClearObservations();
    void Validate() override;
    bool SnappedPoint(CztVect3<double>& point) const override;
    virtual bool GetFocusPoint(V3& point) const;
    void OnToolPropertiesChanged() override;

    using CztTool::DrawOverlay;
    // The thumbnail strip's drawing: the polyline over a calibrated photo and the badge of a photo
    // that holds observations.
    void DrawOverlay(double left, double top, double width, double height, double unitX, double unitY,
                     CztShot& shot) override;
    void DrawThumbnailBadge(double left, double top, double width, double height, double unitX, double unitY,
                            CztShot* shot) override;

    virtual void AppendVertex(const CsgIntersectionElement& record);
    virtual void InsertVertex(int index, const CsgIntersectionElement& record);
    virtual void ReplaceVertex(int index, const CsgIntersectionElement& record);
    // The position only; an edited line follows at once, without an undo step.
    virtual void SetVertexPoint(int index, const V3& point);
    virtual bool CanRemoveVertex(int /*index*/) { return true; }
    virtual void OnVertexInserted(int /*index*/) {}
    virtual void OnVertexChanged(int /*index*/) {}
    virtual void PlaceWorkingPlane(CdvSnapView_Itf& view);
    virtual void SnapAtCursor(const CztToolEvent& event);
    void RemoveVertex(int index);
    void ClearVertices();

    // Constraints: a type 0..8 (axes, planes, none, cycle, lock) from the menu or the keys.
    void FillConstraintMenu(int type, bool fromMenu);
    int NextConstraint(int index) const;
    void ToggleSnapToAxis() override;
    void ToggleAutoMatch() override { m_bAutoMatch = !m_bAutoMatch; }
    void ChooseConstraint(int type) override { FillConstraintMenu(type, true); }

    // Vertices located from the photos.
    bool IsVertexLocated(int index) const;
    int LocatedVertexCount() const;
    bool TriangulateVertex(V3& out, int index) const;
    bool LocateFromObservations(int index);
    bool PlaceOnPlaneOfOthers(const CztToolEvent& event, int index);
    // Least-squares plane (a, b, c, d) of the points; false when they are not flat enough.
    static bool FitPlane(const std::vector<V3>& points, CztVect4<double>& plane);
    // Distance in pixels of xB in photo B from the epipolar line of xA in photo A.
    static double EpipolarDistance(const CztCamParam& a, const CztCamParam& b, const V2& xA, const V2& xB);
    // The shot whose observations the unlocated vertices mostly lie in; -1 without votes.
    int VotedShot() const;
    void AutoMatch();
    void FollowCursorInPhoto(const CztToolEvent& event);
    // The loupe over the photo at the cursor, with the epipolar lines of the current vertex's other
    // photos as guides.
    void ShowLoupe(const CztToolEvent& event);
    void CloseLoupe();
    // The guides: per other calibrated photo of the current vertex, its ray's picture in the view's
    // photo, in photo pixels.
    std::vector<CdvGuidingSegment> LoupeGuides(CztView* view, std::int32_t shotId);
    void OnLoupeEscape() override { CloseLoupe(); }
    // The loupe shows the photo at the current 3D view's exposure.
    CsgDrawContext* LoupeViewContext() const override { return m_host.DrawContextOf(m_host.Current3DView()); }
    // The tool's loupe is an image-mode loupe: the rendered-mode calls never come, and the main
    // scene is never in the manual stitch's mode.
    bool RendersLoupe() const override { return false; }
    QWidget* LoupeViewWidget() const override { return nullptr; }
    std::unique_ptr<CztImage> RenderLoupeImage(CsgDrawContext& /*context*/, double /*zoom*/,
                                               const CztVect3<double>& /*point*/) override {
        return nullptr;
    }
    void ComputeLoupeGuides(std::vector<CdvLoupeSegment3D>& /*segments3D*/,
                            std::vector<CdvGuidingSegment>& /*segments*/) override {}
    void SetPressPosition(const CztVect2<double>& /*position*/) override {}
    void SetVirtualCursor(const CztVect2<double>& /*position*/) override {}
    bool IsSceneInManualStitch() const override { return false; }
    CztPreferences_Itf& LoupePreferences() override { return m_host.Preferences(); }
    CdvMagnifier* GetMagnifier() const { return m_pMagnifier; }
    bool IsMagnifierEnabled() const { return m_bMagnifierEnabled; }

    CsgLine* FinishLine();
    void LoadLine(CsgLine* line);

    const std::vector<CsgIntersectionElement>& GetVertices() const { return m_vertices; }
    int GetCurrentVertex() const { return m_nCurrentVertex; }
    int GetHoverVertex() const { return m_nHoverVertex; }
    bool IsCreating() const { return m_bCreating; }
    bool IsCursorValid() const { return m_bCursorValid; }
    bool IsDragging() const { return m_bDragging; }
    bool IsSnapToAxis() const override { return m_bSnapToAxis; }
    bool IsAutoMatch() const override { return m_bAutoMatch; }
    int GetConstraintIndex() const { return m_nConstraintIndex; }
    int GetAxisState() const { return m_nAxisState; }
    CsgLine* GetEditedLine() const { return m_pEditedLine; }
    // The type the last constraint call applied, -1 none (what the message showed).
    int GetLastConstraintType() const { return m_nLastConstraintType; }

protected:
    bool IsValidIndex(int index) const { return index >= 0 && index < VertexCount(); }
    int VertexCount() const { return static_cast<int>(m_vertices.size()); }
    void ClearPick() { m_SnapEvent.SetPickedElement(CdvSnapElement()); }
    bool SomethingPicked() const { return m_SnapEvent.GetPickedElement().kind != 0; }
    bool ConstraintActive() const { return m_SnapEvent.HasConstraint(); }
    CdvSnapView_Itf* SnapView(CztView* view) { return view ? m_host.SnapViewOf(view) : nullptr; }
    CdvCreatePolylineHost_Itf& GetHost() { return m_host; }
    void Redraw() { m_host.Redraw(); }

    std::vector<CsgIntersectionElement> m_vertices;
    int m_nCurrentVertex = 0;
    V3 m_lastSnapPoint;

private:
    bool PhotoView(CztView* view, std::int32_t& shotId);
    bool SnappingOn();
    void UpdateCursorValid(const CztToolEvent& event);
    V2 ImagePosition(const CztToolEvent& event);
    int VertexAtPosition(CdvSnapView_Itf& view, int x, int y) const;
    CsgLine* PickLineAt(const CztToolEvent& event);
    void AddAxisReferences();
    void ResetState();
    void EndDrawing();
    void CheckEpipolar(int index, std::int32_t shotId, const V2& image);
    bool ShotCamera(std::int32_t shotId, CztCamParam& camera) const;
    void ShowConstraint(int type, const char* value);
    void DrawObservationMarkers(CztView* view, std::int32_t shotId);
    // The snapping engine, without masks, at the window point of the loupe's centre.
    void SnapAtLoupeCentre(CztView* view);
    void PanLoupe(const CztToolEvent& event);

    CdvCreatePolylineHost_Itf& m_host;
    int m_nHoverVertex = -1;
    int m_nLastEditedVertex = -1;
    bool m_bSnapToAxis = false;
    bool m_bAutoMatch = true;
    bool m_bCursorValid = true;
    bool m_bBehindCamera = false;
    bool m_bOffEpipolar = false;
    bool m_bDragging = false;
    bool m_bCreating = false;
    bool m_bAxisDisplay = false;
    bool m_bObjectAxes = true;
    int m_nConstraintIndex = 0;
    int m_nAxisState = -1;
    int m_nLastConstraintType = -1;
    CsgLine* m_pHoverLine = nullptr;
    CsgLine* m_pEditedLine = nullptr;
    bool m_bMagnifierEnabled = false;
    CdvMagnifier* m_pMagnifier = nullptr; // owned; deleted later, see CloseLoupe
    // Where the pointer is held while a loupe pans: widget and GL window points of the press.
    CztVect2<std::int32_t> m_holdWidget;
    CztVect2<std::int32_t> m_holdWindow;
};
