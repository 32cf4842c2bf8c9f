#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class RegistrationDialogUI;
}

// The consent form: a name, an e-mail address and the agreement to the terms before photos go to the
// service. A stored name and address mean the user agreed.
class CztRegistrationDialog : public QDialog {
    Q_OBJECT

public:
    CztRegistrationDialog(QWidget* parent, Qt::WindowFlags flags);
    ~CztRegistrationDialog() override;

    QString GetEmail() const;
    Ui::RegistrationDialogUI& Form() { return *m_pUi; }

public slots:
    // 9 without a changed address when a name and an address are stored (nothing shows); else the
    // form's result: 1 confirmed, 0 cancelled or closed.
    int exec(QString* newMail);
    int exec() override;

private slots:
    void on_m_pCbTou_clicked();
    void on_m_pCbOption_clicked();
    void on_m_pLeName_textChanged(const QString& text);
    void on_m_pLeMail_textChanged(const QString& text);
    void on_m_pPbOk_clicked();

private:
    void UpdateOkButton();

    std::unique_ptr<Ui::RegistrationDialogUI> m_pUi;
};
