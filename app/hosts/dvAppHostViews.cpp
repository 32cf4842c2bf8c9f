/*
 * Looks up the program's current document, scene and views for the tool hosts and answers with
 * null, false or an empty list when a needed one is missing. Snapping views are cached per 3D
 * view, and the world space is searched for once and then remembered by the kernel. Mesh elements
 * travel as pairs of mesh and index: PickMeshElements collects them from the scene, and
 * SelectMeshElements merges them with what is selected and hands the result to the scene-graph
 * kernel.
 */
#include "app/hosts/dvAppHostViews.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "numerics/geometry/ztRect.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/tools/ztToolEvent.h"

#include <algorithm>
#include <optional>

CdvAppHostViews::CdvAppHostViews(CztWQProgramObjects& objects) : m_objects(objects) {}
CdvAppHostViews::~CdvAppHostViews() = default;

QWidget* CdvAppHostViews::MainWindow() const { return m_objects.MainWindow(); }

CsgDrawContext* CdvAppHostViews::ContextOf(CztView* view) {
    // The cast gives null for a null view as well as for a view that is not a 3D view, so callers
    // need no test of their own.
    auto* view3D = dynamic_cast<Cdv3DView*>(view);
    return view3D ? view3D->GetDrawContext() : nullptr;
}

CdvkToolProperties* CdvAppHostViews::Properties(int kind) const {
    CdvkKernel* document = Document();
    return document ? document->GetToolProperties(kind) : nullptr;
}

CztPreferences_Itf& CdvAppHostViews::Preferences() const {
    if (CztPreferences* live = m_objects.Preferences()) {
        return *live;
    }
    // Made on first use and shared by all hosts. Once a live record exists it is returned instead,
    // and values written to this one are not carried over.
    static CztSaverPreferences session;
    return session;
}

CdvSnapView_Itf* CdvAppHostViews::SnapView(CztView* view) {
    auto* view3D = dynamic_cast<Cdv3DView*>(view);
    CsgDrawContext* context = view3D ? view3D->GetDrawContext() : nullptr;
    if (!context) {
        return nullptr;
    }
    // Stays empty while the kernel has no world space, so the snapping view can tell a missing
    // scale from a real one.
    std::optional<double> worldScale;
    if (CdvkKernel* document = Document(); document && document->GetWorldSpace()) {
        worldScale = document->GetWorldSpace()->GetUnitScale();
    }
    // For a view seen the first time the map inserts an empty pair, whose null snapping view makes
    // the next test build one.
    auto& [madeFor, snap] = m_snapViews[view3D];
    if (!snap || madeFor != context) {
        snap = std::make_unique<CdvSnapSceneView>(*context, Scene(), worldScale);
        madeFor = context;
    }
    snap->SetTooltipView(view3D);
    return snap.get();
}

CztVect2<std::int32_t> CdvAppHostViews::Window(const CztToolEvent& event) {
    const CsgDrawContext* context = ContextOf(event.m_pView);
    // Without a draw context there is no conversion to make, and the event's own coordinates come
    // back.
    return context ? context->ToWindowPoint({event.m_nX, event.m_nY})
                   : CztVect2<std::int32_t>{event.m_nX, event.m_nY};
}

CsgWorldSpace* CdvAppHostViews::FindWorldSpace(bool create) const {
    CdvkKernel* document = Document();
    CztDatabase* database = Database();
    if (!document || !database) {
        return nullptr;
    }
    if (document->GetWorldSpace()) {
        return document->GetWorldSpace();
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* found = dynamic_cast<CsgWorldSpace*>(it.Current());
        // A world space without an axis frame is passed over and the search goes on, so a later
        // one in the database can still be chosen.
        if (found && found->HasAxisFrame(*database, nullptr)) {
            document->SetWorldSpace(found);
            return found;
        }
    }
    if (!create) {
        return nullptr;
    }
    auto made = std::make_unique<CsgWorldSpace>();
    // A result of -1 means the kernel did not take the entity; the unique pointer then still owns
    // it and deletes it on return. Ownership is released only after the add has succeeded.
    if (document->CsgKernel::AddEntity(made.get(), false, false, -1) == -1) {
        return nullptr;
    }
    document->SetWorldSpace(made.release());
    // The add leaves no undo step, so the document is marked as changed explicitly.
    database->SetModified(true);
    return document->GetWorldSpace();
}

bool CdvAppHostViews::LocatorPosition(int id, CztVect3<double>& position) const {
    CztDatabase* database = Database();
    // An id of -1 stands for no entity and is not looked up; an entity of another type fails the
    // cast. Both end in false with the caller's position untouched.
    auto* locator = database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
    CztVect3<double> origin;
    // The origin is read only to test that the locator has a position; the value returned comes
    // from the world space's own lookup below.
    if (!locator || !locator->GetPointRecord() || !locator->GetPositionOrOrigin(origin)) {
        return false;
    }
    position = CsgWorldSpace::GetLocatorPosition(*database, id);
    return true;
}

