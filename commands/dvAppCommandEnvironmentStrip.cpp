/*
 * Drives the thumbnail strip of the current 3D view and the manual stitching that starts from a
 * photo in it. The strip is looked up through the view on each call and may be absent; queries
 * about it then answer false or -1, and changes to it do nothing. CanStartManualStitch makes the
 * full test, while StartManualStitch checks only that the stitcher object exists, so callers have
 * to ask first.
 */
#include "commands/dvAppCommandEnvironment.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztCollection.h"
#include "scenegraph/sgCamera.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewScene.h"

namespace {

CdvThumbnailsView* CurrentStrip(Cdv3DView* view) { return view ? view->ThumbnailsView() : nullptr; }

} // namespace

bool CdvAppCommandEnvironment::IsStripCollapsed() const {
    CdvThumbnailsView* strip = CurrentStrip(Current3DView());
    // Without a strip the answer is false, so false can mean either expanded or absent.
    return strip != nullptr && !strip->IsExpanded();
}

void CdvAppCommandEnvironment::ToggleStripCollapsed() {
    Cdv3DView* view = Current3DView();
    if (CdvThumbnailsView* strip = CurrentStrip(view)) {
        strip->ToggleExpanded();
        // The view needs no null test of its own, since a strip is found only through a view.
        view->Refresh();
    }
}

int CdvAppCommandEnvironment::GetStripFilter() const {
    CdvThumbnailsView* strip = CurrentStrip(Current3DView());
    return strip ? strip->Filter() : -1;
}

void CdvAppCommandEnvironment::SetStripFilter(int filter) {
    Cdv3DView* view = Current3DView();
    if (CdvThumbnailsView* strip = CurrentStrip(view)) {
        strip->SetFilter(filter);
        view->Refresh();
    }
}

// With located true this looks for a calibrated camera, with false for an uncalibrated one, in
// both cases on an enabled shot. The two answers are not opposites: one camera of each kind makes
// both true, and a scene without cameras makes both false.
bool CdvAppCommandEnvironment::HasShotCamera(bool located) const {
    CdvViewScene_Itf* scene = App() ? App()->GetViewScene() : nullptr;
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (scene == nullptr || database == nullptr) {
        return false;
    }
    CztCollection<CsgCamera*> cameras;
    scene->CollectCameras(cameras);
    for (CsgCamera* camera : cameras) {
        CztShot* shot = camera ? database->GetShot(camera->GetShotIndex()) : nullptr;
        if (shot != nullptr && camera->GetShotIndex() != -1 && shot->IsEnabled() &&
            camera->IsCalibrated() == located) {
            return true;
        }
    }
    return false;
}

std::int32_t CdvAppCommandEnvironment::StripPhoto() const {
    const CdvThumbnailsView* strip = CurrentStrip(Current3DView());
    if (strip == nullptr) {
        return -1;
    }
    return strip->HoverShot() != -1 ? strip->HoverShot() : strip->CursorShot();
}

bool CdvAppCommandEnvironment::CanStartManualStitch() {
    if (!m_pManualStitch || !m_pManualStitch->IsWizardReady()) {
        return false;
    }
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    const std::int32_t photo = StripPhoto();
    // An index of -1 is stopped before the database is asked, so with no hovered photo and no
    // cursor photo the answer is false.
    const CztShot* shot = database != nullptr && photo != -1 ? database->GetShot(photo) : nullptr;
    return shot != nullptr && shot->m_bImageFound;
}

void CdvAppCommandEnvironment::StartManualStitch() {
    if (m_pManualStitch) {
        m_pManualStitch->StartManualStitch();
    }
}

bool CdvAppCommandEnvironment::HasCurrentKeyFrame() const {
    const CdvThumbnailsView* strip = CurrentStrip(Current3DView());
    return strip != nullptr && strip->CurrentItem() != nullptr;
}

void CdvAppCommandEnvironment::ClearStripStitchPhoto() {
    if (CdvThumbnailsView* strip = CurrentStrip(Current3DView())) {
        strip->SetManualStitchShot(-1);
    }
}
