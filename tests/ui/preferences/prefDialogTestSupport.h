/*
 * Builds a small application around real kernels, with every message box answered by the test
 * instead of a user. Declare a PrefDialogEnvironment before the dialog: its constructor wires the
 * servers, kernels and shortcuts together and then hands them to the application, from which other
 * code fetches them. Edits pass through the data server to the preferences kernel, while requests
 * to the main window end up as counters and flags in the recording host. Tests set the public
 * fields to steer the answers and read them back afterwards.
 */
#pragma once

// Shared by the preferences dialog's tests: an application whose widget server reaches a preference
// kernel, a settings folder and secret store of the test's own, and a host that records what the
// dialog asked of the main window.
#include "database/kernels/ztKernel.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztWidgetServer.h"
#include "preferences/ztPreferencesKernel.h"
#include "tests/preferences/ztPrefsTestSupport.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/preferences/dvPrefDialog.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <vector>

// Holds borrowed pointers that are null until the environment fills them in, so the getters give
// null during the wiring.
class PrefTestApplication : public CztApplication {
public:
    CztWidgetServer* GetWidgetServer() const override { return widgets; }
    CztPreferencesKernel* GetPreferencesKernel() const override { return kernel; }
    CztPreferences* GetPreferences() const override { return kernel ? &kernel->GetPreferences() : nullptr; }
    CztShortcutManager* GetShortcutManager() const override { return shortcuts; }

    CztWidgetServer* widgets = nullptr;
    CztPreferencesKernel* kernel = nullptr;
    CztShortcutManager* shortcuts = nullptr;
};

// The session stays null and the problem empty unless a test sets them; the host does not own the
// session.
class RecordingPrefHost : public CdvPrefDialogHost {
public:
    bool IsCleanOnClose() const override { return clean; }
    void SetCleanOnClose(bool value) override { clean = value; }
    void ResetAllPreferences() override { ++resets; }
    void RedrawViews() override { ++redraws; }
    CwqAwsSession* ConnectionSession() override { return session; }
    QString ConnectionProblem() override { return problem; }

    bool clean = false;
    int resets = 0;
    int redraws = 0;
    CwqAwsSession* session = nullptr;
    QString problem;
};

// What one message box showed; the test answers them all with `answer`.
struct PrefShownBox {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

class PrefDialogEnvironment {
public:
    // The widget server needs its data server first. Then both kernels are attached to the same
    // data server and the same live preferences, and only after that does the application learn of
    // them.
    PrefDialogEnvironment() {
        m_widgets.SetDataServer(&m_data);
        m_kernel.Attach(&m_kernel, &m_data, &m_prefs.GetPreferences());
        m_prefs.Attach(&m_kernel, &m_data, &m_prefs.GetPreferences());
        m_shortcuts = std::make_unique<CdvShortcutManager>();
        m_application.widgets = &m_widgets;
        m_application.kernel = &m_prefs;
        m_application.shortcuts = m_shortcuts.get();
        // The runner captures this object, so the environment must stay where it is until the
        // destructor has put the previous runner back.
        m_previousRunner = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
            // A box without a default button is recorded as NoButton, so standardButton() is not
            // asked about null.
            if (box.defaultButton() != nullptr) {
                defaultButton = box.standardButton(box.defaultButton());
            }
            boxes.push_back({box.windowTitle(), box.text(), box.standardButtons(), defaultButton});
            return static_cast<int>(answer);
        });
    }
    ~PrefDialogEnvironment() { ZtSetMessageBoxRunner(m_previousRunner); }

    CztPreferencesKernel& Prefs() { return m_prefs; }

    std::vector<PrefShownBox> boxes;
    // Read at the moment a box is run, so a test can change it between two clicks.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    // Members are built in this order and destroyed in reverse: the settings folder and secret
    // store exist before the kernels and outlive them.
    ZtTestSettingsFolder m_settings;
    CztMemorySecretStore m_secrets;
    PrefTestApplication m_application;
    CztDataServer m_data;
    CztWidgetServer m_widgets;
    CztKernel m_kernel;
    CztPreferencesKernel m_prefs;
    std::unique_ptr<CdvShortcutManager> m_shortcuts;
    ZtMessageBoxRunner m_previousRunner;
};
