#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class jsinterop;
namespace Ui {
class WizardStopWaitingConfirmUI;
}

// "Create New Capture": the capture's name, address, tags, category and description, and the choice
// to wait for the capture or be told by e-mail. Both choices re-confirm the terms when the address
// differs from the one on record, and store the address.
class CztWqStopWaitConfirmDlg : public QDialog {
    Q_OBJECT

public:
    // The bridge (not owned, may be null: signed out) tells the account and signs in.
    CztWqStopWaitConfirmDlg(QWidget* parent, jsinterop* bridge);
    ~CztWqStopWaitConfirmDlg() override;

    void SetCaptureName(const QString& name);
    // False: the e-mail choice only, with the high-volume notice.
    void SetWaitChoice(bool wait);
    // The mesh request of an edited project asks for no tags, category or description.
    void SetDetailsDisabled(bool disabled);

    QString GetEmail() const;
    QString GetCaptureName() const;
    QString GetTags() const;
    int GetCategory() const;
    QString GetDescription() const;
    bool EmailMe() const { return m_bEmailMe; }

    // The characters a capture name or address keeps while typed.
    static QString FilterText(const QString& text);
    Ui::WizardStopWaitingConfirmUI& Form() { return *m_pUi; }

private slots:
    void on_m_pPBEmail_clicked();
    void on_m_pPBWait_clicked();
    void on_m_pPBSignIn_clicked();
    void on_m_pLeEmail_textEdited(const QString& text);
    void on_m_pLeProjectName_textEdited(const QString& text);
    void OnSignedIn();

private:
    // The name, tags and description checks shared by both choices; false after the warning.
    bool CheckDetails();
    bool ConfirmConsentForEmail();
    bool IsSignedIn() const;
    void Accept(bool emailMe);

    std::unique_ptr<Ui::WizardStopWaitingConfirmUI> m_pUi;
    jsinterop* m_pBridge;
    bool m_bEmailMe = false;
    bool m_bDetailsDisabled = false;
};
