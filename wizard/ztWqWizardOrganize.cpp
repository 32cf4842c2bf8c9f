/*
 * Paints the upright side tab and turns mouse events on it into presses of the wizard's organise
 * button. Painting also measures the label and stores its extent, which the mouse handling uses to
 * decide whether the pointer is on the tab. The hover flag set there picks the fill colour and
 * decides whether a release counts as a click.
 */
#include "wizard/ztWqWizardOrganize.h"

#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace {

const QString kLabel = QStringLiteral("Organize Photos");

// False without a wizard, and also while a parent of the board is hidden.
bool BoardShown() {
    CztWQWizard* wizard = CztWQWizard::Instance();
    return wizard != nullptr && wizard->Form().m_pWidgetIG->isVisible();
}

} // namespace

// Without mouse tracking, move events come only while a button is held, and the tab would not
// light up on hover.
CztWqWizardOrganize::CztWqWizardOrganize(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void CztWqWizardOrganize::paintEvent(QPaintEvent* /*event*/) {
    const int w = width();
    const int h = height();
    QPainter painter(this);
    // The label is laid out turned by -90 degrees: along the widget's height.
    const QRect label = painter.boundingRect(QRect(0, 0, h, w), Qt::AlignCenter, kLabel);
    // With a height of 400, a width of 30 and a label 100 by 16, x runs from 150 to 249 and y from
    // 7 to 22. The tab then spans 90 to 310 at the left edge and 120 to 280 at the right. The
    // lower offsets are 31 and 61 because right() is the label's last pixel, not the one after it.
    m_nX1 = label.left();
    m_nY1 = label.top();
    m_nX2 = label.right();
    m_nY2 = label.bottom();
    const QPolygon tab(
        {QPoint(0, m_nX1 - 60), QPoint(w, m_nX1 - 30), QPoint(w, m_nX2 + 31), QPoint(0, m_nX2 + 61)});
    painter.setPen(QColor(0, 0, 0, 150));
    QColor text = Qt::white;
    if (BoardShown()) {
        // Instance() needs no null check here, as BoardShown is true only when there is a wizard.
        const QPalette& palette = CztWQWizard::Instance()->palette();
        painter.setBrush(m_bHovered ? QColor(150, 150, 150, 150) : palette.color(QPalette::Base));
        painter.drawPolygon(tab);
        painter.setPen(Qt::black);
        // Straight edges are drawn without antialiasing to stay one pixel sharp; the slanted ones
        // need it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawLine(0, 0, 0, m_nX1 - 60);
        painter.drawLine(w - 1, m_nX1 - 30, w - 1, m_nX2 + 31);
        painter.drawLine(0, m_nX2 + 61, 0, h);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawLine(0, m_nX1 - 60, w, m_nX1 - 30);
        painter.drawLine(w, m_nX2 + 31, 0, m_nX2 + 61);
        // A cross below the label, centred on (g - 5, e + 15). In the example above g is 15 and e
        // is 250, so it fills x 2 to 18 and y 257 to 273.
        const int g = w / 2;
        const int e = m_nX2 + 1;
        const QPolygon glyph({QPoint(g - 9, e + 15), QPoint(g - 13, e + 11), QPoint(g - 9, e + 7),
                              QPoint(g - 5, e + 11), QPoint(g - 1, e + 7), QPoint(g + 3, e + 11),
                              QPoint(g - 1, e + 15), QPoint(g + 3, e + 19), QPoint(g - 1, e + 23),
                              QPoint(g - 5, e + 19), QPoint(g - 9, e + 23), QPoint(g - 13, e + 19)});
        painter.setBrush(QColor(50, 50, 50));
        painter.setPen(QColor(50, 50, 50));
        painter.drawPolygon(glyph);
        text = Qt::black;
    } else {
        painter.setBrush(m_bHovered ? QColor(100, 100, 100, 150) : QColor(0, 0, 0, 150));
        painter.drawPolygon(tab);
        painter.setPen(Qt::black);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawLine(w - 1, m_nX1 - 30, w - 1, m_nX2 + 31);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawLine(0, m_nX1 - 60, w, m_nX1 - 30);
        painter.drawLine(w, m_nX2 + 31, 0, m_nX2 + 61);
    }
    painter.setPen(text);
    painter.save();
    // After the turn, a point (x, y) lands on (y, -x). The text starting at (-250, 15) therefore
    // begins at height 250 and runs up to 150.
    painter.rotate(-90);
    painter.drawText(QPoint(-(m_nX2 + 1), m_nY1 + (m_nY2 - m_nY1 + 1) / 2), kLabel);
    painter.restore();
}

void CztWqWizardOrganize::mouseMoveEvent(QMouseEvent* event) {
    const int y = static_cast<int>(event->position().y());
    // Only the height counts, and the slanted corners are included: 90 to 310 in the example.
    const bool hovered = y >= m_nX1 - 60 && y <= m_nX2 + 61;
    if (hovered != m_bHovered) {
        m_bHovered = hovered;
        repaint();
    }
}

void CztWqWizardOrganize::mouseReleaseEvent(QMouseEvent* /*event*/) {
    if (!m_bHovered) {
        return;
    }
    if (CztWQWizard* wizard = CztWQWizard::Instance()) {
        wizard->Form().m_pPbOrganize->click();
    }
}

// No move events arrive once the pointer is outside, so the highlight has to be cleared here.
void CztWqWizardOrganize::leaveEvent(QEvent* /*event*/) {
    m_bHovered = false;
    repaint();
}
