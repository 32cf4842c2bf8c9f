/*
 * Routes input events to one current tool, chosen among a default tool, a main tool, navigation
 * tools and shortcut tools. SelectCurrentTool makes the choice; wheel and key presses call it
 * themselves, while a mouse press goes to whatever tool is already current. m_nState records which
 * gesture is under way, and ReturnToIdle ends it and hands control back to the main tool or,
 * without one, the default tool. A temporary tool bypasses the choice. The groups and the default
 * pointer hold the registered tools; the current, main, navigation and shortcut pointers only
 * borrow them.
 */
#include "ui/tools/ztToolController.h"

#include "foundation/ztTrace.h"
#include "ui/tools/uiToolsLog.h"
#include "ui/tools/ztDragManager.h"

#include <vector>

namespace {

// The idle and temporary states do not count as gestures, so callers that must respect a temporary
// tool test for it separately.
bool InGesture(int state) {
    return state == CztToolController::kButtonGesture || state == CztToolController::kDoubleClick ||
           state == CztToolController::kWheelEvent || state == CztToolController::kKeyHeld;
}

} // namespace

// The default tool is deleted on its own because it is kept outside the groups. Main tools are
// deleted in any case, the other two groups only under their flags; with a flag off, another owner
// must delete those tools.
CztToolController::~CztToolController() {
    delete m_pDefaultTool;
    m_pDefaultTool = nullptr;
    m_pShortcutTool = nullptr;
    m_pMainTool = nullptr;
    m_pCurrentTool = nullptr;
    for (auto& [type, tool] : m_mainTools) {
        delete tool;
    }
    if (m_bDeleteNavigationTools) {
        for (auto& [type, tool] : m_navigationTools) {
            delete tool;
        }
    }
    if (m_bDeleteShortcutTools) {
        for (auto& [type, tool] : m_shortcutTools) {
            delete tool;
        }
    }
    m_mainTools.clear();
    m_navigationTools.clear();
    m_shortcutTools.clear();
}

bool CztToolController::GestureHeldByOther() const {
    return InGesture(m_nState) && m_pCurrentTool != m_pDefaultTool && m_pCurrentTool != m_pMainTool;
}

// Navigation and shortcut tools are not asked here. Each tool that is asked has its last shortcut
// id rewritten, and the search stops at the first match.
bool CztToolController::MatchShortcut(const CztToolEvent& event) {
    for (auto& [type, tool] : m_mainTools) {
        if (tool->MatchShortcut(event)) {
            return true;
        }
    }
    return m_pDefaultTool ? m_pDefaultTool->MatchShortcut(event) : false;
}

int CztToolController::GetCursor(const CztToolEvent& event) {
    if (m_bCursorProbe && (event.m_nFlags & CztToolEvent::kButtons) == 0 &&
        (!m_pCurrentTool || m_pCurrentTool == m_pDefaultTool)) {
        // Ask the tool that a left press here would select, as if the button were held.
        CztToolEvent probe = event;
        probe.m_nFlags |= CztToolEvent::kLeftButton;
        SelectCurrentTool(probe);
        // A cursor id of 0 or more from the probed tool is the answer; -1 falls through to the
        // ordinary query with the real event.
        const int answer = m_pCurrentTool ? m_pCurrentTool->GetCursor(probe) : -1;
        // Undoes the trial selection before the ordinary query, so that query goes to the main
        // tool or, without one, the default tool.
        ReturnToIdle();
        if (answer >= 0) {
            return answer;
        }
    }
    return m_pCurrentTool ? m_pCurrentTool->GetCursor(event) : -1;
}

int CztToolController::ReservedHook4(const CztToolEvent& event) {
    return m_pCurrentTool ? m_pCurrentTool->ReservedHook4(event) : -1;
}

