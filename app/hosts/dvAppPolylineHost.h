/*
 * Extends the line host with what freehand and polygon strokes need: scene extents, coordinate
 * conversion, cursor placement, line selection and triangle selection on the compact mesh. The
 * lookups go through m_views, inherited from the line host, and the constructors are inherited
 * too, so this class holds no state of its own. Points move between photo, window, widget and
 * screen coordinates, and each conversion here covers one stretch of that chain. Some methods act
 * on the view passed in, while ShowViewMessage uses the current 3D view.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "app/hosts/dvAppLineHost.h"
#include "database/elements/ztContour.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvStrokeHost.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgBoundingBox.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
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

#include <QCursor>
#include <QPoint>
#include <QString>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The polyline and lasso tools' host: the line tool's, and the scene box, the messages, the
// selection and the compact mesh.
class CdvAppPolylineHost : public CdvAppLineHostOf<CdvStrokeHost_Itf> {
public:
    using V3 = CztVect3<double>;
    using CdvAppLineHostOf<CdvStrokeHost_Itf>::CdvAppLineHostOf;

    // Reports the box as centre and half extents: a size of 4 along an axis gives a half of 2. A
    // failed query or an empty box returns false and leaves both outputs as they were.
    bool SceneBounds(V3& centre, V3& half) override {
        CdvScene* scene = m_views.Scene();
        CsgBoundingBox box;
        if (!scene || !scene->GetSceneBounds(box, true, true) || box.IsEmpty()) {
            return false;
        }
        centre = box.GetCentre();
        half = box.GetSize() * 0.5;
        return true;
    }
    // Needs both a context and a camera; on false, target is not written.
    bool ViewTarget(CztView* view, V3& target) override {
        const CsgDrawContext* context = m_views.ContextOf(view);
        if (!context || !context->GetCamera()) {
            return false;
        }
        target = context->GetCamera()->GetTargetPoint();
        return true;
    }
    void ShowViewMessage(const std::string& label, const std::string& value) override {
        Cdv3DView* view = m_views.Current3DView();
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            strip->ShowMessage(QString::fromStdString(label), QString::fromStdString(value), false, 0);
            // The refresh follows the message and is skipped with it when the view has no strip.
            view->Refresh();
        }
    }
    void SelectLine(CsgLine* line, bool on) override {
        CdvkKernel* document = m_views.Document();
        // A negative id belongs to no element that could be selected, so such a line is ignored.
        if (!document || !line || line->m_nId < 0) {
            return;
        }
        if (on) {
            document->GetKernel().SelectElement(line->m_nId);
        } else {
            document->GetKernel().Deselect(line->m_nId);
        }
    }
    void ClearEntitySelection() override {
        if (CdvkKernel* document = m_views.Document()) {
            document->GetKernel().ClearSelection(4, false);
        }
    }
    void ToggleSnapping() override {
        if (CdvkToolProperties* set = m_views.Properties(1)) {
            set->SetSnapEnabled(!set->GetSnapEnabled());
        }
    }
    // Without a context the photo point is returned unconverted, so the result is in window
    // coordinates only when the view has one.
    V2 PhotoToWindow(CztView* view, const V2& photo) override {
        const CsgDrawContext* context = m_views.ContextOf(view);
        return context ? context->WorldToWindow(photo) : photo;
    }
    // Turns widget pixels into screen pixels. A view that is no 3D view offers no mapping, and the
    // point comes back unchanged.
    CztVect2<std::int32_t> GlobalPoint(CztView* view, const CztVect2<std::int32_t>& widget) override {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        if (!view3D) {
            return widget;
        }
        const QPoint global = view3D->mapToGlobal(QPoint(widget.x, widget.y));
        return {global.x(), global.y()};
    }
    // Takes the opposite direction to a mouse event: window coordinates become widget coordinates,
    // then screen coordinates, where Qt places the cursor.
    void MoveCursorTo(CztView* view, const V2& window) override {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        const CsgDrawContext* context = m_views.ContextOf(view);
        if (!view3D || !context) {
            return;
        }
        const V2 widget = context->ToWindowPointF(window);
        // Rounds to the nearest pixel before mapping; a bare cast would cut off the fraction. A
        // widget point of (10.6, 20.4) becomes (11, 20), where truncation would give (10, 20).
        QCursor::setPos(view3D->mapToGlobal(
            QPoint(static_cast<int>(std::lround(widget.x)), static_cast<int>(std::lround(widget.y)))));
    }
    CztPreferences_Itf& Preferences() override { return m_views.Preferences(); }
    V3 LocatorMedian() override {
        CdvScene* scene = m_views.Scene();
        return scene ? scene->GetLocatorMedian() : V3();
    }
    bool HasCompactMesh() override { return m_views.CompactMesh() != nullptr; }
    // Selects with a polygon, so the rectangle argument is null. Adding wins over subtracting: if
    // both flags are set, the mesh receives add = true and subtract = false.
    void SelectCompactMesh(CztView* view, CztPolygon2D& polygon, bool add, bool subtract) override {
        CsgCompactMesh* mesh = m_views.CompactMesh();
        CsgDrawContext* context = m_views.ContextOf(view);
        if (mesh && context) {
            (void)mesh->SelectTriangles(*context, nullptr, &polygon, add, subtract && !add);
        }
    }
    void ClearCompactMeshSelection() override {
        if (CsgCompactMesh* mesh = m_views.CompactMesh()) {
            mesh->ClearTriangleSelection();
        }
    }
    // Sets the flag that CdvAppSelectHost::SetDefaultIsRect sets to true, so the latest of the two
    // calls decides.
    void MakeLassoDefault() override {
        if (CdvToolController* tools = m_views.Tools()) {
            tools->SetDefaultIsRect(false);
        }
    }
};
