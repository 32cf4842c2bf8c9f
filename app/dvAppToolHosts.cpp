/*
 * Connects the modelling, marker and selection tools to the running application. A tool knows only
 * its host interface; the host classes answer by asking AppViews for the document, scene, database
 * or current 3D view at the moment of the call, and fall back to null, false or a default when one
 * is absent. What a host keeps between calls is its cache of snapping views, and in the marker
 * host one snapping event. Edits go through the document's kernel, which takes over a new object
 * only once it has accepted it. Each tool class joins a host with its tool so that the host is
 * built first, and ZtRegisterAppTools hands one of each to the controller under its type name.
 */
#include "app/dvAppToolHosts.h"

#include "app/dvkKernel.h"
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

namespace {

using V3 = CztVect3<double>;

// What every modelling host answers, from the window of the moment.
class AppViews {
public:
    // The cast gives null for no document and for a document of another type alike, so a caller's
    // single null test covers these and the missing application.
    static CdvkKernel* Document() {
        CdvApp* app = CdvApp::Instance();
        return app ? dynamic_cast<CdvkKernel*>(app->GetDocument()) : nullptr;
    }
    // The application hands out its scene behind an interface. Only the CdvAppScene adapter holds
    // a CdvScene to unwrap, so any other implementation counts as no scene.
    static CdvScene* Scene() {
        CdvApp* app = CdvApp::Instance();
        auto* adapter = app ? dynamic_cast<CdvAppScene*>(app->GetViewScene()) : nullptr;
        return adapter ? &adapter->GetScene() : nullptr;
    }
    // The database is reached through the kernel inside the document, so it changes with the
    // document and must be asked for again in each call, not kept.
    static CztDatabase* Database() {
        CdvkKernel* document = Document();
        return document ? document->GetKernel().GetDatabase() : nullptr;
    }
    // This is the view that is current in the splitter, which need not be the view an event came
    // from. Methods that are given a view use ContextOf on that one instead.
    static Cdv3DView* Current3DView() {
        CdvApp* app = CdvApp::Instance();
        return app && app->GetViewSplitter() ? app->GetViewSplitter()->Current3DView() : nullptr;
    }
    // A null view and a view that is not a 3D view both end as null here, so callers need no type
    // test of their own.
    static CsgDrawContext* ContextOf(CztView* view) {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        return view3D ? view3D->GetDrawContext() : nullptr;
    }

    // Tool properties belong to the document, not to the tool, so without a document there are
    // none and the tools must be ready for null.
    CdvkToolProperties* Properties(int kind) const {
        CdvkKernel* document = Document();
        return document ? document->GetToolProperties(kind) : nullptr;
    }

    // One snapping view per 3D view, made again when the view's draw context changed.
    CdvSnapView_Itf* SnapView(CztView* view) {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        CsgDrawContext* context = view3D ? view3D->GetDrawContext() : nullptr;
        // Leaving before the map is touched keeps views without a draw context, and the null key,
        // out of the cache.
        if (!context) {
            return nullptr;
        }
        // Stays empty without a world space, so the snapping view is told that there is no scale
        // at all, not that the scale is 1.
        std::optional<double> worldScale;
        if (CdvkKernel* document = Document(); document && document->GetWorldSpace()) {
            worldScale = document->GetWorldSpace()->GetUnitScale();
        }
        // The subscript inserts a null pair for a view met for the first time. Both names are
        // references into the map, so the assignments below update the cache itself.
        auto& [madeFor, snap] = m_snapViews[view3D];
        // A snapping view is built on one particular context. Asking twice with the same context
        // reuses it; when the view has a new context, the pointers differ and the old snapping
        // view is replaced.
        if (!snap || madeFor != context) {
            snap = std::make_unique<CdvSnapSceneView>(*context, Scene(), worldScale);
            madeFor = context;
        }
        // Done on each call, for a reused snapping view as well as for a new one.
        snap->SetTooltipView(view3D);
        // The map keeps ownership. The pointer holds until this view's entry is rebuilt for
        // another context or the host goes, so a tool should ask for it at each use and not store
        // it.
        return snap.get();
    }

    // Turns an event's widget position into the GL window position that the picks and snaps take.
    // Without a 3D view's context the position passes through unchanged.
    static CztVect2<std::int32_t> Window(const CztToolEvent& event) {
        const CsgDrawContext* context = ContextOf(event.m_pView);
        return context ? context->ToWindowPoint({event.m_nX, event.m_nY})
                       : CztVect2<std::int32_t>{event.m_nX, event.m_nY};
    }

    // The kernel's world space, else the first usable one of the database (made current); with
    // create, else a new one put into the scene outside the undo history: undoing must not take away
    // the frame the tools work in.
    static CsgWorldSpace* FindWorldSpace(bool create) {
        CdvkKernel* document = Document();
        CztDatabase* database = Database();
        if (!document || !database) {
            return nullptr;
        }
        // A world space the kernel already has wins at once; the test for an axis frame applies
        // only to candidates found in the database.
        if (document->GetWorldSpace()) {
            return document->GetWorldSpace();
        }
        // The first match in database order is taken. It becomes the kernel's world space even
        // when create is false, so a mere query can set it, and the next call returns through the
        // shortcut above.
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            auto* found = dynamic_cast<CsgWorldSpace*>(it.Current());
            if (found && found->HasAxisFrame(*database, nullptr)) {
                document->SetWorldSpace(found);
                return found;
            }
        }
        if (!create) {
            return nullptr;
        }
        auto made = std::make_unique<CsgWorldSpace>();
        // The qualified name runs CsgKernel's own AddEntity, whatever the document class
        // overrides. The kernel gets a plain pointer first, so that on a refusal, answered by -1,
        // the unique_ptr still owns the new frame and frees it.
        if (document->CsgKernel::AddEntity(made.get(), false, false, -1) == -1) {
            return nullptr;
        }
        // Ownership is let go only now that the kernel holds the entity; releasing before the add
        // would leak the frame on a refusal.
        document->SetWorldSpace(made.release());
        database->SetModified(true);
        return document->GetWorldSpace();
    }

    // The database position of a locator entity that has one.
    static bool LocatorPosition(int id, V3& position) {
        CztDatabase* database = Database();
        // An id of -1 stands for no entity and is turned away before the lookup. An id that
        // belongs to something other than a locator fails the cast.
        auto* locator = database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
        V3 origin;
        // The origin read here only proves that the locator has a position; the value handed back
        // comes from the world space call below. On failure the caller's position is left as it
        // was.
        if (!locator || !locator->GetPointRecord() || !locator->GetPositionOrOrigin(origin)) {
            return false;
        }
        position = CsgWorldSpace::GetLocatorPosition(*database, id);
        return true;
    }

    // Does nothing while there is no application or no splitter, so hosts can call it without a
    // check.
    static void RedrawAll() {
        CdvApp* app = CdvApp::Instance();
        if (app && app->GetViewSplitter()) {
            app->GetViewSplitter()->RedrawAll();
        }
    }

private:
    // The view and context pointers kept here serve only as key and comparison value and are not
    // dereferenced. The snapping views are owned by the map, and since each host has its own
    // AppViews, tools do not share them.
    std::map<const Cdv3DView*, std::pair<const CsgDrawContext*, std::unique_ptr<CdvSnapSceneView>>>
        m_snapViews;
};