void CztToolController::SelectCurrentTool(const CztToolEvent& event) {
    // A navigation or shortcut tool that took the gesture keeps it until the gesture ends.
    if (GestureHeldByOther()) {
        return;
    }
    // Shortcut tools are searched, and the previous pick is cleared, only when no navigation tool
    // claims the event. A shortcut tool still set at that point comes first in the choice below.
    if (!PickNavigationTool(event)) {
        PickShortcutTool(event);
    }
    m_pGestureView = event.m_pView;
    // While a temporary tool is active, the picks and the gesture view are updated but the current
    // tool stays.
    if (m_nState == kTemporaryTool) {
        return;
    }
    if (CztTool* shortcut = GetShortcutTool()) {
        m_pCurrentTool = shortcut;
    } else if (m_pNavigationTool) {
        m_pCurrentTool = m_pNavigationTool;
    } else if (m_pDefaultTool && m_pDefaultTool->MatchShortcut(event)) {
        // The default tool must recognise the event to get it; the main tool below takes what is
        // left without being asked.
        m_pCurrentTool = m_pDefaultTool;
    } else if (m_pMainTool) {
        m_pCurrentTool = m_pMainTool;
    } else {
        // With no main tool, an unclaimed event goes to nobody, not even the default tool, and a
        // press that follows is dropped. The next ReturnToIdle makes the default tool current
        // again.
        m_pCurrentTool = nullptr;
        m_nState = kIdle;
        m_pGestureView = nullptr;
    }
}

// Selects nothing itself, so a press meant for another tool needs SelectCurrentTool first.
void CztToolController::OnMousePress(const CztToolEvent& event) {
    if (!m_pCurrentTool) {
        return;
    }
    // A second button, or a button pressed while a key is held, joins the running gesture and
    // leaves its state unchanged.
    if (!InGesture(m_nState) && m_nState != kTemporaryTool) {
        m_nState = kButtonGesture;
    }
    m_pCurrentTool->OnMousePress(event);
}

void CztToolController::ReservedHook9(const CztToolEvent& event) {
    if (m_pCurrentTool) {
        m_pCurrentTool->ReservedHook9(event);
    }
}

// The tool gets the release while it is still current. The release of one button ends the gesture
// even if others are held, because the button flags are not examined.
void CztToolController::OnMouseRelease(const CztToolEvent& event) {
    if (m_pCurrentTool) {
        m_pCurrentTool->OnMouseRelease(event);
    }
    if (m_nState != kTemporaryTool) {
        ReturnToIdle();
    }
}

void CztToolController::OnDoubleClick(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool) {
        return;
    }
    if (m_pCurrentTool) {
        // The state covers just the handler call; the double click is complete in this one event,
        // so the controller is idle again on return.
        m_nState = kDoubleClick;
        m_pCurrentTool->OnDoubleClick(event);
    }
    ReturnToIdle();
}

void CztToolController::OnMouseHover(const CztToolEvent& event) {
    if (m_pCurrentTool) {
        m_pCurrentTool->OnMouseHover(event);
    }
}

void CztToolController::OnMouseDrag(const CztToolEvent& event) {
    // A temporary tool gets drags only while the left button is down.
    if (m_nState == kTemporaryTool && (event.m_nFlags & CztToolEvent::kLeftButton) == 0) {
        return;
    }
    if (!m_pCurrentTool) {
        return;
    }
    m_pCurrentTool->OnMouseDrag(event);
    // If the handler has started a drag through the drag manager, the gesture ends here and the
    // main or default tool becomes current again.
    if (CztDragManager::Instance().IsDragging()) {
        ReturnToIdle();
    }
}

void CztToolController::OnMouseWheel(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool) {
        if (m_pCurrentTool) {
            m_pCurrentTool->OnMouseWheel(event);
        }
        return;
    }
    // One wheel event is a whole gesture: the tool is selected, called and given up again within
    // this call.
    SelectCurrentTool(event);
    if (m_pCurrentTool) {
        m_nState = kWheelEvent;
        m_pCurrentTool->OnMouseWheel(event);
        ReturnToIdle();
    }
}

