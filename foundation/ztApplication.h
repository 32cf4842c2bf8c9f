#pragma once

#include <QString>

class CztCommandWidget;
class CztShortcutManager;
class CztWidgetServer;
class QTimer;
class QWidget;

// The application base: the one object through which the framework reaches the application. The
// main window's application and the batch programs derive from it, so that this layer never
// includes the higher ones.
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

protected:
    CztApplication(); // becomes the one instance
};
