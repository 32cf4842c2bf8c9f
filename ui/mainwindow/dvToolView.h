#pragma once

#include "foundation/ztNotify.h"
#include "render/ztQglPort.h"
#include "ui/tools/ztView.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <memory>
#include <vector>

class CsgDrawContext;

// An interactive OpenGL view of the main window. It does not read the mouse and keyboard itself: it
// hands every input event to the main window (CdvViewHost), which routes it to the tools, and when it
// paints it lets the tools draw their overlays. Text is drawn with a painter over the frame, after the
// GL passes. OpenGL resources are shared through Qt::AA_ShareOpenGLContexts, so a view takes no share
// widget.
class CdvToolView : public CztView, public CztQglPort, public CztSubscriber {
    Q_OBJECT
public:
    explicit CdvToolView(QWidget* parent = nullptr);
    ~CdvToolView() override;

    // Repaints through the view splitter.
    virtual void Redraw();
    virtual bool IsPhotoLocked() const { return false; }

    void SetToolCursor(int cursorId) override;
    void OnNotify(CztNotifier& /*notifier*/) override {}

    // The GL port: the widget's own context.
    void MakeCurrent() override { makeCurrent(); }
    QOpenGLContext* GetContext() override { return context(); }
    // Text at a widget point (whole pixels) or at a world point through the current GL matrices, in the
    // current GL colour and the port's font; nothing while texts are hidden.
    void DrawText2D(const double position[2], const CztString& text) override;
    void DrawText3D(const double point[3], const CztString& text) override;
    void DrawText2D(double x, double y, const CztString& text) override;
    void DrawText3D(double x, double y, double z, const CztString& text) override;

    // The frame around the current view: a translucent yellow loop inside the GL viewport.
    void DrawFocusFrame();

    // Null in a plain tool view; the 3D view makes one.
    CsgDrawContext* GetDrawContext() const { return m_pDrawContext.get(); }
    // False while the 3D view draws a frame, true once it is complete; false before the first frame.
    bool IsFrameDone() const { return m_bFrameDone; }
    bool IsMouseInside() const { return m_bMouseInside; }
    // Where the pointer was last seen over the view, widget pixels.
    QPoint GetCursorPosition() const { return m_cursor; }
    // Set by the video renderer while it renders frames.
    void SetHideText(bool hide) { m_bHideText = hide; }
    int GetFocusOutReason() const { return m_nFocusOutReason; }

protected:
    // A key that is a menu command's shortcut reaches the tools while that command cannot run.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Tab stays in the view and reaches the tools as a key press, without grabbing the keyboard.
    bool focusNextPrevChild(bool next) override;
    void paintGL() override;

    // The overlays of the tools to draw and the focus frame; nothing without a tool controller.
    void PaintToolOverlays();
    // The texts asked for during the frame, drawn over it; called last in a frame.
    void DrawQueuedTexts();

    std::unique_ptr<CsgDrawContext> m_pDrawContext;
    bool m_bFrameDone = false;

private:
    struct QueuedText {
        QPointF position; // widget pixels
        QColor colour;
        QString text;
    };
    void QueueText(const QPointF& position, const CztString& text);

    bool m_bMouseInside = false;
    QPoint m_cursor;
    bool m_bHideText = false;
    int m_nFocusOutReason = 0;
    std::vector<QueuedText> m_texts;
};
