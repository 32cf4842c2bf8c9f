/*
 * Links a sub-kernel to its surroundings and forwards its work: id registration goes to the data
 * server with this object as the handler, while database access and undoable actions go through
 * the main kernel. The forwarding calls use the stored links without testing them, so Attach must
 * come first.
 */
#include "database/kernels/ztSubKernel.h"

#include "database/kernels/ztKernel.h"
#include "database/kernels/ztNameElementAction.h"

void CztSubKernel::Attach(CztKernel* kernel, CztDataServer* server, CztPreferences_Itf* preferences) {
    m_pPreferences = preferences;
    m_pKernel = kernel;
    // The links must be in place before RegisterCommands, because the registration calls it may
    // make go through m_pDataServer.
    m_pDataServer = server;
    RegisterCommands();
}

// Both bounds are exclusive: 10 and 13 register 11 and 12, while equal or adjacent bounds such as
// 0 and 1 register nothing.
void CztSubKernel::RegisterIds(int e0, int e1, int d0, int d1, int c0, int c1) {
    for (int id = e0 + 1; id < e1; ++id) {
        RegisterExtra(id);
    }
    for (int id = d0 + 1; id < d1; ++id) {
        RegisterData(id);
    }
    for (int id = c0 + 1; id < c1; ++id) {
        RegisterCommand(id);
    }
}

void CztSubKernel::RegisterData(int id) { m_pDataServer->RegisterData(id, this); }

void CztSubKernel::RegisterCommand(int id) { m_pDataServer->RegisterCommand(id, this); }

void CztSubKernel::RegisterExtra(int id) { m_pDataServer->RegisterExtra(id, this); }

// Asked of the main kernel on every call rather than kept here, so no stale pointer is held.
CztDatabase* CztSubKernel::GetDatabase() const { return m_pKernel->GetDatabase(); }

CztActionManager& CztSubKernel::Actions() const { return m_pKernel->GetActionManager(); }

void CztSubKernel::DoAction(CztAction* action, bool immediate) { Actions().RunAction(action, immediate); }

void CztSubKernel::BeginActionGroup(const CztString& label) { Actions().BeginGroup(label); }

void CztSubKernel::EndActionGroup() { Actions().EndGroup(); }

void CztSubKernel::CancelActionGroup() { Actions().CancelGroup(); }

void CztSubKernel::BeginActionMacro() { Actions().BeginMacro(); }

void CztSubKernel::EndActionMacro() { Actions().EndMacro(); }

void CztSubKernel::CancelActionMacro() { Actions().CancelMacro(); }

CztAction* CztSubKernel::GetCurrentAction() const { return Actions().GetCurrentAction(); }

void CztSubKernel::CommitAction() { Actions().CommitAction(); }

void CztSubKernel::RenameElement(std::int32_t id, const CztString& name) {
    DoAction(new CztNameElementAction(id, name), false);
}
