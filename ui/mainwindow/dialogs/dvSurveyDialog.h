#pragma once

#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/dialogs/dvDialogFlags.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SurveyDialogUI;
}

// Asks for the known coordinates of the selected locator.
class CdvSurveyDialog : public QDialog {
    Q_OBJECT

public:
    // Shows the selected locator's name.
    explicit CdvSurveyDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = kDvDialogFlags);
    ~CdvSurveyDialog() override;

    CztVect3<double> Position() const;

private:
    std::unique_ptr<Ui::SurveyDialogUI> m_pUi;
};
