#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The toolkit's modal message boxes with the application's own icons (compiled-in resources under
// ":/ztQMessageIcons/"). Each returns the standard button the user pressed.
QMessageBox::StandardButton ZtInfoBox(QWidget* parent, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton ZtWarningBox(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton ZtErrorBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton ZtQuestionBox(QWidget* parent, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                 QMessageBox::No,
                                          QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Registers the icon resources (they are also registered before main runs); true.
bool ZtRegisterMessageIcons();

// What runs a built box; the toolkit's modal exec unless a test puts another in its place (a null
// runner restores it). Returns the previous runner.
using ZtMessageBoxRunner = std::function<int(QMessageBox&)>;
ZtMessageBoxRunner ZtSetMessageBoxRunner(ZtMessageBoxRunner runner);
