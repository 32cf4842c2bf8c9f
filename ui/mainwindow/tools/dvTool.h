#pragma once

#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/mainwindow/tools/dvSnappingMenu.h"
#include "ui/tools/ztTool.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CdvkToolProperties;

// The base of the editor's modelling tools: the tool kind that selects its property set, its snapping
// (current and of the last placed point), the snapping keys and menu choices, and whether it needs a
// calibrated camera to work in a view locked on a photo.
class CdvTool : public CztTool {
public:
    // Toolkit key codes the tool reads.
    static constexpr int kKeyEscape = 0x01000000;
    static constexpr int kKeyTab = 0x01000001;
    static constexpr int kKeyBackspace = 0x01000003;
    static constexpr int kKeyReturn = 0x01000004;
    static constexpr int kKeyDelete = 0x01000007;
    static constexpr int kKeyShift = 0x01000020;
    static constexpr int kKeySpace = 0x20;
    static constexpr int kKeyC = 0x43;
    // Opens the snapping menu under the cursor: the key beside Tab, which cycles the axis locks.
    static constexpr int kKeyQ = 0x51;
    // Entries of the main window's shortcut table that the tool answers.
    static constexpr int kQuickZoomEntry = 70;
    static constexpr int kCameraPathEntry = 27;

    CdvTool();

    // False with Alt held and for Escape while nothing is locked; else the registered shortcuts.
    bool MatchShortcut(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    // While the snapping menu is open it follows the cursor; otherwise nothing.
    void OnMouseHover(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override { UpdateState(); }
    // Forgets the snapping, closes the snapping menu and restores one override cursor.
    void Deactivate() override;
    void Reset() override;
    // In a 3D view: the open snapping menu, applying its hovered item once it changed, then the
    // snapping feedback at alpha 60 over the view.
    void Draw(CztView* view) override;

    // Refreshes the tool's state from the document; the controller runs it before it forwards presses,
    // releases and key presses. Answers the subclass's result, 0 by default.
    virtual int UpdateState() { return 0; }
    virtual void Refresh() { UpdateState(); }
    virtual void Validate() {}
    // While true, a right press opens no context menu (the marker tool's magnifier).
    virtual bool BlocksContextMenu() const { return false; }
    virtual void OnToolPropertiesChanged() {}
    virtual void OnToolPropertyChanged(int /*propertyId*/) {}
    // The snapped point; true when it is held by a lock or sits on a guide origin.
    virtual bool SnappedPoint(CztVect3<double>& point) const;
    virtual bool PointForEvent(CztVect3<double>& point) const { return SnappedPoint(point); }
    // The point snapping gives an event at that window point, worked out on a copy of the tool's
    // snapping: the tool's own state and feedback stay as they are, and no floating text shows.
    CztVect3<double> SnappedPointAt(const CztVect2<std::int32_t>& window, CdvSnapView_Itf& view) const;
    // The 3D point of the selected locator, ruler or line the tool works on; false without one.
    virtual bool SelectedElementPoint(CztVect3<double>& /*point*/) const { return false; }
    // The first guide origin, else the snapped point of the last placed point.
    virtual CztVect3<double> CurrentPoint() const;
    // With Ctrl held nothing is snapped to and the guides go; else the tool's own settings.
    virtual void ApplySnapSettings(const CztToolEvent& event, const CdvkToolProperties* properties);
    // Centres the current view on the snapped point; a second press within 500 ms centres the
    // other views instead.
    virtual void CentreOnPoint();

    // The action of a snapping-menu choice: codes 1 to 9, -1 clears the locks.
    void ApplyMenuEntry(int code);
    // Opens the snapping menu with the centre of its tripod at a GL window point of the view.
    void OpenSnappingMenu(const CztVect2<std::int32_t>& centre = {0, 0});
    void CloseSnappingMenu() { m_SnappingMenu.Close(); }
    bool IsSnappingMenuOpen() const { return m_SnappingMenu.IsOpen(); }
    const CdvSnappingMenu& GetSnappingMenu() const { return m_SnappingMenu; }
    void SetPendingCursorPosition(int x, int y) { m_PendingCursor = {x, y}; }

    // " [Pos : x \t y \t z] " with the lock and the picked element.
    std::string StatusText() const;

    int GetKind() const { return m_nKind; }
    bool NeedsCalibratedCamera() const { return m_bNeedsCalibratedCamera; }
    CdvSnapEvent& GetSnapEvent() { return m_SnapEvent; }
    CdvSnapEvent& GetPreviousSnapEvent() { return m_PreviousSnapEvent; }
    // The view the snapping locks read picked elements from; set by the subclass as it snaps.
    void SetSnapView(const CdvSnapView_Itf* view) { m_pSnapView = view; }

    // What centring on a point does to the views, and the clock that times the double press (ms).
    struct ViewActions {
        std::function<void(const CztVect3<double>&)> centreCurrentView;
        std::function<void(const CztVect3<double>&)> centreOtherViews;
        std::function<std::int64_t()> clock;
        // Whether the event is the trigger of that entry of the main window's shortcut table.
        std::function<bool(const CztToolEvent&, int)> matchesShortcut = {};
        // Quick zoom of the current 3D view about the point; found is false when the tool had no
        // point of its own and the view may pick one in its photo.
        std::function<void(const CztVect3<double>&, bool)> quickZoom = {};
        // Shows or hides the camera path in the current 3D view.
        std::function<void()> toggleCameraPath = {};
    };
    static void SetViewActions(ViewActions actions);

protected:
    void SetKind(int kind) { m_nKind = kind; }
    void SetNeedsCalibratedCamera(bool needs) { m_bNeedsCalibratedCamera = needs; }

    int m_nKind = -1;
    CdvSnapEvent m_SnapEvent;
    CdvSnapEvent m_PreviousSnapEvent;
    std::array<int, 2> m_PendingCursor{0, 0};

private:
    // LockOnPickAt when a view is known to read the picked element from.
    void LockOnPickAt(const CztVect3<double>& point);

    const CdvSnapView_Itf* m_pSnapView = nullptr;
    CdvSnappingMenu m_SnappingMenu;
    bool m_bNeedsCalibratedCamera = true;
    std::int64_t m_nLastCentrePress = -1;
};

// A rotation matrix (row-major) as three angles, the smaller of the two solutions.
CztVect3<double> MatrixToAngles(const double matrix[3][3]);
