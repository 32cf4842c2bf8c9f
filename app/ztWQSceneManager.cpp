#include "app/ztWQSceneManager.h"

#include "app/dvStartUp.h"
#include "app/ztWQProgramCapture.h"
#include "cloud/store/wqAwsKit.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqWebInstallation.h"
#include "cloud/wqProjectServices.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztPath.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/sgImageLoader.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "wizard/ztWQPhotoImport.h"
#include "wizard/ztWQWizard.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcStartUp, "kilvo.startup")

CztWQSceneManager*& InstancePointer() {
    static CztWQSceneManager* instance = nullptr;
    return instance;
}

} // namespace

CztWQSceneManager::CztWQSceneManager() {
    InstancePointer() = this;
    // The message icons and the window's images register themselves before main runs.
    char name[] = "orvexkilvo";
    char* argv[] = {name, nullptr};
    m_pMainWindow = ZtStartMainWindow(1, argv);
    m_pMainWindow->HideAll();
    m_pScene = std::make_unique<CztWQMainWindowScene>(*m_pMainWindow);
}

CztWQSceneManager::~CztWQSceneManager() {
    // The photo loads end before the window and its views go.
    CsgImageLoader::Instance().Shutdown();
    m_pMainWindow.reset();
}

CztWQSceneManager* CztWQSceneManager::Instance() { return InstancePointer(); }

void CztWQSceneManager::ShowMainWindow() { m_pMainWindow->ShowAll(); }

void CztWQSceneManager::OpenProject(const QString& path) { m_pMainWindow->OpenProject(path); }

int CztWQSceneManager::ImportPhotos(const QString& path, int& progressCounter,
                                    QProgressDialog* progressDialog) {
    return ZtWQImportPhoto(*m_pScene, path, progressCounter, progressDialog);
}

CdvkDravikKernel* CztWQMainWindowScene::Modeller() {
    return dynamic_cast<CdvkDravikKernel*>(m_mainWindow.GetMainKernel());
}

CshotKernel* CztWQMainWindowScene::ShotKernel() {
    return dynamic_cast<CshotKernel*>(m_mainWindow.GetMainKernel());
}

CztDatabase* CztWQMainWindowScene::Database() {
    CztKernel* kernel = m_mainWindow.GetMainKernel();
    return kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
}

CsgDrawContext* CztWQMainWindowScene::CurrentView() {
    CdvViewSplitter* views = m_mainWindow.GetViewSplitter();
    Cdv3DView* view = views != nullptr ? views->Current3DView() : nullptr;
    return view != nullptr ? view->GetDrawContext() : nullptr;
}

bool CztWQMainWindowScene::RunModelerAction(const std::vector<CztString>& paths, int deviceId,
                                            const CztString& deviceName, double fieldOfView) {
    CdvkDravikKernel* modeller = Modeller();
    CsgDrawContext* view = CurrentView();
    if (paths.empty() || modeller == nullptr || view == nullptr) {
        return false;
    }
    std::vector<CztString> sorted = paths;
    // CztString compares its UTF-16 code units, case-sensitively.
    std::sort(sorted.begin(), sorted.end(),
              [](const CztString& a, const CztString& b) { return a.Text() < b.Text(); });
    return modeller->ImportShots(sorted, 0, *view, deviceId, deviceName, fieldOfView);
}

CdvThumbnailCache* CztWQMainWindowScene::ThumbnailCache() { return m_mainWindow.GetThumbnailCache(); }

QString CztWQMainWindowScene::WorkingFolder() {
    // The cache is the "thumbnails" folder of the working folder.
    const CdvThumbnailCache* cache = m_mainWindow.GetThumbnailCache();
    return cache != nullptr ? QFileInfo(cache->Folder()).absolutePath() : QString();
}

int ZtRunStartUp(const QStringList& arguments, CztStartUpSteps& steps) {
    if (steps.EndRequested()) {
        return 0;
    }
    if (arguments.isEmpty()) {
        steps.ShowWizard();
    } else if (arguments.size() == 1) {
        steps.HideWizard();
        if (!arguments.front().isEmpty()) {
            steps.ShowMainWindow();
            steps.OpenProject(arguments.front());
        } else {
            // An empty path opens nothing: the wizard shows rather than a program without a window.
            steps.ShowWizard();
        }
    } else {
        steps.ShowWizard();
        steps.StartCaptureFromFiles(arguments);
    }
    int code = 0;
    if (steps.RunHook(QStringLiteral("START"))) {
        code = steps.RunEventLoop();
    }
    steps.RunHook(QStringLiteral("CLOSE"));
    return code;
}

