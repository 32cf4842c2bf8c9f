#pragma once

#include "foundation/ztAction.h"

#include <functional>

// An undoable change of a few document flags that have no kernel action of their own: the
// function applies the change, or with true takes it back.
class CdvStateAction : public CztAction {
public:
    explicit CdvStateAction(std::function<void(bool undo)> apply) : m_apply(std::move(apply)) {}

    const char* GetClassName() const override { return "CdvStateAction"; }
    void Do() override { m_apply(false); }
    void Undo() override { m_apply(true); }

private:
    std::function<void(bool undo)> m_apply;
};
