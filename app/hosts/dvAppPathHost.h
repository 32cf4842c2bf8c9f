/*
 * Connects the animation path tool to the document's animation and to the 3D view that is current
 * at the time of the call. Two kinds of lookup are mixed here: most view methods act on the
 * current view, while ShowsAnimationPath and DrawShotPhoto act on the view passed to them. The
 * current view is fetched again in each method, so two calls in a row may reach different views if
 * the user switches between them. Without a view, the queries return null, -1 or a brightness of
 * 1.0, and the actions do nothing.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/modelling/ztToolProperties.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvAnimationPathHost.h"
#include "modelling/dvAnimationPathTool.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

class CdvAppPathHost : public CdvAnimationPathHost_Itf {
public:
    explicit CdvAppPathHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }
    /* Goes through Strip, which is null when there is no current 3D view; the highlight is then
       dropped. */
    void HighlightKeyFrame(int index) override {
        if (CdvThumbnailsView* strip = Strip()) {
            strip->HighlightKeyFrame(index);
        }
    }

    /* The document is itself the animation kernel, so the pointer is merely converted to its base
       class and is null when no document is open. */
    CztAnimationKernel* Animation() override { return m_views.Document(); }
    CsgCamera* ViewCamera() override {
        Cdv3DView* view = m_views.Current3DView();
        return view ? view->GetCurrentCamera() : nullptr;
    }
    double ViewPhotoBrightness() override {
        Cdv3DView* view = m_views.Current3DView();
        return view && view->GetDrawContext() ? view->GetDrawContext()->GetImageBrightness() : 1.0;
    }
    int ViewShotIndex() override {
        Cdv3DView* view = m_views.Current3DView();
        CsgCamera* camera = view ? view->GetCurrentCamera() : nullptr;
        /* The shot index counts only while the view is locked on a photo. A free view has a camera
           too, but yields -1, so a caller can take any other value as the photo on display. */
        return view && camera && view->IsPhotoLocked() ? camera->GetShotIndex() : -1;
    }
    CdvThumbnailsView* Strip() override {
        Cdv3DView* view = m_views.Current3DView();
        return view ? view->ThumbnailsView() : nullptr;
    }
    void UnlockPhoto() override {
        if (Cdv3DView* view = m_views.Current3DView()) {
            view->UnlockPhoto();
        }
    }
    void RepaintView() override {
        if (Cdv3DView* view = m_views.Current3DView()) {
            /* Qt's repaint() draws at once instead of queueing a paint event, so this suits a
               caller that needs the new frame before it goes on. UpdateView takes the view's own
               Refresh path instead. */
            view->repaint();
        }
    }
    void UpdateView() override {
        if (Cdv3DView* view = m_views.Current3DView()) {
            view->Refresh();
        }
    }
    bool ShowsAnimationPath(CztView* view) override {
        const CsgDrawContext* context = m_views.ContextOf(view);
        return context && context->IsShowAnimationPath();
    }
    void EndTemporaryTool() override {
        if (CdvToolController* tools = m_views.Tools()) {
            tools->EndTemporaryTool();
        }
    }
    void RefreshMaterials() override {
        if (CdvScene* scene = m_views.Scene()) {
            scene->RefreshMaterials();
        }
    }
    bool HasShotCamera(int shotIndex) override { return Cdv3DView::FindCameraOfShot(shotIndex) != nullptr; }
    void DrawShotPhoto(CztView* view, int shotIndex, double opacity) override {
        CsgDrawContext* context = m_views.ContextOf(view);
        /* The same lookup as in HasShotCamera, made by shot index and independent of the view. A
           true answer there means that only the view's context can still be lacking here. */
        CsgCamera* camera = Cdv3DView::FindCameraOfShot(shotIndex);
        if (context && camera) {
            ZtDrawCameraPhoto(*context, *camera, opacity);
        }
    }

private:
    CdvAppHostViews m_views;
};
