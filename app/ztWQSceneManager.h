#pragma once

#include "foundation/ztNotify.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQSceneAccess.h"

#include <QString>
#include <QStringList>

#include <memory>

class CdvApp;
class CztWQProgramCapture;
class CztWQWizard;
class QProgressDialog;

// The main window's document as the photo import and the photo-group board reach it.
class CztWQMainWindowScene : public CztWQSceneAccess {
public:
    explicit CztWQMainWindowScene(CdvApp& mainWindow) : m_mainWindow(mainWindow) {}

    CdvkDravikKernel* Modeller() override;
    CshotKernel* ShotKernel() override;
    CztDatabase* Database() override;
    CsgDrawContext* CurrentView() override;
    bool RunModelerAction(const std::vector<CztString>& paths, int deviceId, const CztString& deviceName,
                          double fieldOfView) override;
    CdvThumbnailCache* ThumbnailCache() override;
    QString WorkingFolder() override;

private:
    CdvApp& m_mainWindow;
};

// The start-up singleton that owns the editor's main window from the start: it makes the window
// hidden, shows it on request and has the command handler open projects.
class CztWQSceneManager : public CztPublisher {
public:
    CztWQSceneManager();
    ~CztWQSceneManager() override;
    CztWQSceneManager(const CztWQSceneManager&) = delete;
    CztWQSceneManager& operator=(const CztWQSceneManager&) = delete;

    static CztWQSceneManager* Instance();

    CdvApp& MainWindow() const { return *m_pMainWindow; }
    void ShowMainWindow();
    void OpenProject(const QString& path);
    // One picked photo into the document as a shot on the camera device its EXIF data and size
    // choose: -1 without a current 3D view, -2 for an unreadable size, else the shot's id or -1.
    int ImportPhotos(const QString& path, int& progressCounter, QProgressDialog* progressDialog);
    CztWQSceneAccess& Scene() { return *m_pScene; }

private:
    std::unique_ptr<CdvApp> m_pMainWindow;
    std::unique_ptr<CztWQMainWindowScene> m_pScene;
};

// What the start-up does, step by step: the program's objects, or a test's record.
class CztStartUpSteps {
public:
    virtual ~CztStartUpSteps() = default;
    virtual void ShowWizard() = 0;
    virtual void HideWizard() = 0;
    virtual void ShowMainWindow() = 0;
    virtual void OpenProject(const QString& path) = 0;
    virtual void StartCaptureFromFiles(const QStringList& photos) = 0;
    virtual bool RunHook(const QString& name) = 0;
    virtual int RunEventLoop() = 0;
    // A critical system message asked the program to end before any window shows.
    virtual bool EndRequested() = 0;
};

// The command line's choice of the first window, the hooks and the event loop. The arguments are
// those left after the toolkit took its own, without the program's name. Returns the exit code: the
// event loop's, or 0 when it did not run.
int ZtRunStartUp(const QStringList& arguments, CztStartUpSteps& steps);

// The program's objects in their order: the scene manager with the hidden main window, then the
// wizard, which reads the camera override file and checks the remote configuration. They go in the
// reverse order.
class CztWQProgram : public CztStartUpSteps, public CztWQHost {
public:
    CztWQProgram();
    ~CztWQProgram() override;

    CztWQWizard& Wizard() const { return *m_pWizard; }
    CztWQSceneManager& SceneManager() { return m_sceneManager; }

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
    CztWQSceneAccess* SceneAccess() override { return &m_sceneManager.Scene(); }
    CztWQCaptureHost* CaptureHost() override;

private:
    CztWQSceneManager m_sceneManager;
    std::unique_ptr<CztWQProgramCapture> m_pCapture;
    // The cloud client's view of the open project; made before the wizard asks for it.
    std::unique_ptr<CwqProjectServices> m_pProject;
    // Until the main window's web view carries one, the program keeps its own bridge.
    std::unique_ptr<jsinterop> m_pBridge;
    std::unique_ptr<CztWQWizard> m_pWizard;
};