// Placing points needs nothing beyond the four answers that each tool host with an AppViews gives
// in some form: properties, snapping view, window point and redraw. The member object matters for
// its snapping view cache; the other lookups hold no state.
class PointsHost : public CdvCreatePointsTool::Host {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

private:
    AppViews m_views;
};

// Apart from the calls that receive a view or an event, everything here acts on the current 3D
// view. If the user switches views during an edit, the next call therefore reaches the new view's
// camera and thumbnail strip.
class PathHost : public CdvAnimationPathTool::Host {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }
    void HighlightKeyFrame(int index) override {
        if (CdvThumbnailsView* strip = Strip()) {
            strip->HighlightKeyFrame(index);
        }
    }

    // The document is itself the animation kernel, so this is only a conversion to a base class; a
    // null document stays null through it.
    CztAnimationKernel* Animation() override { return AppViews::Document(); }
    CsgCamera* ViewCamera() override {
        Cdv3DView* view = AppViews::Current3DView();
        return view ? view->GetCurrentCamera() : nullptr;
    }
    // Answers 1.0 without a view or a draw context, so the tool has a number to work with in each
    // case.
    double ViewPhotoBrightness() override {
        Cdv3DView* view = AppViews::Current3DView();
        return view && view->GetDrawContext() ? view->GetDrawContext()->GetImageBrightness() : 1.0;
    }
    // A shot counts only while the view is locked on its photo. With a camera of shot index 7 the
    // answer is 7 when locked and -1 when the view is free.
    int ViewShotIndex() override {
        Cdv3DView* view = AppViews::Current3DView();
        CsgCamera* camera = view ? view->GetCurrentCamera() : nullptr;
        return view && camera && view->IsPhotoLocked() ? camera->GetShotIndex() : -1;
    }
    // The strip belongs to the current 3D view and may be absent even when the view exists, so
    // HighlightKeyFrame tests the result again.
    CdvThumbnailsView* Strip() override {
        Cdv3DView* view = AppViews::Current3DView();
        return view ? view->ThumbnailsView() : nullptr;
    }
    void UnlockPhoto() override {
        if (Cdv3DView* view = AppViews::Current3DView()) {
            view->UnlockPhoto();
        }
    }
    // Qt's repaint paints before it returns, which suits a tool that must have the new state drawn
    // before its next step. UpdateView goes through the view's own Refresh instead.
    void RepaintView() override {
        if (Cdv3DView* view = AppViews::Current3DView()) {
            view->repaint();
        }
    }
    void UpdateView() override {
        if (Cdv3DView* view = AppViews::Current3DView()) {
            view->Refresh();
        }
    }
    bool ShowsAnimationPath(CztView* view) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        return context && context->IsShowAnimationPath();
    }

private:
    AppViews m_views;
};

// The line tool and the stroke tool declare separate host interfaces that ask the same questions.
// Taking the interface as the base lets one set of overrides serve both; each override must exist
// as a virtual in any Base used here, or the instantiation does not compile.
template <typename Base>
class LineHostOf : public Base {
public:
    using V2 = CztVect2<double>;

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

    bool IsPhotoLocked(CztView* view) override {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        return view3D && view3D->IsPhotoLocked();
    }
    // Needs a camera that has an image and a shot index of 0 or more, but not a photo lock, unlike
    // PathHost::ViewShotIndex. On false the caller's shotId is left untouched.
    bool ViewShot(CztView* view, std::int32_t& shotId) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        const CsgCamera* camera = context ? context->GetCamera() : nullptr;
        if (!camera || !camera->HasImage() || camera->GetShotIndex() < 0) {
            return false;
        }
        shotId = camera->GetShotIndex();
        return true;
    }
    // The window point has GL rows, as WindowPoint delivers them, while PixelToImagePlane takes
    // widget rows, so the point is flipped first. Without a context it is returned unconverted.
    V2 PhotoPoint(CztView* view, const V2& window) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        // The flip between widget and GL window rows is its own inverse.
        return context ? context->PixelToImagePlane(context->ToWindowPointF(window)) : window;
    }
    // Takes a photo point as PhotoPoint returns it, not a window point. Without a camera the
    // result is a default vector.
    V3 ImagePlanePoint(CztView* view, const V2& photo) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        return context && context->GetCamera() ? context->GetCamera()->PixelToImagePlane(photo) : V3();
    }
    CztDatabase* Database() override { return AppViews::Database(); }
    // The document is both the scene kernel and the locator kernel. This and Locators return the
    // same object through different bases, so a change made through one is seen through the other.
    CsgKernel* SceneKernel() override { return AppViews::Document(); }
    CztLocatorKernel* Locators() override { return AppViews::Document(); }
    // Matching counts as on unless a marker property set is found with its flag off, so a missing
    // document or a set of another type does not disable it.
    bool AutoMatchEnabled() override {
        auto* set = dynamic_cast<CdvkToolMarkerProperties*>(m_views.Properties(13));
        return !set || set->GetMarkerFlag();
    }
    CztView* Current3DView() override { return AppViews::Current3DView(); }
    // Qt keeps override cursors on a stack, so each call needs exactly one EndWaitCursor. A path
    // that skips it leaves the wait cursor over the whole application.
    void BeginWaitCursor() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWaitCursor() override { QApplication::restoreOverrideCursor(); }
    // The dialog accepts 0 to 100 in steps of 1. The returned number alone cannot tell a cancel
    // from an unchanged answer, so ok decides, and on cancel size keeps its old value.
    bool AskWindowSize(int initial, int& size) override {
        bool ok = false;
        const int value = QInputDialog::getInt(CdvApp::Instance(), QStringLiteral("Corner Detection"),
                                               QStringLiteral("Enter Window Size:"), initial, 0, 100, 1, &ok);
        if (ok) {
            size = value;
        }
        return ok;
    }
    void CentreCurrentViewOn(const V3& point) override {
        if (Cdv3DView* view = AppViews::Current3DView()) {
            CentreViewOnPoint(*view, point);
        }
    }
    // A null line is handed on as well, so the scene and not the host decides what null means for
    // the current element.
    void HighlightLine(CsgLine* line) override {
        if (CdvScene* scene = AppViews::Scene()) {
            scene->SetCurrent(line);
        }
    }
    CsgCamera* CameraOfShot(std::int32_t shotId) override { return Cdv3DView::FindCameraOfShot(shotId); }

protected:
    // Protected, not private, because PolylineHost reads the snapping setting through it.
    AppViews m_views;
};

using LineHost = LineHostOf<CdvCreateLineTool::Host>;

