/*
 * Collects three coordinates from the form's spin boxes for the locator named in its label;
 * Position reads the boxes on demand, so the caller can ask after the dialog has closed.
 */
#include "ui/mainwindow/dialogs/dvSurveyDialog.h"

#include "ui_dvSurveyDialog.h"

namespace {

constexpr int kSelectedLocatorNameId = 15000571;

} // namespace

CdvSurveyDialog::CdvSurveyDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::SurveyDialogUI>()) {
    m_pUi->setupUi(this);
    m_pUi->m_pTitleLabel->hide();
    m_pUi->m_pLLocatorName->Bind(kSelectedLocatorNameId);
}

CdvSurveyDialog::~CdvSurveyDialog() = default;

CztVect3<double> CdvSurveyDialog::Position() const {
    return {m_pUi->m_pSDX->value(), m_pUi->m_pSDY->value(), m_pUi->m_pSDZ->value()};
}
