/*
 * Asks for the e-mail and password of the reconstruction service in a modal dialog and hands them
 * to the caller. AskCredentials opens the dialog with the stored e-mail filled in and copies the
 * entries out only when it was accepted. The accept button follows the text of both fields, and
 * reading the password also empties its field. The dialog and the warning find their parent window
 * by the same lookup.
 */
#include "wizard/ztWqSignInDialog.h"

#include "foundation/ztApplication.h"
#include "ui/foundation/ztMessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// A fixed context lets the free functions and the prompter share the dialog's translations.
QString Tr(const char* text) { return QCoreApplication::translate("CztWqSignInDialog", text); }

// The address the capture details and the consent form keep.
QString StoredEmail() {
    const QSettings store(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                          QStringLiteral("KVE_AGR"));
    // A missing entry gives an empty string, and the dialog then puts the focus on the e-mail
    // field.
    return store.value(QStringLiteral("UserSettings/EMail")).toString();
}

} // namespace

CztWqSignInDialog::CztWqSignInDialog(QWidget* parent, const QString& site, const QString& email)
    : QDialog(parent), m_pEmail(new QLineEdit(this)), m_pPassword(new QLineEdit(this)), m_pOk(nullptr) {
    setObjectName(QStringLiteral("SignInDialog"));
    setWindowTitle(Tr("Sign In"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(Tr("Sign in to the reconstruction service:\n%1").arg(site), this);
    // Without this QLabel would guess the format and could render markup in the site text.
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);
    auto* form = new QFormLayout();
    m_pEmail->setObjectName(QStringLiteral("m_pLeEmail"));
    m_pEmail->setText(email);
    m_pPassword->setObjectName(QStringLiteral("m_pLePassword"));
    m_pPassword->setEchoMode(QLineEdit::Password);
    form->addRow(Tr("E-Mail:"), m_pEmail);
    form->addRow(Tr("Password:"), m_pPassword);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    m_pOk->setText(Tr("Sign In"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only once m_pOk is set, because UpdateOkButton dereferences it.
    connect(m_pEmail, &QLineEdit::textChanged, this, &CztWqSignInDialog::UpdateOkButton);
    connect(m_pPassword, &QLineEdit::textChanged, this, &CztWqSignInDialog::UpdateOkButton);
    // The e-mail was filled in before the connections, so the button's first state has to be set
    // by hand.
    UpdateOkButton();
    (email.isEmpty() ? m_pEmail : m_pPassword)->setFocus();
}

QString CztWqSignInDialog::Email() const { return m_pEmail->text().trimmed(); }

QString CztWqSignInDialog::TakePassword() {
    QString password = m_pPassword->text();
    // A second call returns an empty string, and the change signal disables the button.
    m_pPassword->clear();
    return password;
}

void CztWqSignInDialog::UpdateOkButton() {
    // Blanks alone do not count as an e-mail, but they do as a password, which is passed on
    // untrimmed.
    m_pOk->setEnabled(!m_pEmail->text().trimmed().isEmpty() && !m_pPassword->text().isEmpty());
}

QWidget* CztWqSignInPrompter::Parent() const {
    // A modal window comes first, since it blocks input to the windows beneath it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return m_pFallback;
}

bool CztWqSignInPrompter::AskCredentials(const QString& site, QString& email, QString& password) {
    CztWqSignInDialog dialog(Parent(), site, StoredEmail());
    if (dialog.exec() != QDialog::Accepted) {
        // On cancel, email and password keep the caller's values.
        return false;
    }
    email = dialog.Email();
    password = dialog.TakePassword();
    return true;
}

void CztWqSignInPrompter::ShowSignInProblem(const QString& text) {
    ZtWarningBox(Parent(), Tr("Sign In"), text);
}