// The polyline and lasso tools' host: the line tool's, and the scene box, the messages, the
// selection and the compact mesh.
class PolylineHost : public LineHostOf<CdvStrokeTool::Host> {
public:
    // An empty box is refused like a missing scene, so the tool does not work from a box without
    // extent. The half size is measured from the centre: a box 8 units long on an axis gives 4
    // there. Both outputs are written only on success.
    bool SceneBounds(V3& centre, V3& half) override {
        CdvScene* scene = AppViews::Scene();
        CsgBoundingBox box;
        if (!scene || !scene->GetSceneBounds(box, true, true) || box.IsEmpty()) {
            return false;
        }
        centre = box.GetCentre();
        half = box.GetSize() * 0.5;
        return true;
    }
    // The target is written only when the view has a camera; on false the caller's value stands.
    bool ViewTarget(CztView* view, V3& target) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        if (!context || !context->GetCamera()) {
            return false;
        }
        target = context->GetCamera()->GetTargetPoint();
        return true;
    }
    void ShowViewMessage(const std::string& label, const std::string& value) override {
        Cdv3DView* view = AppViews::Current3DView();
        // A strip can only come from a view, so inside this branch view is known not to be null.
        // Without a strip the message is dropped and nothing is refreshed.
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            strip->ShowMessage(QString::fromStdString(label), QString::fromStdString(value), false, 0);
            view->Refresh();
        }
    }
    void SelectLine(CsgLine* line, bool on) override {
        CdvkKernel* document = AppViews::Document();
        // A line with a negative id has no entity number that the kernel could select or deselect,
        // for example one that is still being drawn and was not added.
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
        if (CdvkKernel* document = AppViews::Document()) {
            // This is the same selection number that MeasureHost and SelectHost call kEntities.
            document->GetKernel().ClearSelection(4, false);
        }
    }
    // The switch lives in the document's property set, not in this host, so the flip holds for
    // whoever reads that set next. Without a document there is nothing to flip.
    void ToggleSnapping() override {
        if (CdvkToolProperties* set = m_views.Properties(1)) {
            set->SetSnapEnabled(!set->GetSnapEnabled());
        }
    }
    // The way back from PhotoPoint. The result keeps GL rows, as MoveCursorTo expects it; the
    // marker host's method of the same name flips to widget rows as well.
    V2 PhotoToWindow(CztView* view, const V2& photo) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        return context ? context->WorldToWindow(photo) : photo;
    }
    // Expects a widget position, not a GL window point. Without a 3D view the position comes back
    // unmapped.
    CztVect2<std::int32_t> GlobalPoint(CztView* view, const CztVect2<std::int32_t>& widget) override {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        if (!view3D) {
            return widget;
        }
        const QPoint global = view3D->mapToGlobal(QPoint(widget.x, widget.y));
        return {global.x(), global.y()};
    }
    void MoveCursorTo(CztView* view, const V2& window) override {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        const CsgDrawContext* context = AppViews::ContextOf(view);
        if (!view3D || !context) {
            return;
        }
        // The point arrives in GL rows while mapToGlobal counts from the widget's top left, so it
        // is flipped before it is mapped to the desktop.
        const V2 widget = context->ToWindowPointF(window);
        // Rounds to the nearest pixel: 10.6 goes to 11, where a plain cast would give 10 and pull
        // the cursor towards the top left.
        QCursor::setPos(view3D->mapToGlobal(
            QPoint(static_cast<int>(std::lround(widget.x)), static_cast<int>(std::lround(widget.y)))));
    }
    V3 LocatorMedian() override {
        CdvScene* scene = AppViews::Scene();
        return scene ? scene->GetLocatorMedian() : V3();
    }
    bool HasCompactMesh() override {
        CdvScene* scene = AppViews::Scene();
        return scene && scene->GetCompactMesh();
    }
    void SelectCompactMesh(CztView* view, CztPolygon2D& polygon, bool add, bool subtract) override {
        CdvScene* scene = AppViews::Scene();
        CsgCompactMesh* mesh = scene ? scene->GetCompactMesh() : nullptr;
        CsgDrawContext* context = AppViews::ContextOf(view);
        // Either a rectangle or a polygon outlines the selection, and the null is the unused
        // rectangle. Adding beats subtracting: with both flags set the mesh receives add true and
        // subtract false.
        if (mesh && context) {
            (void)mesh->SelectTriangles(*context, nullptr, &polygon, add, subtract && !add);
        }
    }
    void ClearCompactMeshSelection() override {
        CdvScene* scene = AppViews::Scene();
        if (CsgCompactMesh* mesh = scene ? scene->GetCompactMesh() : nullptr) {
            mesh->ClearTriangleSelection();
        }
    }
    // Makes the controller's default tool something other than the rectangle.
    // SelectHost::SetDefaultIsRect sets the same switch the other way, so whichever tool was used
    // last decides.
    void MakeLassoDefault() override {
        CdvApp* app = CdvApp::Instance();
        if (CdvToolController* tools =
                app ? dynamic_cast<CdvToolController*>(app->GetToolController()) : nullptr) {
            tools->SetDefaultIsRect(false);
        }
    }
};

// Serves the tool that places an object on existing geometry: it turns snapped elements into world
// points and normals, finds a mesh to refer to, and puts the finished mesh into the document as
// one step.
class PlacementHost : public CdvPlacementHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

    // A view without a camera still gives its snapping view, but target is then not written, so
    // the caller must set it beforehand.
    CdvSnapView_Itf* CurrentView(V3& target) override {
        Cdv3DView* view = AppViews::Current3DView();
        if (!view || !view->GetDrawContext()) {
            return nullptr;
        }
        if (const CsgCamera* camera = view->GetDrawContext()->GetCamera()) {
            target = camera->GetTargetPoint();
        }
        return m_views.SnapView(view);
    }
    CsgDrawContext* DrawContextOf(CztView* view) override { return AppViews::ContextOf(view); }

    CsgTransformed* ReferenceMesh() override {
        CztDatabase* database = AppViews::Database();
        if (!database) {
            return nullptr;
        }
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
            // A ruler can pass the mesh cast too, so rulers are turned away by a second cast.
            // Hidden meshes are skipped, and the first match in database order wins.
            if (mesh && !dynamic_cast<CsgRuler*>(mesh) && mesh->IsVisible()) {
                return mesh;
            }
        }
        return nullptr;
    }

    bool VertexPosition(std::int32_t entityId, std::int32_t index, V3& point) override {
        CsgMesh* mesh = MeshOf(entityId);
        CztVertex* vertex = mesh ? mesh->GetVertex(index) : nullptr;
        if (!vertex) {
            return false;
        }
        // Vertices are stored in the mesh's own frame, so the point must go through the node's
        // transform before it can be compared with snapped points, which are in world space.
        point = mesh->LocalToWorldPoint(vertex->m_position);
        return true;
    }

    // The result is a default vector when the entity is no mesh or the element is not found, so a
    // caller must be ready for a normal without direction.
    V3 FeatureNormal(const CdvSnapElement& element, std::optional<V3>& borderEnd) override {
        // Cleared before the first return, so that no end point from an earlier call survives when
        // this element is not a border edge.
        borderEnd.reset();
        CsgMesh* mesh = MeshOf(element.entityId);
        if (!mesh) {
            return {};
        }
        switch (element.kind) {
        case CdvSnapElement::kVertex: {
            const CztVertex* vertex = mesh->GetVertex(element.index);
            return vertex ? vertex->GetNormal() : V3();
        }
        case CdvSnapElement::kEdge: {
            const CztEdge* edge = mesh->GetEdge(element.index);
            if (!edge) {
                return {};
            }
            CztFace* first = nullptr;
            CztFace* second = nullptr;
            edge->GetFaces(first, second);
            CztVertex* a = nullptr;
            CztVertex* b = nullptr;
            edge->GetEnds(a, b);
            // True when exactly one of the two faces exists, which makes the edge a border. An
            // edge between two faces, or one without faces, leaves borderEnd empty. The second end
            // is reported in world space.
            if ((first == nullptr) != (second == nullptr) && b) {
                borderEnd = mesh->LocalToWorldPoint(b->m_position);
            }
            return edge->GetNormal();
        }
        case CdvSnapElement::kFace: {
            V3 normal;
            // The out parameter is used only when the call reports success; otherwise a default
            // vector stands for no normal.
            return mesh->GetFaceNormalScaled(mesh->GetFace(element.index), normal) ? normal : V3();
        }
        default:
            return {};
        }
    }

    void CommitObject(const std::string& label, std::unique_ptr<CsgMesh> mesh) override {
        CdvkKernel* document = Document();
        if (!document || !mesh) {
            return;
        }
        // One undo step: the node, its selection and its texture projection.
        CsgMesh* node = mesh.get();
        // Both ways out below have to close this group again, the refused one included, or later
        // edits would still run inside it.
        document->CsgKernel::BeginActionGroup(CztString(label.c_str()));
        if (document->AddObject(node, true, false) == -1) {
            document->CsgKernel::EndActionGroup();
            return; // the node stays with us and goes with the pointer
        }
        (void)mesh.release();
        // Comes after the add and inside the group, so undoing the step takes the projection back
        // together with the object. The plain pointer is still good here, because release only
        // gave up ownership.
        document->ApplyProjection(node);
        document->CsgKernel::EndActionGroup();
        AppViews::RedrawAll();
    }

    int UpAxis() const override {
        CdvkKernel* document = Document();
        const CztPreferences_Itf* preferences = document ? document->CsgKernel::GetPreferences() : nullptr;
        // The interface's own answer serves as the default. Its qualified name matters: a plain
        // UpAxis() would call this override again without end.
        return preferences ? preferences->GetUpAxis() : CdvPlacementHost_Itf::UpAxis();
    }

