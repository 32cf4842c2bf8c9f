#pragma once

#include "ui/mainwindow/dialogs/dvDialogFlags.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class NoElementPopupUI;
}

// A warning with up to three buttons, each shown only once it is given a text. After exec the
// caller reads m_nChoice, the number of the button pressed.
class CwqNoElementPopup : public QDialog {
    Q_OBJECT

public:
    explicit CwqNoElementPopup(QWidget* parent = nullptr, Qt::WindowFlags flags = kDvDialogFlags);
    ~CwqNoElementPopup() override;

    void SetText(const QString& text);
    void SetFirstButton(const QString& text);
    void SetSecondButton(const QString& text);
    void SetThirdButton(const QString& text);

    int m_nChoice = 0; // 0 until a button was pressed

private slots:
    void on_m_pB1_clicked();
    void on_m_pB2_clicked();
    void on_m_pB3_clicked();

private:
    std::unique_ptr<Ui::NoElementPopupUI> m_pUi;
};
