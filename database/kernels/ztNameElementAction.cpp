/*
 * Makes a rename undoable: Do keeps the current name and sets the new one, and Undo sets the kept
 * name again. Both reach the document through the kernel found from the action's context, and
 * change nothing without one.
 */
#include "database/kernels/ztNameElementAction.h"

#include "database/databaseLog.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztLog.h"

CztKernel* CztNameElementAction::Kernel() const {
    // The manager stamps its context, an action handler, on every action it runs.
    auto* kernel = dynamic_cast<CztKernel*>(static_cast<CztActionHandler*>(GetContext()));
    static CztLogOnce once;
    // Null is tested first, so a successful lookup does not use up the single warning.
    if (kernel == nullptr && once.First()) {
        qCWarning(lcDatabase) << "A renaming runs outside the main kernel: it changes nothing";
    }
    return kernel;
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
