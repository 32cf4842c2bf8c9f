/*
 * Turns the marker tool's requests into calls on a view's draw context, the scene and the
 * document's kernels. Methods that take a view work on that view, the others on the program's
 * current 3D view. Picks and snaps pass their mouse position through GlWindow first. Selection has
 * two sides: most methods read or change the scene's selection, while SelectObject and
 * ClearKernelSelections act on the document's kernels directly. Without the view or document it
 * needs, a method returns a fallback or does nothing.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvAnimationPathTool.h"
#include "modelling/dvCreateLineTool.h"
#include "modelling/dvCreatePolylineTool.h"
#include "modelling/dvCubicObjectPlacementTool.h"
#include "modelling/dvRulerTool.h"
#include "modelling/dvSelectTool.h"
#include "modelling/dvSnapWSTool.h"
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

#include <QCursor>
#include <QPoint>
#include <QString>
#include <cmath>
#include <vector>

// The marker tool's view of the window: the event's 3D view and its draw context, the application
// scene's picks and hover, the snapping engine, and the document's locator kernel.
class CdvAppMarkerHost : public CdvMarkerToolHost_Itf {
public:
    using V3 = CztVect3<double>;
    explicit CdvAppMarkerHost(CztWQProgramObjects& objects) : m_views(objects) {}

    // A const view still yields a context that can be changed, which PickLocator relies on to set
    // the pick tolerance.
    CsgDrawContext* ViewContext(const CztView* view) const override {
        const Cdv3DView* view3D = View3D(view);
        return view3D ? view3D->GetDrawContext() : nullptr;
    }
    bool IsPhotoLocked(const CztView* view) const override {
        const Cdv3DView* view3D = View3D(view);
        return view3D && view3D->IsPhotoLocked();
    }
    bool ViewHasImage(const CztView* view) const override {
        const CsgCamera* camera = ViewCamera(view);
        return camera && camera->HasImage();
    }
    CztShot* ViewShot(const CztView* view, std::int32_t& shotId) const override {
        // The id is reset first, so a failed lookup cannot leave an older shot's id with the
        // caller. It is set only when the database really has the camera's shot; an index the
        // camera holds is not enough.
        shotId = -1;
        const CsgCamera* camera = ViewCamera(view);
        CztDatabase* database = m_views.Database();
        CztShot* shot = camera && database ? database->GetShot(camera->GetShotIndex()) : nullptr;
        if (shot) {
            shotId = camera->GetShotIndex();
        }
        return shot;
    }
    CztVect2<double> WindowToPhoto(const CztView* view, const CztVect2<double>& window) const override {
        const CsgDrawContext* context = ViewContext(view);
        return context ? context->PixelToImagePlane(window) : window;
    }
    CztVect2<double> PhotoToWindow(const CztView* view, const CztVect2<double>& photo) const override {
        const CsgDrawContext* context = ViewContext(view);
        // The row flip comes last, on the projected point. Without a context the photo position is
        // returned as it came.
        return context ? context->ToWindowPointF(context->WorldToWindow(photo)) : photo;
    }
    bool EyeRay(const CztView* view, const CztVect2<double>& window, V3& origin,
                V3& direction) const override {
        const CsgDrawContext* context = ViewContext(view);
        // Origin and direction may be used only after true; without a context they are not
        // written.
        return context && context->UnprojectWindowPoint(context->ToWindowPointF(window), origin, direction);
    }
    void ProjectMarker(const CztView* view, const CztVect2<double>& window, CztShot& shot,
                       CztMarker& marker) const override {
        // Without a context the marker stays as the caller passed it, and no failure is reported.
        if (const CsgDrawContext* context = ViewContext(view)) {
            context->ProjectMarker(marker, window, shot);
        }
    }
    std::vector<CdvGuidingSegment> GuideSegments(const CztView* view) const override {
        const Cdv3DView* view3D = View3D(view);
        return view3D ? view3D->GetGuidingSegments() : std::vector<CdvGuidingSegment>{};
    }

    CsgLocator* PickLocator(const CztView* view, const CztVect2<double>& window, int pickSize) override {
        CsgDrawContext* context = ViewContext(view);
        CdvScene* scene = m_views.Scene();
        if (!context || !scene) {
            return nullptr;
        }
        // The tolerance belongs to the view's context and serves its other picks too. It is
        // therefore saved, replaced by the caller's size for this one pick and put back before the
        // result is looked at; a return added in between would leave the changed value behind.
        const int tolerance = context->GetPickTolerance();
        context->SetPickTolerance(pickSize);
        CsgTransformed* entity = nullptr;
        V3 hit;
        const bool picked = scene->PickAtPoint(GlWindow(*context, window), *context,
                                               CsgLocator::kPickByPosition, {}, entity, hit, nullptr);
        context->SetPickTolerance(tolerance);
        // The pick can succeed on an entity that is no locator, and the cast then turns it into
        // null.
        return picked ? dynamic_cast<CsgLocator*>(entity) : nullptr;
    }
    void SetHoverEntity(CsgTransformed* entity) override {
        if (CdvScene* scene = m_views.Scene()) {
            scene->SetHoverEntity(entity);
        }
    }
    bool GuideSnaps(const CztView* view, const CztVect2<double>& window, const CdvSnapLine& guide) override {
        CsgDrawContext* context = ViewContext(view);
        // The const is cast away because the lookup also registers the view as the one that shows
        // the snapping tooltip, which needs a changeable pointer.
        CdvSnapView_Itf* snapView = m_views.SnapView(const_cast<CztView*>(view));
        if (!context || !snapView) {
            return false;
        }
        // The snap object is kept from call to call, so constraints left by an earlier use must go
        // before this test.
        m_guideSnap.ClearConstraints();
        V3 point;
        // Only whether the guide line snaps is of interest; the computed point is dropped.
        return m_guideSnap.SnapToLine(*snapView, GlWindow(*context, window), guide, point);
    }
    bool SnapScenePoint(const CztView* view, const CztVect2<double>& window, V3& point) override {
        CsgDrawContext* context = ViewContext(view);
        CdvSnapView_Itf* snapView = m_views.SnapView(const_cast<CztView*>(view));
        if (!context || !snapView) {
            return false;
        }
        // Scene points only.
        CdvSnapEvent snap;
        // The mode is set on a snap object local to this call, so it does not carry over into the
        // one GuideSnaps keeps.
        snap.SetSnapMode(CdvSnapEvent::kSnapLocators);
        V3 hit;
        if (!snap.ComputeSnap(GlWindow(*context, window), *snapView, hit, nullptr, nullptr, nullptr)) {
            return false;
        }
        // The result is taken from the snap object, not from the hit parameter. When nothing
        // snaps, the caller's point is untouched.
        point = snap.GetSnappedPoint();
        return true;
    }

    CztDatabase* Database() const override { return m_views.Database(); }
    CztLocatorKernel* Locators() const override { return m_views.Document(); }
    bool AutoMatchEnabled() const override {
        const CdvkToolProperties* properties = m_views.Properties(CdvMarkerTool::kKind);
        // Without a property record matching counts as enabled, the same fallback the line host
        // uses.
        return properties ? properties->GetMarkerFlag() : true;
    }
    CztPreferences_Itf& Preferences() override { return m_views.Preferences(); }
    std::vector<CztEntity*> SelectedEntities() const override {
        CztCollection<CztEntity*> nodes;
        if (CdvScene* scene = m_views.Scene()) {
            scene->CollectSelectedEntities(nodes);
        }
        // The caller gets a copy of the list, so it can select or deselect entities while walking
        // through it.
        return {nodes.begin(), nodes.end()};
    }
    void SelectEntity(CztEntity* entity) override {
        if (CdvScene* scene = m_views.Scene()) {
            scene->SelectEntity(entity, true);
        }
    }
    void DeselectEntity(CztEntity* entity) override {
        if (CdvScene* scene = m_views.Scene()) {
            scene->DeselectEntity(entity, true);
        }
    }
    void DeselectEntities(const std::vector<CztEntity*>& entities) override {
        CdvScene* scene = m_views.Scene();
        if (!scene) {
            return;
        }
        // The entities are gathered into one collection so that the scene handles them in a single
        // call instead of one call for each.
        CztCollection<CztEntity*> nodes;
        for (CztEntity* entity : entities) {
            nodes.Append(entity);
        }
        scene->DeselectEntities(nodes, true);
    }
    void SelectObject(CsgLocator* locator) override {
        CdvkKernel* document = m_views.Document();
        if (!document || !locator) {
            return;
        }
        CztCollection<CztEntity*> nodes;
        nodes.Append(locator);
        // This goes to the scene-graph kernel rather than the scene. The base is named because the
        // document joins many kernels in one object.
        document->CsgKernel::SelectObjects(nodes);
    }
    void ClearKernelSelections() override {
        if (CdvkKernel* document = m_views.Document()) {
            for (const int kind : {5, 4, 1}) {
                document->CztKernel::ClearSelection(kind, true);
            }
        }
    }
    void ApplySelectedLocatorsToViewShot() override {
        CdvkKernel* document = m_views.Document();
        // The shot comes from the current view's camera, and an index of -1 means that it shows
        // none; nothing is done then.
        const CsgCamera* camera = CurrentViewCamera();
        if (!document || !camera || camera->GetShotIndex() == -1) {
            return;
        }
        std::vector<CsgLocator*> points;
        for (CztEntity* entity : SelectedEntities()) {
            // Other selected entities are skipped: with two locators and a mesh selected, two
            // points are passed on.
            if (auto* point = dynamic_cast<CsgLocator*>(entity)) {
                points.push_back(point);
            }
        }
        if (!points.empty()) {
            // The selected locators are handed over for the deletion of their markers in this one
            // shot. The call is left out when no locator is selected.
            document->DeleteMarkersCore(points, camera->GetShotIndex());
        }
    }

    CsgCamera* CurrentViewCamera() const override {
        Cdv3DView* view = m_views.Current3DView();
        // This is the camera the view is using now; ViewCamera gives the same answer for a view
        // passed in by the tool.
        return view ? view->GetCurrentCamera() : nullptr;
    }
    CsgDrawContext* CurrentViewContext() const override {
        Cdv3DView* view = m_views.Current3DView();
        return view ? view->GetDrawContext() : nullptr;
    }
    // The 3D view is a widget itself, so its pointer is only converted, and null stays null.
    QWidget* CurrentViewWidget() const override { return m_views.Current3DView(); }
    bool IsSceneInManualStitch() const override {
        const CdvScene* scene = m_views.Scene();
        return scene && scene->GetStitchMode() == 1;
    }

    void BeginWaitCursor() override { CdvApp::BeginWaitCursor(); }
    void EndWaitCursor() override { CdvApp::EndWaitCursor(); }
    void RedrawViews() override { m_views.RedrawAll(); }
    void ScheduleRedrawOtherViews() override {
        // Goes through the view splitter, so nothing is scheduled while there is none.
        if (CdvViewSplitter* views = m_views.Views()) {
            views->ScheduleRedraw();
        }
    }
    void ShowViewMessage(const QString& text) override {
        Cdv3DView* view = m_views.Current3DView();
        if (!view || !view->GetDrawContext()) {
            return;
        }
        // The message appears at the mouse, not at the position of an event. With the view's
        // corner at 500, 300 on the screen and the cursor at 510, 320, this gives 10, 20 in the
        // widget, which is then converted to window pixels for the tooltip.
        const QPoint at = view->mapFromGlobal(QCursor::pos());
        view->ShowSnapTooltip(text.toStdString(), view->GetDrawContext()->ToWindowPoint({at.x(), at.y()}));
    }
    QPoint MapToGlobal(const CztView* view, const QPoint& window) const override {
        const Cdv3DView* view3D = View3D(view);
        // A view that is not a 3D view has no widget to map from, and the point comes back
        // unchanged.
        return view3D ? view3D->mapToGlobal(window) : window;
    }
    // Takes screen coordinates, such as MapToGlobal returns; a window position must be mapped
    // first.
    void SetCursorPos(const QPoint& global) override { QCursor::setPos(global); }

private:
    // The cast accepts null and other kinds of view and gives null for both, which the methods
    // above test for.
    static const Cdv3DView* View3D(const CztView* view) { return dynamic_cast<const Cdv3DView*>(view); }
    static const CsgCamera* ViewCamera(const CztView* view) {
        const Cdv3DView* view3D = View3D(view);
        return view3D ? view3D->GetCurrentCamera() : nullptr;
    }
    // Widget positions (origin top left) to the GL window pixels the picks and snaps take.
    static CztVect2<std::int32_t> GlWindow(const CsgDrawContext& context, const CztVect2<double>& window) {
        // Rounding goes down, not towards zero: 10.7 becomes 10 and -0.5 becomes -1. A plain cast
        // would turn -0.5 into 0 and so move a position just outside the view onto its first
        // pixel.
        return context.ToWindowPoint({static_cast<std::int32_t>(std::floor(window.x)),
                                      static_cast<std::int32_t>(std::floor(window.y))});
    }

    mutable CdvAppHostViews m_views;
    // Lives as long as the host and keeps its state between calls; GuideSnaps is its only user and
    // clears its constraints each time.
    CdvSnapEvent m_guideSnap;
};
