#pragma once

#include "ui/mainwindow/dialogs/dvDialogFlags.h"

#include <QDialog>

#include <memory>

namespace Ui {
class AddImagePopupUI;
}

// Asks, after photos were added to a capture, whether to process it (result 1) or to go back and
// stitch the new photos by hand (result 0).
class CdvAddImagePopup : public QDialog {
    Q_OBJECT

public:
    explicit CdvAddImagePopup(QWidget* parent = nullptr, Qt::WindowFlags flags = kDvDialogFlags);
    ~CdvAddImagePopup() override;

private:
    std::unique_ptr<Ui::AddImagePopupUI> m_pUi;
};
