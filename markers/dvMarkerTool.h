#pragma once

#include "commands/dvMarkerToolCommands.h"
#include "markers/dvLoupeOwner.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"
#include "ui/mainwindow/dvShotOverlayTool.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <cstdint>

class CdvMagnifier;
class CdvMarkerToolHost_Itf;
class CsgLocator;
class CztLocatorKernel;
class CztMarker;
class CztShot;

// The tool with which the user places markers in photos, in a 3D view locked on a photo. A click
// where no locator is creates one; a click on the current locator or on its guide (the ray of one
// of its markers in another photo) places its marker in this photo; a click on another locator
// makes it current; pressing on a locator and dragging moves its marker here. Everything goes
// through the locator kernel, one history entry per kernel call. While a button is held a loupe
// magnifies the photo and the marker is taken at its cross-hair.
class CdvMarkerTool : public CdvTool,
                      public CdvLoupeOwner_Itf,
                      public CdvMarkerToolCommands_Itf,
                      public CdvShotOverlayTool_Itf {
public:
    static constexpr int kKind = 13;
    static constexpr int kStatusMessageId = 8000153;
    // Navigation cursor ids.
    static constexpr int kCursorAddPoint = 23;
    static constexpr int kCursorPoint = 24;
    static constexpr int kCursorHidden = 25;
    static constexpr int kPickSize = 12;

    explicit CdvMarkerTool(CdvMarkerToolHost_Itf* host);
    ~CdvMarkerTool() override;

    // Left button with Ctrl, without Alt or Shift, in a photo-locked 3D view showing its image.
    bool MatchShortcut(const CztToolEvent& event) override;
    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    int GetStatusMessageId() override { return kStatusMessageId; }
    using CdvTool::SnappedPoint;
    // The point other tools snap to: the current unplaced locator, the selected placed locator, or
    // a scene point under the pointer.
    bool SnappedPoint(const CztToolEvent& event, CztVect3<double>& point);

    // The current locator's sight line and the guide snapped onto, in the view.
    void Draw(CztView* view) override;
    using CztTool::DrawOverlay;
    // On a photo thumbnail (the strip's drawing coordinates): where the locator under the pointer,
    // else the current one, lies in the shot, coloured by its marker's residual.
    void DrawOverlay(double left, double top, double width, double height, double unitX, double unitY,
                     CztShot& shot) override;
    // The marker badge on the thumbnails of photos that hold a marker of that locator.
    void DrawThumbnailBadge(double left, double top, double width, double height, double unitX, double unitY,
                            CztShot* shot) override;
    // Grey for a locator that is not placed; else green below LowResidual, yellow up to HighResidual
    // and red above it or for a residual that is not a number (0 without a marker).
    CsgColor3 ResidualColour(const CsgLocator& locator, const CztMarker* marker);

    // Decides what a click at the event's position does; runs on every hover and press.
    void UpdateMode(const CztToolEvent& event);
    void UpdateCursorInImage(const CztToolEvent& event);
    bool CreateLocatorAt(const CztMarker& marker, std::int32_t photo);
    // Matches the pixel of the photo in the other calibrated photos and places the locator (a new
    // one without L) from what was found; without a match, on the marker's ray.
    void AutoMatchMarker(double x, double y, std::int32_t photo, CsgLocator* locator);
    // Puts the locator node on the ray of the pixel of the current view's camera at the camera's
    // default image depth, without an action; true also for an entity that is no locator.
    bool PlaceLocatorOnRay(double x, double y, std::int32_t entityId);
    // Re-places the current locator after markers were deleted.
    void UpdateCurrentLocator() override;
    void ResetCurrentLocator();
    void ShowLoupe(const CztToolEvent& event, bool fromDrag);
    void CloseLoupes();
    bool HasMagnifier() const { return m_pMagnifier != nullptr; }
    bool BlocksContextMenu() const override { return HasMagnifier(); }
    CdvMagnifier* GetMagnifier() const { return m_pMagnifier; }

    // The loupe's calls.
    void OnLoupeEscape() override;
    bool RendersLoupe() const override { return true; }
    CsgDrawContext* LoupeViewContext() const override;
    QWidget* LoupeViewWidget() const override;
    bool IsSceneInManualStitch() const override;
    CztPreferences_Itf& LoupePreferences() override;
    void SetPressPosition(const CztVect2<double>& position) override { m_pressPosition = position; }
    void SetVirtualCursor(const CztVect2<double>& position) override;
    // The tool renders no loupe image and has no 3D guides for it.
    std::unique_ptr<CztImage> RenderLoupeImage(CsgDrawContext& /*context*/, double /*zoom*/,
                                               const CztVect3<double>& /*point*/) override {
        return nullptr;
    }
    void ComputeLoupeGuides(std::vector<CdvLoupeSegment3D>& /*segments3D*/,
                            std::vector<CdvGuidingSegment>& /*segments*/) override {}

    // Photos that are not planar: the loupe's 3D centre from the press position and the virtual
    // cursor. The tool renders no loupe image, so the result is always none.
    std::unique_ptr<CztImage> UpdateRenderedLoupe(const CztToolEvent& event, bool fromDrag);

    bool IsNewLocator() const { return m_bNewLocator; }
    bool IsAddMarker() const { return m_bAddMarker; }
    bool IsMoveMarker() const { return m_bMoveMarker; }
    bool IsSelect() const { return m_bSelect; }
    bool IsCursorInImage() const { return m_bCursorInImage; }
    bool IsSnappedOnGuide() const { return m_bSnappedOnGuide; }
    CsgLocator* GetHoverLocator() const { return m_pHoverLocator; }
    CsgLocator* GetCurrentLocator() const { return m_pCurrentLocator; }
    // The guide snapped onto: its point is the snapped point.
    const CztVect3<double>& GetGuidePoint() const { return m_guidePoint; }
    const CztVect3<double>& GetGuideDirection() const { return m_guideDirection; }

private:
    // The host's locator kernel; it warns once when the tool runs without one.
    CztLocatorKernel* Locators() const;
    bool IsPlanar(const CztShot* shot) const;
    CsgLocator* DrawnLocator() const;
    // Moves the pointer to a window position of the view and remembers where it was sent, so that
    // only the move that lands there is taken for the warp's echo.
    void WarpPointer(const CztView* view, const CztVect2<double>& window);
    void CommitNewLocator(const CztMarker& marker, std::int32_t photo, double x, double y);
    void CommitMarker(const CztMarker& marker, std::int32_t photo);

    CdvMarkerToolHost_Itf* m_pHost;
    bool m_bNewLocator = true;
    bool m_bAddMarker = false;
    bool m_bMoveMarker = false;
    bool m_bSelect = false;
    CsgLocator* m_pHoverLocator = nullptr;
    CsgLocator* m_pCurrentLocator = nullptr;
    CsgLocator* m_pDragCandidate = nullptr;
    bool m_bCursorInImage = true;
    bool m_bViewHasPhoto = false;
    bool m_bAutoMatch = true;
    bool m_bMagnifierEnabled = false;
    CdvMagnifier* m_pMagnifier = nullptr; // owned; deleted later, see CloseLoupes
    bool m_bPressed = false;
    bool m_bCommitted = false;
    bool m_bIgnoreNextMove = false;
    CztVect2<double> m_warpTarget;
    bool m_bSnappedOnGuide = false;
    CztVect3<double> m_guidePoint;
    CztVect3<double> m_guideDirection;
    CztVect2<double> m_pressPosition;
    CztVect2<double> m_virtualCursor;
    CztVect2<double> m_loupeOffset;
    bool m_bCursorMovedByLoupe = false;
};
