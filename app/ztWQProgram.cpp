#include "app/ztWQProgram.h"

#include "app/dvAppJobHost.h"
#include "app/dvAppPhotoServices.h"
#include "app/dvAppVideo.h"
#include "app/dvkKernel.h"
#include "app/hosts/dvAppTools.h"
#include "app/ztWQMainWindowScene.h"
#include "app/ztWQProgramCapture.h"
#include "app/ztWQSceneManager.h"
#include "app/ztWQWebProject.h"
#include "cloud/store/wqAwsKit.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqWebInstallation.h"
#include "cloud/wqProjectServices.h"
#include "commands/dvAppCommandEnvironment.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "export/dvDocumentExportHost.h"
#include "export/dvExportDialog.h"
#include "export/dvProjectInfoDlg.h"
#include "foundation/ztCollection.h"
#include "foundation/ztPath.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesKernel.h"
#include "render/dvScene.h"
#include "ui/foundation/ztCodecDialog.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/web/dvBrowser.h"
#include "ui/web/dvWebPublishHost.h"
#include "wizard/ztWQWizard.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

QString ApplicationFolder() { return QString::fromStdU16String(ZtGetApplicationFolder().Text()); }

// Each 3D view of the window draws its strip's key-frame pictures through the renderer.
void HandKeyFrameRenderer(CdvViewSplitter* views, const CdvThumbnailsView::KeyFrameRenderer& renderer) {
    CztCollection<CdvToolView*> list;
    if (views != nullptr) {
        views->GetViews(list);
    }
    for (CdvToolView* view : list) {
        if (auto* view3D = dynamic_cast<Cdv3DView*>(view)) {
            view3D->SetKeyFrameRenderer(renderer);
        }
    }
}

// The export dialog over the program's document, made on first use and kept while the handler
// lives; the compact mesh is the scene's at each export, since a load replaces it.
std::function<void(bool)> ExportDialogRunner(CztWQProgramObjects& objects) {
    struct State {
        std::unique_ptr<CdvDocumentExportHost> host;
        QPointer<CdvExportDialog> dialog;
        ~State() { delete dialog.data(); }
    };
    auto state = std::make_shared<State>();
    return [state, &objects](bool selectionOnly) {
        CdvkKernel* document = objects.Document();
        if (document == nullptr) {
            return;
        }
        if (state->dialog.isNull()) {
            state->host = std::make_unique<CdvDocumentExportHost>(
                document->GetKernel(), *document, *document, [&objects] { return objects.CompactMesh(); });
            state->dialog = new CdvExportDialog(*state->host, objects.MainWindow(), Qt::Tool);
        }
        state->dialog->FillFormats();
        state->dialog->SetTitle(selectionOnly);
        state->dialog->show();
        state->dialog->raise();
    };
}

// The photo strip's thumbnail files of the enabled shots; a photo without one yet is left out.
QStringList PhotoThumbnailFiles(const CztWQProgramObjects& objects) {
    QStringList files;
    const CdvApp* window = objects.MainWindow();
    CdvThumbnailCache* cache = window != nullptr ? window->GetThumbnailCache() : nullptr;
    CztDatabase* database = objects.Database();
    if (cache == nullptr || database == nullptr) {
        return files;
    }
    CztMapIterator<CztShot*> shots = database->GetShots();
    for (shots.First(); !shots.IsDone(); shots.Next()) {
        const CztShot* shot = shots.Current();
        if (shot == nullptr || !shot->IsEnabled()) {
            continue;
        }
        const QString file = cache->ThumbnailFileName(*shot);
        if (!file.isEmpty() && QFileInfo::exists(file)) {
            files << file;
        }
    }
    return files;
}

// A copy of the open project at the path for a publication: the document keeps its own path and its
// modified state, so the member goes on working on it and saves it where it was.
bool SaveProjectCopy(const CztWQProgramObjects& objects, const QString& path) {
    CdvkKernel* document = objects.Document();
    CztDatabase* database = objects.Database();
    if (document == nullptr || database == nullptr) {
        return false;
    }
    CztKernel& kernel = document->GetKernel();
    const CztString documentPath = kernel.GetDocumentPath();
    const bool modified = database->IsModified();
    const bool saved = kernel.SaveAs(CztString(path.toStdU16String()), nullptr);
    kernel.SetDocumentPath(documentPath);
    database->SetModified(modified);
    return saved;
}

// The open project of the main window as the cloud client sees it: the command handler saves it.
class ProgramProject : public CwqProjectServices {
public:
    explicit ProgramProject(CztWQProgramObjects& objects) : m_objects(objects) {}

