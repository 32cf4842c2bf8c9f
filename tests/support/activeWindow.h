#pragma once

#include <QTest>
#include <QWidget>

// Makes the window the active one before keys are typed into it. Without a window manager an
// activation request can go unanswered on a loaded X server: it is asked again.
inline bool ZtTestActivateWindow(QWidget* window) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 5000)) {
            return true;
        }
    }
    return false;
}
