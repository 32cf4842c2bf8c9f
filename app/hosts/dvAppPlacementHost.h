/*
 * Lets a placement tool read meshes in the document and add a new one to it. Snapped elements
 * arrive as an entity id with an index; MeshOf resolves the id, and the vertex, edge or face is
 * then read from that mesh. A finished mesh enters through CommitObject, which transfers ownership
 * and bundles the changes into one action group. Lookups that fail return null, false or a default
 * vector, so a caller must test the result before it uses an output argument.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvPlacementHost.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

#include <memory>
#include <optional>

class CdvAppPlacementHost : public CdvPlacementHost_Itf {
public:
    using V3 = CztVect3<double>;
    explicit CdvAppPlacementHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }

    // Returns the snap view of the current 3D view and writes the camera's target point. If the
    // context has no camera, target keeps the caller's value while the snap view is still
    // returned, so target should be initialised before the call.
    CdvSnapView_Itf* CurrentView(V3& target) override {
        Cdv3DView* view = m_views.Current3DView();
        if (!view || !view->GetDrawContext()) {
            return nullptr;
        }
        if (const CsgCamera* camera = view->GetDrawContext()->GetCamera()) {
            target = camera->GetTargetPoint();
        }
        return m_views.SnapView(view);
    }
    CsgDrawContext* DrawContextOf(CztView* view) override { return m_views.ContextOf(view); }
    // Nothing in the program reads the tool's view.
    void SetToolView(CztView* /*view*/) override {}
    void RefreshToolWidgets(int kind) override {
        if (CdvkKernel* document = Document()) {
            document->RefreshToolWidgets(kind);
        }
    }

    // Returns the first entity, in the order of the database's map, that is a visible mesh.
    CsgTransformed* ReferenceMesh() override {
        CztDatabase* database = m_views.Database();
        if (!database) {
            return nullptr;
        }
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
            // A ruler can pass the cast to CsgMesh as well, so it has to be excluded explicitly;
            // otherwise a measurement could be taken for the reference.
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
        // Vertices are stored in the mesh's local coordinates, and the caller gets world
        // coordinates. On a false return point is left untouched.
        point = mesh->LocalToWorldPoint(vertex->m_position);
        return true;
    }

    // The normal comes from the element's kind: vertex, edge or face. borderEnd is a second
    // result, filled for border edges alone.
    V3 FeatureNormal(const CdvSnapElement& element, std::optional<V3>& borderEnd) override {
        // Cleared before any return, so that an end point from an earlier call cannot survive into
        // this result.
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
            // True when exactly one of the two faces exists, which marks a border edge. An edge
            // with faces on both sides, or with none, leaves borderEnd empty. The end is given in
            // world coordinates, like VertexPosition's point.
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

    // The label names the action group. Nothing is opened for a null mesh or without a document,
    // and each path after BeginActionGroup closes the group again.
    void CommitObject(const std::string& label, std::unique_ptr<CsgMesh> mesh) override {
        CdvkKernel* document = Document();
        if (!document || !mesh) {
            return;
        }
        // One undo step: the node, its selection and its texture projection.
        CsgMesh* node = mesh.get();
        document->CsgKernel::BeginActionGroup(CztString(label.c_str()));
        // The bare pointer in node is taken earlier because mesh is empty after release(), while
        // the projection still needs the object.
        if (document->AddObject(node, true, false) == -1) {
            document->CsgKernel::EndActionGroup();
            return; // the node stays with us and goes with the pointer
        }
        (void)mesh.release();
        // Applied after the object has been added and before the group ends, so that it falls into
        // the same group.
        document->ApplyProjection(node);
        document->CsgKernel::EndActionGroup();
        m_views.RedrawAll();
    }

    // Y without a document.
    int UpAxis() const override {
        CdvkKernel* document = Document();
        const CztPreferences_Itf* preferences = document ? document->CsgKernel::GetPreferences() : nullptr;
        return preferences ? preferences->GetUpAxis() : 1;
    }

private:
    CdvkKernel* Document() const { return m_views.Document(); }
    // Null when there is no database, when the id resolves to nothing, or when the entity is no
    // mesh; callers need just this one test.
    CsgMesh* MeshOf(std::int32_t entityId) const {
        CztDatabase* database = m_views.Database();
        return database ? dynamic_cast<CsgMesh*>(database->GetEntity(entityId)) : nullptr;
    }

    CdvAppHostViews m_views;
};
