#include "wizard/ztWQLocalWaitDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>
#include <QShortcut>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CztWQWizard", text); }

} // namespace

CztWQLocalWaitDialog::CztWQLocalWaitDialog(QWidget* parent)
    : QProgressDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setWindowTitle(Tr("Photoscene Computation"));
    // The dialog's own cancel would hide it at once: the button only asks. The toolkit made that
    // connection by name, so it goes by name.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    setCancelButtonText(Tr("Cancel"));
    connect(this, &QProgressDialog::canceled, this, &CztWQLocalWaitDialog::signalStopAsked);
    // The toolkit's Escape shortcut of the button cancels at once as well: it too only asks.
    for (QShortcut* shortcut : findChildren<QShortcut*>()) {
        shortcut->disconnect();
        connect(shortcut, &QShortcut::activated, this, &CztWQLocalWaitDialog::signalStopAsked);
        connect(shortcut, &QShortcut::activatedAmbiguously, this, &CztWQLocalWaitDialog::signalStopAsked);
    }
    SetStage(QString());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    setRange(0, 10);
    // Values come from another program: reaching the maximum must not close or reset the dialog.
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    setMinimumWidth(420);
}

void CztWQLocalWaitDialog::SetStage(const QString& stage) {
    m_strStage = stage;
    const QString text = Tr("Photoscene Computation ... Please wait ...");
    setLabelText(stage.isEmpty() ? text : text + QLatin1Char('\n') + stage);
}

void CztWQLocalWaitDialog::ShowStopping() {
    if (auto* button = findChild<QPushButton*>()) {
        button->setEnabled(false);
    }
    setLabelText(Tr("Stopping the computation ..."));
}

void CztWQLocalWaitDialog::reject() {
    // Escape: the same question as the button.
    emit signalStopAsked();
}

void CztWQLocalWaitDialog::closeEvent(QCloseEvent* event) {
    // The window manager's close: the same question; the owner hides the dialog when the job ends.
    event->ignore();
    if (isVisible()) {
        emit signalStopAsked();
    }
}
