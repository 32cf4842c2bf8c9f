/*
 * A view widget that passes its mouse, wheel and key events to the view host and paints the
 * current tools' overlays over its picture. The host is looked up anew for each event, and without
 * one the event has no effect there. While a tool draws, the text functions only queue strings,
 * each with its widget position and the GL colour then current; a QPainter writes them once all GL
 * drawing of the frame is done. Text must therefore be asked for before the queue is painted at
 * the end of paintGL.
 */
#include "ui/mainwindow/dvToolView.h"

#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolController.h"
#include "ui/widgets/ztQAction.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <GL/gl.h>

#include <array>
#include <cmath>

namespace {

// The 4 x 4 column-major matrix of GL applied to (x, y, z, 1).
std::array<double, 4> Transform(const GLdouble m[16], double x, double y, double z) {
    // The input's w is taken as 1, so the last column is the translation: with an otherwise
    // identity matrix and m[12] = 5, the point (1, 0, 0) becomes (6, 0, 0, 1).
    std::array<double, 4> out{};
    for (int row = 0; row < 4; ++row) {
        out[static_cast<std::size_t>(row)] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    }
    return out;
}

} // namespace

CdvToolView::CdvToolView(QWidget* parent) : CztView(parent) {}

CdvToolView::~CdvToolView() = default;

void CdvToolView::Redraw() {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        if (CdvViewSplitter* splitter = host->GetViewSplitter()) {
            splitter->Redraw();
        }
    }
}

void CdvToolView::SetToolCursor(int cursorId) {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->NavigationCursor(cursorId);
    }
}

// The press, release and key events stay unaccepted, so that the toolkit offers them to the parents
// up to the main window, which restarts its idle timer on a release.
void CdvToolView::mousePressEvent(QMouseEvent* event) {
    m_cursor = event->position().toPoint();
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnMousePress(event);
    }
    // Ignored after the host has run, so that this overrides whatever accept state the host left
    // on the event.
    event->ignore();
}

void CdvToolView::mouseReleaseEvent(QMouseEvent* event) {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnMouseRelease(event);
    }
    event->ignore();
}

// Qt sends this in place of the second press, so the host sees press, release, double click,
// release.
void CdvToolView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnMouseDoubleClick(event);
    }
}

void CdvToolView::mouseMoveEvent(QMouseEvent* event) {
    m_cursor = event->position().toPoint();
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnMouseMove(event);
    }
}

void CdvToolView::wheelEvent(QWheelEvent* event) {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnWheel(event);
    }
}

bool CdvToolView::event(QEvent* event) {
    // The menus leave their commands enabled once closed, so that a shortcut always fires and its
    // command decides; a command that cannot run here would swallow its key (Left and Right outside
    // a photo, where they turn the view). Before the shortcut is tried, the commands of this key
    // take their present state, and a disabled one lets the key through to the tools.
    if (event->type() == QEvent::ShortcutOverride && window() != nullptr) {
        const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
        // The search covers all descendants of the window, and the match is on the whole key
        // sequence: a shortcut of several strokes is not refreshed by its first key.
        for (CztQAction* action : window()->findChildren<CztQAction*>()) {
            if (action->shortcuts().contains(key)) {
                action->UpdateState();
            }
        }
    }
    return CztView::event(event);
}

void CdvToolView::keyPressEvent(QKeyEvent* event) {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnKeyPress(event);
    }
    event->ignore();
}

void CdvToolView::keyReleaseEvent(QKeyEvent* event) {
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->OnKeyRelease(event);
    }
    event->ignore();
}

void CdvToolView::enterEvent(QEnterEvent* event) {
    // Keyboard focus follows the mouse, so keys reach the view under the pointer without a click.
    setFocus();
    m_bMouseInside = true;
    m_cursor = event->position().toPoint();
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        // No navigation cursor, so that the view's own cursor shows.
        host->NavigationCursor(34);
        if (CdvViewSplitter* splitter = host->GetViewSplitter()) {
            splitter->OnViewEntered(this);
        }
    }
    CztView::enterEvent(event);
}

void CdvToolView::leaveEvent(QEvent* event) {
    m_bMouseInside = false;
    // Takes one cursor off the application's override stack; Qt does nothing when the stack is
    // empty.
    QApplication::restoreOverrideCursor();
    CztView::leaveEvent(event);
}

void CdvToolView::focusOutEvent(QFocusEvent* event) {
    m_nFocusOutReason = event->reason();
    CztView::focusOutEvent(event);
}

// Refusing the focus change makes Qt deliver Tab and Backtab to keyPressEvent like other keys, and
// so to the host.
bool CdvToolView::focusNextPrevChild(bool /*next*/) { return false; }