void CztToolController::OnKeyPress(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool || GestureHeldByOther()) {
        return;
    }
    // Repeats and releases count only for the key stored here. If A and then B are accepted,
    // releasing A does nothing and releasing B ends the key gesture.
    m_nPressedKey = event.m_nKey;
    if (m_bRestoreShortcutTool) {
        // Must be saved before SelectCurrentTool, which can replace the shortcut tool;
        // OnKeyRelease puts it back.
        m_pSavedShortcutTool = GetShortcutTool();
    }
    SelectCurrentTool(event);
    if (m_pCurrentTool) {
        if (!InGesture(m_nState) && m_nState != kTemporaryTool) {
            m_nState = kKeyHeld;
        }
        m_pCurrentTool->OnKeyPress(event);
    }
}

void CztToolController::OnKeyRepeat(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool || event.m_nKey != m_nPressedKey || !m_pCurrentTool) {
        return;
    }
    m_pCurrentTool->OnKeyRepeat(event);
}

void CztToolController::OnKeyRelease(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool || event.m_nKey != m_nPressedKey) {
        return;
    }
    if (m_pCurrentTool) {
        m_pCurrentTool->OnKeyRelease(event);
    }
    // With a mouse button still down, or when the tool asked to be kept, the current tool stays;
    // only the state below becomes idle.
    if ((event.m_nFlags & CztToolEvent::kButtons) == 0 && !m_bKeepAfterKeyRelease) {
        ReturnToIdle();
    }
    m_nState = kIdle;
    m_nPressedKey = 0;
    if (m_bRestoreShortcutTool) {
        m_pShortcutTool = m_pSavedShortcutTool;
        m_pSavedShortcutTool = nullptr;
    }
}

// The controller's own hook 26 runs before the current tool sees the value.
void CztToolController::ReservedHook24(int value) {
    ReservedHook26(value);
    if (m_pCurrentTool) {
        m_pCurrentTool->ReservedHook24(value);
    }
}

void CztToolController::ReservedHook25(int value) {
    ReservedHook27(value);
    if (m_pCurrentTool) {
        m_pCurrentTool->ReservedHook25(value);
    }
    // Comes last, because it can change the current tool, and the value is meant for the one that
    // was current on entry.
    ReturnToIdle();
}

CztTool* CztToolController::GetDrawnTool(CztView*) { return m_pCurrentTool; }

// Names the main tool only when another tool is current, so it is not drawn twice; option 4 has to
// be on.
CztTool* CztToolController::GetSecondDrawnTool(CztView* view) {
    if (m_pMainTool && m_pMainTool->GetOption4() && m_pMainTool != GetDrawnTool(view)) {
        return m_pMainTool;
    }
    return nullptr;
}

// Without a current tool, options and settings come from the values the controller itself inherits
// from CztTool.
bool CztToolController::GetOption1() {
    return m_pCurrentTool ? m_pCurrentTool->GetOption1() : CztTool::GetOption1();
}

int CztToolController::GetSettingA() {
    return m_pCurrentTool ? m_pCurrentTool->GetSettingA() : CztTool::GetSettingA();
}

int CztToolController::GetSettingB() {
    return m_pCurrentTool ? m_pCurrentTool->GetSettingB() : CztTool::GetSettingB();
}

// Unlike option 1, this does not fall back on the controller's own flag: without a current tool
// the answer is false.
bool CztToolController::GetOption0() { return m_pCurrentTool ? m_pCurrentTool->GetOption0() : false; }

// Reaches every registered tool, not just the active ones, so a tool that keeps the base Reset has
// Deactivate called even if it was never activated. The controller's own state and pointers stay
// as they are.
void CztToolController::Reset() {
    for (const ToolMap* group : {&m_mainTools, &m_navigationTools, &m_shortcutTools}) {
        for (const auto& [type, tool] : *group) {
            tool->Reset();
        }
    }
    if (m_pDefaultTool) {
        m_pDefaultTool->Reset();
    }
}

