// The view state of the project: the modelling step, the layout and each 3D view's photo, camera,
// lock and display switches, kept in the document preferences.
#include "commands/dvCommandHandler.h"

#include "commands/dvViewState.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztCollection.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgScene.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewSplitter.h"

namespace {

// The data ids of the scene graph's display options, refreshed after a restore in this order.
constexpr int kDisplayIds[] = {kOptShadingMode,     kOptShadingDisplayMode,
                               kOptTransparency,    kOptCameraImageOpacity,
                               kOptPickNearestOff,  kOptTwoSidedSurfaces,
                               kOptFacesOverlay,    kOptSecondOverlay,
                               kOptShowMesh,        kOptLocators,
                               kOptPointCloud,      kOptUserGeometry,
                               kOptLabels,          kOptImages,
                               kOptCameras,         kOptGrid,
                               kOptAnimationPath,   kOptGuidingLines,
                               kOptApplyToAllViews, kOptSplats,
                               kOptDimensions};
constexpr int kRefreshAllFlags = 31;

// The views of the splitter in list order, view number i + 1 at index i; null for views that are
// not 3D views.
std::vector<Cdv3DView*> Views3D(CdvViewSplitter& splitter) {
    CztCollection<CdvToolView*> views;
    splitter.GetViews(views);
    std::vector<Cdv3DView*> result;
    result.reserve(static_cast<std::size_t>(views.GetCount()));
    for (int i = 0; i < views.GetCount(); ++i) {
        // A view that fails the cast keeps its place as null. Dropping it would shift the numbers
        // in the preference keys: in a list of 3D, other, 3D the last view must stay number 3.
        result.push_back(dynamic_cast<Cdv3DView*>(views.At(i)));
    }
    return result;
}

// The scene camera of a shot: the one of its id, else the one of the id after it.
CsgCamera* CameraOfShot(std::int32_t id, CztDatabase& database) {
    if (CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(id, database)) {
        return camera;
    }
    // The test keeps id + 1 from overflowing at the largest 32-bit id, where there is no next id
    // to try.
    return id < std::numeric_limits<std::int32_t>::max() ? CsgScene_Itf::FindCameraOfShot(id + 1, database)
                                                         : nullptr;
}

// Gives the shot camera the proportions of the view before the view looks through it, then locks
// the view on the photo. The camera must not be null; the caller tests it.
void LookThrough(Cdv3DView& view, CsgCamera* camera) {
    CsgShotCamEditor(camera).SetAspect(view.AspectRatio());
    view.LookThroughShot(camera);
    view.LockPhoto();
}

} // namespace

// Writes the whole state anew. Clearing first removes the keys of views that are gone, which would
// otherwise be restored later. Without a splitter only the modelling step is stored.
// RestoreViewState reads the same keys, so a name changed here must change there too.
void CdvCommandHandler::StoreViewState() {
    CztDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    CztDocumentPreferences& preferences = database->GetDocumentPreferences();
    preferences.Clear();
    preferences.SetString(CztString(u"DV-Step"), ZtStepName(CurrentModellingMode()));
    CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
    if (splitter == nullptr) {
        return;
    }
    preferences.SetString(CztString(u"DV-SplitterLayout"), splitter->IsViewportVisible()
                                                               ? CztString(u"SinglePane")
                                                               : CztString(u"SplitOnTwoVertically"));
    if (splitter->Current3DView() != nullptr) {
        preferences.SetBool(CztString(u"DV-ApplyToAllViews"), CsgDrawContext::IsApplyToAllViews());
    }
    const std::vector<Cdv3DView*> views = Views3D(*splitter);
    for (std::size_t i = 0; i < views.size(); ++i) {
        Cdv3DView* view = views[i];
        const int n = static_cast<int>(i) + 1;
        if (view == nullptr || view->GetDrawContext() == nullptr) {
            continue;
        }
        const CsgCamera* camera = view->GetCurrentCamera();
        const std::int32_t shotId = camera != nullptr ? camera->GetShotIndex() : -1;
        // Only the id of a shot that still exists is stored, and only its serial. Readers must
        // pass the number through ZtStoredShotId before they compare it with an element id or look
        // it up.
        if (ZtElementKind(shotId) == kKindShot && database->GetShot(shotId) != nullptr) {
            preferences.SetInt(ViewportKeyName(CztString(u"ShotId"), n), ZtElementSerial(shotId));
        }
        // The camera is stored even when it belongs to no shot, so a free view gets its position
        // back as well.
        if (camera != nullptr) {
            preferences.SetCamera(ViewportKeyName(CztString(u"Camera"), n), *camera);
        }
        preferences.SetBool(ViewportKeyName(CztString(u"IsViewLocked"), n), view->IsPhotoLocked());
        ZtStoreViewDisplay(preferences, n, *view->GetDrawContext());
    }
}

