/*
 * Connects the 3D view with the photo strip along its bottom. The strip asks its questions through
 * a host object, which looks up document, scene and tools anew on each call and keeps only a
 * reference to the view. ThumbnailsView creates the host and then the strip on first need, and
 * DrawThumbnails runs both drawing and picking through it. Calls also go the other way: when the
 * strip asks to look through a shot, the host finds the scene camera by shot id and hands it to
 * the view, which then centres the strip on that shot.
 */
#include "ui/mainwindow/dv3DView.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "foundation/ztCollection.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLocator.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppParts.h"
#include "ui/mainwindow/dvShotOverlayTool.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolController.h"

#include <QOpenGLFramebufferObject>

namespace {

// The strip's window: the view it draws into, the document and the scene of the main window.
class CdvViewStripHost : public CdvThumbnailsHost_Itf {
public:
    // The view owns this host, so the reference stays valid for as long as the host exists.
    explicit CdvViewStripHost(Cdv3DView& view) : m_view(view) {}

    CztDatabase* Database() override {
        const CdvViewHost* host = CdvViewHost::Instance();
        CztKernel* kernel = host ? host->GetMainKernel() : nullptr;
        return kernel ? kernel->GetDatabase() : nullptr;
    }
    // Returns -1 for a shot without a camera in the scene, 0 for a camera that is not calibrated
    // and 1 for a calibrated one.
    int CameraState(const CztShot& shot) override {
        CsgCamera* camera = Cdv3DView::FindCameraOfShot(shot.m_nId);
        return camera == nullptr ? -1 : camera->IsCalibrated() ? 1 : 0;
    }
    // Without an application or a command handler nothing counts as being opened.
    bool IsOpeningProject() override {
        const CdvApp* app = CdvApp::Instance();
        const CdvCommandHandler_Itf* handler = app ? app->GetCommandHandler() : nullptr;
        return handler != nullptr && handler->IsLoading();
    }
    // The first selected node of the scene, when it is a 3D point.
    bool IsPointSelected() override { return SelectedPoint() != nullptr; }
    bool SelectedPointHasMarker(const CztShot& shot) override {
        const CsgLocator* point = SelectedPoint();
        return point != nullptr && point->GetMarkerInShot(shot.m_nId) != nullptr;
    }
    int ViewWidth() override { return m_view.width(); }
    bool IsPhotoLocked() override { return m_view.IsPhotoLocked(); }
    CztQglPort* GlPort() override { return &m_view; }
    void LookThroughShot(CztShot& shot) override {
        // A shot without a scene camera leaves the view as it is. Passing the null on would send
        // the view back to the free camera.
        if (CsgCamera* camera = Cdv3DView::FindCameraOfShot(shot.m_nId)) {
            m_view.LookThroughShot(camera);
        }
    }
    std::int32_t ViewShotId() override {
        const CsgCamera* camera = m_view.GetCurrentCamera();
        return camera ? camera->GetShotIndex() : -1;
    }
    void Repaint() override { m_view.Refresh(); }
    void SelectAnimationTool() override {
        if (CdvToolController* tools = Tools()) {
            tools->SelectTool("CdvAnimationPathTool");
        }
    }
    void SelectDefaultTool() override {
        if (CdvToolController* tools = Tools()) {
            tools->SelectDefaultTool();
        }
    }
    // The same question the thumbnail tool asks before it opens the animation-path row.
    bool HasPixelBuffers() override { return QOpenGLFramebufferObject::hasOpenGLFramebufferObjects(); }
    // Null also when the main kernel is of another kind than an animation kernel.
    CztAnimationKernel* Animation() override {
        const CdvViewHost* host = CdvViewHost::Instance();
        return host ? dynamic_cast<CztAnimationKernel*>(host->GetMainKernel()) : nullptr;
    }
    bool RenderKeyFrame(CztKeyFrame& key, int width, int height) override {
        const CdvThumbnailsView::KeyFrameRenderer& renderer = m_view.GetKeyFrameRenderer();
        CdvThumbnailsView* strip = m_view.ThumbnailsView();
        // False without a renderer or a strip; otherwise the renderer's own result.
        return renderer && strip && renderer(*strip, key, width, height);
    }
    void DrawShotOverlay(int x, int y, int width, int height, CztShot& shot) override {
        const CdvViewHost* host = CdvViewHost::Instance();
        CztToolController* controller = host ? host->GetToolController() : nullptr;
        // Only a current tool that implements the overlay interface draws here, first its overlay
        // and then the badge on top.
        if (auto* tool =
                controller ? dynamic_cast<CdvShotOverlayTool_Itf*>(controller->GetCurrentTool()) : nullptr) {
            tool->DrawOverlay(x, y, width, height, 1.0, 1.0, shot);
            tool->DrawThumbnailBadge(x, y, width, height, 1.0, 1.0, &shot);
        }
    }

private:
    static CdvToolController* Tools() {
        const CdvViewHost* host = CdvViewHost::Instance();
        return host ? dynamic_cast<CdvToolController*>(host->GetToolController()) : nullptr;
    }
    static const CsgLocator* SelectedPoint() {
        CdvViewScene_Itf* scene = CdvViewHost::Scene();
        if (scene == nullptr) {
            return nullptr;
        }
        CztCollection<CztEntity*> selected;
        scene->CollectSelectedEntities(selected);
        // Only the first entity counts: with a mesh selected first and a point second, the result
        // is null.
        return selected.GetCount() == 0 ? nullptr : dynamic_cast<const CsgLocator*>(selected.At(0));
    }

