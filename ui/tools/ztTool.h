#pragma once

#include "ui/tools/ztToolEvent.h"

#include <cstdint>
#include <map>
#include <string>

class CztToolController;
class CztView;

// The base of every tool: event handlers that do nothing by default, option flags and settings that
// the framework only stores, and shortcut descriptions by which the tool recognises its own events.
// Tools receive events only through their controller.
class CztTool {
public:
    CztTool() = default;
    CztTool(const CztTool&) = delete;
    CztTool& operator=(const CztTool&) = delete;
    virtual ~CztTool();

    virtual void ReportFailure(int code);
    // Tries the shortcuts by ascending id (insertion order within one id); the id of the first that
    // matches is kept as the last shortcut id (-1 when none does).
    virtual bool MatchShortcut(const CztToolEvent& event);
    // A cursor id of the main window's cursor table, or -1 when the tool has none for the event.
    virtual int GetCursor(const CztToolEvent& event);
    virtual int ReservedHook4(const CztToolEvent& event);
    virtual bool ReservedHook5();
    virtual void ReservedHook6(int a, int b);
    virtual void SelectCurrentTool(const CztToolEvent& event);
    virtual void OnMousePress(const CztToolEvent& event);
    virtual void ReservedHook9(const CztToolEvent& event);
    virtual void OnMouseRelease(const CztToolEvent& event);
    virtual void OnDoubleClick(const CztToolEvent& event);
    virtual void OnMouseHover(const CztToolEvent& event); // moves with no button held
    virtual void OnMouseDrag(const CztToolEvent& event);  // moves with a button held
    virtual void OnMouseWheel(const CztToolEvent& event);
    virtual void OnKeyPress(const CztToolEvent& event);
    virtual void OnKeyRepeat(const CztToolEvent& event); // the key pressed last, again while held
    virtual void OnKeyRelease(const CztToolEvent& event);
    virtual void ReservedHook18(const CztToolEvent& event);
    virtual void ReservedHook19(const CztToolEvent& event);
    virtual void ReservedHook20(const CztToolEvent& event);
    virtual void Activate();   // the tool becomes the main tool
    virtual void Deactivate(); // the tool stops being the main tool
    // A tool that answers false cannot be replaced as main tool.
    virtual bool CanDeactivate();
    virtual void ReservedHook24(int value);
    virtual void ReservedHook25(int value);
    virtual void ReservedHook26(int value);
    virtual void ReservedHook27(int value);
    virtual void ReservedHook28(int value);
    // Draws the tool's graphics into a 3-D view while it paints.
    virtual void Draw(CztView* view);
    virtual bool GetOption2();
    virtual void SetOption2(bool on);
    virtual bool GetOption3();
    virtual void SetOption3(bool on);
    // Option 4: the tool is drawn even while another tool is current.
    virtual bool GetOption4();
    virtual void SetOption4(bool on);
    virtual bool GetOption5();
    virtual void SetOption5(bool on);
    virtual CztTool* GetDrawnTool(CztView* view);
    virtual CztTool* GetSecondDrawnTool(CztView* view);
    virtual bool GetOption1();
    virtual void SetOption1(bool on);
    virtual int GetSettingA();
    virtual void SetSettingA(int value);
    virtual int GetSettingB();
    virtual void SetSettingB(int value);
    virtual bool GetOption0();
    virtual void SetOption0(bool on);
    // The message id whose status text the main window shows while the tool is active; -1 for none.
    virtual int GetStatusMessageId();
    virtual void Reset();
    virtual bool KeepAfterKeyRelease(int value);
    // Draws the tool's overlay in a photo view; mapping is that view's image-to-view mapping.
    virtual void DrawOverlay(const double mapping[6], CztView* view);
    virtual void HandleKeyPress(const CztToolEvent& event);
    virtual void HandleKeyRepeat(const CztToolEvent& event);
    virtual void HandleKeyRelease(const CztToolEvent& event);

    // Adds a copy after the descriptions already under the id.
    void AddShortcut(int id, const CztEventDescription& description);
    // Overwrites the first entry whose id is the given one or, for id -1, the first whose description
    // equals oldDescription; returns the entry's id, -1 when there is none.
    int ReplaceShortcut(int id, const CztEventDescription& oldDescription,
                        const CztEventDescription& newDescription);
    int GetLastShortcutId() const { return m_nLastShortcutId; }

    // The controller the tool is registered with, and the type name it was registered under.
    CztToolController* GetOwner() const { return m_pOwner; }
    const std::string& GetToolType() const { return m_sToolType; }

private:
    friend class CztToolController;

    bool GetOption(int bit) const { return (m_nOptions >> bit) & 1u; }
    void SetOption(int bit, bool on);

    CztToolController* m_pOwner = nullptr;
    int m_nSettingA = 200;
    int m_nSettingB = 50;
    std::uint32_t m_nOptions = 9; // options 0 and 3
    std::multimap<int, CztEventDescription> m_shortcuts;
    int m_nLastShortcutId = -1;
    std::string m_sToolType;
};
