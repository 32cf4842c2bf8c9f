#pragma once

#include "foundation/ztProgressFeedback.h"

class QProgressDialog;

// Progress of a long operation on a progress dialog whose range is 0 to 100: the values reported
// become percentages of the maximum given at the start. Built on the stack around the operation;
// the dialog is not owned and may be null, and then nothing shows. The operation is never stopped
// from here: the dialog's cancel button is not read.
class CztQFeedback : public CztProgressFeedback {
public:
    explicit CztQFeedback(QProgressDialog* dialog) : m_pDialog(dialog) {}

    // Shows the dialog window-modal without title-bar buttons.
    void Start(int total) override;
    // A maximum of zero or less shows 0 %.
    bool Step(int index) override;
    void Finish() override;

private:
    QProgressDialog* m_pDialog;
    int m_nMaximum = 0;
};
