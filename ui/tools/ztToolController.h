#pragma once

#include "ui/tools/ztTool.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

// Stands between the views and the tools: the views send every event here, and the controller decides,
// gesture by gesture, which tool receives it. Priority: the shortcut tool, the navigation tool whose
// shortcut matches, the default tool when it claims the event, the main tool. Tools are registered
// under explicit type names; the groups are ordered by those names. GUI thread only.
class CztToolController : public CztTool {
public:
    // Gesture states.
    static constexpr int kIdle = 0;
    static constexpr int kButtonGesture = 2;
    static constexpr int kDoubleClick = 3;
    static constexpr int kWheelEvent = 4;
    static constexpr int kKeyHeld = 5;
    static constexpr int kTemporaryTool = 7;

    CztToolController() = default;
    // Deletes the default tool, the main tools, and the navigation and shortcut tools when their
    // delete flags are set.
    ~CztToolController() override;

    bool MatchShortcut(const CztToolEvent& event) override;
    int GetCursor(const CztToolEvent& event) override;
    int ReservedHook4(const CztToolEvent& event) override;
    void SelectCurrentTool(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void ReservedHook9(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseWheel(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void OnKeyRepeat(const CztToolEvent& event) override;
    void OnKeyRelease(const CztToolEvent& event) override;
    void ReservedHook24(int value) override;
    void ReservedHook25(int value) override;
    CztTool* GetDrawnTool(CztView* view) override;
    CztTool* GetSecondDrawnTool(CztView* view) override;
    bool GetOption1() override;
    int GetSettingA() override;
    int GetSettingB() override;
    bool GetOption0() override;
    void Reset() override;
    bool KeepAfterKeyRelease(int value) override;

    virtual CztTool* GetShortcutTool();
    // Shortcut tool := the first shortcut tool (by type name) whose shortcut matches, or null.
    virtual void PickShortcutTool(const CztToolEvent& event);
    // Navigation tool := the first navigation tool (by type name) whose shortcut matches; false when
    // none does (and the navigation tool is then null).
    virtual bool PickNavigationTool(const CztToolEvent& event);
    // False, with a warning on the debug trace, when two or more navigation tools claim the event.
    virtual bool CheckShortcutClash(const CztToolEvent& event);
    virtual void DeleteTool(CztTool* tool);

    // Registers a main tool under a type name and takes ownership. Refused (false, the tool stays
    // with the caller) when the type is taken or the tool is already registered somewhere.
    bool AddTool(CztTool* tool, std::string_view type);
    // The same for the navigation tools, owned while the delete-navigation-tools flag is set.
    bool AddNavigationTool(CztTool* tool, std::string_view type);
    // The default tool, else the main, shortcut or navigation tool of that type; null when none.
    CztTool* FindTool(std::string_view type) const;
    bool HasShortcutTool(std::string_view type) const;
    bool HasNavigationTool(std::string_view type) const;
    bool IsNavigationTool(const CztTool* tool) const;
    // Makes the main tool of that type the main tool (and the current one when the old main tool was
    // current) and activates it. False, with no main tool left, when no main tool has that type; false,
    // with nothing changed, when the present main tool refuses to deactivate.
    bool SetMainTool(std::string_view type);
    bool ReleaseMainTool();
    bool SetNavigationTool(std::string_view type);
    bool SetShortcutTool(CztTool* tool);
    bool ClearShortcutTool();
    // The tool of that type becomes current and stays current for every event until EndTemporaryTool.
    bool ActivateTemporaryTool(std::string_view type);
    bool EndTemporaryTool();
    bool IsTemporaryToolActive() const { return m_nState == kTemporaryTool; }
    bool IsCurrentTool(std::string_view type) const;
    // Ends the gesture: the main tool (or the default tool) becomes current again.
    void ReturnToIdle();
    bool DropDefaultTool();

    CztTool* GetCurrentTool() const { return m_pCurrentTool; }
    CztTool* GetMainTool() const { return m_pMainTool; }
    CztTool* GetNavigationTool() const { return m_pNavigationTool; }
    CztTool* GetDefaultTool() const { return m_pDefaultTool; }
    CztView* GetGestureView() const { return m_pGestureView; }
    int GetState() const { return m_nState; }
    int GetPressedKey() const { return m_nPressedKey; }

protected:
    using ToolMap = std::map<std::string, CztTool*, std::less<>>;

    // For derived controllers: the default tool (owned; one set before is deleted) and the shortcut
    // tools (owned while the delete-shortcut-tools flag is set).
    void SetDefaultTool(CztTool* tool, std::string_view type);
    bool AddShortcutTool(CztTool* tool, std::string_view type);

    CztView* m_pGestureView = nullptr;
    int m_nPressedKey = 0;
    int m_nState = kIdle;
    bool m_bDeleteNavigationTools = true;
    bool m_bDeleteShortcutTools = true;
    bool m_bKeepAfterKeyRelease = false;
    bool m_bRestoreShortcutTool = true; // a key press saves the shortcut tool and its release restores it
    bool m_bCursorProbe = false;        // GetCursor asks the tool that a left press would select
    ToolMap m_mainTools;
    ToolMap m_navigationTools;
    ToolMap m_shortcutTools;
    CztTool* m_pDefaultTool = nullptr;
    CztTool* m_pMainTool = nullptr;
    CztTool* m_pShortcutTool = nullptr;
    CztTool* m_pSavedShortcutTool = nullptr;
    CztTool* m_pNavigationTool = nullptr;
    CztTool* m_pCurrentTool = nullptr;

private:
    bool Register(ToolMap& group, CztTool* tool, std::string_view type);
    static CztTool* Find(const ToolMap& group, std::string_view type);
    // A gesture of a navigation or shortcut tool is in progress.
    bool GestureHeldByOther() const;
};