// The answer is kept for OnKeyRelease. Without a current tool the previous answer stands.
bool CztToolController::KeepAfterKeyRelease(int value) {
    if (m_pCurrentTool) {
        m_bKeepAfterKeyRelease = m_pCurrentTool->KeepAfterKeyRelease(value);
    }
    return m_bKeepAfterKeyRelease;
}

CztTool* CztToolController::GetShortcutTool() { return m_pShortcutTool; }

// Clears the old pick first, so no match means no shortcut tool; with several matches the first in
// map order wins.
void CztToolController::PickShortcutTool(const CztToolEvent& event) {
    m_pShortcutTool = nullptr;
    for (const auto& [type, tool] : m_shortcutTools) {
        if (tool->MatchShortcut(event)) {
            m_pShortcutTool = tool;
            return;
        }
    }
}

bool CztToolController::PickNavigationTool(const CztToolEvent& event) {
    m_pNavigationTool = nullptr;
    for (const auto& [type, tool] : m_navigationTools) {
        if (tool->MatchShortcut(event)) {
            return SetNavigationTool(type);
        }
    }
    return false;
}

// Returns true when at most one navigation tool matches the event. All of them are asked, unlike
// in PickNavigationTool, where the first match hides the others.
bool CztToolController::CheckShortcutClash(const CztToolEvent& event) {
    std::vector<const std::string*> claimants;
    for (const auto& [type, tool] : m_navigationTools) {
        if (tool->MatchShortcut(event)) {
            claimants.push_back(&type);
        }
    }
    if (claimants.size() < 2) {
        return true;
    }
    ZtTrace(lcUiTools, u"Warning : same shorcut used by the following tools :\n");
    for (const std::string* type : claimants) {
        ZtTrace(lcUiTools, u"\t+ %s \n", *type);
    }
    return false;
}

void CztToolController::DeleteTool(CztTool* tool) { delete tool; }

// The owner test also rejects a tool that is the default tool or belongs to another controller. On
// false nothing is stored, and the caller still has the tool to dispose of.
bool CztToolController::Register(ToolMap& group, CztTool* tool, std::string_view type) {
    // A tool in two groups would be deleted twice.
    if (!tool || tool->m_pOwner || group.find(type) != group.end()) {
        return false;
    }
    tool->m_pOwner = this;
    tool->m_sToolType = std::string(type);
    group.emplace(std::string(type), tool);
    return true;
}

bool CztToolController::AddTool(CztTool* tool, std::string_view type) {
    return Register(m_mainTools, tool, type);
}

bool CztToolController::AddNavigationTool(CztTool* tool, std::string_view type) {
    return Register(m_navigationTools, tool, type);
}

bool CztToolController::AddShortcutTool(CztTool* tool, std::string_view type) {
    return Register(m_shortcutTools, tool, type);
}

// Does not check for an owner: the tool must not be in a group already, since the default tool and
// the groups are deleted separately. Null just drops the old default; passing the same tool again
// only updates its type name.
void CztToolController::SetDefaultTool(CztTool* tool, std::string_view type) {
    if (tool != m_pDefaultTool) {
        DropDefaultTool(); // owned: the one it replaces goes
    }
    m_pDefaultTool = tool;
    if (tool) {
        tool->m_pOwner = this;
        tool->m_sToolType = std::string(type);
    }
}

CztTool* CztToolController::Find(const ToolMap& group, std::string_view type) {
    auto it = group.find(type);
    return it == group.end() ? nullptr : it->second;
}

// Register checks for duplicates within one group only, so a type name can occur in several. The
// default tool then wins, followed by main, shortcut and navigation tools.
CztTool* CztToolController::FindTool(std::string_view type) const {
    if (m_pDefaultTool && m_pDefaultTool->GetToolType() == type) {
        return m_pDefaultTool;
    }
    for (const ToolMap* group : {&m_mainTools, &m_shortcutTools, &m_navigationTools}) {
        if (CztTool* tool = Find(*group, type)) {
            return tool;
        }
    }
    return nullptr;
}

