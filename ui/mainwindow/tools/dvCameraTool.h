#pragma once

#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/tools/dvPhotoNeighbours.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/tools/ztTool.h"

#include <functional>
#include <memory>
#include <string>

class Cdv3DView;
class CdvToolController;
class CsgCamera;
class CsgFreeCamEditor;
class CztShortcutManager;
class CztView;

// Entries of the shortcut table that the navigation tools follow.
enum CdvNavigationEntry {
    kPanEntry = 1,
    kOrbitEntry = 2,
    kZoomEntry = 3,
    kDollyEntry = 4,
    kRollEntry = 5,
    kRotateWithWheelEntry = 71,
};

// What the accept rules of the navigation tools read of the view under an event.
struct CdvNavigationView {
    bool is3D = false;
    bool photoLocked = false;
    bool onPhoto = false;    // the view camera belongs to a photo
    bool calibrated = false; // the view camera is free or calibrated
    bool cubic = false;      // the view camera is a cube panorama's
    bool stitchSelected = false;
    bool flying = false;
    int mode = 0; // the modelling workflow step
};

// Whether the event is an entry's trigger in the table; no table matches nothing.
using CdvEntryMatcher = std::function<bool(const CztToolEvent& event, int entry)>;
// The table's answer, except that an entry without a trigger matches nothing (the table would match
// it to every event without buttons and modifiers, key presses among them).
bool MatchesNavigationEntry(const CztShortcutManager* shortcuts, const CztToolEvent& event, int entry);

// The accept rules of the navigation tools, by registered class name; false for another name. A view
// locked on a free camera is taken as unlocked (the tools unlock it first).
bool NavigationToolAccepts(const std::string& type, const CdvNavigationView& view, const CztToolEvent& event,
                           const CdvEntryMatcher& entries);

// The base of the navigation tools of the 3D views: the pivot chosen at each press, the pan of a
// drag, the zoom of the wheel, the Alt-click that flies into a photo, the double click that flies out,
// and the orbit that the orbit tools share. It works on the camera of the view that sent the event.
class CdvCameraTool : public CztTool {
public:
    explicit CdvCameraTool(const CztShortcutManager* shortcuts = nullptr);
    ~CdvCameraTool() override;

    bool MatchShortcut(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseWheel(const CztToolEvent& event) override;
    // The snapped 3D point under the event's position; false outside a 3D view.
    virtual bool SnappedPointAt(const CztToolEvent& event, CztVect3<double>& point);

    // The pivot of a press: the modelling tool's snap, else the pick under the cursor, else the
    // markers of the photo, else it stays (no modelling tool) or goes to the origin.
    void ChoosePivot(const CztToolEvent& event);
    bool PivotFromMarkers(const CztToolEvent& event);
    void BeginOrbit(const CztToolEvent& event);
    void OrbitDrag(const CztToolEvent& event);
    void EndOrbit(const CztToolEvent& event);
    void ZoomPhotoAtCursor(const CztToolEvent& event, double step, Cdv3DView& view);

    bool HasMoved() const { return m_bMoved; }

    // The state of the view under an event that the accept rules read.
    static CdvNavigationView ViewState(const CztToolEvent& event);
    // The modelling tool current when the gesture began; null when it is no modelling tool.
    CdvTool* PreviousTool() const;
    // A view locked on a free camera leaves the lock before a tool that navigates it accepts.
    static void UnlockFreeCamera(const CztToolEvent& event);
    // Refreshes the widgets bound to the view camera's rotation and target depth.
    static void RefreshCameraIds();

protected:
    bool MatchesEntry(const CztToolEvent& event, int entry) const;

    bool m_bMoved = true;
    std::unique_ptr<CsgFreeCamEditor> m_pOrbitEditor;
    const CztShortcutManager* m_pShortcuts;
};

// Orbits about the pivot: entry 2 or 71; a bare middle drag pans instead.
class CdvOrbitTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void Draw(CztView* view) override;
    // Set by the controller at each release: whether the modelling mode is 2.
    void SetModellingMode(bool on) { m_bModellingMode = on; }

private:
    bool m_bModellingMode = false;
};

