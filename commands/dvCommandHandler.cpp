/*
 * Looks a command id up in the command table and lets the row's functions answer whether it can
 * run, whether it shows checked, and what it does. The table holds the behaviour; the code here
 * builds each row's context and refreshes the window afterwards.
 */
#include "commands/dvCommandHandler.h"

#include "commands/commandsLog.h"
#include "commands/dvCommandTable.h"

bool CdvCommandHandler::Execute(int id, int param) {
    const CdvCommandRow* row = ZtFindCommandRow(id);
    bool refresh = true;
    // The enabled rule must exist but is not asked here; callers ask UpdateCommand first if they
    // need its answer.
    if (row != nullptr && row->enabled != nullptr && row->effect != nullptr) {
        const CdvCommandFacts none;
        // Effects receive default facts, so they must query the environment themselves; returning
        // false skips the refresh, while an unknown id still refreshes.
        refresh = row->effect(CdvCommandContext{*m_pEnvironment, none, param, this});
    }
    if (refresh) {
        RefreshAfterCommand();
    }
    return false;
}

bool CdvCommandHandler::UpdateCommand(int id, int param) {
    const CdvCommandRow* row = ZtFindCommandRow(id);
    if (row == nullptr || row->enabled == nullptr) {
        return false;
    }
    // Rows without fact rules skip the costly gathering.
    if (!row->usesFacts) {
        const CdvCommandFacts none;
        return row->enabled(CdvCommandContext{*m_pEnvironment, none, param, this});
    }
    if (!m_pEnvironment->HasFactSources()) {
        return false;
    }
    const CdvCommandFacts facts = m_pEnvironment->GatherFacts();
    return row->enabled(CdvCommandContext{*m_pEnvironment, facts, param, this});
}

bool CdvCommandHandler::IsCommandChecked(int id, int param) {
    const CdvCommandRow* row = ZtFindCommandRow(id);
    if (row == nullptr || row->enabled == nullptr || row->checked == nullptr) {
        return false;
    }
    const CdvCommandFacts none;
    return row->checked(CdvCommandContext{*m_pEnvironment, none, param});
}

std::vector<int> CdvCommandHandler::TableIds() {
    std::vector<int> ids;
    for (const CdvCommandRow& row : ZtCommandTable()) {
        ids.push_back(row.id);
    }
    return ids;
}

void CdvCommandHandler::RefreshAfterCommand() {
    // Runs after the effect, so the title shows the resulting modified state.
    m_pEnvironment->UpdateWindowTitle(m_pEnvironment->IsDocumentModified());
    m_pEnvironment->RestartIdleTimer();
    m_pEnvironment->RedrawViews();
}
