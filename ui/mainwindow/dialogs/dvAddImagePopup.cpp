/*
 * Builds the dialog from its generated form, whose complete type the destructor needs here.
 */
#include "ui/mainwindow/dialogs/dvAddImagePopup.h"

#include "ui_dvAddImagePopup.h"

CdvAddImagePopup::CdvAddImagePopup(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::AddImagePopupUI>()) {
    m_pUi->setupUi(this);
}

CdvAddImagePopup::~CdvAddImagePopup() = default;