    Cdv3DView& m_view;
};

} // namespace

// Returns the first match in the scene's order. The id -1 is refused at once, because cameras
// without a shot carry it and one of them would match.
CsgCamera* Cdv3DView::FindCameraOfShot(std::int32_t shotId) {
    const CdvViewHost* host = CdvViewHost::Instance();
    CdvViewScene_Itf* scene = host ? host->GetViewScene() : nullptr;
    if (scene == nullptr || shotId == -1) {
        return nullptr;
    }
    CztCollection<CsgCamera*> cameras;
    scene->CollectCameras(cameras);
    for (CsgCamera* camera : cameras) {
        if (camera != nullptr && camera->GetShotIndex() == shotId) {
            return camera;
        }
    }
    return nullptr;
}

CdvThumbnailsView* Cdv3DView::ThumbnailsView() {
    if (!m_pStrip) {
        const CdvViewHost* host = CdvViewHost::Instance();
        CdvThumbnailCache* cache = host ? host->GetThumbnailCache() : nullptr;
        // Nothing is stored in this case, so a later call tries again and succeeds once the window
        // has its cache.
        if (cache == nullptr) {
            return nullptr;
        }
        // The strip keeps using the host it is given here, so the host is made first and must
        // outlive it.
        m_pStripHost = std::make_unique<CdvViewStripHost>(*this);
        m_pStrip = std::make_unique<CdvThumbnailsView>(*m_pStripHost, *cache);
    }
    return m_pStrip.get();
}

std::int32_t Cdv3DView::DrawThumbnails(int x, int y, std::vector<std::int32_t>* hits, bool pick) {
    CdvThumbnailsView* strip = ThumbnailsView();
    if (strip == nullptr) {
        return 0;
    }
    // The strip must know the view's present shot before it draws or picks.
    strip->SetViewShot(m_pCamera->GetShotIndex());
    if (pick) {
        // A pick can come from outside a paint, when the GL context need not be current; drawing
        // relies on the caller for that.
        makeCurrent();
    }
    // Qt gives sizes and positions in logical pixels, while the strip works in device pixels. At a
    // ratio of 1.5 a width of 800 becomes 1200, and x = 101 becomes 151 because the fraction is
    // cut off.
    const qreal ratio = devicePixelRatioF();
    return strip->DrawOrPick(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio),
                             static_cast<int>(x * ratio), static_cast<int>(y * ratio), hits, pick);
}