// Orbits inside a circle of a quarter of the view's smaller side and rolls outside it; only ever the
// current tool.
class CdvFreeOrbitTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    bool MatchShortcut(const CztToolEvent& /*event*/) override { return false; }
    int GetCursor(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void Draw(CztView* view) override;

private:
    bool IsInside(const CztToolEvent& event);

    double m_dRadius = 1.0;
    bool m_bOutside = false;
    bool m_bOrbiting = false;
};

class CdvPanTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    int GetCursor(const CztToolEvent& /*event*/) override { return 1; }
    void OnMouseRelease(const CztToolEvent& event) override;
};

// Pans the photo window of a photo-locked view.
class Cdv2DpanTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    int GetCursor(const CztToolEvent& /*event*/) override { return 1; }
};

class CdvZoomTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    int GetCursor(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseWheel(const CztToolEvent& event) override;
};

class CdvDollyTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    ~CdvDollyTool() override;
    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;

private:
    std::unique_ptr<CsgFreeCamEditor> m_pDollyEditor;
};

// Rolls the view camera about its viewing axis.
class CdvRollTool : public CztTool {
public:
    explicit CdvRollTool(const CztShortcutManager* shortcuts = nullptr) : m_pShortcuts(shortcuts) {}
    bool MatchShortcut(const CztToolEvent& event) override;
    int GetCursor(const CztToolEvent& /*event*/) override { return 9; }
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;

private:
    const CztShortcutManager* m_pShortcuts;
};

// Steps through the photos of a photo-locked view with Ctrl or Alt and the wheel, and turns a free
// view about its target.
class CdvSnapOrbitTool : public CdvCameraTool {
public:
    using CdvCameraTool::CdvCameraTool;
    // The cursor stays as it is.
    int GetCursor(const CztToolEvent& /*event*/) override { return 35; }
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseWheel(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void OnKeyRepeat(const CztToolEvent& event) override;

    // The next or previous photo of the document, skipping photos that do not show the selected point
    // and, while modelling or texturing, uncalibrated ones.
    void StepPhoto(const CztToolEvent& event);
    void NextPhoto(const CztToolEvent& event);
    void PreviousPhoto(const CztToolEvent& event);
    // To the nearest photo forward (code 2) or backward (3) along the view, or right (0) and left (1).
    void JumpAlongAxis(const CztToolEvent& event, int code, bool keepPoint);
    bool IsForward() const { return m_bForward; }

private:
    bool m_bForward = true;
    bool m_bBusy = false;
};

// The modelling tool that does nothing: the main tool while there is nothing to model.
class CdvEmptyTool : public CdvTool {
public:
    int GetStatusMessageId() override { return m_nMessageId == -1 ? kStartMessage : m_nMessageId; }

    static constexpr int kStartMessage = 8001075;

private:
    int m_nMessageId = -1;
};

// The photo the view's camera shows: its kind and size, read from the document.
bool LookUpShotImage(const CsgCamera& camera, CdvShotImage& image);
// The calibrated photo cameras of the scene around the camera.
CdvShotCameras SceneShotCameras(const CsgCamera& reference);
// Locks the current 3D view on the photo that best shows the pivot, or back on its own.
void SnapToBestPhoto(const CztToolEvent& event);
// The arrow keys without Ctrl: in a photo-locked view to the neighbouring photo, in a free view a
// step along or a turn about the view. Direction 0 left, 1 right, 2 up, 3 down.
void JumpToNeighbourPhoto(Cdv3DView& view, int direction, int flags);
// Prepares the target photo camera of a flight to keep the selected point in view.
void FrameTargetShot(const CztToolEvent& event, CsgCamera& target);
// Looks through a photo camera, locked, framed on the selected point when the photo shows it, else
// fitted; with keepFrustum the photo first takes the view's frustum.
void SwitchViewToShot(Cdv3DView& view, CsgCamera& target, bool keepFrustum);
// The navigation tools take their photo-view forms: dolly becomes zoom, pan becomes 2D pan.
void SwitchToolsToPhotoView();
// Centres the view on a world point: the photo window in a photo-locked view, else the camera turns.
void CentreViewOnPoint(Cdv3DView& view, const CztVect3<double>& point);

// Registers the nine tools with the controller under their class names and lets them follow the
// table's navigation entries.
void RegisterCameraTools(CdvToolController& controller, CztShortcutManager* shortcuts);
