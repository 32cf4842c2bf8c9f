#pragma once

#include <QString>

class CztWidgetServer;
class QWidget;

// What the framework needs of the application object. The main window's application base
// implements it, so that this layer never includes the higher one.
class CztApplication_Itf {
public:
    CztApplication_Itf(const CztApplication_Itf&) = delete;
    CztApplication_Itf& operator=(const CztApplication_Itf&) = delete;
    virtual ~CztApplication_Itf();

    // The one application object; null before it exists and after it is destroyed.
    static CztApplication_Itf* Instance();

    // The organisation under which every settings file of the program is stored.
    static QString SettingsOrganization();

    virtual CztWidgetServer* GetWidgetServer() const { return nullptr; }
    // The window that parents the framework's dialogs; null when there is none.
    virtual QWidget* GetWindow() const { return nullptr; }

protected:
    CztApplication_Itf(); // becomes the one instance
};
