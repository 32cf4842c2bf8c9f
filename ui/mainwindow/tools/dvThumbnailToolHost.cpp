#include "ui/mainwindow/tools/dvThumbnailToolHost.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztCollection.h"
#include "scenegraph/sgCamera.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/tools/dvCameraTool.h"

#include <QApplication>
#include <QOpenGLFramebufferObject>

namespace {

CztDatabase* CurrentDatabase() {
    const CdvViewHost* host = CdvViewHost::Instance();
    CztKernel* kernel = host ? host->GetMainKernel() : nullptr;
    return kernel ? kernel->GetDatabase() : nullptr;
}

} // namespace

CdvThumbnailsView* CdvViewThumbnailToolHost::Strip() {
    Cdv3DView* view = CdvViewHost::Current3DView();
    return view ? view->ThumbnailsView() : nullptr;
}

std::int32_t CdvViewThumbnailToolHost::PickStrip(const CztToolEvent& event) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    if (view == nullptr || (event.m_pView != nullptr && event.m_pView != view)) {
        return 0;
    }
    return view->DrawThumbnails(event.m_nX, event.m_nY, nullptr, true);
}

int CdvViewThumbnailToolHost::CameraState(std::int32_t shotId) {
    CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    return camera == nullptr ? -1 : camera->IsCalibrated() ? 1 : 0;
}

bool CdvViewThumbnailToolHost::IsPhotoLocked() {
    Cdv3DView* view = CdvViewHost::Current3DView();
    return view != nullptr && view->IsPhotoLocked();
}

void CdvViewThumbnailToolHost::Repaint() {
    if (Cdv3DView* view = CdvViewHost::Current3DView()) {
        view->Refresh();
    }
}

bool CdvViewThumbnailToolHost::IsImageFound(std::int32_t shotId) {
    CztDatabase* database = CurrentDatabase();
    CztShot* shot = database ? database->GetShot(shotId) : nullptr;
    return shot != nullptr && shot->m_bImageFound;
}

QString CdvViewThumbnailToolHost::ImageBaseName(std::int32_t shotId) {
    CztDatabase* database = CurrentDatabase();
    CztShot* shot = database ? database->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return {};
    }
    return CdvThumbnailCache::BaseName(QString::fromStdU16String(shot->GetImagePath().Text()));
}

void CdvViewThumbnailToolHost::SwitchViewToShot(std::int32_t shotId) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    if (view != nullptr && camera != nullptr) {
        ::SwitchViewToShot(*view, *camera, true);
        SwitchToolsToPhotoView();
    }
}

void CdvViewThumbnailToolHost::LookThroughAndFit(std::int32_t shotId) {
    Cdv3DView* view = CdvViewHost::Current3DView();
    CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotId);
    if (view != nullptr && camera != nullptr) {
        view->LookThroughShot(camera);
        view->SetPhotoLock(true);
        view->SyncWithShotCamera(true);
        view->FitShot();
        SwitchToolsToPhotoView();
        view->Refresh();
    }
}

void CdvViewThumbnailToolHost::HighlightCamera(std::int32_t shotId) {
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    if (scene == nullptr) {
        return;
    }
    scene->HighlightCamera(shotId < 0 ? nullptr : Cdv3DView::FindCameraOfShot(shotId));
}

void CdvViewThumbnailToolHost::StopFadeAndClearHighlight() {
    if (Cdv3DView* view = CdvViewHost::Current3DView()) {
        view->StopTimer(Cdv3DView::kFadeTimer);
    }
    if (CdvViewScene_Itf* scene = CdvViewHost::Scene()) {
        scene->HighlightCamera(nullptr);
    }
}

void CdvViewThumbnailToolHost::UnlockPhoto() {
    if (Cdv3DView* view = CdvViewHost::Current3DView()) {
        view->UnlockPhoto();
    }
}

bool CdvViewThumbnailToolHost::HasPixelBuffers() {
    return QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
}

void CdvViewThumbnailToolHost::WarningBox(const QString& title, const QString& text) {
    ZtWarningBox(QApplication::activeWindow(), title, text);
}

QWidget* CdvViewThumbnailToolHost::DialogParent() { return QApplication::activeWindow(); }
