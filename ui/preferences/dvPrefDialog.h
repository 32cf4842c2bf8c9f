#pragma once

#include "ui/preferences/ztPreferencesDialog.h"

#include <QWidget>

class CwqAwsSession;
class CztQCheckBox;
class CztQColorButton;
class CztQComboBox;
class CztQGroupBox;
class CztQLineEdit;
class CztQSlider;
class CztQSpinBox;
class CztQSpinBoxDouble;
class CztShortcutWidget;
class QCheckBox;
class QPushButton;
class QToolButton;

// What the preferences dialog changes or asks outside the preference record: the main window's
// flags, its closing, the views, and the cloud client's session for the connection test.
class CdvPrefDialogHost {
public:
    virtual ~CdvPrefDialogHost() = default;
    virtual bool IsCleanOnClose() const = 0;
    virtual void SetCleanOnClose(bool clean) = 0;
    // Marks the settings for deletion and closes the main window, which asks to save first.
    virtual void ResetAllPreferences() = 0;
    virtual void RedrawViews() = 0;
    // The session the connection test reads through; null when there is no cloud client, and then
    // the test does not run.
    virtual CwqAwsSession* ConnectionSession() = 0;
    // Why ConnectionSession has none, for the user: no service, no member signed in.
    virtual QString ConnectionProblem() = 0;
};

class CdvPrefGeneralPage : public QWidget {
    Q_OBJECT

public:
    CdvPrefGeneralPage(CdvPrefDialogHost& host, QWidget* parent = nullptr);

    CztQLineEdit* m_pLEWorkingDir = nullptr;
    QCheckBox* m_pCBClear = nullptr;
    CztQComboBox* m_pCOUpAxis = nullptr;
    QToolButton* m_pPBCleanDNSA = nullptr;
    QPushButton* m_pPBResetAllPref = nullptr;

private slots:
    void on_m_pCBClear_clicked();
    void on_m_pPBCleanDNSA_clicked();
    void on_m_pPBResetAllPref_clicked();

private:
    CdvPrefDialogHost& m_host;
};

class CdvPrefDisplayPage : public QWidget {
    Q_OBJECT

public:
    explicit CdvPrefDisplayPage(QWidget* parent = nullptr);

    CztQCheckBox* m_pCBDrawSplat = nullptr;
    CztQComboBox* m_pCOISplatDrawMode = nullptr;
    CztQCheckBox* m_pCBDrawPoints = nullptr;
    CztQSpinBoxDouble* m_pDSPointSize = nullptr;
};

class CdvPrefColorPage : public QWidget {
    Q_OBJECT

public:
    explicit CdvPrefColorPage(QWidget* parent = nullptr);

    CztQColorButton* m_pColorSelected = nullptr;
    CztQCheckBox* m_pCBUseStyleSheet = nullptr;
};

class CdvPrefMemory : public QWidget {
    Q_OBJECT

public:
    explicit CdvPrefMemory(QWidget* parent = nullptr);

    CztQSlider* m_pRAMSlider = nullptr;
    CztQLineEdit* m_pRAMMegs = nullptr;
};

class CdvPrefMagnifierPage : public QWidget {
    Q_OBJECT

public:
    explicit CdvPrefMagnifierPage(QWidget* parent = nullptr);
};

class CdvPrefProxyPage : public QWidget {
    Q_OBJECT

public:
    CdvPrefProxyPage(CdvPrefDialogHost& host, QWidget* parent = nullptr);

    CztQGroupBox* m_gbProxyServer = nullptr;
    CztQLineEdit* m_leProxyAddress = nullptr;
    CztQLineEdit* m_leProxyPort = nullptr;
    CztQGroupBox* m_gbAuthentication = nullptr;
    CztQLineEdit* m_leLogin = nullptr;
    CztQLineEdit* m_lePasswd = nullptr;
    QPushButton* m_pbConnectionTest = nullptr;

private slots:
    void on_m_pbConnectionTest_clicked();

private:
    CdvPrefDialogHost& m_host;
};

// The application's preferences dialog: seven pages whose controls edit the preference kernel's
// edited record; OK and Apply commit it, Cancel resets it from the live one. Only the clear-on-close
// flag, the cleaning of the do-not-show-again answers and the reset of all preferences act at once.
class CdvPrefDialog : public CztPreferencesDialog {
    Q_OBJECT

public:
    enum Page { kGeneral, kDisplay, kColors, kMemory, kMagnifier, kShortcuts, kConnection, kPageCount };

    CdvPrefDialog(CdvPrefDialogHost& host, QWidget* parent = nullptr);

    QWidget* GetPage(int index) const;

public slots:
    void accept() override;
    void reject() override;

protected:
    void OnButtonClicked(QAbstractButton* button) override;

private:
    CdvPrefDialogHost& m_host;
};
