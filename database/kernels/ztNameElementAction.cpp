#include "database/kernels/ztNameElementAction.h"

#include "database/kernels/ztKernel.h"

CztKernel* CztNameElementAction::Kernel() const {
    // The manager stamps its context, an action handler, on every action it runs.
    return dynamic_cast<CztKernel*>(static_cast<CztActionHandler*>(GetContext()));
}

void CztNameElementAction::Do() {
    CztKernel* kernel = Kernel();
    if (kernel == nullptr) {
        return;
    }
    if (!kernel->GetElementName(m_nId, m_sOldName)) {
        m_sOldName.Empty();
    }
    kernel->SetElementName(m_nId, m_sNewName);
}

void CztNameElementAction::Undo() {
    if (CztKernel* kernel = Kernel()) {
        kernel->SetElementName(m_nId, m_sOldName);
    }
}

void CztNameElementAction::Redo() { Do(); }
