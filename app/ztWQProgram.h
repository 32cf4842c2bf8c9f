#pragma once

#include "app/dvAppManualStitch.h"
#include "app/dvAppSceneHooks.h"
#include "app/ztStartUpSteps.h"
#include "app/ztWQProgramObjects.h"
#include "wizard/ztWQHost.h"

#include <memory>
#include <string>
#include <vector>

class CdvApp;
class CztWQMainWindowScene;
class CztWQProgramCapture;
class CztWQSceneManager;
class CztWQWebProject;
class CztWQWizard;
struct CdvAppParts;

struct CztWQProgramOptions {
    // Without the wizard the program is the main window alone, left shown: the window tests.
    bool wizard = true;
    // Without it the window makes no web view and no right dock.
    bool webDock = true;
    // The main window's command line, its name first.
    std::vector<std::string> windowArguments;
};

// The program: it makes the application's objects in their order and hands each adapter the
// program's objects it uses. The scene manager makes the hidden main window, whose construction
// calls the makers below for the command handler, the document, the application scene, the web
// view and the tools; then comes the wizard, which reads the camera override file and checks the
// remote configuration. They go in the reverse order.
class CztWQProgram : public CztStartUpSteps, public CztWQHost {
public:
    explicit CztWQProgram(const CztWQProgramOptions& options = {});
    ~CztWQProgram() override;
    CztWQProgram(const CztWQProgram&) = delete;
    CztWQProgram& operator=(const CztWQProgram&) = delete;

    CdvApp& MainWindow() const;
    // Only a program made with the wizard has one.
    CztWQWizard& Wizard() const { return *m_pWizard; }
    CztWQSceneManager& SceneManager() const { return *m_pSceneManager; }
    CztWQProgramObjects& Objects() { return m_objects; }
    // What the manual stitch window reaches of the wizard; an empty side gives back the program's.
    void SetStitchWizardSide(CdvStitchWizardSide side);

    // CztStartUpSteps
    void ShowWizard() override;
    void HideWizard() override;
    void OpenProject(const QString& path) override;
    void StartCaptureFromFiles(const QStringList& photos) override;
    bool RunHook(const QString& name) override;
    int RunEventLoop() override;
    bool EndRequested() override;

    // CztWQHost
    void ShowMainWindow() override;
    void NewProject() override;
    void ShowPreferences(int page) override;
    bool IsSettingsReset() const override;
    jsinterop* WebBridge() override;
    CwqProjectServices* ProjectServices() override;
    void RefreshCurrentView() override;
    CztWQSceneAccess* SceneAccess() override;
    CztWQCaptureHost* CaptureHost() override;

private:
    CdvAppParts MakeParts(const CztWQProgramOptions& options);

    // First in, last out: every adapter refers to these.
    CztWQProgramObjects m_objects;
    CdvStitchWizardSide m_stitchSide;
    // The scene's ways up to the tools, the command handler and the modelling kernel.
    CdvAppSceneTools m_sceneTools;
    CdvAppSceneCommands m_sceneCommands;
    CdvAppSceneModelling m_sceneModelling;
    std::unique_ptr<CztWQSceneManager> m_pSceneManager;
    std::unique_ptr<CztWQMainWindowScene> m_pScene;
    std::unique_ptr<CztWQProgramCapture> m_pCapture;
    // The cloud client's view of the open project.
    std::unique_ptr<CwqProjectServices> m_pProject;
    // Without the window's web view the program keeps its own bridge.
    std::unique_ptr<jsinterop> m_pBridge;
    // The open project as the bridge's uploads and publications reach it.
    std::unique_ptr<CztWQWebProject> m_pWebProject;
    std::unique_ptr<CztWQWizard> m_pWizard;
};
