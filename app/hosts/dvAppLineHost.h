/*
 * Answers the questions of the line-drawing tools by forwarding them to the shared view lookups,
 * for whichever host interface the template is given. Mouse positions are taken in two stages:
 * PhotoPoint turns a window position into a photo position, and ImagePlanePoint turns that into a
 * 3D point through the view's camera. Objects are looked up at the moment of the call, and a
 * missing view, camera or scene gives a fallback value or no action.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvCreateLineHost.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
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
#include <QInputDialog>
#include <QString>
#include <cmath>

// The line tool's host, and the base of the polyline and lasso tools' host.
template <typename Base>
class CdvAppLineHostOf : public Base {
public:
    explicit CdvAppLineHostOf(CztWQProgramObjects& objects) : m_views(objects) {}

    using V2 = CztVect2<double>;
    using V3 = CztVect3<double>;

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }

    bool IsPhotoLocked(CztView* view) override {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        return view3D && view3D->IsPhotoLocked();
    }
    bool ViewShot(CztView* view, std::int32_t& shotId) override {
        const CsgDrawContext* context = m_views.ContextOf(view);
        const CsgCamera* camera = context ? context->GetCamera() : nullptr;
        // The camera must show an image and have a shot; index 0 is a valid shot, a negative one
        // is none. On false the caller's id keeps its old value.
        if (!camera || !camera->HasImage() || camera->GetShotIndex() < 0) {
            return false;
        }
        shotId = camera->GetShotIndex();
        return true;
    }
    V2 PhotoPoint(CztView* view, const V2& window) override {
        // Without a draw context the window position comes back unconverted.
        const CsgDrawContext* context = m_views.ContextOf(view);
        // The flip between widget and GL window rows is its own inverse.
        return context ? context->PixelToImagePlane(context->ToWindowPointF(window)) : window;
    }
    V3 ImagePlanePoint(CztView* view, const V2& photo) override {
        const CsgDrawContext* context = m_views.ContextOf(view);
        // This needs a camera besides the context, and it takes a photo position, not a window
        // position. Otherwise the result is a default-constructed point.
        return context && context->GetCamera() ? context->GetCamera()->PixelToImagePlane(photo) : V3();
    }
    CztDatabase* Database() override { return m_views.Database(); }
    // The document is itself the scene-graph kernel and the locator kernel, so both getters only
    // convert its pointer; without a document they return null.
    CsgKernel* SceneKernel() override { return m_views.Document(); }
    CztLocatorKernel* Locators() override { return m_views.Document(); }
    bool AutoMatchEnabled() override {
        auto* set = dynamic_cast<CdvkToolMarkerProperties*>(m_views.Properties(13));
        // A missing property set, or one of another type, counts as enabled.
        return !set || set->GetMarkerFlag();
    }
    CztView* Current3DView() override { return m_views.Current3DView(); }
    // Qt keeps override cursors on a stack, so each begin needs exactly one end, on early exits
    // too, or the wait cursor stays.
    void BeginWaitCursor() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWaitCursor() override { QApplication::restoreOverrideCursor(); }
    bool AskWindowSize(int initial, int& size) override {
        bool ok = false;
        // The dialog limits the value to 0 through 100 in steps of 1, so an initial 120 opens as
        // 100. Cancelling returns false and leaves the caller's size alone.
        const int value = QInputDialog::getInt(m_views.MainWindow(), QStringLiteral("Corner Detection"),
                                               QStringLiteral("Enter Window Size:"), initial, 0, 100, 1, &ok);
        if (ok) {
            size = value;
        }
        return ok;
    }
    void CentreCurrentViewOn(const V3& point) override {
        // The current 3D view is moved, which need not be the view the tool's event came from.
        if (Cdv3DView* view = m_views.Current3DView()) {
            CentreViewOnPoint(*view, point);
        }
    }
    void HighlightLine(CsgLine* line) override {
        if (CdvScene* scene = m_views.Scene()) {
            scene->SetCurrent(line);
        }
    }
    CsgCamera* CameraOfShot(std::int32_t shotId) override { return Cdv3DView::FindCameraOfShot(shotId); }
    CsgDrawContext* DrawContextOf(CztView* view) override { return m_views.ContextOf(view); }
    CsgColor3 GuidingLinesColour() override { return DocumentGuidingLinesColour(SceneKernel()); }

protected:
    // Held by value, so each host has its own cache of snapping views; protected, so that derived
    // hosts use the same one.
    CdvAppHostViews m_views;
};

using CdvAppLineHost = CdvAppLineHostOf<CdvCreateLineHost_Itf>;
