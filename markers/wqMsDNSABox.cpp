/*
 * Shows a message in the application's suppressible box and reduces the box's result to accepted
 * or not.
 */
#include "markers/wqMsDNSABox.h"

#include "ui/mainwindow/dialogs/wqMsDNSA.h"

bool CwqMsDNSABox::ExecUnlessSuppressed(QWidget* parent, const CwqMsMessage& message) {
    CwqMsDNSA box(parent, message.title, message.text, message.accept, message.reject, message.kind);
    return box.ExecUnlessSuppressed(message.key) == 1;
}
