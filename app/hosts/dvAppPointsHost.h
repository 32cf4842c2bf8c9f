#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztShot.h"
#include "database/modelling/ztToolProperties.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvAnimationPathTool.h"
#include "modelling/dvCreateLineTool.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvCreatePolylineTool.h"
#include "modelling/dvCubicObjectPlacementTool.h"
#include "modelling/dvReferenceDistanceTool.h"
#include "modelling/dvRulerTool.h"
#include "modelling/dvSelectTool.h"
#include "modelling/dvSnapWSTool.h"
#include "modelling/dvStrokeTool.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgBoundingBox.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QInputDialog>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class CdvAppPointsHost : public CdvCreatePointsTool::Host {
public:
    explicit CdvAppPointsHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }
    void HighlightKeyFrame(int index) override {
        Cdv3DView* view = m_views.Current3DView();
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            strip->HighlightKeyFrame(index);
        }
    }

private:
    CdvAppHostViews m_views;
};
