#pragma once

#include "cloud/web/jsinterop.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the member's e-mail address and password for the sign-in program, in the application
// rather than in a terminal. The password field shows no characters; OK needs both fields.
class CztWqSignInDialog : public QDialog {
    Q_OBJECT

public:
    CztWqSignInDialog(QWidget* parent, const QString& site, const QString& email);

    QString Email() const;
    // The password, the field emptied.
    QString TakePassword();
    QLineEdit* EmailField() const { return m_pEmail; }
    QLineEdit* PasswordField() const { return m_pPassword; }
    QPushButton* OkButton() const { return m_pOk; }

private:
    void UpdateOkButton();

    QLineEdit* m_pEmail;
    QLineEdit* m_pPassword;
    QPushButton* m_pOk;
};

// The bridge's prompter over the application's windows: the sign-in dialog over the active window,
// and a warning box that says why a sign-in did not happen.
class CztWqSignInPrompter : public CwqSignInPrompter {
public:
    // The parent when no window of the application is active; may be null.
    explicit CztWqSignInPrompter(QWidget* fallbackParent) : m_pFallback(fallbackParent) {}

    bool AskCredentials(const QString& site, QString& email, QString& password) override;
    void ShowSignInProblem(const QString& text) override;

private:
    QWidget* Parent() const;

    QWidget* m_pFallback;
};
