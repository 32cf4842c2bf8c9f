#pragma once

#include "ui/tools/ztToolEvent.h"

#include <cstdint>
#include <memory>
#include <utility>

class Cdv3DView;
class CdvThumbnailCache;
class CdvToolView;
class CdvViewScene_Itf;
class CdvViewSplitter;
class CztKernel;
class CztPreferencesKernel;
class CztToolController;
class QKeyEvent;
class QMouseEvent;
class QString;
class QWheelEvent;

// The flag words of tool events made from the toolkit's events: the buttons held and Ctrl, Shift and
// Alt. Mouse events add 0x010; wheel events get their 0x008 from the router; key events carry Meta
// and never a button.
int MouseEventFlags(const QMouseEvent& event);
int WheelEventFlags(const QWheelEvent& event);
int KeyEventFlags(const QKeyEvent& event);

// The main window as the tool views, the 3D view and the view splitter see it: the routing of the
// views' input to the tools, with the little state that spans events, and the objects the views
// read. The application's main window derives from it (its QTDispatchMessage layer) and becomes the
// one instance. GUI thread only.
class CdvViewHost {
public:
    CdvViewHost(const CdvViewHost&) = delete;
    CdvViewHost& operator=(const CdvViewHost&) = delete;
    virtual ~CdvViewHost();

    // Null before the main window exists and after it is gone.
    static CdvViewHost* Instance();
    // The one instance's application scene and the splitter's current 3D view; null without them.
    static CdvViewScene_Itf* Scene();
    static Cdv3DView* Current3DView();

    // Null until the tool controller exists.
    virtual CztToolController* GetToolController() const = 0;
    virtual CdvViewSplitter* GetViewSplitter() const = 0;
    // The application scene the 3D views draw; null until one is installed, and the views then show
    // their background only.
    virtual CdvViewScene_Itf* GetViewScene() const = 0;
    virtual CztPreferencesKernel* GetPreferencesKernel() const = 0;
    // The document's main kernel; null while there is none.
    virtual CztKernel* GetMainKernel() const = 0;
    // The photos' thumbnail cache; null while there is none, and the views then show no photo strip.
    virtual CdvThumbnailCache* GetThumbnailCache() const { return nullptr; }
    // The modelling kernel's step: 1 photographing, 2 calibrating, 4 measuring, 5 modelling,
    // 6 texturing, 7 exporting.
    virtual int GetWorkflowStep() const = 0;
    // Shows the cursor of a navigation or creation gesture; 35 leaves the cursor as it is.
    virtual void NavigationCursor(int cursorId) = 0;
    // The name ends with one of the image extensions the application opens.
    virtual bool IsImageFile(const QString& name) const = 0;
    // Opens the project through the command handler; false when it could not.
    virtual bool OpenProject(const QString& path) = 0;
    // The tool context menu of that kind (0 the view's, 3 the photo strip's) at the event.
    virtual void ShowContextMenu(QMouseEvent& event, int menuKind, int item) = 0;

    // The view that tool events name: the splitter's current view, not necessarily the widget that
    // received the toolkit's event. Null without a splitter.
    CdvToolView* CurrentView() const;

    // The views hand every mouse, wheel and key event here; it becomes a tool event for the tool
    // controller. Key events are left unaccepted.
    void OnMousePress(QMouseEvent* event);
    void OnMouseRelease(QMouseEvent* event);
    void OnMouseDoubleClick(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnWheel(QWheelEvent* event);
    void OnKeyPress(QKeyEvent* event);
    void OnKeyRelease(QKeyEvent* event);

    // Shows the cursor the tools ask for the event; -1 when there is no controller.
    virtual void UpdateCursor(const CztToolEvent& event);
    // Escape in a view: the main window closes the display drop-down of its floating menu bar when
    // it is open.
    virtual void CloseMenuBarDropDown() = 0;

protected:
    CdvViewHost(); // becomes the one instance

private:
    using Position = std::pair<std::int32_t, std::int32_t>;

    // The position pair, made at (x, y) when it does not exist yet.
    static Position& Seed(std::unique_ptr<Position>& position, std::int32_t x, std::int32_t y);
    CztToolEvent KeyToolEvent(QKeyEvent& event) const;

    std::unique_ptr<Position> m_pLastMousePos; // the last mouse event routed
    std::unique_ptr<Position> m_pPressPos;     // the last press or double click
    bool m_bButtonDown = false;                // a tool press is in progress: moves are drags
    bool m_bContextMenuPress = false;          // the right press opened the context menu instead
    bool m_bChordPress = false;                // a second button joined a press
};
