#pragma once

#include <QString>

class CwqProjectServices;
class CztWQCaptureHost;
class CztWQSceneAccess;
class jsinterop;

// What the wizard asks of the main window and the command handler. The program fills it over its
// main window; the tests give their own.
class CztWQHost {
public:
    virtual ~CztWQHost() = default;

    // Shows and raises the main window with its floating menu bar.
    virtual void ShowMainWindow() = 0;
    // Opens the project through the command handler (keeping the view, adding it to the recent list).
    virtual void OpenProject(const QString& path) = 0;
    // Starts an empty project without asking to save.
    virtual void NewProject() = 0;
    // Opens the preferences dialog modally on the page (6: the connection page).
    virtual void ShowPreferences(int page) = 0;
    // Set when the user asked to reset all settings: the wizard then writes none.
    virtual bool IsSettingsReset() const = 0;
    // The web bridge of the main window; null when there is none.
    virtual jsinterop* WebBridge() = 0;
    // The open project as the cloud client reaches it; may be null.
    virtual CwqProjectServices* ProjectServices() = 0;
    // Repaints the current 3D view and refreshes its thumbnail strip.
    virtual void RefreshCurrentView() = 0;
    // The open document as the photo import and the photo-group board reach it; null without one.
    virtual CztWQSceneAccess* SceneAccess() { return nullptr; }
    // The document and command handler as the capture road reaches them; null without one.
    virtual CztWQCaptureHost* CaptureHost() { return nullptr; }
};
