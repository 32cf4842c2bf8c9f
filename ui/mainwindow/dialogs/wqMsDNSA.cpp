/*
 * Shows a message box whose texts, buttons and icon the caller sets, and skips it for suppressed
 * keys. The longer constructor first delegates to the shorter one, because the form's widgets must
 * exist before they are filled. ExecUnlessSuppressed then looks up the stored choice for its key,
 * runs the box if needed and records an accepted answer.
 */
#include "ui/mainwindow/dialogs/wqMsDNSA.h"

#include "foundation/ztApplication.h"
#include "ui/mainwindow/dialogs/dvDialogFlags.h"
#include "ui_wqMsDNSA.h"

#include <QPixmap>
#include <QSettings>

namespace {

const char* IconOfKind(int kind) {
    switch (kind) {
    case 1:
        return ":/ztQMessageIcons/error.png";
    case 2:
        return ":/ztQMessageIcons/info.png";
    case 3:
        return ":/ztQMessageIcons/interrogation.png";
    default:
        // Without a path the constructor leaves the form's own icon in place.
        return nullptr;
    }
}

} // namespace

CwqMsDNSA::CwqMsDNSA(QWidget* parent) : QDialog(parent), m_pUi(std::make_unique<Ui::DNSAUI>()) {
    m_pUi->setupUi(this);
    setWindowFlags(kDvDialogFlags);
}

CwqMsDNSA::CwqMsDNSA(QWidget* parent, const QString& title, const QString& message,
                     const QString& proceedText, const QString& goBackText, int kind)
    : CwqMsDNSA(parent) {
    setWindowTitle(title);
    m_pUi->m_pLaText->setText(message);
    m_pUi->m_pPBProceed->setText(proceedText);
    m_pUi->m_pPBProceed->setVisible(!proceedText.isEmpty());
    m_pUi->m_pPBGoBack->setText(goBackText);
    m_pUi->m_pPBGoBack->setVisible(!goBackText.isEmpty() && kind != 2);
    if (const char* icon = IconOfKind(kind)) {
        m_pUi->m_pLaIcon->setPixmap(QPixmap(QLatin1String(icon)));
    }
}

CwqMsDNSA::~CwqMsDNSA() = default;

int CwqMsDNSA::ExecUnlessSuppressed(const QString& key) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_UI"));
    settings.beginGroup(QStringLiteral("DoNotShowAgain"));
    // The stored value means "show it", so a key never written defaults to true. Accepting with
    // the box ticked stores false, and the next call returns Accepted here without running the
    // dialog.
    if (!settings.value(key, true).toBool()) {
        return Accepted;
    }
    const int result = exec();
    // Only an accepting answer is remembered: a ticked box that was declined must ask again, or a
    // declined confirmation would turn into a silent yes next time.
    if (result == Accepted) {
        settings.setValue(key, !m_pUi->m_pCBDoNotShowAgain->isChecked());
    }
    settings.endGroup();
    return result;
}
