/*
 * Collects a name, a position and an up vector for a camera and adds them to the database as a
 * geometric constraint. UpdateDefaultName prepares the fields, and accept turns them into a
 * constraint tied to the selected shot, which the kernel then takes over.
 */
#include "ui/mainwindow/dialogs/dvCamConstrDialog.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztShot.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "ui/mainwindow/dvApp.h"
#include "ui_dvCamConstrDialog.h"

#include <memory>

namespace {

constexpr int kCurrentShotNameId = 4000065;

} // namespace

CdvCamConstrDialog::CdvCamConstrDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::CamConstrDialogUI>()) {
    m_pUi->setupUi(this);
    m_pUi->m_pTitleLabel->hide();
}

CdvCamConstrDialog::~CdvCamConstrDialog() = default;

void CdvCamConstrDialog::UpdateDefaultName() {
    m_pUi->m_pCameraName->Bind(kCurrentShotNameId);
    // Reads the text the bound camera label shows, so the binding must come first: "IMG_1" gives
    // "IMG_1_constraint".
    m_pUi->m_pConstraintName->setText(m_pUi->m_pCameraName->text() + QStringLiteral("_constraint"));
    for (QDoubleSpinBox* box :
         {m_pUi->m_pSDX, m_pUi->m_pSDY, m_pUi->m_pSDZ, m_pUi->m_pSDdx, m_pUi->m_pSDdy, m_pUi->m_pSDdz}) {
        box->setValue(0.0);
    }
}

QString CdvCamConstrDialog::ConstraintName() const { return m_pUi->m_pConstraintName->text(); }

void CdvCamConstrDialog::accept() {
    CztDatabase* database = m_pKernel ? m_pKernel->GetDatabase() : nullptr;
    CztDequeIterator<int> selected = database ? database->GetSelection(kKindShot) : CztDequeIterator<int>();
    // Only the first selected shot is used. With no kernel, database or selection shot stays null
    // and no constraint is added.
    CztShot* shot = selected.IsDone() ? nullptr : database->GetShot(selected.Current());
    if (shot) {
        auto constraint = std::make_unique<CztCameraConstraint>();
        constraint->m_sName = CztString(ConstraintName().toStdU16String());
        constraint->m_nCameraId = shot->m_nId;
        constraint->SetPosition(m_pUi->m_pSDX->value(), m_pUi->m_pSDY->value(), m_pUi->m_pSDZ->value());
        constraint->SetUpVector(m_pUi->m_pSDdx->value(), m_pUi->m_pSDdy->value(), m_pUi->m_pSDdz->value());
        CdvApp::BeginWaitCursor();
        m_pKernel->BeginActionGroup(CztString());
        m_pKernel->AddGeometricConstraint(std::move(constraint));
        m_pKernel->EndActionGroup();
        CdvApp::EndWaitCursor();
    }
    // The dialog closes as accepted whether or not a constraint was added.
    done(Accepted);
}
