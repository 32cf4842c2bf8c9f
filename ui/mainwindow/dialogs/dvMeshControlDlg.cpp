/*
 * Offers three mesh qualities and keeps the pick between runs. Construction loads the stored
 * number and checks its button, a click changes only m_nQuality, and accept writes that member
 * back. Loading and saving each build their own settings object through UiSettings, so both reach
 * the same ini file.
 */
#include "ui/mainwindow/dialogs/dvMeshControlDlg.h"

#include "foundation/ztApplication.h"
#include "ui_dvMeshControlDlg.h"

#include <QSettings>

namespace {

constexpr const char* kQualityKey = "MainWindow/MeshSliderResolution";

QSettings UiSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_UI"));
}

} // namespace

CdvMeshControlDlg::CdvMeshControlDlg(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::MeshControlDlgUI>()) {
    m_pUi->setupUi(this);
    setWindowFlags(kDvDialogFlags);
    connect(m_pUi->buttonGroup, &QButtonGroup::idClicked, this,
            &CdvMeshControlDlg::on_buttonGroup_buttonClicked);
    LoadQuality();
}

CdvMeshControlDlg::~CdvMeshControlDlg() = default;

void CdvMeshControlDlg::LoadQuality() {
    // A missing key reads as 1, while stored text that is no number converts to 0 and so checks
    // the third button.
    m_nQuality = UiSettings().value(QLatin1String(kQualityKey), 1).toInt();
    m_bLoading = true;
    QRadioButton* button = m_nQuality == 1 ? m_pUi->m_pRB1 : m_nQuality == 2 ? m_pUi->m_pRB2 : m_pUi->m_pRB3;
    button->setChecked(true);
    m_bLoading = false;
}

void CdvMeshControlDlg::on_buttonGroup_buttonClicked(int) {
    if (m_bLoading) {
        return;
    }
    m_nQuality = m_pUi->m_pRB1->isChecked() ? 1 : m_pUi->m_pRB2->isChecked() ? 2 : 3;
}

void CdvMeshControlDlg::accept() {
    UiSettings().setValue(QLatin1String(kQualityKey), m_nQuality);
    QDialog::accept();
}