// Brings back what StoreViewState wrote. For each 3D view the photo comes first, then the display
// switches, the lock and the camera; the layout, the modelling step and the widgets follow once
// for the whole window. Absent keys leave their part alone. The result is true on each path, also
// without a database.
bool CdvCommandHandler::RestoreViewState(bool selectCalibrated) {
    CztDatabase* database = Database();
    if (database == nullptr) {
        return true;
    }
    const CztDocumentPreferences& preferences = database->GetDocumentPreferences();
    // Nothing was stored for this document, so a calibrated photo is shown instead. The steps
    // below still run and find no keys.
    if (preferences.IsEmpty()) {
        LookThroughFirstCalibratedShot(true);
    }
    bool applyToAll = false;
    const bool hasApplyToAll = preferences.GetBool(CztString(u"DV-ApplyToAllViews"), applyToAll);
    const CztPreferences* settings = App() != nullptr ? App()->GetPreferences() : nullptr;
    const bool displayPoints = settings != nullptr && settings->GetDisplayPoints();
    CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
    const std::vector<Cdv3DView*> views =
        splitter != nullptr ? Views3D(*splitter) : std::vector<Cdv3DView*>();
    for (std::size_t i = 0; i < views.size(); ++i) {
        Cdv3DView* view = views[i];
        const int n = static_cast<int>(i) + 1;
        if (view == nullptr || view->GetDrawContext() == nullptr) {
            continue;
        }
        std::int32_t stored = 0;
        if (preferences.GetInt(ViewportKeyName(CztString(u"ShotId"), n), stored)) {
            std::int32_t id = ZtStoredShotId(stored);
            // When the stored shot is gone or not calibrated, the first calibrated shot in
            // database order takes its place. If there is none, the id stays and the calibration
            // test further down decides.
            if (selectCalibrated) {
                CztShot* shot = database->GetShot(id);
                const CsgCamera* camera = shot != nullptr ? CameraOfShot(id, *database) : nullptr;
                if (camera == nullptr || !camera->IsCalibrated()) {
                    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
                        const CsgCamera* posed = CameraOfShot(it.Current()->m_nId, *database);
                        if (posed != nullptr && posed->IsCalibrated()) {
                            id = it.Current()->m_nId;
                            break;
                        }
                    }
                }
            }
            // An entry of m_anViewState other than -1 overrides the stored shot. With shot 12
            // stored for the first view and 15 in entry 0, the view shows 15. Views beyond the end
            // of the array count as not redirected.
            const std::int32_t redirected = i < m_anViewState.size() ? m_anViewState[i] : -1;
            const std::int32_t shown = redirected != -1 ? redirected : id;
            CsgCamera* camera = CameraOfShot(shown, *database);
            if (camera != nullptr && camera->IsCalibrated()) {
                // A flight under way would carry the view off the photo again.
                if (m_pEnvironment->IsFlyToRunning()) {
                    m_pEnvironment->StopFlyTo();
                }
                view->LookThroughShot(camera);
                view->LockPhoto();
            } else {
                LookThroughFirstCalibratedShot(true);
            }
        }
        if (hasApplyToAll) {
            CsgDrawContext::SetApplyToAllViews(applyToAll);
        }
        ZtRestoreViewDisplay(preferences, n, *view->GetDrawContext(), displayPoints);
        // Looking through the photo has locked the view, so only a stored false has to act. The
        // initial true stands for a missing key.
        bool locked = true;
        if (preferences.GetBool(ViewportKeyName(CztString(u"IsViewLocked"), n), locked) && !locked) {
            view->UnlockPhoto();
        }
        // This has to come after the photo was chosen: the stored values go into whichever camera
        // the view has now, and earlier that would have been a different one.
        if (CsgCamera* camera = view->GetCurrentCamera()) {
            preferences.GetCamera(ViewportKeyName(CztString(u"Camera"), n), *camera);
        }
    }
    CztString layout;
    // Layout names other than these three leave the splitter as it is.
    if (splitter != nullptr && preferences.GetString(CztString(u"DV-SplitterLayout"), layout)) {
        if (layout == CztString(u"SplitOnTwoVertically")) {
            splitter->ShowSplitVertically();
        } else if (layout == CztString(u"SplitOnTwoHorizontally") ||
                   layout == CztString(u"SplitOnFourPanes")) {
            splitter->ShowViewport();
        }
    }
    CztString step;
    if (preferences.GetString(CztString(u"DV-Step"), step) && ZtStepEntersModelling(step)) {
        EnterModellingMode();
    }
    // The widgets are refreshed last so that they show the restored options and not the ones from
    // before.
    if (CztKernel* kernel = Kernel()) {
        for (const int id : kDisplayIds) {
            kernel->RefreshWidgets(id, kRefreshAllFlags);
        }
    }
    return true;
}

