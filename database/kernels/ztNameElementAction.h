#pragma once

#include "foundation/ztAction.h"
#include "foundation/ztString.h"

#include <cstdint>

class CztKernel;

// The undoable rename of one database element, run on the main kernel found from the action's
// handler context. Its label, from the class name, is "Name Element".
class CztNameElementAction : public CztAction {
public:
    CztNameElementAction(std::int32_t id, const CztString& name) : m_nId(id), m_sNewName(name) {}

    const char* GetClassName() const override { return "CztNameElementAction"; }
    // Remembers the current name (empty when it cannot be read), then sets the new one.
    void Do() override;
    void Undo() override;
    // Does again: the old name is read anew.
    void Redo() override;

private:
    CztKernel* Kernel() const;

    std::int32_t m_nId;
    CztString m_sOldName;
    CztString m_sNewName;
};
