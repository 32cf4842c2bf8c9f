// The photo lock, framing, selection modes, help pages and project information on the running
// application.
#include "commands/dvAppCommandEnvironment.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztApplication.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgScene.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

namespace {

// The maker's addresses: the settings may name others.
QString Address(const char* key, const char* fallback) {
    // A value in the user's INI settings wins; the fallback is used when the key is absent. Key
    // and fallback are read as Latin-1, so they have to stay within that character set.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                             CztApplication::SettingsOrganization(), QStringLiteral("KVE_PREF"));
    return settings.value(QLatin1String(key), QLatin1String(fallback)).toString();
}

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

} // namespace

bool CdvAppCommandEnvironment::IsLookingThroughShot() const {
    Cdv3DView* view = Current3DView();
    return view != nullptr && view->IsLookingThroughShot();
}

bool CdvAppCommandEnvironment::CurrentCameraIsShot() const {
    Cdv3DView* view = Current3DView();
    // Unlike IsLookingThroughShot, this judges by the current camera's shot index; -1 marks a
    // camera that belongs to no photo.
    return view != nullptr && view->GetCurrentCamera() != nullptr &&
           view->GetCurrentCamera()->GetShotIndex() != -1;
}

bool CdvAppCommandEnvironment::IsFlyToRunning() const {
    CdvToolController* tools = Tools();
    return tools != nullptr && tools->GetHost() != nullptr && tools->GetHost()->IsFlyToRunning();
}

void CdvAppCommandEnvironment::StopFlyTo() {
    CdvToolController* tools = Tools();
    if (tools != nullptr && tools->GetHost() != nullptr) {
        tools->GetHost()->StopFlyTo(Current3DView());
    }
}

void CdvAppCommandEnvironment::LockPhoto() {
    if (Cdv3DView* view = Current3DView()) {
        view->LockPhoto();
    }
}

void CdvAppCommandEnvironment::UnlockPhoto() {
    if (Cdv3DView* view = Current3DView()) {
        view->UnlockPhoto();
    }
}

void CdvAppCommandEnvironment::LookAtSelection() {
    if (Cdv3DView* view = Current3DView()) {
        view->LookAtSelection();
    }
}

void CdvAppCommandEnvironment::FrameSelection() {
    Cdv3DView* view = Current3DView();
    CdvScene* scene = Scene();
    CsgBoundingBox box;
    // The box is used only after GetSelectionBounds has returned true, so without bounds the view
    // stays as it is. FrameAll follows the same rule with the scene's bounds.
    if (view != nullptr && scene != nullptr && scene->GetSelectionBounds(box)) {
        view->FrameBox(box, false);
    }
}

void CdvAppCommandEnvironment::FrameAll() {
    Cdv3DView* view = Current3DView();
    CdvScene* scene = Scene();
    CsgBoundingBox box;
    if (view != nullptr && scene != nullptr && scene->GetSceneBounds(box, true, true)) {
        view->FrameBox(box, true);
    }
}

void CdvAppCommandEnvironment::FitShot() {
    if (Cdv3DView* view = Current3DView()) {
        view->FitShot();
    }
}

void CdvAppCommandEnvironment::SelectAllOfMode() {
    CdvScene* scene = Scene();
    CsgKernel* kernel = SceneKernel();
    if (scene == nullptr || kernel == nullptr) {
        return;
    }
    // The values match those in ClearSelectionOfMode: 2 is vertices, 4 edges and 8 faces. These
    // are selected through the application scene, while in other modes the scenegraph kernel does
    // the selecting.
    const int mode = scene->GetSelectionMode();
    if (mode == 2 || mode == 4 || mode == 8) {
        scene->SelectAll();
    } else {
        kernel->SelectAll();
    }
    RedrawViews();
}

void CdvAppCommandEnvironment::ClearSelectionOfMode() {
    CdvScene* scene = Scene();
    CsgKernel* kernel = SceneKernel();
    if (scene == nullptr || kernel == nullptr) {
        return;
    }
    // Modes are matched as whole values, not as bits, so 6 would not count as 2 plus 4. Modes 16
    // and 32 both clear the object selection.
    switch (scene->GetSelectionMode()) {
    case 2:
        kernel->ResetVerticesSelection();
        break;
    case 4:
        kernel->ResetEdgesSelection();
        break;
    case 8:
        kernel->ResetFacesSelection();
        break;
    case 16:
    case 32:
        kernel->ResetObjectsSelection();
        break;
    default:
        // Leaves the method, not just the switch, so an unlisted mode resets no element index and
        // causes no redraw.
        return;
    }
    scene->SetCurrentElementIndex(-1);
    RedrawViews();
}