CztWQProgram::CztWQProgram() {
    // A local run names the stand-in's store beside its web hosts, so that the photos go where the
    // photo scene looks for them; without one the provider's public hosts stay. Set before the
    // wizard, whose cloud client opens its storage session.
    const CwqWebInstallation web =
        CwqReadWebInstallation(QString::fromStdU16String(ZtGetApplicationFolder().Text()));
    if (!web.storeHost.isEmpty()) {
        CwqStoreInstallation store = CwqGetStoreInstallation();
        store.queueHost = store.databaseHost = store.storageHost = web.storeHost.toStdString();
        CwqSetStoreInstallation(store);
    }
    m_pWizard = std::make_unique<CztWQWizard>(nullptr, this);
}

CztWQProgram::~CztWQProgram() {
    // The wizard saves its settings while the main window still answers for the reset flag.
    m_pWizard.reset();
}

void CztWQProgram::ShowWizard() { m_pWizard->show(); }
void CztWQProgram::HideWizard() { m_pWizard->hide(); }
void CztWQProgram::OpenProject(const QString& path) { m_sceneManager.OpenProject(path); }

void CztWQProgram::StartCaptureFromFiles(const QStringList& photos) {
    m_pWizard->StartCaptureFromFiles(photos);
}

bool CztWQProgram::RunHook(const QString& name) {
    return CztWQWizard::RunHook(CztString(name.toStdU16String()));
}
int CztWQProgram::RunEventLoop() { return QApplication::exec(); }
bool CztWQProgram::EndRequested() { return m_pWizard->EndRequested(); }

void CztWQProgram::ShowMainWindow() {
    m_sceneManager.ShowMainWindow();
    m_sceneManager.MainWindow().raise();
    m_sceneManager.MainWindow().activateWindow();
}

void CztWQProgram::NewProject() {
    // A changed document is asked about first: the wizard never drops unsaved work.
    if (auto* handler = dynamic_cast<CdvCommandHandler*>(m_sceneManager.MainWindow().GetCommandHandler())) {
        handler->NewProject(true);
    } else {
        qCWarning(lcStartUp) << "No command handler: an empty project cannot be made";
    }
}

void CztWQProgram::ShowPreferences(int page) {
    if (auto* handler = dynamic_cast<CdvCommandHandler*>(m_sceneManager.MainWindow().GetCommandHandler())) {
        handler->Environment().ShowPreferences(page);
    } else {
        qCWarning(lcStartUp) << "No command handler: preferences page" << page << "cannot be shown";
    }
}

namespace {

// The open project of the main window as the cloud client sees it: the command handler saves it.
class ProgramProject : public CwqProjectServices {
public:
    explicit ProgramProject(CdvApp& window) : m_window(window) {}

    bool SaveProject() override {
        auto* handler = dynamic_cast<CdvCommandHandler*>(m_window.GetCommandHandler());
        return handler != nullptr && handler->SaveProject(false, QString());
    }
    CztDatabase* CurrentDatabase() override {
        CztKernel* kernel = m_window.GetMainKernel();
        return kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    }

private:
    CdvApp& m_window;
};

} // namespace

CwqProjectServices* CztWQProgram::ProjectServices() {
    if (!m_pProject) {
        m_pProject = std::make_unique<ProgramProject>(m_sceneManager.MainWindow());
    }
    return m_pProject.get();
}

CztWQCaptureHost* CztWQProgram::CaptureHost() {
    if (!m_pCapture) {
        m_pCapture = std::make_unique<CztWQProgramCapture>(m_sceneManager.MainWindow());
    }
    return m_pCapture.get();
}

bool CztWQProgram::IsSettingsReset() const { return m_sceneManager.MainWindow().IsSettingsReset(); }

jsinterop* CztWQProgram::WebBridge() {
    // One bridge for the window's web view and the wizard, so both see one session.
    if (jsinterop* bridge = m_sceneManager.MainWindow().WebBridge()) {
        return bridge;
    }
    if (!m_pBridge) {
        m_pBridge =
            std::make_unique<jsinterop>(nullptr, QString::fromStdU16String(ZtGetApplicationFolder().Text()));
    }
    return m_pBridge.get();
}

void CztWQProgram::RefreshCurrentView() {
    if (CdvViewSplitter* views = m_sceneManager.MainWindow().GetViewSplitter()) {
        views->update();
    }
}
