#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztString.h"

// Opens an undo group of the sub-kernel on construction and closes it on every way out, so that a
// command's edits undo in one step.
class CdvUndoGroup {
public:
    explicit CdvUndoGroup(CztSubKernel& kernel) : m_kernel(kernel) { m_kernel.BeginActionGroup(CztString()); }
    ~CdvUndoGroup() { m_kernel.EndActionGroup(); }
    CdvUndoGroup(const CdvUndoGroup&) = delete;
    CdvUndoGroup& operator=(const CdvUndoGroup&) = delete;

private:
    CztSubKernel& m_kernel;
};
