/*
 * Runs changes, keeps them for undo and redo, and lists labels for the history. RunAction numbers
 * an action and either records it at once or, when it is continuous, holds it open until
 * CommitAction or CancelAction. RecordAction then drives it by its state field until it is in the
 * undo history or deleted. Undo and RedoActions move actions between the two histories at the
 * back, where neighbours with the same nonzero group number form one step.
 */
#include "foundation/ztAction.h"

#include "foundation/ztMessageServer.h"

#include <algorithm>
#include <cstring>

namespace {

int StateForEnd(int result) {
    switch (result) {
    case CztAction::kRecord:
        return CztAction::kStateRecorded;
    case CztAction::kCannotUndo:
        return CztAction::kStateHistoryCleared;
    default:
        return CztAction::kStateDiscarded;
    }
}

} // namespace

CztString CztAction::GetLabel() const {
    if (m_nMessageId != -1) {
        return CztMessageServer::Instance().GetMessage(m_nMessageId);
    }
    // "CsgAddObjectAction" -> "Add Object": drop the class prefix and the word Action, split words.
    const char* name = GetClassName();
    const std::size_t length = name ? std::strlen(name) : 0;
    // Three prefix letters and the six of Action make 9, so a name such as CztAction leaves
    // nothing; the check also keeps the unsigned length - 6 from wrapping.
    if (length <= 9) {
        return CztString();
    }
    CztString label;
    for (std::size_t i = 3; i < length - 6; ++i) {
        const char c = name[i];
        if (i > 3 && c >= 'A' && c <= 'Z') {
            label += u' ';
        }
        // Going through unsigned char avoids sign extension where char is signed: 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        label += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return label;
}

void CztAction::Redo() {
    Begin(true);
    Do();
    End(true);
}

CztActionManager::CztActionManager(int limit) : m_nLimit(limit) {}

CztActionManager::~CztActionManager() {
    delete m_pCurrent;
    DeleteAll(m_undo);
    DeleteAll(m_redo);
}

void CztActionManager::DeleteAll(std::deque<CztAction*>& history) {
    for (CztAction* a : history) {
        delete a;
    }
    history.clear();
}

void CztActionManager::BeginAndDo(CztAction* action) {
    action->Begin(false);
    action->m_nState = CztAction::kStateBegun;
    action->Do();
    action->m_nState = CztAction::kStateDone;
}

void CztActionManager::Announce(CztAction* action) {
    CztActionNotifier notifier(action);
    CztNotify(notifier);
}

void CztActionManager::RunAction(CztAction* action, bool immediate) {
    if (action == nullptr) {
        return;
    }
    // An immediate action gets no group or macro number and never enters the history.
    if (immediate) {
        action->m_pContext = m_pContext;
        BeginAndDo(action);
        action->m_nState = StateForEnd(action->End(false));
        delete action;
        return;
    }
    if (action->m_nState == CztAction::kStateNew || action->m_nState == CztAction::kStateContinuous) {
        // Outside a group each action takes a number of its own, inside one it shares the number
        // from BeginGroup: with the counter at 4, a lone action gets 5 and a group opened next
        // gives 6 to its actions.
        if (m_nGroupDepth == 0) {
            ++m_nGroupCounter;
        }
        action->m_nGroup = m_nGroupCounter;
        action->m_nMacro = m_nMacroCounter;
        action->m_pContext = m_pContext;
        if (m_pCurrent != nullptr && m_pCurrent != action) {
            // The caller left a continuous action open: it is not recorded, but must not leak.
            delete m_pCurrent;
        }
        m_pCurrent = action;
    } else if (action != m_pCurrent) {
        return;
    }
    switch (m_pCurrent->m_nState) {
    case CztAction::kStateNew: {
        // m_pCurrent is cleared first because RecordAction may delete the action, and because a
        // RunAction made from inside its Do would otherwise delete it as a leftover.
        CztAction* oneShot = m_pCurrent;
        m_pCurrent = nullptr;
        RecordAction(oneShot);
        break;
    }
    // The first run does Begin and Do; further calls with the same pointer find kStateDone and
    // only repeat Do, until CommitAction leads to End.
    case CztAction::kStateContinuous:
        m_pCurrent->Begin(false);
        m_pCurrent->m_nState = CztAction::kStateBegun;
        [[fallthrough]];
    case CztAction::kStateBegun:
    case CztAction::kStateDone:
        m_pCurrent->Do();
        m_pCurrent->m_nState = CztAction::kStateDone;
        break;
    default:
        break;
    }
}

void CztActionManager::CommitAction(void*) {
    if (m_pCurrent != nullptr) {
        CztAction* action = m_pCurrent;
        m_pCurrent = nullptr;
        RecordAction(action);
    }
}

void CztActionManager::CancelAction(void*) {
    if (m_pCurrent != nullptr) {
        m_pCurrent->Undo();
        delete m_pCurrent;
        m_pCurrent = nullptr;
    }
}

// Nested groups join the outer one, as the number rises only at depth 0; an inner label is used
// when the outer group had none.
void CztActionManager::BeginGroup(const CztString& label) {
    if (m_nGroupDepth == 0) {
        ++m_nGroupCounter;
    }
    ++m_nGroupDepth;
    if (!label.IsEmpty()) {
        m_groupLabels.try_emplace(m_nGroupCounter, label); // the first label wins
    }
}

void CztActionManager::EndGroup() {
    if (m_nGroupDepth > 0) {
        --m_nGroupDepth;
    }
}

void CztActionManager::CancelGroup() {
    if (m_nGroupDepth <= 0) {
        return;
    }
    delete m_pCurrent;
    m_pCurrent = nullptr;
    // With the depth already 0, CancelMacro only closes the macro, because UndoMacro needs depth
    // 1; UndoGroup then takes back the macro's actions with the rest of the group.
    m_nGroupDepth = 0;
    if (m_bMacroOpen) {
        CancelMacro();
    }
    UndoGroup(m_nGroupCounter, true);
}

bool CztActionManager::BeginMacro() {
    ++m_nMacroCounter;
    m_bMacroOpen = true;
    return true;
}

void CztActionManager::EndMacro() { m_bMacroOpen = false; }

void CztActionManager::CancelMacro() {
    m_bMacroOpen = false;
    delete m_pCurrent;
    m_pCurrent = nullptr;
    UndoMacro(m_nMacroCounter, true);
}

// Each pass handles one state, until the action is stored or deleted. A new action whose End
// returns kRecord goes through states 1, 4 and 5; a committed continuous one starts at 4.
void CztActionManager::RecordAction(CztAction* action) {
    for (;;) {
        switch (action->m_nState) {
        case CztAction::kStateNew:
            BeginAndDo(action);
            break;
        case CztAction::kStateBegun:
        case CztAction::kStateDone:
            action->m_nState = StateForEnd(action->End(false));
            break;
        case CztAction::kStateRecorded: {
            DeleteAll(m_redo);
            m_undo.push_back(action);
            if (static_cast<int>(m_undo.size()) > m_nLimit) {
                // Drop the oldest step whole, but never the step the new action belongs to.
                const int oldest = m_undo.front()->m_nGroup;
                // An action passed straight to RecordAction has no group number and is dropped
                // alone. With a limit of 3 and groups 1, 1, 2, a new action of group 3 removes
                // both of group 1.
                if (oldest == 0) {
                    delete m_undo.front();
                    m_undo.pop_front();
                } else if (oldest != action->m_nGroup) {
                    while (!m_undo.empty() && m_undo.front()->m_nGroup == oldest) {
                        delete m_undo.front();
                        m_undo.pop_front();
                    }
                }
            }
            Announce(action);
            return;
        }
        case CztAction::kStateHistoryCleared:
            DeleteAll(m_undo);
            DeleteAll(m_redo);
            Announce(action);
            delete action;
            return;
        default: // continuous actions that never ran, and discarded ones
            delete action;
            return;
        }
    }
}

void CztActionManager::Undo(int count, bool discard) {
    for (int n = std::min<int>(count, static_cast<int>(m_undo.size())); n > 0; --n) {
        CztAction* action = m_undo.back();
        m_undo.pop_back();
        action->Undo();
        // Announced before the delete, as the notifier carries the bare pointer.
        Announce(action);
        if (discard) {
            delete action;
        } else {
            m_redo.push_back(action);
        }
    }
}

// Group 0 asks for the latest step. Another number has an effect only when it is at the back of
// the history, so cancelling a group that recorded nothing undoes nothing.
void CztActionManager::UndoGroup(int group, bool discard) {
    if (m_undo.empty()) {
        return;
    }
    if (group == 0) {
        group = m_undo.back()->m_nGroup;
        if (group == 0) {
            Undo(1, discard);
            return;
        }
    }
    for (std::size_t n = m_undo.size(); n > 0 && !m_undo.empty() && m_undo.back()->m_nGroup == group; --n) {
        Undo(1, discard);
    }
}

void CztActionManager::UndoMacro(int macro, bool discard) {
    if (m_undo.empty() || m_nGroupDepth != 1) {
        return;
    }
    if (macro == 0) {
        macro = m_undo.back()->m_nMacro;
    }
    // The macro number stays the same until the next BeginMacro, even across groups, so the group
    // test is what stops the loop at the start of the current group.
    for (std::size_t n = m_undo.size(); n > 0 && !m_undo.empty() && m_undo.back()->m_nMacro == macro &&
                                        m_undo.back()->m_nGroup == m_nGroupCounter;
         --n) {
        Undo(1, discard);
    }
}

void CztActionManager::RedoActions(int count) {
    for (int n = std::min<int>(count, static_cast<int>(m_redo.size())); n > 0; --n) {
        CztAction* action = m_redo.back();
        m_redo.pop_back();
        action->Redo();
        Announce(action);
        m_undo.push_back(action);
    }
}

void CztActionManager::Redo() {
    if (m_redo.empty()) {
        return;
    }
    const int group = m_redo.back()->m_nGroup;
    if (group == 0) {
        RedoActions(1);
        return;
    }
    // Undo stored the step last action first, so taking from the back replays it in its original
    // order.
    for (std::size_t n = m_redo.size(); n > 0 && !m_redo.empty() && m_redo.back()->m_nGroup == group; --n) {
        RedoActions(1);
    }
}

void CztActionManager::SetLimit(int limit) {
    // The front of m_undo is the oldest change and the front of m_redo the one redone last, so the
    // rest can still be undone or redone in order. Counting a negative limit as 0 ends the loop
    // once a history is empty.
    for (auto* history : {&m_undo, &m_redo}) {
        while (static_cast<int>(history->size()) > std::max(limit, 0)) {
            delete history->front();
            history->pop_front();
        }
    }
    m_nLimit = limit;
}

void CztActionManager::Clear() {
    m_nGroupCounter = 0;
    m_nMacroCounter = 0;
    m_nGroupDepth = 0;
    m_bMacroOpen = false;
    DeleteAll(m_undo);
    DeleteAll(m_redo);
    // Group numbers start again at 1, so labels of the old groups would name new ones.
    m_groupLabels.clear();
}

// A step gives its stored label, or else those of its actions joined: groups 1, 1, 2 without
// stored labels give "A + B" and "C". In the redo history the last entry is the next to redo, and
// joined names run from the last action to the first.
void CztActionManager::GetLabels(const std::deque<CztAction*>& history, std::vector<CztString>& labels,
                                 int maxCount) const {
    int added = 0;
    for (std::size_t i = 0; i < history.size() && (maxCount == -1 || added < maxCount);) {
        const int group = history[i]->m_nGroup;
        std::size_t end = i + 1;
        if (group != 0) {
            while (end < history.size() && history[end]->m_nGroup == group) {
                ++end;
            }
        }
        const auto stored = group != 0 ? m_groupLabels.find(group) : m_groupLabels.end();
        if (stored != m_groupLabels.end()) {
            labels.push_back(stored->second);
        } else {
            CztString label = history[i]->GetLabel();
            for (std::size_t k = i + 1; k < end; ++k) {
                label += CztString(u" + ");
                label += history[k]->GetLabel();
            }
            labels.push_back(label);
        }
        ++added;
        i = end;
    }
}

void CztActionManager::GetUndoLabels(std::vector<CztString>& labels, int maxCount) const {
    GetLabels(m_undo, labels, maxCount);
}

void CztActionManager::GetRedoLabels(std::vector<CztString>& labels, int maxCount) const {
    GetLabels(m_redo, labels, maxCount);
}