private:
    static CdvkKernel* Document() { return AppViews::Document(); }
    // An entity of another kind gives null, just like a missing one, so an element snapped on a
    // locator does not pass for a mesh.
    static CsgMesh* MeshOf(std::int32_t entityId) {
        CztDatabase* database = AppViews::Database();
        return database ? dynamic_cast<CsgMesh*>(database->GetEntity(entityId)) : nullptr;
    }

    AppViews m_views;
};

// The marker tool's view of the window: the event's 3D view and its draw context, the application
// scene's picks and hover, the snapping engine, and the document's locator kernel.
class MarkerHost : public CdvMarkerToolHost_Itf {
public:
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
    // Answers with a shot only if the database really holds it. Pointer and id agree: either both
    // name the shot, or the result is null and shotId is -1.
    CztShot* ViewShot(const CztView* view, std::int32_t& shotId) const override {
        shotId = -1;
        const CsgCamera* camera = ViewCamera(view);
        CztDatabase* database = AppViews::Database();
        CztShot* shot = camera && database ? database->GetShot(camera->GetShotIndex()) : nullptr;
        if (shot) {
            shotId = camera->GetShotIndex();
        }
        return shot;
    }
    CztVect2<double> WindowToPhoto(const CztView* view, const CztVect2<double>& window) const override {
        const CsgDrawContext* context = ViewContext(view);
        // Positions in this host are widget positions, which PixelToImagePlane takes as they are.
        // LineHostOf::PhotoPoint starts from GL rows and must flip first.
        return context ? context->PixelToImagePlane(window) : window;
    }
    CztVect2<double> PhotoToWindow(const CztView* view, const CztVect2<double>& photo) const override {
        const CsgDrawContext* context = ViewContext(view);
        // WorldToWindow answers in GL rows, and the flip brings the point back to the widget rows
        // that the marker tool works in.
        return context ? context->ToWindowPointF(context->WorldToWindow(photo)) : photo;
    }
    bool EyeRay(const CztView* view, const CztVect2<double>& window, V3& origin,
                V3& direction) const override {
        const CsgDrawContext* context = ViewContext(view);
        // Unprojection takes GL rows, hence the flip. Without a context origin and direction are
        // not written, so they mean nothing when the result is false.
        return context && context->UnprojectWindowPoint(context->ToWindowPointF(window), origin, direction);
    }
    // The marker is filled in place by the context; without a context it stays as the caller made
    // it.
    void ProjectMarker(const CztView* view, const CztVect2<double>& window, CztShot& shot,
                       CztMarker& marker) const override {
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
        CdvScene* scene = AppViews::Scene();
        if (!context || !scene) {
            return nullptr;
        }
        const int tolerance = context->GetPickTolerance();
        // The tolerance belongs to the view's context, which other picks share, so it is only
        // borrowed. With a tolerance of 4 and a pickSize of 10 the pick runs at 10 and the context
        // is back at 4 afterwards. No return may be put between here and the restoring call.
        context->SetPickTolerance(pickSize);
        CsgTransformed* entity = nullptr;
        V3 hit;
        const bool picked = scene->PickAtPoint(GlWindow(*context, window), *context,
                                               CsgLocator::kPickByPosition, {}, entity, hit, nullptr);
        context->SetPickTolerance(tolerance);
        // The pick reports a general scene node, so anything that is not a locator is dropped by
        // the cast.
        return picked ? dynamic_cast<CsgLocator*>(entity) : nullptr;
    }
    void SetHoverEntity(CsgTransformed* entity) override {
        if (CdvScene* scene = AppViews::Scene()) {
            scene->SetHoverEntity(entity);
        }
    }
    bool GuideSnaps(const CztView* view, const CztVect2<double>& window, const CdvSnapLine& guide) override {
        CsgDrawContext* context = ViewContext(view);
        // The snapping view cache takes a view that is not const, since it hands the view on as
        // the place for tooltips; this interface has only a const one, hence the cast.
        CdvSnapView_Itf* snapView = m_views.SnapView(const_cast<CztView*>(view));
        if (!context || !snapView) {
            return false;
        }
        // The event is kept from call to call, so constraints left from an earlier test would
        // still bind this one if they were not cleared first.
        m_guideSnap.ClearConstraints();
        V3 point;
        // Only whether the guide catches the cursor is asked for; the snapped point is thrown
        // away.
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
        // Uses a new event for each call, so neither this mode nor its result reaches the event
        // kept for guides.
        snap.SetSnapMode(CdvSnapEvent::kSnapLocators);
        V3 hit;
        // The hit is needed only to make the call; the answer is read from the event afterwards,
        // and point is written only after a successful snap.
        if (!snap.ComputeSnap(GlWindow(*context, window), *snapView, hit, nullptr, nullptr, nullptr)) {
            return false;
        }
        point = snap.GetSnappedPoint();
        return true;
    }

