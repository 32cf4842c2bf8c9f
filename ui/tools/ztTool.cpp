/*
 * Gives tools their defaults: handlers do nothing, queries give neutral answers such as -1, false
 * or null, and options and settings are plain stored values. A derived tool overrides what it
 * needs, and its controller can call the rest without checking. Shortcuts live in a multimap from
 * id to event description, which MatchShortcut searches to decide whether an event belongs to the
 * tool.
 */
#include "ui/tools/ztTool.h"

#include "foundation/ztTrace.h"
#include "ui/tools/uiToolsLog.h"

CztTool::~CztTool() = default;

void CztTool::ReportFailure(int) { ZtTrace(lcUiTools, u"you failed! (ztTool)\n"); }

bool CztTool::MatchShortcut(const CztToolEvent& event) {
    // Cleared first, so a failed match leaves -1 and not the id of an earlier event; each call
    // overwrites the previous answer.
    m_nLastShortcutId = -1;
    for (const auto& [id, description] : m_shortcuts) {
        if (description.Matches(event)) {
            m_nLastShortcutId = id;
            return true;
        }
    }
    return false;
}

int CztTool::GetCursor(const CztToolEvent&) { return -1; }
int CztTool::ReservedHook4(const CztToolEvent&) { return -1; }
bool CztTool::ReservedHook5() { return false; }
void CztTool::ReservedHook6(int, int) {}
void CztTool::SelectCurrentTool(const CztToolEvent&) {
    ZtTrace(lcUiTools, u"SelectCurrentTool in CztTool\n");
}
void CztTool::OnMousePress(const CztToolEvent&) {}
void CztTool::ReservedHook9(const CztToolEvent&) {}
void CztTool::OnMouseRelease(const CztToolEvent&) {}
void CztTool::OnDoubleClick(const CztToolEvent&) {}
void CztTool::OnMouseHover(const CztToolEvent&) {}
void CztTool::OnMouseDrag(const CztToolEvent&) {}
void CztTool::OnMouseWheel(const CztToolEvent&) {}
void CztTool::OnKeyPress(const CztToolEvent&) {}
void CztTool::OnKeyRepeat(const CztToolEvent&) {}
void CztTool::OnKeyRelease(const CztToolEvent&) {}
void CztTool::ReservedHook18(const CztToolEvent&) {}
void CztTool::ReservedHook19(const CztToolEvent&) {}
void CztTool::ReservedHook20(const CztToolEvent&) {}
void CztTool::Activate() {}
void CztTool::Deactivate() {}
bool CztTool::CanDeactivate() { return true; }
// Hooks 24 and 25 pass the value on to 26 and 27, so a tool that overrides 24 without calling the
// base gets no call to 26 from here.
void CztTool::ReservedHook24(int value) { ReservedHook26(value); }
void CztTool::ReservedHook25(int value) { ReservedHook27(value); }
void CztTool::ReservedHook26(int) {}
void CztTool::ReservedHook27(int) {}
void CztTool::ReservedHook28(int) {}
void CztTool::Draw(CztView*) {}

// The bit must be 0 to 31, the width of the flags. From the initial 9 (binary 1001), switching
// option 2 on gives 13, and then switching option 0 off gives 12.
void CztTool::SetOption(int bit, bool on) {
    if (on) {
        m_nOptions |= 1u << bit;
    } else {
        m_nOptions &= ~(1u << bit);
    }
}

bool CztTool::GetOption0() { return GetOption(0); }
void CztTool::SetOption0(bool on) { SetOption(0, on); }
bool CztTool::GetOption1() { return GetOption(1); }
void CztTool::SetOption1(bool on) { SetOption(1, on); }
bool CztTool::GetOption2() { return GetOption(2); }
void CztTool::SetOption2(bool on) { SetOption(2, on); }
bool CztTool::GetOption3() { return GetOption(3); }
void CztTool::SetOption3(bool on) { SetOption(3, on); }
bool CztTool::GetOption4() { return GetOption(4); }
void CztTool::SetOption4(bool on) { SetOption(4, on); }
bool CztTool::GetOption5() { return GetOption(5); }
void CztTool::SetOption5(bool on) { SetOption(5, on); }

CztTool* CztTool::GetDrawnTool(CztView*) { return nullptr; }
CztTool* CztTool::GetSecondDrawnTool(CztView*) { return nullptr; }
int CztTool::GetSettingA() { return m_nSettingA; }
void CztTool::SetSettingA(int value) { m_nSettingA = value; }
int CztTool::GetSettingB() { return m_nSettingB; }
void CztTool::SetSettingB(int value) { m_nSettingB = value; }
int CztTool::GetStatusMessageId() { return -1; }
// Runs the derived Deactivate, so a tool that cleans up there needs no Reset of its own.
void CztTool::Reset() { Deactivate(); }
bool CztTool::KeepAfterKeyRelease(int) { return false; }
void CztTool::DrawOverlay(const double*, CztView*) {}
// The Handle functions are the outer layer of key handling: an override can act before, or instead
// of, the matching On handler.
void CztTool::HandleKeyPress(const CztToolEvent& event) { OnKeyPress(event); }
void CztTool::HandleKeyRepeat(const CztToolEvent& event) { OnKeyRepeat(event); }
void CztTool::HandleKeyRelease(const CztToolEvent& event) { OnKeyRelease(event); }

void CztTool::AddShortcut(int id, const CztEventDescription& description) {
    m_shortcuts.emplace(id, description);
}

int CztTool::ReplaceShortcut(int id, const CztEventDescription& oldDescription,
                             const CztEventDescription& newDescription) {
    for (auto& [entryId, description] : m_shortcuts) {
        // An id of -1 means search by description. Only the description is replaced; the key
        // stays, so the entry keeps its place in the matching order.
        if (id == -1 ? description.Equals(oldDescription) : entryId == id) {
            description = newDescription;
            return entryId;
        }
    }
    return -1;
}
