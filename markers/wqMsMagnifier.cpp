/*
 * Shows part of a photo enlarged in a frameless window, around a centre held in image pixels.
 * SetShot or SetImage makes the display copy and SetCenter aims the loupe; mouse moves then shift
 * the centre by the distance from the last pointer position, which therefore has to be set before
 * the first move. Painting works from the centre, zoom and window size, laying the suggestion
 * lines, the cross-hair, and finally the texts and rim over the picture. The copy's bytes stay
 * counted in the shared cache manager until it is replaced or the loupe is destroyed.
 */
#include "markers/wqMsMagnifier.h"

#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "markers/wqMsView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWheelEvent>

#include <cmath>

CwqMsMagnifier::CwqMsMagnifier(QWidget* parent, int zoom, int size)
    : QDialog(parent, Qt::FramelessWindowHint), m_nZoom(zoom) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Setting the size beforehand makes the shift in SetSize zero, so construction does not move
    // the window.
    m_nSize = size;
    SetRoundMask(true);
    SetSize(size);
}

CwqMsMagnifier::~CwqMsMagnifier() { ReleaseImage(); }

void CwqMsMagnifier::ReleaseImage() {
    m_image = QImage();
    CztCacheManager::Instance().SubtractHeldBytes(m_dHeldBytes);
    // Zeroed so that a later subtraction does not take the same bytes off twice.
    m_dHeldBytes = 0.0;
}

void CwqMsMagnifier::SetImage(const CztImage* image) {
    if (image == nullptr) {
        return;
    }
    // The next photo of the same size is written over the copy: browsing a camera's photos then
    // asks for no fresh memory, a hundred megabytes for a 24-megapixel photo.
    CwqMsView::OrientedPicture(*image, -1, m_image);
    // The copy's own bytes, taken back when it is replaced or the loupe goes.
    CztCacheManager::Instance().SubtractHeldBytes(m_dHeldBytes);
    m_dHeldBytes = static_cast<double>(m_image.sizeInBytes());
    CztCacheManager::Instance().AddHeldBytes(m_dHeldBytes);
}

void CwqMsMagnifier::SetShot(CztShot* shot) {
    if (shot != nullptr) {
        SetImage(shot->GetImage(-1));
    }
}

void CwqMsMagnifier::SetCenter(double x, double y) {
    m_dCenterX = x;
    m_dCenterY = y;
    // Panning changes the centre but not this position, so the suggestion lines stay on the spot
    // where the loupe opened.
    m_openingPos = QPointF(std::trunc(x), std::trunc(y));
}

void CwqMsMagnifier::SetZoom(int zoom) {
    m_nZoom = zoom;
    update();
}

void CwqMsMagnifier::SetSize(int size) {
    const int old = m_nSize;
    m_nSize = size;
    resize(size, size);
    // Growing from 256 to 300 gives a shift of 22, so the window moves 22 pixels left and up;
    // shrinking gives a negative shift and moves it the other way.
    const int shift = (size - old) / 2;
    move(pos() - QPoint(shift, shift));
    update();
    // The mask is cut from the current width and height, so it has to be rebuilt after the resize.
    SetRoundMask(m_bRound);
}

void CwqMsMagnifier::SetRoundMask(bool round) {
    m_bRound = round;
    if (round) {
        setMask(QRegion(0, 0, width(), height(), QRegion::Ellipse));
    } else {
        clearMask();
    }
}

void CwqMsMagnifier::mouseMoveEvent(QMouseEvent* event) {
    if (m_image.isNull()) {
        return;
    }
    const QPointF p = event->globalPosition();
    double dx = (p.x() - m_lastMousePos.x()) / m_nZoom;
    double dy = (p.y() - m_lastMousePos.y()) / m_nZoom;
    const double width = m_image.width();
    const double height = m_image.height();
    // The step is limited rather than the result: on a 4000-pixel-wide image with the centre at
    // 3999, a step of 5 becomes 1 and the centre stops at 4000.
    if (dx < -m_dCenterX) {
        dx = -m_dCenterX;
    } else if (dx >= width - m_dCenterX) {
        dx = width - m_dCenterX;
    }
    if (dy < -m_dCenterY) {
        dy = -m_dCenterY;
    } else if (dy >= height - m_dCenterY) {
        dy = height - m_dCenterY;
    }
    m_dCenterX += dx;
    m_dCenterY += dy;
    update();
    if (m_pView != nullptr) {
        m_pView->update(); // the view draws the selected point at the loupe centre
    }
    // Stored even when the step was cut short, so the centre moves again as soon as the pointer
    // turns back from an edge.
    m_lastMousePos = p;
}

void CwqMsMagnifier::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CwqMsMagnifier::wheelEvent(QWheelEvent* event) {
    if (m_pView != nullptr) {
        m_pView->wheelEvent(event);
    }
}

// Left empty so that QDialog's own key handling, such as Escape closing the dialog, does not run.
void CwqMsMagnifier::keyPressEvent(QKeyEvent*) {}

