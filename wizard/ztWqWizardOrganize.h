#pragma once

#include <QWidget>

// The photos page's narrow side tab, "Organize Photos" written upwards: it lights up under the
// mouse and a click on it presses the wizard's organise button, which shows or hides the board.
// Attached to the board while the board shows, dark while it is hidden.
class CztWqWizardOrganize : public QWidget {
    Q_OBJECT

public:
    explicit CztWqWizardOrganize(QWidget* parent = nullptr);

    bool IsHovered() const { return m_bHovered; }
    // The label's extent along the widget's height (x1 to x2) and across it (y1 to y2).
    QRect LabelRect() const { return QRect(QPoint(m_nX1, m_nY1), QPoint(m_nX2, m_nY2)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_bHovered = false;
    int m_nX1 = 0;
    int m_nY1 = 0;
    int m_nX2 = -1;
    int m_nY2 = -1;
};
