/*
 * Collects the user's name, e-mail address and consent, and keeps name and address in a per-user
 * INI file. The constructor fills the form from that file, exec decides from the fields whether it
 * needs to show at all, and the OK slot writes them back. Each edit or tick passes through
 * UpdateOkButton, which holds the condition for confirming.
 */
#include "wizard/ztRegistrationDialog.h"

#include "cloud/web/jsinterop.h"
#include "foundation/ztApplication.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQWizard.h"

#include "ui_RegistrationDialogUI.h"

#include <QLayout>
#include <QSettings>

#include <algorithm>

namespace {

// QSettings cannot be copied; returning the temporary directly builds it in the caller's variable.
QSettings UserSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_AGR"));
}

// The service's own pages of the installation; none without a service.
QString SitePage(const char* path) {
    const CztWQWizard* wizard = CztWQWizard::Instance();
    jsinterop* bridge =
        wizard != nullptr && wizard->Host() != nullptr ? wizard->Host()->WebBridge() : nullptr;
    // A missing wizard, host, bridge or host name gives an empty string, so the links then have no
    // target.
    return bridge != nullptr && !bridge->HostName().isEmpty() ? bridge->HostName() + QLatin1String(path)
                                                              : QString();
}

} // namespace

CztRegistrationDialog::CztRegistrationDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::RegistrationDialogUI>()) {
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a widget or a slot
    // breaks that link without a compile error.
    m_pUi->setupUi(this);
    m_pUi->m_pLaTou->setText(m_pUi->m_pLaTou->text().arg(SitePage("/terms-of-service").toHtmlEscaped(),
                                                         SitePage("/privacy-policy").toHtmlEscaped()));
    connect(m_pUi->m_pPbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The wrapped texts may need more height than the form's at this width and font.
    resize(width(), std::max(height(), layout()->heightForWidth(width())));
    QSettings settings = UserSettings();
    settings.beginGroup(QStringLiteral("UserSettings"));
    m_pUi->m_pLeMail->setText(settings.value(QStringLiteral("EMail"), QString()).toString());
    m_pUi->m_pLeName->setText(settings.value(QStringLiteral("UserName"), QString()).toString());
}

CztRegistrationDialog::~CztRegistrationDialog() = default;

QString CztRegistrationDialog::GetEmail() const { return m_pUi->m_pLeMail->text(); }

// A null newMail asks only when a field is empty. Otherwise the form shows even for a stored user,
// with the new address in place of the stored one and the name kept.
int CztRegistrationDialog::exec(QString* newMail) {
    if (newMail == nullptr) {
        if (!m_pUi->m_pLeName->text().isEmpty() && !m_pUi->m_pLeMail->text().isEmpty()) {
            // 9 lies apart from QDialog's 0 and 1, so the caller can tell that nothing was shown.
            return 9;
        }
        m_pUi->label_3->hide();
    } else {
        m_pUi->label_3->show();
        m_pUi->m_pLeMail->setText(*newMail);
    }
    return QDialog::exec();
}

int CztRegistrationDialog::exec() { return exec(nullptr); }

void CztRegistrationDialog::UpdateOkButton() {
    // No trimming: spaces count as filled.
    m_pUi->m_pPbOk->setEnabled(m_pUi->m_pCbTou->isChecked() && !m_pUi->m_pLeName->text().isEmpty() &&
                               !m_pUi->m_pLeMail->text().isEmpty());
}

void CztRegistrationDialog::on_m_pCbTou_clicked() { UpdateOkButton(); }
// The option box is no part of the condition, so ticking it leaves the button as it was.
void CztRegistrationDialog::on_m_pCbOption_clicked() { UpdateOkButton(); }
void CztRegistrationDialog::on_m_pLeName_textChanged(const QString& /*text*/) { UpdateOkButton(); }
void CztRegistrationDialog::on_m_pLeMail_textChanged(const QString& /*text*/) { UpdateOkButton(); }

// Group and keys must match those the constructor reads. Cancelling skips this slot and leaves the
// stored values alone.
void CztRegistrationDialog::on_m_pPbOk_clicked() {
    QSettings settings = UserSettings();
    settings.beginGroup(QStringLiteral("UserSettings"));
    settings.setValue(QStringLiteral("EMail"), m_pUi->m_pLeMail->text());
    settings.setValue(QStringLiteral("UserName"), m_pUi->m_pLeName->text());
    settings.endGroup();
    accept();
}