    bool SaveProject() override {
        CdvCommandHandler* handler = m_objects.CommandHandler();
        return handler != nullptr && handler->SaveProject(false, QString());
    }
    CztDatabase* CurrentDatabase() override {
        CdvkKernel* document = m_objects.Document();
        return document != nullptr ? document->GetKernel().GetActiveDatabase() : nullptr;
    }

private:
    CztWQProgramObjects& m_objects;
};

} // namespace

CdvAppParts CztWQProgram::MakeParts(const CztWQProgramOptions& options) {
    CdvAppParts parts;
    parts.makeCommandHandler = [this]() -> std::unique_ptr<CdvCommandHandler_Itf> {
        auto environment = std::make_unique<CdvAppCommandEnvironment>();
        environment->SetProjectInformationRunner([this](const CdvProjectCounts& counts) {
            CdvProjectInfoDlg dialog(m_objects.MainWindow());
            dialog.Fill({counts.usedPhotos, counts.calibratedPhotos, counts.faces, counts.computedPoints,
                         counts.manualPoints, counts.lines, counts.rulers});
            dialog.exec();
        });
        environment->SetExportDialogRunner(ExportDialogRunner(m_objects));
        environment->SetManualStitchStarter(ZtMakeManualStitchStarter(*environment, m_objects, m_stitchSide));
        environment->SetPhotoServices(ZtMakePhotoServices(m_objects));
        auto handler = std::make_unique<CdvCommandHandler>(std::move(environment));
        handler->SetJobHost(std::make_unique<CdvAppJobHost>(m_objects));
        handler->SetVideoExport(ZtMakeVideoExport(m_objects));
        m_objects.SetCommandHandler(handler.get());
        return handler;
    };
    parts.makeDocument = [this](CztPreferencesKernel& preferences) {
        auto document = std::make_unique<CdvkKernel>(preferences);
        m_objects.SetDocument(document.get());
        m_objects.SetPreferences(&preferences.GetPreferences());
        return document;
    };
    parts.makeScene = [this](CdvDocument_Itf& /*made above*/,
                             CdvSceneViews_Itf& views) -> std::unique_ptr<CdvViewScene_Itf> {
        CdvkKernel& document = *m_objects.Document();
        auto scene = std::make_unique<CdvScene>(&document.GetProject());
        scene->SetKernels(&document, &document, &document);
        scene->SetPreferences(dynamic_cast<const CztPreferences*>(document.CztKernel::GetPreferences()));
        scene->SetTools(&m_sceneTools);
        scene->SetCommands(&m_sceneCommands);
        scene->SetModelling(&m_sceneModelling);
        m_objects.SetScene(scene.get());
        return std::make_unique<CdvAppScene>(std::move(scene), document, views);
    };
    if (options.webDock) {
        parts.makeWebHost = [this](QWidget* parent, const QString& applicationFolder) -> CdvWebHost_Itf* {
            auto* browser = new dvBrowser(parent, applicationFolder);
            // The main window makes its web view itself, as the view's parent.
            if (auto* window = qobject_cast<CdvApp*>(parent)) {
                auto host = std::make_unique<CdvWebPublishHost>(*window, browser);
                host->saveProjectCopy = [this](const QString& path) {
                    return SaveProjectCopy(m_objects, path);
                };
                host->photoThumbnailFiles = [this]() {
                    return PhotoThumbnailFiles(m_objects);
                };
                browser->AdoptPublishHost(std::move(host));
            }
            return browser;
        };
    }
    parts.registerTools = [this](CdvToolController& controller) {
        ZtRegisterAppTools(controller, m_objects);
    };
    // The window and the wizard take turns on the screen.
    parts.hideCaptureWizard = [this] {
        if (CztWQWizard* wizard = m_objects.Wizard()) {
            wizard->hide();
        }
    };
    return parts;
}

