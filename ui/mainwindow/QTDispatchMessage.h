#pragma once

#include "foundation/ztApplication.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"
#include "ui/mainwindow/dvViewHost.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class CztCheckFileNotifier;
class CztMessagePromptNotifier;
class CztPreferencesSaveImpossibleNotifier;
class CztPromptOverwriteFileNotifier;
class QEvent;
class QTimer;

// The window side of the application base, which CztApplication leaves free of widgets: the main
// window itself with the process-wide preferences kernel and the 40 ms single-shot idle timer
// after which the command-bound buttons refresh their state. It answers the kernels' requests to
// the user (message prompts, missing photos and files, overwrite questions, a preferences file that
// cannot be written) with modal dialogs, and restarts the idle timer on every mouse-button release
// that reaches the window. It is also the host of the views, routing their input to the tools. The
// main window CdvApp derives from it; there is one in the process.
class QTDispatchMessage : public QMainWindow,
                          public CztApplication,
                          public CztSubscriber,
                          public CdvViewHost {
    Q_OBJECT

public:
    explicit QTDispatchMessage(QWidget* parent = nullptr);
    ~QTDispatchMessage() override;

    QWidget* GetWindow() const override;
    QTimer* IdleTimer() const override { return m_pIdleTimer; }
    CztPreferencesKernel* GetPreferencesKernel() const override { return m_pPreferencesKernel.get(); }
    CztPreferences* GetPreferences() const override;

    // Loads the settings (LoadSettings), then the XML preferences file; true.
    bool LoadPreferences();
    // Told the new path of the XML preferences file: saves the settings and the window state.
    virtual void SetPreferencesFile(const CztString& path);
    // The preferences of the settings store, then the window state.
    virtual void LoadSettings();
    virtual void SaveSettings();
    virtual void SaveUiState() = 0;
    virtual void RestoreUiState() = 0;

    // The XML preferences file the application reads at start: "KVE_PREF.xml" in the folder of the
    // organisation's settings files.
    static QString PreferencesFilePath();

    void OnNotify(CztNotifier& notifier) override;

protected:
    // A mouse-button release restarts the idle timer; every event counts as handled.
    bool event(QEvent* event) override;

    // The navigation cursor in force (NavigationCursor); -2 so that the first request applies.
    int m_nCursorId = -2;

private:
    void AnswerPrompt(CztMessagePromptNotifier& prompt);
    // Looks for a missing file in the folder of the last one found, else asks the user; true with
    // the path replaced when it was found.
    bool LocateMissingFile(CztString& path, bool image);
    void AnswerOverwrite(CztPromptOverwriteFileNotifier& question);
    static void AnswerCheckFile(CztCheckFileNotifier& request);
    void RescuePreferencesFile(CztPreferencesSaveImpossibleNotifier& notifier);

    // The folder where the user last located a missing file; the next missing file is looked for
    // there first.
    CztString m_strSearchFolder;
    std::unique_ptr<CztPreferencesKernel> m_pPreferencesKernel;
    QTimer* m_pIdleTimer = nullptr; // a child of the window
};
