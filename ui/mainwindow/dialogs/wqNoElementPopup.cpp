#include "ui/mainwindow/dialogs/wqNoElementPopup.h"

#include "ui_wqNoElementPopup.h"

CwqNoElementPopup::CwqNoElementPopup(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::NoElementPopupUI>()) {
    m_pUi->setupUi(this);
    m_pUi->m_pB1->hide();
    m_pUi->m_pB2->hide();
    m_pUi->m_pB3->hide();
}

CwqNoElementPopup::~CwqNoElementPopup() = default;

void CwqNoElementPopup::SetText(const QString& text) { m_pUi->label_2->setText(text); }

void CwqNoElementPopup::SetFirstButton(const QString& text) {
    m_pUi->m_pB1->setText(text);
    m_pUi->m_pB1->show();
}

void CwqNoElementPopup::SetSecondButton(const QString& text) {
    m_pUi->m_pB2->setText(text);
    m_pUi->m_pB2->show();
}

void CwqNoElementPopup::SetThirdButton(const QString& text) {
    m_pUi->m_pB3->setText(text);
    m_pUi->m_pB3->show();
}

// The form's own connections run first (the second button accepts, the third rejects); the choice
// is what the caller reads, and each press ends the dialog accepted.
void CwqNoElementPopup::on_m_pB1_clicked() {
    m_nChoice = 1;
    accept();
}

void CwqNoElementPopup::on_m_pB2_clicked() {
    m_nChoice = 2;
    accept();
}

void CwqNoElementPopup::on_m_pB3_clicked() {
    m_nChoice = 3;
    accept();
}
