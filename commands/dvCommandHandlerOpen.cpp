// What the editor does once a project has loaded: the project's service identity, and the display
// of its points or its mesh.
#include "commands/dvCommandHandler.h"

#include "commands/dvVideoExport.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgRuler.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvThumbnailTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/mainwindow/wqDisplaySubMenu.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>

namespace {

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

CdvScene* SceneOf(CdvApp& app) {
    auto* scene = dynamic_cast<CdvAppScene*>(app.GetViewScene());
    return scene != nullptr ? &scene->GetScene() : nullptr;
}

// The mesh button's tooltip names the quality of the mesh there is.
QString GenerateMeshTip(const CsgCompactMesh* mesh) {
    if (mesh == nullptr) {
        return QCoreApplication::translate("DVUI", "Generate Mesh\nCurrently No Mesh");
    }
    const char* quality = "Draft";
    switch (mesh->GetQuality()) {
    case 1:
        quality = "Mobile";
        break;
    case 2:
        quality = "Standard";
        break;
    case 3:
        quality = "Maximum";
        break;
    default:
        break;
    }
    return QCoreApplication::translate("DVUI", "Generate Mesh\nCurrent Quality: %1").arg(quality);
}

bool HoldsModelledMesh(CztDatabase& database) {
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        if (CsgIsModelledMesh(it.Current())) {
            return true;
        }
    }
    return false;
}

} // namespace

void CdvCommandHandler::AdoptServiceIdentity() {
    CztDatabase* database = Database();
    if (database == nullptr || !m_pJobHost) {
        return;
    }
    // The first reference to a service project names it; its "ancestor", when the store has one, is
    // the project the service knows.
    QString id;
    for (auto it = database->GetXreferences(); !it.IsDone(); it.Next()) {
        const CztXreference& xref = *it.Current();
        if (xref.GetPartKind() != CztXreference::kPartReferencedProject) {
            continue;
        }
        id = ToQt(xref.GetReferenceId());
        QString ancestor;
        CdvProjectStore_Itf* store = id.isEmpty() ? nullptr : ProjectStore();
        if (store != nullptr && store->ReadProjectAttribute(id, QStringLiteral("ancestor"), ancestor) &&
            !ancestor.isEmpty()) {
            id = ancestor;
        }
        break;
    }
    m_pJobHost->SetServiceProjectId(id);
}

void CdvCommandHandler::SetUpDisplayAfterOpen() {
    CdvApp* app = App();
    CztDatabase* database = Database();
    CdvScene* scene = app != nullptr ? SceneOf(*app) : nullptr;
    if (app == nullptr || database == nullptr || scene == nullptr) {
        return;
    }
    Cdv3DView* view = Current3DView();
    CsgDrawContext* context = view != nullptr ? view->GetDrawContext() : nullptr;
    CdvMenuBar* bar = app->MenuBar();
    CwqDisplaySubMenu* panel = bar != nullptr ? bar->DisplayPanel() : nullptr;
    const CztPreferences* preferences = app->GetPreferences();

    // Asked before any splat drawing exists: the scene finds no compact mesh beside one.
    CsgCompactMesh* mesh = scene->GetCompactMesh();
    if (mesh != nullptr && mesh->GetModel().GetTriangleCount() == 0) {
        mesh = nullptr;
    }
    if (mesh != nullptr) {
        if (panel != nullptr) {
            panel->HideSplatControls(true);
            panel->HideMeshControls(false);
        }
        if (context != nullptr) {
            context->SetShowSplats(false);
            context->SetShowMeshes(true);
        }
    } else {
        scene->SetSplatDraw(nullptr);
        auto splats = std::make_unique<CsgSplatDraw>(database);
        splats->SetPerCameraMode(preferences != nullptr && preferences->GetSplatDrawMode() != 0);
        if (context != nullptr && context->IsShowSplats()) {
            splats->Start(true);
        }
        scene->SetSplatDraw(std::move(splats));
        if (panel != nullptr) {
            panel->HideSplatControls(false);
            panel->HideMeshControls(true);
        }
        if (context != nullptr) {
            context->SetShowSplats(true);
            // The meshes the user modelled stay shown and can be picked: hidden, they would still
            // draw their surface but could be neither selected nor shown again from the panel,
            // whose mesh controls a scene without a computed mesh does not offer.
            context->SetShowMeshes(HoldsModelledMesh(*database));
        }
    }

    CdvViewSplitter* splitter = app->GetViewSplitter();
    if (splitter != nullptr) {
        splitter->Redraw();
    }
    CdvThumbnailsView* strip = view != nullptr ? view->ThumbnailsView() : nullptr;
    if (strip != nullptr) {
        strip->ReleaseKeyFrameTextures();
    }
    auto* animation = dynamic_cast<CztAnimationKernel*>(Kernel());
    if (animation != nullptr && !database->GetKeyFrames().IsDone()) {
        animation->RebuildCurves();
        if (strip != nullptr) {
            strip->Rebuild();
            const bool rendered = strip->RenderKeyFrameImages();
            CdvToolController* tools = app->ToolController();
            if (auto* thumbnails = tools != nullptr ? dynamic_cast<CdvThumbnailTool*>(
                                                          tools->FindTool(CdvToolController::kThumbnailTool))
                                                    : nullptr) {
                thumbnails->SetKeyImagesOutdated(!rendered);
            }
        }
    }

    if (m_pJobHost) {
        m_pJobHost->SetGenerateMeshTip(GenerateMeshTip(mesh));
    }
    if (panel != nullptr) {
        panel->SyncSplatSize();
    }
    // Whether the button is enabled is the command table's rule (CanGenerateMesh), which also gives
    // it the tooltip of too few photos.
    (void)CanGenerateMesh();
    if (panel != nullptr) {
        panel->HidePointCloudControl(preferences == nullptr || !preferences->GetDisplayPoints());
    }

    if (m_pVideoExport) {
        m_pVideoExport->MarkProjectOpened();
    }
    m_pEnvironment->ClearMarkedShots();
    m_pEnvironment->RestartIdleTimer();
    if (m_pJobHost) {
        m_pJobHost->ShowDraftMeshNotice();
    }
}
