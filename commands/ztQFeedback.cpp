/*
 * Shows a running count as a percentage on a dialog it does not own: Start sets the maximum that
 * Step divides by, so it has to come first, and Finish hides the dialog.
 */
#include "commands/ztQFeedback.h"

#include <QProgressDialog>

void CztQFeedback::Start(int total) {
    if (m_pDialog == nullptr) {
        return;
    }
    m_nMaximum = total;
    m_pDialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    m_pDialog->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_pDialog->setWindowModality(Qt::WindowModal);
    m_pDialog->setSizeGripEnabled(false);
    m_pDialog->show();
}

bool CztQFeedback::Step(int index) {
    if (m_pDialog != nullptr) {
        // In 64 bits: a count of millions times 100 would overflow.
        const long long percent = m_nMaximum > 0 ? static_cast<long long>(index) * 100 / m_nMaximum : 0;
        // The division rounds down: index 2 of 3 shows 66.
        m_pDialog->setValue(static_cast<int>(percent));
    }
    return true;
}

void CztQFeedback::Finish() {
    if (m_pDialog != nullptr) {
        m_pDialog->hide();
    }
}
