#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPoint>

#include <memory>

class CwqDisplaySubMenu;
class QMouseEvent;
class QRect;
class QResizeEvent;
class QSize;

// The main window's floating tool bar: a frameless tool window over the 3D view with image buttons
// bound to the application's commands and the display panel under its last button. The user drags
// it within the current 3D view; its outline comes from the images of its two ends, whose pure
// green pixels the window mask leaves out.
class CdvMenuBar : public QFrame {
    Q_OBJECT

public:
    explicit CdvMenuBar(QWidget* parent);
    ~CdvMenuBar() override;

    // Where a drag takes the bar: each axis moves to the candidate only when the bar then lies
    // inside the view (global coordinates) on that axis, so the bar slides along an edge.
    static QPoint DragPosition(QPoint current, QPoint candidate, QSize barSize, const QRect& view);

    CwqDisplaySubMenu* DisplayPanel() const { return m_pDisplayPanel.get(); }
    // When the display panel is shown, clicks its button, which closes it; false when it was not.
    bool CloseDisplayPanel();

public slots:
    // Opens the creation tools' menu just below the button.
    void on_m_pTbTools_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildForm();
    void SetMaskFromPixmap();

    bool m_bMaskBuilt = false;
    bool m_bDragging = false;
    QPoint m_PressGlobalPos;
    QPoint m_PressBarPos;
    QPixmap m_MaskPixmap;
    // A pop-up window of its own, so not a Qt child of the bar.
    std::unique_ptr<CwqDisplaySubMenu> m_pDisplayPanel;
};
