#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class WarnProxyDialogUI;
class WizardConfirmUI;
class WizardSendEmailUI;
} // namespace Ui

// The service cannot be reached: edit the proxy settings, retry, or work offline. Every button
// closes it; its result means nothing.
class CztWqWarnProxyDialog : public QDialog {
    Q_OBJECT

public:
    explicit CztWqWarnProxyDialog(QWidget* parent);
    ~CztWqWarnProxyDialog() override;

private slots:
    void on_m_pPBEditProxy_clicked();
    void on_m_pPBRetry_clicked();
    void on_m_pPBCancel_clicked();

private:
    std::unique_ptr<Ui::WarnProxyDialogUI> m_pUi;
};

// An e-mail address and a capture name, so that the user may leave while the capture is made, or
// the choice to abort the computation and quit.
class CztWqWizardSendEmailDlg : public QDialog {
    Q_OBJECT

public:
    explicit CztWqWizardSendEmailDlg(QWidget* parent);
    ~CztWqWizardSendEmailDlg() override;

    void SetCaptureName(const QString& name);
    QString GetEmail() const;
    QString GetCaptureName() const;
    // Set by the abort button; read after an accepted run.
    bool AbortRequested() const { return m_bAbort; }
    Ui::WizardSendEmailUI& Form() { return *m_pUi; }

public slots:
    // Keeps the dialog open with a warning while the name, or the address of a named capture, is empty.
    void accept() override;

private slots:
    void on_m_pPbAbort_clicked();

private:
    std::unique_ptr<Ui::WizardSendEmailUI> m_pUi;
    bool m_bAbort = false;
};

// Closing the wizard during an upload: go on in the background (accepted) or cancel the upload and
// quit (rejected, also when the window is closed).
class CztWqConfirmDialog : public QDialog {
    Q_OBJECT

public:
    explicit CztWqConfirmDialog(QWidget* parent);
    ~CztWqConfirmDialog() override;

    Ui::WizardConfirmUI& Form() { return *m_pUi; }

private:
    std::unique_ptr<Ui::WizardConfirmUI> m_pUi;
};