void CwqMsMagnifier::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) {
        return;
    }
    const int W = width();
    const int H = height();
    const double z = m_nZoom;
    const double cx = m_dCenterX;
    const double cy = m_dCenterY;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setBackground(Qt::black);

    // The part of the image that covers the loupe, placed so that the centre lands in the middle.
    int cols = static_cast<int>(std::ceil(W / z)) + 1;
    int rows = static_cast<int>(std::ceil(H / z)) + 1;
    int sx = std::max(0, static_cast<int>(cx - std::floor(cols / 2)));
    int sy = std::max(0, static_cast<int>(cy - std::floor(rows / 2)));
    double ox = cx - (W / (2.0 * z) + sx);
    double oy = cy - (H / (2.0 * z) + sy);
    // An image narrower than the loupe is drawn at full width and centred, whatever the centre is:
    // 100 pixels at zoom 2 in a 256 loupe give ox = -14, a black margin of 28 pixels on each side.
    if (W > m_image.width() * z) {
        sx = 0;
        ox = -(W - m_image.width() * z) / (2.0 * z);
        cols = m_image.width();
    }
    if (H > m_image.height() * z) {
        sy = 0;
        oy = -(H - m_image.height() * z) / (2.0 * z);
        rows = m_image.height();
    }
    painter.save();
    // Without smoothing, the magnified image pixels keep hard edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.scale(z, z);
    painter.translate(-ox, -oy);
    painter.drawImage(QPointF(0, 0), m_image, QRect(sx, sy, cols, rows));
    painter.restore();

    if (m_bSuggestion) {
        // Light and dark dashes in turn mark where the suggestion put the loupe.
        const QPointF d =
            QPointF(std::trunc(W * 0.5), std::trunc(H * 0.5)) + z * (m_openingPos - QPointF(cx, cy));
        // Each arm is drawn twice with dashes and gaps of 15 pixels, one pass starting 15 pixels
        // further out, so the dark dashes fall into the gaps of the light ones.
        QPen pen(QColor(210, 210, 210, 200), 1);
        pen.setDashPattern({15, 15});
        painter.setPen(pen);
        painter.drawLine(QPointF(d.x() - 15, d.y()), QPointF(0, d.y()));
        painter.drawLine(d, QPointF(W, d.y()));
        painter.drawLine(QPointF(d.x(), d.y() + 15), QPointF(d.x(), H));
        painter.drawLine(d, QPointF(d.x(), 0));
        pen.setColor(QColor(90, 90, 90, 200));
        painter.setPen(pen);
        painter.drawLine(d, QPointF(0, d.y()));
        painter.drawLine(QPointF(d.x() + 15, d.y()), QPointF(W, d.y()));
        painter.drawLine(d, QPointF(d.x(), H));
        painter.drawLine(QPointF(d.x(), d.y() - 15), QPointF(d.x(), 0));
    }

    ZtDrawLoupeCrossHair(painter, W, H);

    const QString help = tr("[,] or wheel to zoom");
    const QString zoomText = QStringLiteral("%1X").arg(m_nZoom);
    const QColor band(255, 255, 255, 150);
    painter.setPen(Qt::black);
    if (m_bRound) {
        const int halfW = W / 2; // whole pixels, as the texts are laid out
        // The 1 by 1 rectangle serves only to measure the text, as the returned bounds may exceed
        // it; the round layout uses just their width and height.
        QRectF b = painter.boundingRect(QRectF(2, 0, 1, 1), Qt::AlignCenter, help);
        if (m_bShowHelp) {
            painter.fillRect(QRectF(halfW - b.width() / 2, (H - 18) - b.height(), b.width(), b.height() - 4),
                             band);
            painter.drawText(QPointF(std::trunc(halfW - b.width() / 2), H - 24), help);
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        b = painter.boundingRect(QRectF(2, 0, 1, 1), Qt::AlignCenter, zoomText);
        painter.fillRect(QRectF(halfW - b.width() / 2, b.height() - 4, b.width(), b.height() - 4), band);
        painter.drawText(QPointF(std::trunc(halfW - b.width() / 2), std::trunc(b.height() + 7)), zoomText);
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so that the 2-pixel pen stays wholly inside the window.
        painter.drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
    } else {
        QRectF b = painter.boundingRect(QRectF(2, 0, 1, 1), Qt::AlignLeft, help);
        if (m_bShowHelp) {
            painter.fillRect(QRectF(b.x(), H - b.height() + 2, b.width(), b.height() - 4), band);
            painter.drawText(QPointF(2, H - 4), help);
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        b = painter.boundingRect(QRectF(0, 0, 1, 1), Qt::AlignLeft, zoomText);
        painter.fillRect(QRectF(W - 2 - b.width(), 2, b.width(), b.height() - 4), band);
        painter.drawText(QPointF(std::trunc(W - 2 - b.width()), std::trunc(b.height() - 4)), zoomText);
        // Switched off again so that the frame lines below fill whole pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const int w = width();
        const int h = height();
        painter.setPen(Qt::black);
        painter.drawLine(2, h - 1, w - 1, h - 1);
        painter.drawLine(w - 1, h - 1, w - 1, 2);
        painter.setPen(QColor(255, 255, 255));
        painter.setBrush(Qt::NoBrush);
        // Without antialiasing this rectangle ends at column w - 2 and row h - 2, leaving the last
        // column and row to the black lines.
        painter.drawRect(0, 0, w - 2, h - 2);
        painter.setPen(QColor(255, 255, 255, 150));
        painter.drawRect(1, 1, w - 4, h - 4);
    }
}

void ZtDrawLoupeCrossHair(QPainter& painter, int width, int height) {
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.translate(width * 0.5, height * 0.5);
    painter.drawPoint(0, 0);
    // The vertical arms take their length from the width too, which suits the loupe because
    // SetSize keeps it square.
    const int o = width / 2;
    painter.drawLine(-4, 0, -o, 0);
    painter.drawLine(4, 0, o, 0);
    painter.drawLine(0, -4, 0, -o);
    painter.drawLine(0, 4, 0, o);
    // Drawn after the black arms, so the shared pixels at distance 4 end up grey.
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    painter.drawLine(-2, 0, -4, 0);
    painter.drawLine(2, 0, 4, 0);
    painter.drawLine(0, -2, 0, -4);
    painter.drawLine(0, 2, 0, 4);
    painter.restore();
}
