/*
 * Serves the point creation tool by passing properties, snapping, window coordinates and redraws
 * straight to m_views, and adds only the highlighting of a key frame in the current view's
 * thumbnail strip.
 */
#pragma once

#include "app/hosts/dvAppHostViews.h"
#include "database/modelling/ztToolProperties.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvCreatePointsHost.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

class CdvAppPointsHost : public CdvCreatePointsHost_Itf {
public:
    explicit CdvAppPointsHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }
    void HighlightKeyFrame(int index) override {
        Cdv3DView* view = m_views.Current3DView();
        /* Both the view and its strip may be absent. The conditional folds the two cases into one
           null test, and the index is handed on unchecked. */
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            strip->HighlightKeyFrame(index);
        }
    }

private:
    CdvAppHostViews m_views;
};
