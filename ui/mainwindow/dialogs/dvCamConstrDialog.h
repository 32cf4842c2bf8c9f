#pragma once

#include "ui/mainwindow/dialogs/dvDialogFlags.h"

#include <QDialog>
#include <QString>

#include <memory>

class CztLocatorKernel;

namespace Ui {
class CamConstrDialogUI;
}

// Puts a constraint on the position of the selected photo's camera: a name, the position and its
// uncertainties. OK adds the constraint as one undoable step.
class CdvCamConstrDialog : public QDialog {
    Q_OBJECT

public:
    explicit CdvCamConstrDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = kDvDialogFlags);
    ~CdvCamConstrDialog() override;

    // The kernel that receives the constraint; not owned. Without one OK adds nothing.
    void SetLocatorKernel(CztLocatorKernel* kernel) { m_pKernel = kernel; }

    // Shows the current photo's name, proposes "<name>_constraint" and zeroes the six values.
    void UpdateDefaultName();
    QString ConstraintName() const;

public slots:
    // Adds the constraint for the first selected photo, then closes with result 1.
    void accept() override;

private:
    std::unique_ptr<Ui::CamConstrDialogUI> m_pUi;
    CztLocatorKernel* m_pKernel = nullptr;
};