    CztDatabase* Database() const override { return AppViews::Database(); }
    CztLocatorKernel* Locators() const override { return AppViews::Document(); }
    // As in the line host, a missing property set counts as switched on.
    bool AutoMatchEnabled() const override {
        const CdvkToolProperties* properties = m_views.Properties(CdvMarkerTool::kKind);
        return properties ? properties->GetMarkerFlag() : true;
    }
    std::vector<CztEntity*> SelectedEntities() const override {
        CztCollection<CztEntity*> nodes;
        if (CdvScene* scene = AppViews::Scene()) {
            scene->CollectSelectedEntities(nodes);
        }
        // The list is a copy, so a caller may select or deselect while walking through it.
        return {nodes.begin(), nodes.end()};
    }
    void SelectEntity(CztEntity* entity) override {
        if (CdvScene* scene = AppViews::Scene()) {
            scene->SelectEntity(entity, true);
        }
    }
    void DeselectEntity(CztEntity* entity) override {
        if (CdvScene* scene = AppViews::Scene()) {
            scene->DeselectEntity(entity, true);
        }
    }
    // Hands the whole list to the scene in one call, where DeselectEntity would make one call per
    // entity.
    void DeselectEntities(const std::vector<CztEntity*>& entities) override {
        CdvScene* scene = AppViews::Scene();
        if (!scene) {
            return;
        }
        CztCollection<CztEntity*> nodes;
        for (CztEntity* entity : entities) {
            nodes.Append(entity);
        }
        scene->DeselectEntities(nodes, true);
    }
    // Goes through the document's kernel, while SelectEntity goes through the scene. The locator
    // is passed as a list of one, and a null locator leaves the selection as it is.
    void SelectObject(CsgLocator* locator) override {
        CdvkKernel* document = AppViews::Document();
        if (!document || !locator) {
            return;
        }
        CztCollection<CztEntity*> nodes;
        nodes.Append(locator);
        document->CsgKernel::SelectObjects(nodes);
    }
    void ClearKernelSelections() override {
        if (CdvkKernel* document = AppViews::Document()) {
            for (const int kind : {5, 4, 1}) {
                // The qualified name runs CztKernel's own ClearSelection for each of the three
                // kinds in turn, whatever the document class overrides.
                document->CztKernel::ClearSelection(kind, true);
            }
        }
    }
    // Hands the selected locators and the current view's shot to DeleteMarkersCore, so what
    // changes is their markers in that photo. It acts on any camera with a shot, without asking
    // for a photo lock, and leaves the redraw to the caller. Selected entities that are not
    // locators are passed over.
    void ApplySelectedLocatorsToViewShot() override {
        CdvkKernel* document = AppViews::Document();
        const CsgCamera* camera = CurrentViewCamera();
        if (!document || !camera || camera->GetShotIndex() == -1) {
            return;
        }
        std::vector<CsgLocator*> points;
        for (CztEntity* entity : SelectedEntities()) {
            if (auto* point = dynamic_cast<CsgLocator*>(entity)) {
                points.push_back(point);
            }
        }
        // An empty selection must not start a deletion, so the kernel is not called at all.
        if (!points.empty()) {
            document->DeleteMarkersCore(points, camera->GetShotIndex());
        }
    }

    CsgCamera* CurrentViewCamera() const override {
        Cdv3DView* view = AppViews::Current3DView();
        return view ? view->GetCurrentCamera() : nullptr;
    }
    CsgDrawContext* CurrentViewContext() const override {
        Cdv3DView* view = AppViews::Current3DView();
        return view ? view->GetDrawContext() : nullptr;
    }
    QWidget* CurrentViewWidget() const override { return AppViews::Current3DView(); }
    bool IsSceneInManualStitch() const override {
        const CdvScene* scene = AppViews::Scene();
        return scene && scene->GetStitchMode() == 1;
    }

    void BeginWaitCursor() override { CdvApp::BeginWaitCursor(); }
    void EndWaitCursor() override { CdvApp::EndWaitCursor(); }
    void RedrawViews() override { AppViews::RedrawAll(); }
    // Leaves the drawing to the splitter's scheduled redraw, while RedrawViews asks for it
    // directly. This suits calls that come in quick succession, such as mouse moves.
    void ScheduleRedrawOtherViews() override {
        CdvApp* app = CdvApp::Instance();
        if (app && app->GetViewSplitter()) {
            app->GetViewSplitter()->ScheduleRedraw();
        }
    }
    void ShowViewMessage(const QString& text) override {
        Cdv3DView* view = AppViews::Current3DView();
        if (!view || !view->GetDrawContext()) {
            return;
        }
        // The message appears at the cursor, not at a point of the scene. The cursor goes from
        // desktop to widget position and then to the GL window point that the tooltip takes.
        const QPoint at = view->mapFromGlobal(QCursor::pos());
        view->ShowSnapTooltip(text.toStdString(), view->GetDrawContext()->ToWindowPoint({at.x(), at.y()}));
    }
    QPoint MapToGlobal(const CztView* view, const QPoint& window) const override {
        const Cdv3DView* view3D = View3D(view);
        return view3D ? view3D->mapToGlobal(window) : window;
    }
    void SetCursorPos(const QPoint& global) override { QCursor::setPos(global); }

private:
    static const Cdv3DView* View3D(const CztView* view) { return dynamic_cast<const Cdv3DView*>(view); }
    static const CsgCamera* ViewCamera(const CztView* view) {
        const Cdv3DView* view3D = View3D(view);
        return view3D ? view3D->GetCurrentCamera() : nullptr;
    }
    // Widget positions (origin top left) to the GL window pixels the picks and snaps take.
    static CztVect2<std::int32_t> GlWindow(const CsgDrawContext& context, const CztVect2<double>& window) {
        // Floor and not a cast: -0.5 becomes -1 and stays outside the view, where a cast would cut
        // it to 0 and pull it into the first column.
        return context.ToWindowPoint({static_cast<std::int32_t>(std::floor(window.x)),
                                      static_cast<std::int32_t>(std::floor(window.y))});
    }

    mutable AppViews m_views;
    // Kept between calls for GuideSnaps alone; SnapScenePoint makes its own event.
    CdvSnapEvent m_guideSnap;
};