namespace {

constexpr int kVertexBit = 2;
constexpr int kEdgeBit = 4;
constexpr int kFaceBit = 8;

// The scene's pick mode of a filter bit's elements; 0 for another bit.
unsigned PickModeOf(int bit) {
    // Only a single bit matches: 4 gives mode 5, while 6, vertices and edges together, gives 0,
    // which makes the callers refuse the request.
    switch (bit) {
    case kVertexBit:
        return 6;
    case kEdgeBit:
        return 5;
    case kFaceBit:
        return 4;
    default:
        return 0;
    }
}

// The elements of that kind each mesh holds selected now.
CdvAppHostViews::MeshElements SelectedElements(CztDatabase& database, int bit) {
    CdvAppHostViews::MeshElements selected;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
        if (mesh == nullptr) {
            continue;
        }
        if (bit == kFaceBit) {
            CztCollection<CztFace*> faces;
            mesh->CollectSelectedFaces(faces);
            for (CztFace* face : faces) {
                // The index within the mesh is stored, not the face pointer, so these pairs
                // compare equal to the ones a pick returns.
                selected.emplace_back(mesh, mesh->IndexOfFace(face));
            }
        } else if (bit == kEdgeBit) {
            CztCollection<CztEdge*> edges;
            mesh->CollectSelectedEdges(edges);
            for (CztEdge* edge : edges) {
                selected.emplace_back(mesh, mesh->IndexOfEdge(edge));
            }
        } else {
            // Any bit other than face or edge lands here, so callers must have checked the bit
            // first.
            CztCollection<CztVertex*> vertices;
            mesh->CollectSelectedVertices(vertices);
            for (CztVertex* vertex : vertices) {
                selected.emplace_back(mesh, mesh->IndexOfVertex(vertex));
            }
        }
    }
    return selected;
}

} // namespace

CdvAppHostViews::MeshElements CdvAppHostViews::PickMeshElements(CztView* view, int bit,
                                                                const CztRect& rect) const {
    MeshElements found;
    CdvScene* scene = Scene();
    CsgDrawContext* context = ContextOf(view);
    const unsigned mode = PickModeOf(bit);
    if (scene == nullptr || context == nullptr || mode == 0) {
        return found;
    }
    // Both sides must be zero for a point pick: a rectangle 0 wide and 5 high is still picked as a
    // rectangle.
    if (rect.Width() == 0 && rect.Height() == 0) {
        CsgTransformed* node = nullptr;
        CztVect3<double> hit;
        int index = -1;
        // A hit on a node that is not a modelled mesh, or one that leaves the index at -1, counts
        // as nothing found. The mesh test must come before the static cast below, which checks
        // nothing itself.
        if (scene->PickAtPoint({rect.left, rect.top}, *context, mode, {}, node, hit, &index) &&
            CsgIsModelledMesh(node) && index >= 0) {
            found.emplace_back(static_cast<CsgMesh*>(node), index);
        }
        return found;
    }
    CztCollection<CsgTransformed*> nodes;
    CsgScene::PickIndices indices;
    if (!scene->PickInRect(rect, *context, mode, nullptr, nullptr, nodes, indices)) {
        return found;
    }
    // The two collections run in parallel, entry i of one belonging to entry i of the other; the
    // loop ends with the shorter, and a node without an index is skipped.
    for (int i = 0; i < nodes.GetCount() && i < indices.GetCount(); ++i) {
        if (CsgIsModelledMesh(nodes.At(i)) && indices.At(i).has_value()) {
            found.emplace_back(static_cast<CsgMesh*>(nodes.At(i)), *indices.At(i));
        }
    }
    return found;
}

bool CdvAppHostViews::SelectMeshElements(int bit, const MeshElements& elements, int flags) const {
    CdvkKernel* document = Document();
    CztDatabase* database = Database();
    // An empty pick returns here and leaves the selection as it is, even without Shift or Ctrl;
    // clearing is left to ResetMeshElementSelections.
    if (document == nullptr || database == nullptr || elements.empty() || PickModeOf(bit) == 0) {
        return false;
    }
    // Shift wins when both keys are held.
    const bool add = (flags & CztToolEvent::kShift) != 0;
    const bool remove = !add && (flags & CztToolEvent::kControl) != 0;
    // With A and B selected and B and C picked, Shift gives A, B, C, Ctrl gives A, and no key
    // gives B, C. In the last case the loop below changes nothing.
    MeshElements list = add || remove ? SelectedElements(*database, bit) : elements;
    for (const auto& element : elements) {
        const auto at = std::find(list.begin(), list.end(), element);
        if (remove && at != list.end()) {
            list.erase(at);
        } else if (add && at == list.end()) {
            list.push_back(element);
        }
    }
    CztCollection<CsgMesh*> meshes;
    CztCollection<int> indexes;
    for (const auto& [mesh, index] : list) {
        meshes.Append(mesh);
        indexes.Append(index);
    }
    CsgKernel& kernel = *document;
    kernel.BeginActionGroup(CztString(""));
    // Only Ctrl can empty the list, by removing all that was selected; the kind is then reset
    // instead of being given an empty new selection.
    if (list.empty()) {
        bit == kFaceBit   ? kernel.ResetFacesSelection()
        : bit == kEdgeBit ? kernel.ResetEdgesSelection()
                          : kernel.ResetVerticesSelection();
    } else if (bit == kFaceBit) {
        kernel.NewFacesSelection(meshes, indexes);
    } else if (bit == kEdgeBit) {
        kernel.NewEdgesSelection(meshes, indexes);
    } else {
        kernel.NewVerticesSelection(meshes, indexes);
    }
    kernel.EndActionGroup();
    return true;
}

void CdvAppHostViews::ResetMeshElementSelections() const {
    CdvkKernel* document = Document();
    CztDatabase* database = Database();
    if (document == nullptr || database == nullptr) {
        return;
    }
    // Each kind is tested before its reset, so that a kind with nothing selected adds no undo
    // step. No action group is opened here, so up to three resets reach the kernel one by one.
    CsgKernel& kernel = *document;
    if (!SelectedElements(*database, kFaceBit).empty()) {
        kernel.ResetFacesSelection();
    }
    if (!SelectedElements(*database, kEdgeBit).empty()) {
        kernel.ResetEdgesSelection();
    }
    if (!SelectedElements(*database, kVertexBit).empty()) {
        kernel.ResetVerticesSelection();
    }
}
