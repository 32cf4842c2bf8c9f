/*
 * Runs the form on which the user describes a new capture and picks between waiting for it and
 * being e-mailed. The constructor fills in the stored address and the categories; while nobody is
 * signed in, both choice buttons stay disabled until the bridge's signalSignedIn reaches
 * OnSignedIn. A choice passes through CheckDetails and ConfirmConsentForEmail to Accept, which
 * records it, stores the address and closes the form. A failed check leaves the form open, while
 * refused consent rejects it.
 */
#include "wizard/ztWqStopWaitConfirmDlg.h"

#include "cloud/web/jsinterop.h"
#include "foundation/ztApplication.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/ztRegistrationDialog.h"
#include "wizard/ztWQCaptureRoad.h"

#include "ui_WizardStopWaitingConfirmUI.h"

#include <QLineEdit>
#include <QSettings>

#include <array>
#include <utility>

namespace {

// Keys are read and written as "UserSettings/<key>".
QSettings UserSettings() {
    // QSettings can be neither copied nor moved, so the object has to be built in the return
    // statement itself; a named local returned from here would not compile.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_AGR"));
}

// The service's category ids; they are not contiguous.
constexpr std::array<std::pair<const char*, int>, 18> kCategories{{
    {"Aircraft", 920258},
    {"Animals", 920260},
    {"Architecture", 920261},
    {"Characters", 920262},
    {"Collection", 920263},
    {"Containers", 920264},
    {"Electronics", 920265},
    {"Food", 920266},
    {"Furnishings", 920267},
    {"Industrial", 920268},
    {"Plant", 920269},
    {"Science", 920270},
    {"Spacecraft", 920271},
    {"Sports & Hobbies", 920272},
    {"Vehicle", 920273},
    {"Watercraft", 920275},
    {"Weapons & Armor", 920227},
    {"Geometric Shapes", 920380},
}};

// The field keeps its cursor where the typed character went, clamped to the filtered text.
void Refilter(QLineEdit* field, const QString& text) {
    // Read before setText, which moves the cursor to the end. If a six-character text is filtered
    // down to five with the cursor at 6, it ends at 5.
    const int cursor = field->cursorPosition();
    field->setText(CztWqStopWaitConfirmDlg::FilterText(text));
    field->setCursorPosition(cursor);
}

} // namespace

