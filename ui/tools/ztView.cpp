/*
 * Gives each view one QTimer: StartTimer records the kind, and every timeout passes through
 * OnTimerOut to OnTimer with the kind recorded last.
 */
#include "ui/tools/ztView.h"

#include <QTimer>

CztView::CztView(QWidget* parent) : QOpenGLWidget(parent), m_pTimer(new QTimer(this)) {
    connect(m_pTimer, &QTimer::timeout, this, &CztView::OnTimerOut);
}

CztView::~CztView() { delete m_pTimer; }

void CztView::Refresh() { repaint(); }

int CztView::ReservedViewHook(int, int, int) { return -1; }

CztRect& CztView::GetViewRect(CztRect& rect) {
    rect.Set(0, 0, width(), height());
    return rect;
}

void CztView::OnTimer(int) {}

// Starting a running QTimer restarts it with the new period, so the former kind gets no more
// ticks.
void CztView::StartTimer(int timerKind, int periodMs) {
    m_nTimerKind = timerKind;
    m_pTimer->start(periodMs);
}

void CztView::StopTimer(int) { m_pTimer->stop(); }

bool CztView::IsTimerActive() const { return m_pTimer->isActive(); }

int CztView::GetTimerPeriod() const { return m_pTimer->interval(); }

void CztView::OnTimerOut() { OnTimer(m_nTimerKind); }
