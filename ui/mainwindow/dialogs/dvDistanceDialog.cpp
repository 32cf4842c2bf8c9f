#include "ui/mainwindow/dialogs/dvDistanceDialog.h"

#include "ui_dvDistanceDialog.h"

#include <cmath>

CdvDistanceDialog::CdvDistanceDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::DistanceDialogUI>()) {
    m_pUi->setupUi(this);
    m_pUi->m_pTitleLabel->hide();
    m_pSDDist = m_pUi->m_pSDDist;
    // The spin box rounds its range to the decimals it shows, which turns the tiny minimum into 0;
    // its smallest shown step keeps a distance above 0.
    if (m_pSDDist->minimum() <= 0.0) {
        m_pSDDist->setMinimum(std::pow(10.0, -m_pSDDist->decimals()));
    }
}

CdvDistanceDialog::~CdvDistanceDialog() = default;
