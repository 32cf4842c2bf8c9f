#include "ui/mainwindow/tools/dvToolRectTracker.h"

#include "ui/tools/ztToolEvent.h"
#include "ui/tools/ztView.h"

#include <GL/gl.h>

bool IztToolRectTracker::AcceptsEvent(const CztToolEvent& event) {
    const int flags = event.m_nFlags;
    return (flags & CztToolEvent::kLeftButton) && (flags & CztToolEvent::kAlt) &&
           (flags & CztToolEvent::kShift) && !(flags & CztToolEvent::kControl);
}

void IztToolRectTracker::Reset() {
    m_Rect = CztRect();
    m_PreviousRect = CztRect();
}

void IztToolRectTracker::Update(const CztToolEvent& event) {
    m_Rect = CztRect(event.m_nPressX, event.m_nPressY, event.m_nX, event.m_nY);
    if (event.m_pView) {
        m_ViewRect = CztRect(0, 0, event.m_pView->width(), event.m_pView->height());
        event.m_pView->update();
    }
}

void IztToolRectTracker::Draw(CztView* /*view*/) {
    if (m_ViewRect.IsNull() || m_Rect.IsNull())
        return;
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT | GL_POLYGON_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(m_ViewRect.left, m_ViewRect.right, m_ViewRect.bottom, m_ViewRect.top, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Lines on pixel centres.
    glTranslated(0.375, 0.375, 0.0);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor3ub(255, 255, 255);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x5555);
    glBegin(GL_LINE_LOOP);
    glVertex2i(m_Rect.left, m_Rect.top);
    glVertex2i(m_Rect.left, m_Rect.bottom);
    glVertex2i(m_Rect.right, m_Rect.bottom);
    glVertex2i(m_Rect.right, m_Rect.top);
    glEnd();
    m_PreviousRect = m_Rect;
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

CztToolRectTracker::CztToolRectTracker() { SetOption3(false); }

void CztToolRectTracker::OnMouseRelease(const CztToolEvent& event) {
    Reset();
    if (!event.m_pView)
        return;
    // Painted at once, so that the option holds while the view draws the frame without the rectangle.
    if (m_bXorMode) {
        SetOption3(true);
        event.m_pView->repaint();
        SetOption3(false);
    } else {
        event.m_pView->repaint();
    }
}
