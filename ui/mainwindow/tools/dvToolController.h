#pragma once

#include "ui/tools/ztToolController.h"

#include <functional>
#include <string>
#include <string_view>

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
};

// The main window's tool controller: it owns the editor's tools, routes each view event to the tool
// of the gesture and keeps tools off views locked on an uncalibrated photo. Tools are registered by
// the layers that define them, under their class names.
class CdvToolController : public CztToolController {
public:
    static constexpr int kKeyEscape = 0x01000000;
    static constexpr int kKeyI = 0x49;

    // Registers the tools of the layers above the main window; the application sets it before it
    // makes the main window, and every new controller runs it.
    using ToolRegistration = std::function<void(CdvToolController&)>;
    static void SetToolRegistration(ToolRegistration registration);

    // Registers the rectangle tracker among the navigation tools, then the tools of the registration.
    explicit CdvToolController(CdvToolControllerHost_Itf* host);

    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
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
    void UpdateCurrent();

    CdvToolControllerHost_Itf* m_pHost;
    bool m_bDefaultIsRect = true;
};
