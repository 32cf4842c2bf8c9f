#pragma once

#include "foundation/ztString.h"

#include <QString>

#include <array>

class CztCommandWidget;
class CztPreferences;
class CztPreferencesKernel;
class CztShortcutManager;
class CztWidgetServer;
class QTimer;
class QWidget;

// The application base: the one object through which the framework reaches the application. The
// main window's application and the batch programs derive from it, so that this layer never
// includes the higher ones. It holds no window: the main window's base adds the window, the
// preferences kernel and the answers to the kernels' prompts.
class CztApplication {
public:
    CztApplication(const CztApplication&) = delete;
    CztApplication& operator=(const CztApplication&) = delete;
    virtual ~CztApplication();

    // The one application object; null before it exists and after it is destroyed.
    static CztApplication* Instance();

    // The organisation under which every settings file of the program is stored.
    static QString SettingsOrganization();
    // The product's name; a new working folder gets a subfolder of this name followed by "Temp".
    static QString ProductName();

    // The application's preferences kernel and its live record; null while there is no
    // application or it keeps none.
    static CztPreferencesKernel* PreferencesKernel();
    static CztPreferences* Preferences();

    // The program version {major, minor, revision, build}, {2009, 0, 1, 19113} until the main
    // window sets it from its version text.
    static std::array<int, 4> ProgramVersion();
    static void SetProgramVersion(const std::array<int, 4>& version);
    // "major.minor" of the program version.
    static CztString VersionText();
    // The text of message 14000009 ("%d.%d.%d (Build %d)"), which the version is written with.
    static CztString VersionFormat();

    virtual CztWidgetServer* GetWidgetServer() const { return nullptr; }
    // The window that parents the framework's dialogs; null when there is none.
    virtual QWidget* GetWindow() const { return nullptr; }
    // The command widget that executes the menu commands; null when the application has none.
    virtual CztCommandWidget* GetCommandWidget() const { return nullptr; }
    // The table of keyboard and mouse shortcuts; null when the application keeps none.
    virtual CztShortcutManager* GetShortcutManager() const { return nullptr; }
    // The single-shot timer whose timeout refreshes the command-bound tool buttons; null before the
    // application made it.
    virtual QTimer* IdleTimer() const { return nullptr; }
    // Starts the idle timer again; nothing while there is none.
    virtual void RestartIdleTimer();
    virtual CztPreferencesKernel* GetPreferencesKernel() const { return nullptr; }
    virtual CztPreferences* GetPreferences() const { return nullptr; }
    virtual std::array<int, 4> GetVersion() const { return ProgramVersion(); }
    // What the program tells the service about itself: product code, operating system, language,
    // version and build; "TOBEDEFINED" each in the base.
    virtual void GetApplicationInfo(CztString& code, CztString& os, CztString& language, CztString& version,
                                    CztString& build) const;
    // The file-dialog filter of image files; empty in the base.
    virtual QString ImageFileFilter() const { return QString(); }

protected:
    CztApplication(); // becomes the one instance
};