// The rulers, the selection and the world space of the document, and the user's answers through the
// main window's dialogs.
class MeasureHost : public CdvReferenceHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

    void CommitRuler(std::unique_ptr<CsgRuler> ruler) override {
        CdvkKernel* document = AppViews::Document();
        if (!document || !ruler) {
            return;
        }
        // An answer of -1 is a refusal, and then the unique_ptr frees the ruler at the end of the
        // method. Otherwise the document has it and ownership is given up. The views are redrawn
        // in both cases.
        if (document->AddObject(ruler.get(), false, false) != -1) {
            (void)ruler.release();
        }
        AppViews::RedrawAll();
    }
    CsgRuler* FirstSelectedRuler() override {
        CztDatabase* database = AppViews::Database();
        if (!database) {
            return nullptr;
        }
        // Goes through the selection in its own order and skips hidden rulers and other entities,
        // so the result may be a later element than the first.
        for (CztDequeIterator<int> it = database->GetSelection(kEntities); !it.IsDone(); it.Next()) {
            auto* ruler = dynamic_cast<CsgRuler*>(database->GetEntity(it.Current()));
            if (ruler && ruler->IsVisible()) {
                return ruler;
            }
        }
        return nullptr;
    }
    // Picking a ruler to edit is no step of the undo history.
    void SelectEntity(CztEntity* entity) override {
        CdvkKernel* document = AppViews::Document();
        if (document && entity) {
            document->GetKernel().SelectElement(entity->m_nId);
        }
    }
    void ClearEntitySelection() override {
        if (CztDatabase* database = AppViews::Database()) {
            database->ClearSelection(kEntities);
        }
    }
    CsgRuler* RulerAtPoint(CztView* view, const CztVect2<std::int32_t>& at) override {
        CdvScene* scene = AppViews::Scene();
        CsgDrawContext* context = AppViews::ContextOf(view);
        CztDatabase* database = AppViews::Database();
        std::int32_t id = -1;
        // The id is read only after a successful pick. The order of the tests also guarantees that
        // scene and context exist before the pick uses them.
        if (!scene || !context || !database || !scene->PickRulerAtPoint(at, *context, 0, id)) {
            return nullptr;
        }
        auto* ruler = dynamic_cast<CsgRuler*>(database->GetEntity(id));
        // A hidden ruler under the cursor counts as no ruler, matching FirstSelectedRuler.
        return ruler && ruler->IsVisible() ? ruler : nullptr;
    }
    void MarkModified() override {
        if (CztDatabase* database = AppViews::Database()) {
            database->SetModified(true);
        }
    }
    void RefreshToolWidgets(int kind) override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->RefreshToolWidgets(kind);
        }
    }

    CsgWorldSpace* WorldSpace(bool create) override { return AppViews::FindWorldSpace(create); }
    bool LocatorPosition(int id, V3& position) override { return AppViews::LocatorPosition(id, position); }
    bool IsLocator(int id) override {
        CztDatabase* database = AppViews::Database();
        return database && id != -1 && dynamic_cast<CsgLocator*>(database->GetEntity(id)) != nullptr;
    }
    bool IsHiddenReconstructed(CztView* view, int id) override {
        CztDatabase* database = AppViews::Database();
        auto* locator = database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
        const CsgDrawContext* context = AppViews::ContextOf(view);
        // A reconstructed locator counts as hidden unless this view shows all locators. A view
        // without a draw context cannot show them, so there it is hidden as well. Any other
        // locator, and an id that is no locator, gives false.
        return locator && locator->IsReconstructed() && !(context && context->IsShowAllLocators());
    }
    std::optional<double> AskDouble(const std::string& title, const std::string& label, double proposed,
                                    double minimum, double maximum, int decimals) override {
        bool ok = false;
        const double value =
            QInputDialog::getDouble(MainWindow(), QString::fromStdString(title),
                                    QString::fromStdString(label), proposed, minimum, maximum, decimals, &ok);
        // The dialog returns a number even on cancel, so ok decides between an answer and nothing.
        // A caller must not read an empty result as 0.
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    bool AskRemembered(const std::string& key, const std::string& title, const std::string& text) override {
        CwqMsDNSA box(MainWindow(), QString::fromStdString(title), QString::fromStdString(text),
                      QCoreApplication::translate("DVUI", "OK"),
                      QCoreApplication::translate("DVUI", "Cancel"), 3);
        // Any result other than 1 is taken as a no.
        return box.ExecUnlessSuppressed(QString::fromStdString(key)) == 1;
    }
    double MetersToUnit(double metres) override {
        CdvkKernel* document = AppViews::Document();
        // Without a document lengths pass unchanged, as if the unit were the metre, which agrees
        // with the "m" that UnitName gives in that case.
        return document ? document->CsgKernel::MetersToUnit(metres) : metres;
    }
    double UnitToMeters(double length) override {
        CdvkKernel* document = AppViews::Document();
        return document ? document->CsgKernel::UnitToMeters(length) : length;
    }
    std::string UnitName() override {
        static const char* const kNames[] = {"mm", "cm", "m", "km", "inches", "feet", "miles"};
        CdvkKernel* document = AppViews::Document();
        const CztPreferences_Itf* preferences = document ? document->CsgKernel::GetPreferences() : nullptr;
        const int unit = preferences ? preferences->GetDistMeasurementUnits() : 2;
        // The preference value is the index into the table, so the order of the names must follow
        // the numbering of the preferences. A value of 4 gives "inches"; 7 or -1 falls outside and
        // gives "m", as does the default of 2 used without preferences.
        return unit >= 0 && unit <= 6 ? kNames[unit] : "m";
    }
    void ApplyScale() override {
        CdvScene* scene = AppViews::Scene();
        // Without a world space there is no scale to bring into force, so the scene is left alone.
        if (scene && AppViews::Document() && AppViews::Document()->GetWorldSpace()) {
            scene->ValidateWorldSpace();
        }
    }
    void RefreshScene() override { AppViews::RedrawAll(); }
    void RefreshWorldSpaceData(std::initializer_list<int> ids) override {
        if (CdvkKernel* document = AppViews::Document()) {
            for (const int id : ids) {
                document->GetKernel().RefreshWidgets(id, kAllWidgets);
            }
        }
    }
    void ReturnToDefaultTool() override {
        CdvApp* app = CdvApp::Instance();
        if (app && app->ToolController()) {
            app->ToolController()->SelectDefaultTool();
        }
    }

private:
    static constexpr int kEntities = 4;
    static constexpr int kAllWidgets = 31;
    // The application object is itself the main window's widget, so it can be the parent of the
    // dialogs. The conversion keeps null, which Qt accepts as no parent.
    static QWidget* MainWindow() { return CdvApp::Instance(); }

    AppViews m_views;
};

// Serves the tool that sets the world space. Axes and origin may be dropped on locators, so much
// of it decides which locators qualify and where they lie.
class WorldSpaceHost : public CdvWorldSpaceHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

    CsgWorldSpace* WorldSpace(bool create) override { return AppViews::FindWorldSpace(create); }
    bool LocatorPosition(int id, V3& position) override { return AppViews::LocatorPosition(id, position); }
    CdvSnapView_Itf* CurrentView(V3& target) override {
        Cdv3DView* view = AppViews::Current3DView();
        if (!view || !view->GetDrawContext()) {
            return nullptr;
        }
        // Without a camera the target is not written, yet the snapping view is still returned, as
        // in PlacementHost::CurrentView.
        if (const CsgCamera* camera = view->GetDrawContext()->GetCamera()) {
            target = camera->GetTargetPoint();
        }
        return m_views.SnapView(view);
    }
    bool IsUsableDropLocator(CztView* view, int id) override {
        CztDatabase* database = AppViews::Database();
        auto* locator = database ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
        const CsgDrawContext* context = AppViews::ContextOf(view);
        V3 unused;
        // The locator must have a position, whose value is not needed here. A reconstructed one
        // qualifies only in a view that shows all locators, so an axis cannot be dropped on a
        // point the user does not see; any other locator with a position qualifies in each view.
        return locator && LocatorPosition(id, unused) &&
               (!locator->IsReconstructed() || (context && context->IsShowAllLocators()));
    }
    void ValidateWorldSpace() override {
        if (CdvkKernel* document = AppViews::Document()) {
            // The qualified name runs CsgKernel's own version, whatever the document class
            // overrides. The redraw below follows even without a document.
            document->CsgKernel::ValidateWorldSpace();
        }
        AppViews::RedrawAll();
    }
    // The world space's panel: its axes and its origin.
    void RefreshWorldSpaceWidgets() override {
        if (CdvkKernel* document = AppViews::Document()) {
            for (const int id : {15000576, 15000575}) {
                document->GetKernel().RefreshWidgets(id, 31);
            }
        }
    }
    CsgDrawContext* DrawContextOf(CztView* view) override { return AppViews::ContextOf(view); }
    const CsgManipulatorMaterial* ManipulatorMaterial() override {
        CdvScene* scene = AppViews::Scene();
        return scene ? scene->GetManipulatorDisplayMaterial() : nullptr;
    }
    // An id of -1 and an entity that is no locator both give null.
    CsgTransformed* LocatorNode(int id) override {
        CztDatabase* database = AppViews::Database();
        return database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
    }

