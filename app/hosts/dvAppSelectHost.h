/*
 * Carries out the picking and selecting behind the selection tool. A click or a rectangle is first
 * resolved by the scene through PickAt or PickInRect, one kind of object per call, and the
 * entities found are then passed to NewSelection, AddToSelection or RemoveFromSelection, which
 * change the document. BeginGroup and EndGroup let a caller enclose several such calls in one
 * action group and must be paired. Compact mesh triangles and mesh elements take separate routes,
 * because they are not selected as entities. Without a document, scene or context, picks find
 * nothing and changes are skipped.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvSelectHost.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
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

#include <algorithm>
#include <vector>

class CdvAppSelectHost : public CdvSelectHost_Itf {
public:
    using V3 = CztVect3<double>;
    explicit CdvAppSelectHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }

    void TrackRectangle(IztToolRectTracker& tracker, const CztToolEvent& event) override {
        tracker.Update(event);
    }
    bool Is3DView(CztView* view) override { return dynamic_cast<Cdv3DView*>(view) != nullptr; }
    // Returns the selection mode of the view's context; 0 stands in when the view has no context.
    int SelectionFilter(CztView* view) override {
        const CsgDrawContext* context = m_views.ContextOf(view);
        return context ? context->GetSelectionMode() : 0;
    }
    // Uses kHoverMode, whereas a click on a locator in PickAt uses kClickMode, so the two can give
    // different results at the same point. The hit position is required by the pick but dropped
    // here.
    CsgTransformed* HoverPointPick(CztView* view, const CztVect2<std::int32_t>& at) override {
        CdvScene* scene = m_views.Scene();
        CsgDrawContext* context = m_views.ContextOf(view);
        CsgTransformed* node = nullptr;
        V3 hit;
        if (!scene || !context || !scene->PickAtPoint(at, *context, kHoverMode, {}, node, hit, nullptr)) {
            return nullptr;
        }
        return node;
    }
    int LinePick(CztView* view, const CztVect2<std::int32_t>& at) override {
        CdvScene* scene = m_views.Scene();
        CsgDrawContext* context = m_views.ContextOf(view);
        std::int32_t id = -1;
        // The id is used only if the pick succeeds; otherwise the caller gets -1, which Entity in
        // turn maps to null.
        return scene && context && scene->PickLineAtPoint(at, *context, 0, id) ? id : -1;
    }
    // Tests one kind of object, chosen by bit, under the point. A bit outside the four cases is no
    // error and simply reports no hit.
    bool PickAt(CztView* view, int bit, const CztVect2<std::int32_t>& at, int& id) override {
        CdvScene* scene = m_views.Scene();
        CsgDrawContext* context = m_views.ContextOf(view);
        if (!scene || !context) {
            return false;
        }
        // The picks write to this copy, and id is assigned only after a hit. A caller can
        // therefore try several kinds in turn with the same variable without losing an earlier
        // result to a miss.
        std::int32_t picked = id;
        bool hit = false;
        switch (bit) {
        case kLocators: {
            CsgTransformed* node = nullptr;
            V3 point;
            // A hit counts only together with a node, since the node's id is read next.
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
        default:
            break;
        }
        if (hit) {
            id = picked;
        }
        return hit;
    }
    // Collects the objects of one kind inside the rectangle, without changing the selection. An
    // unknown bit leaves nodes empty and so returns an empty list.
    std::vector<CztEntity*> PickInRect(CztView* view, int bit, const CztRect& rect) override {
        CdvScene* scene = m_views.Scene();
        CsgDrawContext* context = m_views.ContextOf(view);
        std::vector<CztEntity*> found;
        if (!scene || !context) {
            return found;
        }
        // The four picks fill the same collection, which lets one loop below handle each kind;
        // indices is required by the calls but not read afterwards.
        CztCollection<CsgTransformed*> nodes;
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
        // Keeps the order of first appearance: A, B, A becomes A, B. The search is linear for each
        // node, so the cost grows with the square of the number of distinct objects.
        for (int i = 0; i < nodes.GetCount(); ++i) {
            CsgTransformed* node = nodes.At(i);
            // A node reported once per sub-element enters the list once.
            if (node && std::find(found.begin(), found.end(), node) == found.end()) {
                found.push_back(node);
            }
        }
        return found;
    }
    // Works on the current 3D view, as no view is passed in. Shift adds and takes precedence over
    // Ctrl: with both held, the mesh receives add = true and subtract = false. The polygon
    // argument is null because the rectangle defines the area.
    bool SelectCompactMesh(const CztRect& rect, bool shift, bool ctrl) override {
        CsgCompactMesh* mesh = m_views.CompactMesh();
        Cdv3DView* view = m_views.Current3DView();
        CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
        return mesh && context && mesh->SelectTriangles(*context, &rect, nullptr, shift, ctrl && !shift);
    }
    void ClearCompactMeshSelection() override {
        if (CsgCompactMesh* mesh = m_views.CompactMesh()) {
            mesh->ClearTriangleSelection();
        }
    }
    bool SelectMeshElements(CztView* view, int bit, const CztRect& rect, int flags) override {
        // Picks first and selects from the result. Both steps must get the same bit, as it tells
        // them which kind of element is meant.
        return m_views.SelectMeshElements(bit, m_views.PickMeshElements(view, bit, rect), flags);
    }
    CztEntity* Entity(int id) override {
        CztDatabase* database = m_views.Database();
        return database && id != -1 ? database->GetEntity(id) : nullptr;
    }
    // Every call needs a matching EndGroup while the same document is open, since each of the two
    // looks the document up for itself.
    void BeginGroup() override {
        if (CdvkKernel* document = m_views.Document()) {
            document->CsgKernel::BeginActionGroup(CztString(""));
        }
    }
    void EndGroup() override {
        if (CdvkKernel* document = m_views.Document()) {
            document->CsgKernel::EndActionGroup();
        }
    }
    void NewSelection(const std::vector<CztEntity*>& entities) override {
        if (CdvkKernel* document = m_views.Document()) {
            document->NewObjectsSelection(Collection(entities));
        }
    }
    void AddToSelection(const std::vector<CztEntity*>& entities) override {
        if (CdvkKernel* document = m_views.Document()) {
            document->AddObjectsToSelection(Collection(entities));
        }
    }
    void RemoveFromSelection(const std::vector<CztEntity*>& entities) override {
        if (CdvkKernel* document = m_views.Document()) {
            document->RemoveObjectsFromSelection(Collection(entities));
        }
    }
    // The mesh elements selected go with the objects, in the same undo step.
    void ResetSelection() override {
        if (CdvkKernel* document = m_views.Document()) {
            document->CsgKernel::BeginActionGroup(CztString(""));
            document->ResetObjectsSelection();
            m_views.ResetMeshElementSelections();
            document->CsgKernel::EndActionGroup();
        }
    }
    // Hands a collection of one entity to CsgKernel's SelectObjects. A null entity is ignored and
    // does not clear the selection.
    void SelectOnly(CztEntity* entity) override {
        if (CdvkKernel* document = m_views.Document(); document && entity) {
            document->CsgKernel::SelectObjects(Collection({entity}));
        }
    }
    // Returns the entity at the head of the selection, whatever its type, or null when nothing is
    // selected.
    CztEntity* FirstSelected() override {
        CztDatabase* database = m_views.Database();
        if (!database) {
            return nullptr;
        }
        CztDequeIterator<int> it = database->GetSelection(kEntities);
        return it.IsDone() ? nullptr : database->GetEntity(it.Current());
    }
    void DeleteSelectedMarkersInViewPhoto() override {
        // Only a view locked on a photo has markers to take: a free view deletes nothing.
        CdvkKernel* document = m_views.Document();
        CztDatabase* database = m_views.Database();
        Cdv3DView* view = m_views.Current3DView();
        // The camera stays null for a free view or for none, which folds these cases into the
        // single test below. An index of -1 means that the camera belongs to no shot, so there is
        // no photo to take markers from.
        const CsgCamera* camera = view && view->IsPhotoLocked() ? view->GetShotCamera() : nullptr;
        if (!document || !database || !camera || camera->GetShotIndex() == -1) {
            return;
        }
        std::vector<CsgLocator*> locators;
        // The locators are gathered before anything is deleted, so the selection is not being
        // iterated while the document changes. Selected entities of other types are left out.
        for (CztDequeIterator<int> it = database->GetSelection(kEntities); !it.IsDone(); it.Next()) {
            if (auto* locator = dynamic_cast<CsgLocator*>(database->GetEntity(it.Current()))) {
                locators.push_back(locator);
            }
        }
        if (!locators.empty()) {
            // Receives the shot index as well, which limits the deletion to the markers in this
            // photo. It is not called for an empty list, and no redraw follows then.
            document->DeleteMarkersCore(locators, camera->GetShotIndex());
            m_views.RedrawAll();
        }
    }
    void SetDefaultIsRect() override {
        if (CdvToolController* tools = m_views.Tools()) {
            tools->SetDefaultIsRect(true);
        }
    }
    void ScheduleRedraw() override { m_views.RedrawAll(); }

private:
    static constexpr int kEntities = 4;
    static constexpr unsigned kHoverMode = 9;
    static constexpr unsigned kClickMode = 10;
    // Copies the pointers in order into the container type the kernel expects. The entities
    // themselves are neither copied nor owned by it, and null entries are not filtered out.
    static CztCollection<CztEntity*> Collection(const std::vector<CztEntity*>& entities) {
        CztCollection<CztEntity*> collection;
        for (CztEntity* e : entities) {
            collection.Append(e);
        }
        return collection;
    }

    CdvAppHostViews m_views;
};