// Redirects the views whose stored shot is the given one; RestoreViewState then shows the shot in
// value instead, and -1 takes the redirection back. The match is made against the preferences, not
// against what the views show now, so the state must have been stored before. With shot 12 stored
// for views 1 and 3, entries 0 and 2 are set, provided the array reaches that far.
void CdvCommandHandler::SetViewValueForShot(std::int32_t shotId, std::int32_t value) {
    CztDatabase* database = Database();
    CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
    if (database == nullptr || splitter == nullptr) {
        return;
    }
    const CztDocumentPreferences& preferences = database->GetDocumentPreferences();
    const std::vector<Cdv3DView*> views = Views3D(*splitter);
    for (std::size_t i = 0; i < views.size() && i < m_anViewState.size(); ++i) {
        std::int32_t stored = 0;
        if (views[i] != nullptr &&
            preferences.GetInt(ViewportKeyName(CztString(u"ShotId"), static_cast<int>(i) + 1), stored) &&
            ZtStoredShotId(stored) == shotId) {
            m_anViewState[i] = value;
        }
    }
}

// A virtual tour shows one photo in the current 3D view. Other documents spread their shots over
// the views of the splitter. Cameras are looked up by the exact shot id and need not be
// calibrated, unlike in LookThroughFirstCalibratedShot.
void CdvCommandHandler::LookThroughFirstPhoto() {
    CztDatabase* database = Database();
    if (database == nullptr || database->GetShot(-1) == nullptr) {
        return;
    }
    if (IsVirtualTourDocument()) {
        Cdv3DView* view = Current3DView();
        CsgCamera* camera = view != nullptr
                                ? CsgScene_Itf::FindCameraOfShot(database->GetShot(-1)->m_nId, *database)
                                : nullptr;
        if (camera != nullptr) {
            view->LookThroughShot(camera);
            view->LockPhoto();
            view->Refresh();
        }
        return;
    }
    CdvViewSplitter* splitter = App() != nullptr ? App()->GetViewSplitter() : nullptr;
    if (splitter == nullptr) {
        return;
    }
    // Every shot counts as marked for display: shots carry no display flag of their own here.
    std::vector<std::int32_t> shots;
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        shots.push_back(it.Current()->m_nId);
    }
    const std::vector<Cdv3DView*> views = Views3D(*splitter);
    // View and shot are paired by index, and a view that cannot be used still takes up its shot.
    // With views 3D, other, 3D and shots a, b, c, the first view gets a and the third gets c.
    // Surplus views or shots are left out.
    for (std::size_t i = 0; i < views.size() && i < shots.size(); ++i) {
        Cdv3DView* view = views[i];
        CsgCamera* camera = view != nullptr ? CsgScene_Itf::FindCameraOfShot(shots[i], *database) : nullptr;
        // A view that already shows a photo keeps it.
        if (camera != nullptr &&
            !(view->GetCurrentCamera() != nullptr && view->GetCurrentCamera()->HasImage())) {
            view->LookThroughShot(camera);
            view->LockPhoto();
            view->Refresh();
        }
    }
}

// Walks the shots in database order and stops at the first whose camera is calibrated. The photo
// goes to the current 3D view; without such a view, or without a calibrated shot, nothing changes.
void CdvCommandHandler::LookThroughFirstCalibratedShot(bool /*flyToFit*/) {
    CztDatabase* database = Database();
    Cdv3DView* view = Current3DView();
    if (database == nullptr || view == nullptr) {
        return;
    }
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        CsgCamera* camera = CameraOfShot(it.Current()->m_nId, *database);
        if (camera != nullptr && camera->IsCalibrated()) {
            LookThrough(*view, camera);
            view->Refresh();
            return;
        }
    }
}