bool CztToolController::HasShortcutTool(std::string_view type) const {
    return Find(m_shortcutTools, type) != nullptr;
}

bool CztToolController::HasNavigationTool(std::string_view type) const {
    return Find(m_navigationTools, type) != nullptr;
}

bool CztToolController::IsNavigationTool(const CztTool* tool) const {
    return tool && HasNavigationTool(tool->GetToolType());
}

bool CztToolController::SetMainTool(std::string_view type) {
    if (!Find(m_mainTools, type)) {
        m_pMainTool = nullptr;
        return false;
    }
    // Read before ReleaseMainTool, which moves the current pointer to the default tool. It is also
    // true when both pointers are null, so a first main tool becomes current at once if no tool
    // is.
    const bool mainWasCurrent = m_pCurrentTool == m_pMainTool;
    CztTool* next = FindTool(type);
    // A main tool that refuses to deactivate stays in place, and the switch fails with nothing
    // changed.
    if (m_pMainTool && !ReleaseMainTool()) {
        return false;
    }
    m_pMainTool = next;
    if (mainWasCurrent) {
        m_pCurrentTool = next;
    }
    // Called last, so the tool already finds itself installed as main tool when it activates.
    next->Activate();
    return true;
}

bool CztToolController::ReleaseMainTool() {
    if (!m_pMainTool || !m_pMainTool->CanDeactivate()) {
        return false;
    }
    // The current pointer moves away first, while Deactivate still runs with m_pMainTool set.
    if (m_pCurrentTool == m_pMainTool) {
        m_pCurrentTool = m_pDefaultTool;
    }
    m_pMainTool->Deactivate();
    m_pMainTool = nullptr;
    return true;
}

bool CztToolController::SetNavigationTool(std::string_view type) {
    if (!Find(m_navigationTools, type)) {
        m_pNavigationTool = nullptr;
        return false;
    }
    m_pNavigationTool = FindTool(type);
    return true;
}

bool CztToolController::SetShortcutTool(CztTool* tool) {
    m_pShortcutTool = tool;
    return tool != nullptr;
}

bool CztToolController::ClearShortcutTool() {
    const bool wasSet = m_pShortcutTool != nullptr;
    m_pShortcutTool = nullptr;
    return wasSet;
}

// The main tool is neither deactivated nor replaced, so EndTemporaryTool can bring it back without
// activating it again.
bool CztToolController::ActivateTemporaryTool(std::string_view type) {
    CztTool* tool = FindTool(type);
    if (!tool) {
        return false;
    }
    m_pCurrentTool = tool;
    m_nState = kTemporaryTool;
    return true;
}

bool CztToolController::EndTemporaryTool() {
    if (m_nState != kTemporaryTool) {
        return false;
    }
    ReturnToIdle();
    return true;
}

bool CztToolController::IsCurrentTool(std::string_view type) const {
    CztTool* tool = FindTool(type);
    return tool && tool == m_pCurrentTool;
}

// The navigation and shortcut picks are left alone; the next selection renews them. The gesture
// view is forgotten only when there is no main tool.
void CztToolController::ReturnToIdle() {
    m_nState = kIdle;
    if (m_pMainTool) {
        m_pCurrentTool = m_pMainTool;
    } else {
        m_pCurrentTool = m_pDefaultTool;
        m_pGestureView = nullptr;
    }
}

bool CztToolController::DropDefaultTool() {
    if (!m_pDefaultTool) {
        return false;
    }
    CztTool* dropped = m_pDefaultTool;
    // Cleared before the deletion, so nothing that runs during it can reach the tool through this
    // pointer.
    m_pDefaultTool = nullptr;
    // Nothing may keep pointing at the tool that goes.
    if (m_pCurrentTool == dropped) {
        m_pCurrentTool = nullptr;
    }
    DeleteTool(dropped);
    return true;
}
