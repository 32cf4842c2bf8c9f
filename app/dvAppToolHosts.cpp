#include "app/dvAppToolHosts.h"

#include "app/dvkKernel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "modelling/dvAnimationPathTool.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvCubicObjectPlacementTool.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace {

using V3 = CztVect3<double>;

// What every modelling host answers, from the window of the moment.
class AppViews {
public:
    static CdvkKernel* Document() {
        CdvApp* app = CdvApp::Instance();
        return app ? dynamic_cast<CdvkKernel*>(app->GetDocument()) : nullptr;
    }
    static CdvScene* Scene() {
        CdvApp* app = CdvApp::Instance();
        auto* adapter = app ? dynamic_cast<CdvAppScene*>(app->GetViewScene()) : nullptr;
        return adapter ? &adapter->GetScene() : nullptr;
    }
    static CztDatabase* Database() {
        CdvkKernel* document = Document();
        return document ? document->GetKernel().GetDatabase() : nullptr;
    }
    static Cdv3DView* Current3DView() {
        CdvApp* app = CdvApp::Instance();
        return app && app->GetViewSplitter() ? app->GetViewSplitter()->Current3DView() : nullptr;
    }
    static CsgDrawContext* ContextOf(CztView* view) {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        return view3D ? view3D->GetDrawContext() : nullptr;
    }

    CdvkToolProperties* Properties(int kind) const {
        CdvkKernel* document = Document();
        return document ? document->GetToolProperties(kind) : nullptr;
    }

    // One snapping view per 3D view, made again when the view's draw context changed.
    CdvSnapView_Itf* SnapView(CztView* view) {
        auto* view3D = dynamic_cast<Cdv3DView*>(view);
        CsgDrawContext* context = view3D ? view3D->GetDrawContext() : nullptr;
        if (!context) {
            return nullptr;
        }
        std::optional<double> worldScale;
        if (CdvkKernel* document = Document(); document && document->GetWorldSpace()) {
            worldScale = document->GetWorldSpace()->GetUnitScale();
        }
        auto& [madeFor, snap] = m_snapViews[view3D];
        if (!snap || madeFor != context) {
            snap = std::make_unique<CdvSnapSceneView>(*context, Scene(), worldScale);
            madeFor = context;
        }
        snap->SetTooltipView(view3D);
        return snap.get();
    }

    static CztVect2<std::int32_t> Window(const CztToolEvent& event) {
        const CsgDrawContext* context = ContextOf(event.m_pView);
        return context ? context->ToWindowPoint({event.m_nX, event.m_nY})
                       : CztVect2<std::int32_t>{event.m_nX, event.m_nY};
    }

    static void RedrawAll() {
        CdvApp* app = CdvApp::Instance();
        if (app && app->GetViewSplitter()) {
            app->GetViewSplitter()->RedrawAll();
        }
    }

private:
    std::map<const Cdv3DView*, std::pair<const CsgDrawContext*, std::unique_ptr<CdvSnapSceneView>>>
        m_snapViews;
};

class PointsHost : public CdvCreatePointsTool::Host {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

private:
    AppViews m_views;
};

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

    CztAnimationKernel* Animation() override { return AppViews::Document(); }
    CsgCamera* ViewCamera() override {
        Cdv3DView* view = AppViews::Current3DView();
        return view ? view->GetCurrentCamera() : nullptr;
    }
    double ViewPhotoBrightness() override {
        Cdv3DView* view = AppViews::Current3DView();
        return view && view->GetDrawContext() ? view->GetDrawContext()->GetImageBrightness() : 1.0;
    }
    int ViewShotIndex() override {
        Cdv3DView* view = AppViews::Current3DView();
        CsgCamera* camera = view ? view->GetCurrentCamera() : nullptr;
        return view && camera && view->IsPhotoLocked() ? camera->GetShotIndex() : -1;
    }
    CdvThumbnailsView* Strip() override {
        Cdv3DView* view = AppViews::Current3DView();
        return view ? view->ThumbnailsView() : nullptr;
    }
    void UnlockPhoto() override {
        if (Cdv3DView* view = AppViews::Current3DView()) {
            view->UnlockPhoto();
        }
    }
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

class PlacementHost : public CdvPlacementHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return AppViews::Window(event); }
    void Redraw() override { AppViews::RedrawAll(); }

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
        point = mesh->LocalToWorldPoint(vertex->m_position);
        return true;
    }

    V3 FeatureNormal(const CdvSnapElement& element, std::optional<V3>& borderEnd) override {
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
            if ((first == nullptr) != (second == nullptr) && b) {
                borderEnd = mesh->LocalToWorldPoint(b->m_position);
            }
            return edge->GetNormal();
        }
        case CdvSnapElement::kFace: {
            V3 normal;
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
        document->CsgKernel::BeginActionGroup(CztString(label.c_str()));
        if (document->AddObject(node, true, false) == -1) {
            document->CsgKernel::EndActionGroup();
            return; // the node stays with us and goes with the pointer
        }
        (void)mesh.release();
        document->ApplyProjection(node);
        document->CsgKernel::EndActionGroup();
        AppViews::RedrawAll();
    }

    int UpAxis() const override {
        CdvkKernel* document = Document();
        const CztPreferences_Itf* preferences = document ? document->CsgKernel::GetPreferences() : nullptr;
        return preferences ? preferences->GetUpAxis() : CdvPlacementHost_Itf::UpAxis();
    }

private:
    static CdvkKernel* Document() { return AppViews::Document(); }
    static CsgMesh* MeshOf(std::int32_t entityId) {
        CztDatabase* database = AppViews::Database();
        return database ? dynamic_cast<CsgMesh*>(database->GetEntity(entityId)) : nullptr;
    }

    AppViews m_views;
};

// A tool that owns its host: the host is made before the tool, which keeps a reference to it.
template <typename Host>
struct HostOwner {
    Host host;
};

class AppPointsTool : private HostOwner<PointsHost>, public CdvCreatePointsTool {
public:
    AppPointsTool() : CdvCreatePointsTool(host) {}
};

class AppPathTool : private HostOwner<PathHost>, public CdvAnimationPathTool {
public:
    AppPathTool() : CdvAnimationPathTool(host) {}
};

class AppCubeTool : private HostOwner<PlacementHost>, public CdvCubicObjectPlacementTool {
public:
    AppCubeTool() : CdvCubicObjectPlacementTool(host) {}
};

template <typename Tool>
void Add(CdvToolController& controller, const char* type) {
    auto tool = std::make_unique<Tool>();
    if (controller.AddTool(tool.get(), type)) {
        (void)tool.release();
    }
}

} // namespace

void ZtRegisterAppTools(CdvToolController& controller) {
    Add<AppPointsTool>(controller, "CdvCreatePointsTool");
    Add<AppCubeTool>(controller, "CdvCubicObjectPlacementTool");
    Add<AppPathTool>(controller, "CdvAnimationPathTool");
}
