/*
 * Builds message boxes with the application's icons and runs them through one replaceable runner.
 * The four public functions differ only in the severity and icon file they pass to RunBox, which
 * sets up the box and hands it to Runner(). Because each box passes through that runner, a
 * replacement can read the finished box and supply the answer without showing it.
 */
#include "ui/foundation/ztMessageBoxes.h"

#include <QPixmap>

namespace {

int ExecBox(QMessageBox& box) { return box.exec(); }

// Shared by all boxes of the process and created on first use; the reference lets
// ZtSetMessageBoxRunner replace it.
ZtMessageBoxRunner& Runner() {
    static ZtMessageBoxRunner runner = &ExecBox;
    return runner;
}

QMessageBox::StandardButton RunBox(QMessageBox::Icon icon, const QString& iconFile, QWidget* parent,
                                   const QString& title, const QString& text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    // A missing icon leaves the toolkit's own.
    const QPixmap pixmap(QStringLiteral(":/ztQMessageIcons/") + iconFile);
    if (!pixmap.isNull()) {
        box.setIconPixmap(pixmap);
    }
    // With NoButton the toolkit chooses the default button itself.
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
    }
    // For a box with standard buttons exec returns the value of the clicked one, so the cast is
    // exact. A replacement runner must return such a value too.
    return static_cast<QMessageBox::StandardButton>(Runner()(box));
}

} // namespace

QMessageBox::StandardButton ZtInfoBox(QWidget* parent, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton) {
    return RunBox(QMessageBox::Information, QStringLiteral("info.png"), parent, title, text, buttons,
                  defaultButton);
}

QMessageBox::StandardButton ZtWarningBox(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) {
    return RunBox(QMessageBox::Warning, QStringLiteral("warning.png"), parent, title, text, buttons,
                  defaultButton);
}

QMessageBox::StandardButton ZtErrorBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) {
    return RunBox(QMessageBox::Critical, QStringLiteral("error.png"), parent, title, text, buttons,
                  defaultButton);
}

QMessageBox::StandardButton ZtQuestionBox(QWidget* parent, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
    return RunBox(QMessageBox::Question, QStringLiteral("interrogation.png"), parent, title, text, buttons,
                  defaultButton);
}

ZtMessageBoxRunner ZtSetMessageBoxRunner(ZtMessageBoxRunner runner) {
    // Copied before the assignment, so that the caller can hand it back later to undo the change.
    ZtMessageBoxRunner previous = Runner();
    Runner() = runner ? std::move(runner) : ZtMessageBoxRunner(&ExecBox);
    return previous;
}

// Q_INIT_RESOURCE must stand outside any namespace.
bool ZtRegisterMessageIcons() {
    // The macro declares and calls the initialiser of the resource file; that reference also makes
    // the linker keep the resources when they sit in a static library.
    Q_INIT_RESOURCE(ztQMessageIcons);
    return true;
}