private:
    AppViews m_views;
};

// Translates the select tool's questions, one kind of element at a time, into scene picks, and its
// answers into selection changes of the document. Picking changes nothing; only the selection
// methods and the marker deletion write.
class SelectHost : public CdvSelectHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

    bool Is3DView(CztView* view) override { return dynamic_cast<Cdv3DView*>(view) != nullptr; }
    int SelectionFilter(CztView* view) override {
        const CsgDrawContext* context = AppViews::ContextOf(view);
        return context ? context->GetSelectionMode() : 0;
    }
    CsgTransformed* HoverPointPick(CztView* view, const CztVect2<std::int32_t>& at) override {
        CdvScene* scene = AppViews::Scene();
        CsgDrawContext* context = AppViews::ContextOf(view);
        CsgTransformed* node = nullptr;
        V3 hit;
        // Hovering uses another pick mode than clicking in PickAt, so the node highlighted under
        // the cursor and the one a click takes are found by separate rules.
        if (!scene || !context || !scene->PickAtPoint(at, *context, kHoverMode, {}, node, hit, nullptr)) {
            return nullptr;
        }
        return node;
    }
    int LinePick(CztView* view, const CztVect2<std::int32_t>& at) override {
        CdvScene* scene = AppViews::Scene();
        CsgDrawContext* context = AppViews::ContextOf(view);
        std::int32_t id = -1;
        // The id is passed on only after a hit, so whatever a failed pick leaves in it does not
        // reach the tool.
        return scene && context && scene->PickLineAtPoint(at, *context, 0, id) ? id : -1;
    }
    bool PickAt(CztView* view, int bit, const CztVect2<std::int32_t>& at, int& id) override {
        CdvScene* scene = AppViews::Scene();
        CsgDrawContext* context = AppViews::ContextOf(view);
        if (!scene || !context) {
            return false;
        }
        // Works on a copy, because the scene picks write to their id argument. The caller's id
        // changes only on a hit, which lets it try one bit after another with the same variable.
        std::int32_t picked = id;
        bool hit = false;
        switch (bit) {
        case kLocators: {
            CsgTransformed* node = nullptr;
            V3 point;
            // Asks for a node as well as a hit, since its id is read next.
            hit = scene->PickAtPoint(at, *context, kClickMode, {}, node, point, nullptr) && node;
            if (hit) {
                picked = node->m_nId;
            }
            break;
        }
        case kCameras:
            hit = scene->PickCameraUnder(at, *context, 0, picked);
            break;
        case kLines:
            hit = scene->PickLineAtPoint(at, *context, 0, picked);
            break;
        case kRulers:
            hit = scene->PickRulerAtPoint(at, *context, 0, picked);
            break;
        // A bit that is none of the four kinds is simply a miss.
        default:
            break;
        }
        if (hit) {
            id = picked;
        }
        return hit;
    }
    std::vector<CztEntity*> PickInRect(CztView* view, int bit, const CztRect& rect) override {
        CdvScene* scene = AppViews::Scene();
        CsgDrawContext* context = AppViews::ContextOf(view);
        std::vector<CztEntity*> found;
        if (!scene || !context) {
            return found;
        }
        CztCollection<CsgTransformed*> nodes;
        // The pick calls demand a place for sub-element indices, but the selection works on whole
        // entities, so they are not read.
        CsgScene::PickIndices indices;
        switch (bit) {
        case kLocators:
            scene->PickInRect(rect, *context, kHoverMode, nullptr, nullptr, nodes, indices);
            break;
        case kCameras:
            scene->PickCamerasInRect(rect, *context, 0, nullptr, nullptr, nodes, indices);
            break;
        case kLines:
            scene->PickLinesInRect(rect, *context, 5, nullptr, nullptr, nodes, indices);
            break;
        case kRulers:
            scene->PickRulersInRect(rect, *context, 5, nullptr, nullptr, nodes, indices);
            break;
        default:
            break;
        }
        // Null entries are dropped, and the order in which nodes were first reported is kept. For
        // reports A, B, A the result is A, B.
        for (int i = 0; i < nodes.GetCount(); ++i) {
            CsgTransformed* node = nodes.At(i);
            // A node reported once per sub-element enters the list once.
            if (node && std::find(found.begin(), found.end(), node) == found.end()) {
                found.push_back(node);
            }
        }
        return found;
    }
    // Works in the current 3D view, since no view is passed in. Shift beats Ctrl: with both held
    // the mesh receives true for the first flag and false for the second. Without a mesh or a
    // context the answer is false.
    bool SelectCompactMesh(const CztRect& rect, bool shift, bool ctrl) override {
        CdvScene* scene = AppViews::Scene();
        CsgCompactMesh* mesh = scene ? scene->GetCompactMesh() : nullptr;
        Cdv3DView* view = AppViews::Current3DView();
        CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
        return mesh && context && mesh->SelectTriangles(*context, &rect, nullptr, shift, ctrl && !shift);
    }
    void ClearCompactMeshSelection() override {
        CdvScene* scene = AppViews::Scene();
        if (CsgCompactMesh* mesh = scene ? scene->GetCompactMesh() : nullptr) {
            mesh->ClearTriangleSelection();
        }
    }
    CztEntity* Entity(int id) override {
        CztDatabase* database = AppViews::Database();
        return database && id != -1 ? database->GetEntity(id) : nullptr;
    }
    // Needs a matching EndGroup on each path of the tool. The selection changes made in between
    // belong to one group.
    void BeginGroup() override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->CsgKernel::BeginActionGroup(CztString(""));
        }
    }
    void EndGroup() override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->CsgKernel::EndActionGroup();
        }
    }
    void NewSelection(const std::vector<CztEntity*>& entities) override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->NewObjectsSelection(Collection(entities));
        }
    }
    void AddToSelection(const std::vector<CztEntity*>& entities) override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->AddObjectsToSelection(Collection(entities));
        }
    }
    void RemoveFromSelection(const std::vector<CztEntity*>& entities) override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->RemoveObjectsFromSelection(Collection(entities));
        }
    }
    void ResetSelection() override {
        if (CdvkKernel* document = AppViews::Document()) {
            document->ResetObjectsSelection();
        }
    }
    void SelectOnly(CztEntity* entity) override {
        if (CdvkKernel* document = AppViews::Document(); document && entity) {
            // The braces make a list of one for Collection. A null entity leaves the selection as
            // it was instead of clearing it.
            document->CsgKernel::SelectObjects(Collection({entity}));
        }
    }
    CztEntity* FirstSelected() override {
        CztDatabase* database = AppViews::Database();
        if (!database) {
            return nullptr;
        }
        // Takes the head of the selection whatever kind of entity it is; an empty selection gives
        // null.
        CztDequeIterator<int> it = database->GetSelection(kEntities);
        return it.IsDone() ? nullptr : database->GetEntity(it.Current());
    }
    void DeleteSelectedMarkersInViewPhoto() override {
        // Only a view locked on a photo has markers to take: a free view deletes nothing.
        CdvkKernel* document = AppViews::Document();
        CztDatabase* database = AppViews::Database();
        Cdv3DView* view = AppViews::Current3DView();
        // The lock is tested before the camera is asked for, so a free view ends up with no camera
        // and leaves by the test below.
        const CsgCamera* camera = view && view->IsPhotoLocked() ? view->GetShotCamera() : nullptr;
        if (!document || !database || !camera || camera->GetShotIndex() == -1) {
            return;
        }
        std::vector<CsgLocator*> locators;
        for (CztDequeIterator<int> it = database->GetSelection(kEntities); !it.IsDone(); it.Next()) {
            // Other selected entities, such as cameras or lines, have no place in the list and are
            // passed over without stopping the deletion.
            if (auto* locator = dynamic_cast<CsgLocator*>(database->GetEntity(it.Current()))) {
                locators.push_back(locator);
            }
        }
        // With no locator selected, nothing is deleted and nothing is redrawn.
        if (!locators.empty()) {
            document->DeleteMarkersCore(locators, camera->GetShotIndex());
            AppViews::RedrawAll();
        }
    }
    // The counterpart of PolylineHost::MakeLassoDefault; both set the same switch of the
    // controller.
    void SetDefaultIsRect() override {
        CdvApp* app = CdvApp::Instance();
        if (app && app->ToolController()) {
            app->ToolController()->SetDefaultIsRect(true);
        }
    }
    void ScheduleRedraw() override { AppViews::RedrawAll(); }

