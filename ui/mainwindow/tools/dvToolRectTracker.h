#pragma once

#include "numerics/geometry/ztRect.h"
#include "ui/tools/ztTool.h"

class CztToolEvent;
class CztView;

// A rubber-band rectangle over a view, from the press position to the cursor. The XOR flag is kept
// as state only: an OpenGL widget repaints whole frames, so the rectangle is drawn plainly in each
// one and nothing needs erasing.
class IztToolRectTracker {
public:
    virtual ~IztToolRectTracker() = default;

    // A left-button event with Alt and Shift held and Ctrl not.
    virtual bool AcceptsEvent(const CztToolEvent& event);
    virtual int GetTrackerCursor(const CztToolEvent& /*event*/) { return -1; }
    virtual void Press(const CztToolEvent& event) { Update(event); }
    virtual void Reset();
    // The rectangle follows the event; the view is repainted.
    virtual void Update(const CztToolEvent& event);
    virtual void End() {}
    virtual void Draw(CztView* view);

    bool IsXorMode() const { return m_bXorMode; }
    const CztRect& GetRect() const { return m_Rect; }
    const CztRect& GetViewRect() const { return m_ViewRect; }

protected:
    bool m_bXorMode = true;
    CztRect m_Rect;
    CztRect m_PreviousRect;
    CztRect m_ViewRect;
};

// The tracker as a framework tool, so that the tool controller can route gestures to it.
class CztToolRectTracker : public IztToolRectTracker, public CztTool {
public:
    CztToolRectTracker();

    bool MatchShortcut(const CztToolEvent& event) override { return AcceptsEvent(event); }
    int GetCursor(const CztToolEvent& event) override { return GetTrackerCursor(event); }
    void OnMousePress(const CztToolEvent& event) override { Press(event); }
    void OnMouseDrag(const CztToolEvent& event) override { Update(event); }
    void OnMouseRelease(const CztToolEvent& event) override;
    // One reset for both bases.
    void Reset() override { IztToolRectTracker::Reset(); }
    void Draw(CztView* view) override { IztToolRectTracker::Draw(view); }
};

// The application's tracker, registered among the navigation tools: the finished rectangle zooms a
// 3D view onto it, the photo of a view locked on one, else the scene elements inside it.
class CdvToolRectTracker : public CztToolRectTracker {
public:
    // A rectangle whose diagonal is under this many pixels zooms nothing.
    static constexpr double kMinimumDiagonal = 6.0;

    void OnMouseRelease(const CztToolEvent& event) override;
};
