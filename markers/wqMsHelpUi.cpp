/*
 * Paints a small status strip: a text on the left and four numbered discs in a rounded frame on
 * the right. SetState only stores the values, and painting derives each disc's colour from its
 * index and the stored counts.
 */
#include "markers/wqMsHelpUi.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

CwqMsHelpUi::CwqMsHelpUi(QWidget* parent) : QWidget(parent) {}

void CwqMsHelpUi::SetState(int matched, int unmatched, const std::vector<int>& pointFlags,
                           const QString& text) {
    m_nMatched = matched;
    m_nUnmatched = unmatched;
    m_pointFlags = pointFlags;
    m_strText = text;
}

void CwqMsHelpUi::paintEvent(QPaintEvent*) {
    m_nRadius = 11;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::black, 1));

    const int w = width();
    const int t = rect().top();
    painter.setFont(QFont(QStringLiteral("Times"), 10, QFont::Normal));
    QPainterPath frame;
    frame.addRoundedRect(QRectF(w - 104, t + 1, 103, 28), 13, 13);
    painter.fillPath(frame, QColor(204, 204, 204));
    painter.drawPath(frame);
    painter.drawText(QRect(0, t, w - 113, height()), Qt::AlignRight | Qt::AlignVCenter, m_strText);

    painter.setFont(QFont(QStringLiteral("Times"), 12, 63));
    // The origin moves to the first disc's centre line at w - 90. With 25 pixels per step the last
    // centre is w - 15, so its rim ends at w - 4, inside the frame.
    painter.translate(w + m_nRadius - 101, 2);
    const int placed = static_cast<int>(m_pointFlags.size());
    const QRect square(-m_nRadius, 2, 2 * m_nRadius, 2 * m_nRadius);
    for (int i = 0; i < 4; ++i) {
        QColor top(254, 254, 254);
        QColor bottom(107, 107, 107);
        QColor number(70, 70, 70);
        // The counts only colour marks for points that are placed in the photo.
        if (i < placed) {
            // Matched marks come first: with 2 matched, 1 unmatched and 3 placed, discs 1 and 2
            // are green, 3 is yellow and 4 stays grey.
            if (i < m_nMatched) {
                top = QColor(0, 254, 0);
                bottom = QColor(0, 107, 0);
                number = Qt::white;
            } else if (i < m_nMatched + m_nUnmatched) {
                top = QColor(254, 254, 0);
                bottom = QColor(107, 107, 0);
            }
        }
        QPainterPath disc;
        disc.addEllipse(QPointF(0, 13), 10, 10);
        painter.setClipPath(disc);
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, 26));
        gradient.setColorAt(0.0, top);
        gradient.setColorAt(1.0, bottom);
        painter.fillRect(square, gradient);
        // The clip has radius 10 and the outline 11, so the outline would be cut away if clipping
        // stayed on.
        painter.setClipping(false);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawEllipse(QPointF(0, 13), m_nRadius, m_nRadius);
        painter.setPen(number);
        painter.drawText(square, Qt::AlignCenter, QString::number(i + 1));
        painter.translate(2 * m_nRadius + 3, 0);
    }
}
