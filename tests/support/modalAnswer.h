#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <type_traits>

// Runs the action while a poll waits for the first modal widget of the type to show, and hands it to
// answer, once; the answer closes it or the action's modal loop never ends. The poll gives up when no
// such widget showed within the wait, which leaves room for an action that first waits for its
// window to become the active one. Whether one was answered.
template <typename Widget = QWidget>
bool ZtAnswerModal(const std::function<void()>& action,
                   const std::type_identity_t<std::function<void(Widget&)>>& answer, int waitMs = 60000) {
    bool answered = false;
    QElapsedTimer waited;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* widget = dynamic_cast<Widget*>(QApplication::activeModalWidget());
        if (widget != nullptr && widget->isVisible()) {
            poll.stop();
            answered = true;
            answer(*widget);
        } else if (waited.hasExpired(waitMs)) {
            poll.stop();
        }
    });
    waited.start();
    poll.start(10);
    action();
    poll.stop();
    return answered;
}
