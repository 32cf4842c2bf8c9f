#pragma once

#include "foundation/ztNotify.h"
#include "ui/tools/ztToolController.h"

#include <functional>
#include <string>
#include <string_view>

class CdvAnimationTool_Itf;
class CdvTool;
class CztView;

// What the tool controller asks of the main window and its views.
class CdvToolControllerHost_Itf {
public:
    virtual ~CdvToolControllerHost_Itf() = default;
    // The view is a 3D view locked on a photo whose camera is not calibrated.
    virtual bool IsOnUncalibratedPhoto(const CztView* view) const = 0;
    // The splitter has a current view.
    virtual bool HasCurrentView() const = 0;
    virtual void BuildEditMenu() = 0;
    virtual void RedrawViews() = 0;
    virtual void RestartIdleTimer() = 0;
    // Shows or hides the frame time of the current 3D view and repaints it.
    virtual void ToggleFrameTime() = 0;
    // Sets the navigation lock of the first view's draw context.
    virtual void SetNavigationLock() = 0;

    // The scene, the photo strip and the camera flight.
    virtual bool Is3DView(const CztView* view) const = 0;
    virtual bool IsFlyToRunning() const = 0;
    // Stops the flight of the view's camera and its photo lock.
    virtual void StopFlyTo(const CztView* view) = 0;
    // Clears the scene's highlighted element; true when there was one.
    virtual bool ClearHighlight() = 0;
    // Highlights the camera whose frustum lies under the event point and hovers its photo in the
    // strip; false when there is none.
    virtual bool HighlightCameraUnder(const CztToolEvent& event) = 0;
    // Highlights the scene element under the event point (a hover pick); false when there is none.
    virtual bool HighlightElementUnder(const CztToolEvent& event) = 0;
    // The preference that asks for Alt before cameras are highlighted.
    virtual bool IsModifierForCameraView() const = 0;
    // The tool of the manipulator under the event point (a manipulator pick); null when none.
    virtual CztTool* PickManipulatorTool(const CztToolEvent& event) = 0;
    // The current view's photo strip forgets its hover, or returns to its normal layout.
    virtual void ClearStripHover() = 0;
    virtual void RestoreStripLayout() = 0;
    // Moves the event's view to the neighbouring photo: 0 left, 1 right, 2 up, 3 down.
    virtual void JumpToNeighbourPhoto(const CztToolEvent& event, int direction) = 0;
    virtual bool IsLocator(int entityId) const = 0;
};

// What the controller asks of the thumbnail tool beyond a tool's events.
class CdvStripTool_Itf {
public:
    virtual ~CdvStripTool_Itf() = default;
    // An item of the photo strip lies under the event point, or a drag begun in the strip still
    // runs. Asking also clears a stale hover of the strip.
    virtual bool ClaimsEvent(const CztToolEvent& event) = 0;
};

// The main window's tool controller: it owns the editor's tools, routes each view event to the tool
// of the gesture and keeps tools off views locked on an uncalibrated photo. Tools are registered by
// the layers that define them, under their class names.
class CdvToolController : public CztToolController, public CztSubscriber {
public:
    static constexpr int kKeyEscape = 0x01000000;
    static constexpr int kKeyTab = 0x01000001;
    static constexpr int kKeyBackspace = 0x01000003;
    static constexpr int kKeyReturn = 0x01000004;
    static constexpr int kKeyLeft = 0x01000012;
    static constexpr int kKeyUp = 0x01000013;
    static constexpr int kKeyRight = 0x01000014;
    static constexpr int kKeyDown = 0x01000015;
    static constexpr int kKeyI = 0x49;
    // The tools the controller routes to by name: the photo strip's and the photo navigator's.
    static constexpr const char* kThumbnailTool = "CdvThumbnailTool";
    static constexpr const char* kPhotoNavTool = "CdvPhotoNavTool";

    // Registers the tools of the layers above the main window with a new controller.
    using ToolRegistration = std::function<void(CdvToolController&)>;

    // Registers the rectangle tracker among the navigation tools, then the tools of the registration,
    // and subscribes to the document notifications it reacts to.
    explicit CdvToolController(CdvToolControllerHost_Itf* host, const ToolRegistration& registration = {});

    // The main window's side of the controller, through which the camera flight is reached.
    CdvToolControllerHost_Itf* GetHost() const { return m_pHost; }

    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseWheel(const CztToolEvent& event) override;
    // Hovers over the strip go to it; elsewhere the camera or element under the cursor is highlighted.
    void OnMouseHover(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    // Without Ctrl the arrow keys step to the neighbouring photo; nothing else repeats.
    void OnKeyRepeat(const CztToolEvent& event) override;
    // The manipulator search: with a button held, the tool of the manipulator under the cursor.
    void PickShortcutTool(const CztToolEvent& event) override;
    // The strip's cursor, else the photo navigator's, else the current tool's; -1 without one.
    int GetCursor(const CztToolEvent& event) override;
    void OnNotify(CztNotifier& notifier) override;
    CztTool* GetDrawnTool(CztView* view) override;
    CztTool* GetSecondDrawnTool(CztView* view) override;

    // Makes the registered tool of the class the main tool; answers its update result, 0 when the
    // current tool is no modelling tool.
    int SelectTool(std::string_view type);
    // The rectangle select tool or the stroke tool, whichever was activated last.
    int SelectDefaultTool();
    bool StartNavigationTool(std::string_view type);
    void CancelShortcutTool() { ClearShortcutTool(); }
    bool HasTool(const CztTool* tool) const { return IsNavigationTool(tool); }
    // The photo strip claims the event: a right press there opens the strip's menu.
    bool IsStripEvent(const CztToolEvent& event) const { return StripClaims(event); }

    // The select and stroke tools set it when they are activated.
    bool IsDefaultRect() const { return m_bDefaultIsRect; }
    void SetDefaultIsRect(bool rect) { m_bDefaultIsRect = rect; }

    // Document notifications.
    void OnDatabaseEmptied();
    void OnToolPropertiesChanged(int propertyId);
    // Entities were removed; the first one is a locator or not.
    void OnEntitiesRemoved(bool firstIsLocator);
    void OnSelectionChanged();

    // The registered class name of a tool, empty when it is not registered.
    std::string TypeOf(const CztTool* tool) const;

private:
    // True when the event must not reach the current tool: its view is on an uncalibrated photo and
    // the tool is a modelling tool that needs a calibrated camera.
    bool IsGuarded(const CztView* view) const;
    CdvTool* CurrentModellingTool() const;
    // The selected tool when it is the animation path tool and plays its path back.
    CdvAnimationTool_Itf* PlayingPathTool() const;
    void UpdateCurrent();
    // The thumbnail tool claims the event for the photo strip.
    bool StripClaims(const CztToolEvent& event) const;
    bool PhotoNavAccepts(const CztToolEvent& event) const;
    // A navigation tool that moves the view camera (not the tracker, strip or photo navigator).
    bool IsCameraTool(const CztTool* tool) const;

    CztTool* m_pThumbnailTool = nullptr;
    CdvStripTool_Itf* m_pStrip = nullptr;
    CztTool* m_pPhotoNavTool = nullptr;
    // The first entity of a removal under way, when it is a locator; -1 otherwise.
    int m_nLocatorGoing = -1;

    CdvToolControllerHost_Itf* m_pHost;
    bool m_bDefaultIsRect = true;
};
