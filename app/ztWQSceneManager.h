#pragma once

#include "foundation/ztNotify.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class CdvApp;
class QProgressDialog;
struct CdvAppParts;

// The start-up singleton that owns the editor's main window from the start: it makes the window over
// the program's parts, shows it on request and has the command handler open projects.
class CztWQSceneManager : public CztPublisher {
public:
    // The window's command-line arguments, its name first; an empty list gives the program's name alone.
    CztWQSceneManager(const CdvAppParts& parts, std::vector<std::string> arguments);
    ~CztWQSceneManager() override;
    CztWQSceneManager(const CztWQSceneManager&) = delete;
    CztWQSceneManager& operator=(const CztWQSceneManager&) = delete;

    static CztWQSceneManager* Instance();

    CdvApp& MainWindow() const { return *m_pMainWindow; }
    void ShowMainWindow();
    void HideMainWindow();
    void OpenProject(const QString& path);

private:
    std::unique_ptr<CdvApp> m_pMainWindow;
};