void CdvToolView::paintGL() {
    // The overlays come first because they fill the text queue; in the other order their text
    // would appear one frame late.
    PaintToolOverlays();
    DrawQueuedTexts();
}

void CdvToolView::PaintToolOverlays() {
    CdvViewHost* host = CdvViewHost::Instance();
    CztToolController* controller = host ? host->GetToolController() : nullptr;
    if (!controller) {
        return;
    }
    // The photo navigator stays off while a stitch is selected.
    const CdvViewScene_Itf* scene = host->GetViewScene();
    CztTool* navigator =
        scene && scene->IsStitchSelected() ? nullptr : controller->FindTool(CdvToolController::kPhotoNavTool);
    // A missing tool is null here and skipped.
    for (CztTool* tool : {controller->GetDrawnTool(this), controller->GetSecondDrawnTool(this), navigator}) {
        if (tool) {
            tool->Draw(this);
        }
    }
    const CdvViewSplitter* splitter = host->GetViewSplitter();
    if (splitter && splitter->CurrentView() == this && !splitter->IsViewportVisible()) {
        DrawFocusFrame();
    }
}

// One unit is one device pixel of the viewport, and the frame runs one pixel inside its edge: 800
// x 600 gives corners (1, 1) and (799, 599). Blending, line width and both matrices are put back,
// while the current colour stays the frame's and the matrix mode ends as GL_MODELVIEW.
void CdvToolView::DrawFocusFrame() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double w = viewport[2];
    const double h = viewport[3];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4ub(251, 221, 3, 190);
    const bool blending = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    GLfloat lineWidth = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    // Two pixels wide without an application style sheet, one with it.
    glLineWidth(qApp->styleSheet().isEmpty() ? 2.0f : 1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2d(1.0, 1.0);
    glVertex2d(w - 1.0, 1.0);
    glVertex2d(w - 1.0, h - 1.0);
    glVertex2d(1.0, h - 1.0);
    glEnd();
    if (!blending) {
        glDisable(GL_BLEND);
    }
    glLineWidth(lineWidth);
    // Each matrix mode has its own stack, so each pop needs its mode selected first.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The colour is read now because the tool may change it before the text is painted. Hidden text is
// dropped, not kept for later.
void CdvToolView::QueueText(const QPointF& position, const CztString& text) {
    if (m_bHideText) {
        return;
    }
    GLfloat colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    m_texts.push_back({position, QColor::fromRgbF(colour[0], colour[1], colour[2], colour[3]),
                       QString::fromStdU16String(text.Text())});
}

void CdvToolView::DrawText2D(double x, double y, const CztString& text) {
    QueueText(QPointF(std::trunc(x), std::trunc(y)), text);
}

void CdvToolView::DrawText2D(const double position[2], const CztString& text) {
    DrawText2D(position[0], position[1], text);
}

// Projects with the matrices and viewport in force at the call, so call it while those of the
// scene are still set.
void CdvToolView::DrawText3D(double x, double y, double z, const CztString& text) {
    if (m_bHideText) {
        return;
    }
    GLdouble modelView[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const std::array<double, 4> eye = Transform(modelView, x, y, z);
    const std::array<double, 4> clip = Transform(projection, eye[0], eye[1], eye[2]);
    // Such a point has no place on the screen, and the division below would fail.
    if (clip[3] == 0.0) {
        return;
    }
    // GL window coordinates are device pixels from the bottom; the painter takes widget pixels.
    const double ratio = devicePixelRatioF();
    const double wx = viewport[0] + (clip[0] / clip[3] + 1.0) * viewport[2] / 2.0;
    const double wy = viewport[1] + (clip[1] / clip[3] + 1.0) * viewport[3] / 2.0;
    // For example, with ratio 2, widget height 600, a 1600 x 1200 viewport at the origin and 0.5
    // for both coordinates after the division, the window point (1200, 900) becomes widget point
    // (600, 150).
    QueueText(QPointF(wx / ratio, height() - wy / ratio), text);
}

void CdvToolView::DrawText3D(const double point[3], const CztString& text) {
    DrawText3D(point[0], point[1], point[2], text);
}

void CdvToolView::DrawQueuedTexts() {
    if (m_texts.empty()) {
        return;
    }
    // QPainter changes GL state of its own, so raw GL drawing belongs before this point.
    QPainter painter(this);
    painter.setFont(GetFont());
    for (const QueuedText& text : m_texts) {
        painter.setPen(text.colour);
        painter.drawText(text.position, text.text);
    }
    painter.end();
    // Emptied so that the next frame starts with only its own texts.
    m_texts.clear();
}