CztWqStopWaitConfirmDlg::CztWqStopWaitConfirmDlg(QWidget* parent, jsinterop* bridge)
    : QDialog(parent), m_pUi(std::make_unique<Ui::WizardStopWaitingConfirmUI>()), m_pBridge(bridge) {
    // The on_<object>_<signal> slots have no connect call: the generated setupUi links them by
    // object name, so renaming a slot or a widget on one side alone breaks the link without a
    // compile error.
    m_pUi->setupUi(this);
    m_pUi->m_pLeEmail->setText(UserSettings().value(QStringLiteral("UserSettings/EMail")).toString());
    setWindowIcon(QIcon(QStringLiteral(":/ui/logo.png")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    if (IsSignedIn()) {
        m_pUi->m_lblSignInAccountName->setText(tr("Signed-In As: ") + m_pBridge->AccountName());
        m_pUi->m_lblSignInAccountName->show();
        m_pUi->m_pPBSignIn->hide();
    } else {
        m_pUi->m_lblSignInAccountName->hide();
        m_pUi->m_pPBSignIn->show();
        // With a null bridge no signal is connected below, so both choices stay disabled for the
        // life of the form.
        m_pUi->m_pPBWait->setEnabled(false);
        m_pUi->m_pPBEmail->setEnabled(false);
        if (m_pBridge != nullptr) {
            connect(m_pBridge, &jsinterop::signalSignedIn, this, &CztWqStopWaitConfirmDlg::OnSignedIn);
        }
    }
    // The id travels as the item's data, so GetCategory returns 920260 for "Animals" and not its
    // row.
    for (const auto& [text, id] : kCategories) {
        m_pUi->m_pCoCategory->addItem(QIcon(), QString::fromUtf8(text), id);
    }
    m_pUi->m_pCoCategory->setCurrentIndex(0);
}

// Defined here, where the generated form class is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
CztWqStopWaitConfirmDlg::~CztWqStopWaitConfirmDlg() = default;

bool CztWqStopWaitConfirmDlg::IsSignedIn() const { return m_pBridge != nullptr && m_pBridge->IsSignedIn(); }

void CztWqStopWaitConfirmDlg::SetCaptureName(const QString& name) { m_pUi->m_pLeProjectName->setText(name); }

// Works one way: true changes nothing, so it does not bring back the wait button after an earlier
// false. OnSignedIn enables that button but never shows it, so it stays hidden after a later
// sign-in too.
void CztWqStopWaitConfirmDlg::SetWaitChoice(bool wait) {
    if (wait) {
        return;
    }
    // Plain text keeps the "\n\n" of the notice as a blank line; rich text would fold it into a
    // space.
    m_pUi->label->setTextFormat(Qt::PlainText);
    m_pUi->label->setText(tr(
        "Your photos will now be uploaded to the Orvex Kilvo service and the Capture will be created; this "
        "process can take several minutes.\n\nNOTE: Due to current high server volume, your project may take "
        "longer than usual. You will receive an email when the project is complete."));
    m_pUi->m_pPBWait->hide();
}

void CztWqStopWaitConfirmDlg::SetDetailsDisabled(bool disabled) {
    // CheckDetails reads this flag to skip the tags and description. Disabling does not clear the
    // fields, so their getters still return what they hold.
    m_bDetailsDisabled = disabled;
    m_pUi->m_pLeTags->setEnabled(!disabled);
    m_pUi->m_pCoCategory->setEnabled(!disabled);
    m_pUi->m_pTeDescription->setEnabled(!disabled);
}

// The text getters trim, so a field of blanks counts as empty in the checks and "  Chair " is
// returned as "Chair".
QString CztWqStopWaitConfirmDlg::GetEmail() const { return m_pUi->m_pLeEmail->text().trimmed(); }
QString CztWqStopWaitConfirmDlg::GetCaptureName() const { return m_pUi->m_pLeProjectName->text().trimmed(); }
QString CztWqStopWaitConfirmDlg::GetTags() const { return m_pUi->m_pLeTags->text().trimmed(); }
int CztWqStopWaitConfirmDlg::GetCategory() const { return m_pUi->m_pCoCategory->currentData().toInt(); }
QString CztWqStopWaitConfirmDlg::GetDescription() const {
    return m_pUi->m_pTeDescription->toPlainText().trimmed();
}

QString CztWqStopWaitConfirmDlg::FilterText(const QString& text) { return ZtFilterCaptureText(text); }

bool CztWqStopWaitConfirmDlg::CheckDetails() {
    if (GetCaptureName().isEmpty()) {
        ZtWarningBox(this, QString(), tr("Capture Name can not be empty."));
        return false;
    }
    // Tags and description are required only of a signed-in user whose detail fields are enabled;
    // the name is required in every case.
    if (!m_bDetailsDisabled && IsSignedIn()) {
        if (GetTags().isEmpty()) {
            ZtWarningBox(this, QString(), tr("Tag can not be empty."));
            return false;
        }
        if (GetDescription().isEmpty()) {
            ZtWarningBox(this, QString(), tr("Description can not be empty."));
            return false;
        }
    }
    return true;
}

// The registration dialog is built even when it is not shown, because it supplies the address to
// compare with. When shown, results 1 and 9 count as consent and any other as refusal.
bool CztWqStopWaitConfirmDlg::ConfirmConsentForEmail() {
    CztRegistrationDialog consent(this, Qt::Dialog);
    QString address = m_pUi->m_pLeEmail->text();
    if (consent.GetEmail() == address) {
        return true;
    }
    const int result = consent.exec(&address);
    return result == 1 || result == 9;
}

// The choice is recorded and the address stored before accept() closes the form, so whoever reacts
// to the closing finds EmailMe up to date.
void CztWqStopWaitConfirmDlg::Accept(bool emailMe) {
    m_bEmailMe = emailMe;
    QSettings settings = UserSettings();
    settings.setValue(QStringLiteral("UserSettings/EMail"), GetEmail());
    accept();
}

void CztWqStopWaitConfirmDlg::on_m_pPBEmail_clicked() {
    if (!CheckDetails()) {
        return;
    }
    if (GetEmail().isEmpty()) {
        ZtWarningBox(this, QString(), tr("Email can not be empty."));
        return;
    }
    if (!ZtIsCaptureEmail(GetEmail())) {
        ZtWarningBox(this, QString(), tr("Please enter valid email address."));
        return;
    }
    if (!ConfirmConsentForEmail()) {
        reject();
        return;
    }
    Accept(true);
}

// Takes the same path as the e-mail choice but without the empty and format checks on the address.
void CztWqStopWaitConfirmDlg::on_m_pPBWait_clicked() {
    if (!CheckDetails()) {
        return;
    }
    if (!ConfirmConsentForEmail()) {
        reject();
        return;
    }
    Accept(false);
}

// Only opens the login; the form changes when signalSignedIn arrives at OnSignedIn.
void CztWqStopWaitConfirmDlg::on_m_pPBSignIn_clicked() {
    if (m_pBridge != nullptr) {
        m_pBridge->openLoginWindow();
    }
}

// textEdited fires for the user's edits and not for setText, so the refilter does not call itself
// again.
void CztWqStopWaitConfirmDlg::on_m_pLeEmail_textEdited(const QString& text) {
    Refilter(m_pUi->m_pLeEmail, text);
}

void CztWqStopWaitConfirmDlg::on_m_pLeProjectName_textEdited(const QString& text) {
    Refilter(m_pUi->m_pLeProjectName, text);
}

// Brings the form to the state the constructor sets up for a signed-in user. From here on
// CheckDetails also asks for tags and a description, unless they are disabled.
void CztWqStopWaitConfirmDlg::OnSignedIn() {
    m_pUi->m_lblSignInAccountName->setText(tr("Signed-In As: ") +
                                           (m_pBridge != nullptr ? m_pBridge->AccountName() : QString()));
    m_pUi->m_lblSignInAccountName->show();
    m_pUi->m_pPBSignIn->hide();
    m_pUi->m_pPBWait->setEnabled(true);
    m_pUi->m_pPBEmail->setEnabled(true);
}