CztWQProgram::CztWQProgram(const CztWQProgramOptions& options)
    : m_stitchSide(ZtProgramWizardSide(m_objects)), m_sceneTools(m_objects), m_sceneCommands(m_objects),
      m_sceneModelling(m_objects) {
    ZtInstallAviCodecChooser();
    m_pWebProject = std::make_unique<CztWQWebProject>(m_objects);
    m_pSceneManager = std::make_unique<CztWQSceneManager>(MakeParts(options), options.windowArguments);
    m_objects.SetMainWindow(&m_pSceneManager->MainWindow());
    HandKeyFrameRenderer(m_objects.Views(), ZtKeyFrameRenderer(m_objects));
    m_pScene = std::make_unique<CztWQMainWindowScene>(m_objects);
    // The bridge of a window without a web view is made when first asked for, and gets them then.
    if (jsinterop* bridge = MainWindow().WebBridge()) {
        bridge->SetProjectHost(m_pWebProject.get());
        bridge->SetMeshExporter(m_pWebProject.get());
    }
    if (!options.wizard) {
        return;
    }
    m_pSceneManager->HideMainWindow();
    // A local run names the stand-in's store beside its web hosts, so that the photos go where the
    // photo scene looks for them; without one the provider's public hosts stay. Set before the
    // wizard, whose cloud client opens its storage session.
    const CwqWebInstallation web = CwqReadWebInstallation(ApplicationFolder());
    if (!web.storeHost.isEmpty()) {
        CwqStoreInstallation store = CwqGetStoreInstallation();
        store.queueHost = store.databaseHost = store.storageHost = web.storeHost.toStdString();
        CwqSetStoreInstallation(store);
    }
    m_pWizard = std::make_unique<CztWQWizard>(nullptr, this);
    m_objects.SetWizard(m_pWizard.get());
}

CztWQProgram::~CztWQProgram() {
    // The wizard saves its settings while the main window still answers for the reset flag.
    m_objects.SetWizard(nullptr);
    m_pWizard.reset();
    for (jsinterop* bridge : {MainWindow().WebBridge(), m_pBridge.get()}) {
        if (bridge != nullptr) {
            bridge->SetProjectHost(nullptr);
            bridge->SetMeshExporter(nullptr);
        }
    }
    HandKeyFrameRenderer(m_objects.Views(), {});
    m_pSceneManager.reset();
    m_objects = CztWQProgramObjects();
}

CdvApp& CztWQProgram::MainWindow() const { return m_pSceneManager->MainWindow(); }

void CztWQProgram::SetStitchWizardSide(CdvStitchWizardSide side) {
    m_stitchSide = side.ready ? std::move(side) : ZtProgramWizardSide(m_objects);
}

void CztWQProgram::ShowWizard() { m_pWizard->show(); }
void CztWQProgram::HideWizard() { m_pWizard->hide(); }
void CztWQProgram::OpenProject(const QString& path) { m_pSceneManager->OpenProject(path); }

void CztWQProgram::StartCaptureFromFiles(const QStringList& photos) {
    m_pWizard->StartCaptureFromFiles(photos);
}

bool CztWQProgram::RunHook(const QString& name) {
    return CztWQWizard::RunHook(CztString(name.toStdU16String()));
}
int CztWQProgram::RunEventLoop() { return QApplication::exec(); }
bool CztWQProgram::EndRequested() { return m_pWizard->EndRequested(); }

void CztWQProgram::ShowMainWindow() {
    m_pSceneManager->ShowMainWindow();
    MainWindow().raise();
    MainWindow().activateWindow();
}

// A changed document is asked about first: the wizard never drops unsaved work.
void CztWQProgram::NewProject() { m_objects.CommandHandler()->NewProject(true); }

void CztWQProgram::ShowPreferences(int page) { m_objects.CommandHandler()->ShowPreferences(page); }

CwqProjectServices* CztWQProgram::ProjectServices() {
    if (!m_pProject) {
        m_pProject = std::make_unique<ProgramProject>(m_objects);
    }
    return m_pProject.get();
}

CztWQSceneAccess* CztWQProgram::SceneAccess() { return m_pScene.get(); }

CztWQCaptureHost* CztWQProgram::CaptureHost() {
    if (!m_pCapture) {
        m_pCapture = std::make_unique<CztWQProgramCapture>(m_objects);
    }
    return m_pCapture.get();
}

bool CztWQProgram::IsSettingsReset() const { return MainWindow().IsSettingsReset(); }

jsinterop* CztWQProgram::WebBridge() {
    // One bridge for the window's web view and the wizard, so both see one session.
    if (jsinterop* bridge = MainWindow().WebBridge()) {
        return bridge;
    }
    if (!m_pBridge) {
        m_pBridge = std::make_unique<jsinterop>(nullptr, ApplicationFolder());
        m_pBridge->SetProjectHost(m_pWebProject.get());
        m_pBridge->SetMeshExporter(m_pWebProject.get());
    }
    return m_pBridge.get();
}

void CztWQProgram::RefreshCurrentView() {
    if (CdvViewSplitter* views = m_objects.Views()) {
        views->update();
    }
}
