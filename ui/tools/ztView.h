#pragma once

#include "numerics/geometry/ztRect.h"

#include <QOpenGLWidget>

class QTimer;

// The base of every OpenGL view: one repeating timer whose ticks carry the timer kind last started, a
// refresh, the view rectangle and the hook by which tools set the cursor. OpenGL resources are shared
// between views through Qt::AA_ShareOpenGLContexts, which the application sets before its
// QApplication exists.
class CztView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit CztView(QWidget* parent = nullptr);
    ~CztView() override;

    // Repaints now.
    virtual void Refresh();
    virtual int ReservedViewHook(int a, int b, int c);
    // (0, 0, width, height) whatever the view's position in its parent.
    virtual CztRect& GetViewRect(CztRect& rect);
    // Shows the cursor of that id of the main window's cursor table.
    virtual void SetToolCursor(int cursorId) = 0;
    virtual void OnTimer(int timerKind);

    // Runs the timer for that kind, replacing the kind that ran before: a view ticks one kind at a time.
    void StartTimer(int timerKind, int periodMs);
    // Stops the timer whatever kind it runs.
    void StopTimer(int timerKind);
    int GetTimerKind() const { return m_nTimerKind; }
    bool IsTimerActive() const;
    int GetTimerPeriod() const;

public slots:
    virtual void OnTimerOut();

private:
    QTimer* m_pTimer;
    int m_nTimerKind = 0;
};