void CdvAppCommandEnvironment::OpenUpdatePage() {
    CdvApp* app = App();
    if (app == nullptr) {
        return;
    }
    CztString code;
    CztString platform;
    CztString language;
    CztString version;
    CztString build;
    app->GetApplicationInfo(code, platform, language, version, build);
    // The path is appended to the address as it stands, so a PatchSite setting that ends in a
    // slash would give two in a row.
    QUrl url(Address("PatchSite", "https://www.varnholt.com") + QStringLiteral("/patches/index.php"));
    // The four-argument arg() fills the places in one pass, so a percent sign inside a value is
    // not taken for another place. Places 1 to 4 get code, version, build and platform in that
    // order.
    url.setQuery(QStringLiteral("pr=%1&ve=%2&bu=%3&pl=%4&decl=ok")
                     .arg(ToQt(code), ToQt(version), ToQt(build), ToQt(platform)));
    QDesktopServices::openUrl(url);
}

void CdvAppCommandEnvironment::OpenLocalHelpPage(const QString& page) {
    // The page is a path relative to the folder of the executable, not to the working directory.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QLatin1Char('/') + page));
}

void CdvAppCommandEnvironment::OpenProductSite() {
    QDesktopServices::openUrl(QUrl(Address("ProductSite", "https://www.varnholt.com/orvexkilvo")));
}

void CdvAppCommandEnvironment::OpenProductCenter() {
    QDesktopServices::openUrl(QUrl(Address("ProductCenter", "https://www.varnholt.com/products")));
}

CdvProjectCounts CdvAppCommandEnvironment::CountProject() {
    CdvProjectCounts counts;
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return counts;
    }
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        // Disabled photos are left out of both photo counts. With five shots, one of them
        // disabled, and calibrated cameras for three of the others, the result is 4 used and 3
        // calibrated.
        if (!it.Current()->IsEnabled()) {
            continue;
        }
        ++counts.usedPhotos;
        const CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(it.Current()->m_nId, *database);
        counts.calibratedPhotos += camera != nullptr && camera->IsCalibrated() ? 1 : 0;
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity* entity = it.Current();
        // The tests form an else-if chain, so an entity is counted once at most. A locator that is
        // not reconstructed is a manual point; a reconstructed one counts as computed only if it
        // yields a position, and otherwise appears in neither count.
        if (auto* point = dynamic_cast<CsgLocator*>(entity)) {
            CztVect3<double> position;
            if (!point->IsReconstructed()) {
                ++counts.manualPoints;
            } else if (point->GetPositionOrOrigin(position)) {
                ++counts.computedPoints;
            }
        } else if (dynamic_cast<CsgLine*>(entity) != nullptr) {
            ++counts.lines;
        } else if (dynamic_cast<CsgDistanceRuler*>(entity) != nullptr) {
            ++counts.rulers;
        }
    }
    CdvScene* scene = Scene();
    // Without a mesh, faces keeps the value that CdvProjectCounts starts with.
    if (CsgCompactMesh* mesh = scene ? scene->GetCompactMesh() : nullptr) {
        counts.faces = mesh->GetModel().GetTriangleCount();
    }
    return counts;
}

CztObjModel* CdvAppCommandEnvironment::CompactMeshModel() {
    CdvScene* scene = Scene();
    CsgCompactMesh* mesh = scene != nullptr ? scene->GetCompactMesh() : nullptr;
    // The pointer leads to the model held by the mesh: the caller must not delete it or keep it
    // past the life of the mesh.
    return mesh != nullptr ? &mesh->GetModel() : nullptr;
}

void CdvAppCommandEnvironment::ShowProjectInformation() {
    // The callback is optional, and the project is counted only when one is set.
    if (m_projectInformation) {
        m_projectInformation(CountProject());
    }
}

void CdvAppCommandEnvironment::ExportProject(bool selectionOnly) {
    CdvScene* scene = Scene();
    CsgCompactMesh* mesh = scene != nullptr ? scene->GetCompactMesh() : nullptr;
    // No scene, no compact mesh and a mesh with zero triangles are treated alike. The notice only
    // informs, so its result is not used.
    if (mesh == nullptr || mesh->GetModel().GetTriangleCount() == 0) {
        const auto text = [](const char* s) {
            return QCoreApplication::translate("DVUI", s);
        };
        CwqMsDNSA notice(App(), text("No Mesh Found"),
                         text("This project does not contain any mesh data. You must generate a mesh "
                              "before you can export to VKP or OBJ format."),
                         text("OK"), QString(), 2);
        notice.ExecUnlessSuppressed(QStringLiteral("NoMeshForExport"));
    }
    // The dialog opens in any case: the other formats need no mesh.
    if (m_exportDialog) {
        m_exportDialog(selectionOnly);
    }
}
