/*
 * Implements three small dialogs of the wizard: the proxy warning, the form for leaving with an
 * e-mail address, and the question asked on closing. The proxy warning acts on the wizard directly
 * after closing itself, whereas the other two leave the action to their caller, who reads the
 * dialog result. For the e-mail form an accepted result has two meanings, so AbortRequested must
 * be read as well.
 */
#include "wizard/ztWqWizardDialogs.h"

#include "foundation/ztApplication.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQWizard.h"

#include "ui_WarnProxyDialogUI.h"
#include "ui_WizardConfirmUI.h"
#include "ui_WizardSendEmailUI.h"

#include <QSettings>

namespace {

constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

// Has to name the same organisation and file as the stop-waiting form's settings, since both share
// the address under "UserSettings/EMail".
QSettings UserSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_AGR"));
}

} // namespace

CztWqWarnProxyDialog::CztWqWarnProxyDialog(QWidget* parent)
    : QDialog(parent, kDialogFlags), m_pUi(std::make_unique<Ui::WarnProxyDialogUI>()) {
    m_pUi->setupUi(this);
}

CztWqWarnProxyDialog::~CztWqWarnProxyDialog() = default;

// Closes first, so that the warning is gone before the preferences open. Without a wizard or a
// host the button just closes the dialog.
void CztWqWarnProxyDialog::on_m_pPBEditProxy_clicked() {
    close();
    const CztWQWizard* wizard = CztWQWizard::Instance();
    if (wizard != nullptr && wizard->Host() != nullptr) {
        wizard->Host()->ShowPreferences(6); // the connection page
    }
}

void CztWqWarnProxyDialog::on_m_pPBRetry_clicked() {
    close();
    // The failed request is not repeated here: the user repeats the action.
    if (CztWQWizard* wizard = CztWQWizard::Instance()) {
        wizard->EnsureBlackBox();
    }
}

void CztWqWarnProxyDialog::on_m_pPBCancel_clicked() { close(); }

CztWqWizardSendEmailDlg::CztWqWizardSendEmailDlg(QWidget* parent)
    : QDialog(parent, kDialogFlags), m_pUi(std::make_unique<Ui::WizardSendEmailUI>()) {
    m_pUi->setupUi(this);
    connect(m_pUi->buttonBox, &QDialogButtonBox::accepted, this, &CztWqWizardSendEmailDlg::accept);
    connect(m_pUi->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_pUi->m_pLeEmail->setText(
        UserSettings().value(QStringLiteral("UserSettings/EMail"), QString()).toString());
}

CztWqWizardSendEmailDlg::~CztWqWizardSendEmailDlg() = default;

void CztWqWizardSendEmailDlg::SetCaptureName(const QString& name) { m_pUi->m_pLeProjectName->setText(name); }
QString CztWqWizardSendEmailDlg::GetEmail() const { return m_pUi->m_pLeEmail->text(); }
QString CztWqWizardSendEmailDlg::GetCaptureName() const { return m_pUi->m_pLeProjectName->text(); }

// Neither field may be empty. The calls to QDialog::accept are qualified because a plain accept()
// would enter this override again.
void CztWqWizardSendEmailDlg::accept() {
    if (GetCaptureName().isEmpty() || GetEmail().isEmpty()) {
        ZtWarningBox(
            this, QString(),
            QCoreApplication::translate("WizardSendEmailUI", "Email and Capture Name can not be empty."));
        return;
    }
    UserSettings().setValue(QStringLiteral("UserSettings/EMail"), GetEmail());
    // Clears what an earlier abort may have left when the same dialog object is run again.
    m_bAbort = false;
    QDialog::accept();
}

// Ends with an accepted result but skips the checks and does not store the address, so aborting
// works with empty fields.
void CztWqWizardSendEmailDlg::on_m_pPbAbort_clicked() {
    m_bAbort = true;
    QDialog::accept();
}

CztWqConfirmDialog::CztWqConfirmDialog(QWidget* parent)
    : QDialog(parent, kDialogFlags), m_pUi(std::make_unique<Ui::WizardConfirmUI>()) {
    m_pUi->setupUi(this);
    // The result is the whole answer of this dialog; it keeps no state of its own.
    connect(m_pUi->m_pPbContinue, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pUi->m_pPbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CztWqConfirmDialog::~CztWqConfirmDialog() = default;
