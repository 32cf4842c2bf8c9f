#include "app/dvStartUp.h"

#include "app/dvAppJobHost.h"
#include "app/dvAppManualStitch.h"
#include "app/dvAppPhotoServices.h"
#include "app/dvAppToolHosts.h"
#include "app/dvAppVideo.h"
#include "app/dvkKernel.h"
#include "commands/dvAppCommandEnvironment.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "export/dvDocumentExportHost.h"
#include "export/dvExportDialog.h"
#include "export/dvProjectInfoDlg.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "ui/foundation/ztCodecDialog.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/web/dvBrowser.h"
#include "ui/web/dvWebPublishHost.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSurfaceFormat>

namespace {

// The export dialog over the window's document, made on first use and kept while the handler
// lives; the compact mesh is looked up at each export, since a load replaces it.
struct ExportDialogState {
    std::unique_ptr<CdvDocumentExportHost> host;
    QPointer<CdvExportDialog> dialog;
    ~ExportDialogState() { delete dialog.data(); }
};

std::function<void(bool)> ExportDialogRunner() {
    auto state = std::make_shared<ExportDialogState>();
    return [state](bool selectionOnly) {
        CdvApp* app = CdvApp::Instance();
        auto* document = app != nullptr ? dynamic_cast<CdvkKernel*>(app->GetDocument()) : nullptr;
        if (document == nullptr) {
            return;
        }
        if (state->dialog.isNull()) {
            state->host = std::make_unique<CdvDocumentExportHost>(
                document->GetKernel(), *document, *document, []() -> CsgCompactMesh* {
                    CdvApp* current = CdvApp::Instance();
                    auto* scene =
                        current != nullptr ? dynamic_cast<CdvAppScene*>(current->GetViewScene()) : nullptr;
                    return scene != nullptr ? scene->GetScene().GetCompactMesh() : nullptr;
                });
            state->dialog = new CdvExportDialog(*state->host, app, Qt::Tool);
        }
        state->dialog->FillFormats();
        state->dialog->SetTitle(selectionOnly);
        state->dialog->show();
        state->dialog->raise();
    };
}

} // namespace

void ZtPrepareApplication() {
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

std::unique_ptr<CdvApp> ZtStartMainWindow(int argc, char** argv) {
    ZtInstallAviCodecChooser();
    CdvAppParts parts;
    parts.makeCommandHandler = []() -> std::unique_ptr<CdvCommandHandler_Itf> {
        auto environment = std::make_unique<CdvAppCommandEnvironment>();
        environment->SetProjectInformationRunner([](const CdvProjectCounts& counts) {
            CdvProjectInfoDlg dialog(CdvApp::Instance());
            dialog.Fill({counts.usedPhotos, counts.calibratedPhotos, counts.faces, counts.computedPoints,
                         counts.manualPoints, counts.lines, counts.rulers});
            dialog.exec();
        });
        environment->SetExportDialogRunner(ExportDialogRunner());
        ZtInstallManualStitch(*environment);
        auto handler = std::make_unique<CdvCommandHandler>(std::move(environment));
        handler->SetJobHost(std::make_unique<CdvAppJobHost>());
        ZtInstallVideoExport(*handler);
        return handler;
    };
    parts.makeDocument = [](CztPreferencesKernel& preferences) {
        return std::make_unique<CdvkKernel>(preferences);
    };
    parts.makeScene = [](CdvDocument_Itf& document,
                         CdvSceneViews_Itf& views) -> std::unique_ptr<CdvViewScene_Itf> {
        // The document is the one the maker above made.
        auto& kernel = static_cast<CdvkKernel&>(document);
        auto scene = std::make_unique<CdvScene>(&kernel.GetProject());
        scene->SetKernels(&kernel, &kernel, &kernel);
        scene->SetPreferences(dynamic_cast<const CztPreferences*>(kernel.CztKernel::GetPreferences()));
        return std::make_unique<CdvAppScene>(std::move(scene), kernel, views);
    };
    parts.makeWebHost = [](QWidget* parent, const QString& applicationFolder) -> CdvWebHost_Itf* {
        auto* browser = new dvBrowser(parent, applicationFolder);
        // The main window makes its web view itself, as the view's parent.
        if (auto* window = qobject_cast<CdvApp*>(parent)) {
            auto host = std::make_unique<CdvWebPublishHost>(*window, browser);
            host->saveProjectCopy = [window](const QString& path) {
                auto* handler = dynamic_cast<CdvCommandHandler*>(window->GetCommandHandler());
                return handler != nullptr && handler->SaveProject(false, path);
            };
            // The thumbnails the photo strip has made; a photo without one yet is left out.
            host->photoThumbnailFiles = [window]() {
                QStringList files;
                CdvThumbnailCache* cache = window->GetThumbnailCache();
                CztKernel* kernel = window->GetMainKernel();
                if (cache == nullptr || kernel == nullptr || kernel->GetDatabase() == nullptr) {
                    return files;
                }
                CztMapIterator<CztShot*> shots = kernel->GetDatabase()->GetShots();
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
            };
            browser->AdoptPublishHost(std::move(host));
        }
        return browser;
    };
    CdvToolController::SetToolRegistration(ZtRegisterAppTools);
    auto window = std::make_unique<CdvApp>(nullptr, argc, argv, parts);
    ZtInstallPhotoServices(*window);
    QObject::connect(window.get(), &QObject::destroyed, [] { ZtRemovePhotoServices(); });
    // The capture workflow will show the window and its floating menu bar; until it exists, start-up does.
    window->ShowAll();
    return window;
}
