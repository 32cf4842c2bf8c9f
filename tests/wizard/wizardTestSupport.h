/*
 * Supplies the surroundings a wizard needs in a test: a host that logs calls as text, a file in
 * the place of the local program, and access to the settings. A test hands FakeWizardHost to the
 * wizard, acts, and compares calls with the lines it expects.
 */
#pragma once

#include "foundation/ztApplication.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQWizard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <string>
#include <vector>

// The main window and command handler as the wizard sees them: every call is one line.
class FakeWizardHost : public CztWQHost {
public:
    void ShowMainWindow() override { calls.push_back("show main window"); }
    void OpenProject(const QString& path) override { calls.push_back("open " + path.toStdString()); }
    void NewProject() override { calls.push_back("new project"); }
    void ShowPreferences(int page) override { calls.push_back("preferences " + std::to_string(page)); }
    bool IsSettingsReset() const override { return settingsReset; }
    jsinterop* WebBridge() override { return bridge; }
    CwqProjectServices* ProjectServices() override { return nullptr; }
    void RefreshCurrentView() override { calls.push_back("refresh view"); }

    std::vector<std::string> calls;
    bool settingsReset = false;
    // Borrowed: the test owns the bridge and must keep it alive while the wizard may ask for it.
    jsinterop* bridge = nullptr;
};

// The local batch program beside the test program, for as long as the object lives.
class LocalProgramPresent {
public:
    LocalProgramPresent() {
        // QFile does not create folders, so the path comes first. Opening for writing is enough to
        // make an empty file. A file already there is emptied and later removed.
        QDir().mkpath(QFileInfo(ZtLocalProgramPath()).path());
        QFile file(ZtLocalProgramPath());
        file.open(QIODevice::WriteOnly);
    }
    LocalProgramPresent(const LocalProgramPresent&) = delete;
    LocalProgramPresent& operator=(const LocalProgramPresent&) = delete;
    ~LocalProgramPresent() { QFile::remove(ZtLocalProgramPath()); }
};

// The application name picks the settings file: KVE_UI by default, KVE_AGR for the registration
// data.
inline QSettings WizardStore(const char* application = "KVE_UI") {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QLatin1String(application));
}
