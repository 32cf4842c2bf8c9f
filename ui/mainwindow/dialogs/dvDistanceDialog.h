#pragma once

#include "ui/mainwindow/dialogs/dvDialogFlags.h"

#include <QDialog>

#include <memory>

class QDoubleSpinBox;

namespace Ui {
class DistanceDialogUI;
}

// Asks for the length of a distance constraint; the caller reads m_pSDDist after OK.
class CdvDistanceDialog : public QDialog {
    Q_OBJECT

public:
    explicit CdvDistanceDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = kDvDialogFlags);
    ~CdvDistanceDialog() override;

    QDoubleSpinBox* m_pSDDist = nullptr; // always above 0

private:
    std::unique_ptr<Ui::DistanceDialogUI> m_pUi;
};