private:
    static constexpr int kEntities = 4;
    // Used for hovering and for rectangles, while kClickMode is used for single clicks. The two
    // modes are kept apart so that one can change without the other.
    static constexpr unsigned kHoverMode = 9;
    static constexpr unsigned kClickMode = 10;
    // Copies the pointers in order. It removes no duplicates, so a caller that could have some
    // must do that first, as PickInRect does.
    static CztCollection<CztEntity*> Collection(const std::vector<CztEntity*>& entities) {
        CztCollection<CztEntity*> collection;
        for (CztEntity* e : entities) {
            collection.Append(e);
        }
        return collection;
    }

    AppViews m_views;
};

// A tool that owns its host: the host is made before the tool, which keeps a reference to it.
template <typename Host>
struct HostOwner {
    // The host sits in a base class and not in a member because C++ builds base classes before
    // members, and in the order they are listed. Destruction runs the other way round, so the tool
    // can still use the host in its own destructor.
    Host host;
};

// HostOwner has to stay first in the base list here and in the classes below; with the order
// swapped the tool would be constructed with a reference to a host that does not exist yet. The
// private inheritance keeps the host out of the tool's public face.
class AppPointsTool : private HostOwner<PointsHost>, public CdvCreatePointsTool {
public:
    AppPointsTool() : CdvCreatePointsTool(host) {}
};

class AppPathTool : private HostOwner<PathHost>, public CdvAnimationPathTool {
public:
    AppPathTool() : CdvAnimationPathTool(host) {}
};

class AppLineTool : private HostOwner<LineHost>, public CdvCreateLineTool {
public:
    AppLineTool() : CdvCreateLineTool(host) {}
};

// Uses the same host class as AppStrokeTool, but each tool has its own instance and with it its
// own snapping views.
class AppPolylineTool : private HostOwner<PolylineHost>, public CdvCreatePolylineTool {
public:
    AppPolylineTool() : CdvCreatePolylineTool(host) {}
};

class AppStrokeTool : private HostOwner<PolylineHost>, public CdvStrokeTool {
public:
    AppStrokeTool() : CdvStrokeTool(host) {}
};

class AppCubeTool : private HostOwner<PlacementHost>, public CdvCubicObjectPlacementTool {
public:
    AppCubeTool() : CdvCubicObjectPlacementTool(host) {}
};

class AppMarkerTool : private HostOwner<MarkerHost>, public CdvMarkerTool {
public:
    // This tool takes its host by pointer, where the others take a reference; the order of
    // construction matters just the same.
    AppMarkerTool() : CdvMarkerTool(&host) {}
};

class AppRulerTool : private HostOwner<MeasureHost>, public CdvRulerTool {
public:
    AppRulerTool() : CdvRulerTool(host) {}
};

// Shares the MeasureHost class with AppRulerTool, not the object, so the two tools influence each
// other only through the document.
class AppReferenceDistanceTool : private HostOwner<MeasureHost>, public CdvReferenceDistanceTool {
public:
    AppReferenceDistanceTool() : CdvReferenceDistanceTool(host) {}
};

class AppWorldSpaceTool : private HostOwner<WorldSpaceHost>, public CdvSnapWSTool {
public:
    AppWorldSpaceTool() : CdvSnapWSTool(host) {}
};

class AppSelectTool : private HostOwner<SelectHost>, public CdvSelectTool {
public:
    AppSelectTool() : CdvSelectTool(host) {}
};

template <typename Tool>
void Add(CdvToolController& controller, const char* type) {
    auto tool = std::make_unique<Tool>();
    // The controller owns the tool only if it answers true. On a refusal the unique_ptr frees the
    // tool, and with it its host, and the registration goes on with the next one.
    if (controller.AddTool(tool.get(), type)) {
        (void)tool.release();
    }
}

} // namespace

// The strings are the names under which the controller knows the tools, and CdvAppSceneTools tells
// the current tool by its registered type name. Renaming one here therefore means changing those
// who look it up as well.
void ZtRegisterAppTools(CdvToolController& controller) {
    Add<AppPointsTool>(controller, "CdvCreatePointsTool");
    Add<AppLineTool>(controller, "CdvCreateLineTool");
    Add<AppPolylineTool>(controller, "CdvCreatePolylineTool");
    Add<AppStrokeTool>(controller, "CdvStrokeTool");
    Add<AppPathTool>(controller, "CdvAnimationPathTool");
    Add<AppCubeTool>(controller, "CdvCubicObjectPlacementTool");
    Add<AppMarkerTool>(controller, "CdvMarkerTool");
    Add<AppRulerTool>(controller, "CdvRulerTool");
    Add<AppReferenceDistanceTool>(controller, "CdvReferenceDistanceTool");
    Add<AppSelectTool>(controller, "CdvSelectTool");
    Add<AppWorldSpaceTool>(controller, "CdvSnapWSTool");
}
