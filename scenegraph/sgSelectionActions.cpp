/*
 * Carries out undoable selection changes for scene nodes, materials, mapping groups and the faces,
 * edges and vertices of meshes. Constructors mostly reduce what they get to ids, element indexes
 * and earlier selected flags; Do and Undo look the ids up again through the kernel's database and
 * pass over those that find nothing. Nodes and meshes are then switched by the scene, while
 * materials and mapping groups have their flag and the database's selection list set directly. The
 * replacing actions for nodes and mesh elements run their base's clearing first and build on its
 * result, so that order matters in both directions. Whether a base step announces itself depends
 * on the label of the object it runs in.
 */
#include "scenegraph/sgSelectionActions.h"

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"

#include <algorithm>

namespace {

constexpr int kSelectionWidgetsId = 15000635;

// A null kernel gives a null database, so callers need only the one test.
CztDatabase* DatabaseOf(CsgKernel* kernel) { return kernel ? kernel->GetDatabase() : nullptr; }

void NotifySelectionChanged() {
    CsgSelectionChangedNotifier changed;
    CztNotify(changed);
}

// The database-side notification goes out before the scene-graph one. Both kind fields get the
// same value, so it never describes a switch from one kind to another.
void NotifyBothSelectionChanges(int kind) {
    CztSelectionChangeNotifier change(CztSelectionChangeNotifier::kSelected);
    change.m_nKindBefore = kind;
    change.m_nKindAfter = kind;
    CztNotify(change);
    NotifySelectionChanged();
}

void RefreshSelectionWidgets(CsgKernel* kernel) {
    if (kernel) {
        kernel->RefreshWidgets(kSelectionWidgetsId, 31);
    }
}

// Keeps order and duplicates but drops null pointers, so the result can be shorter than the
// collection: {a, null, b} gives two ids. Positions in it must not be matched against the original
// collection.
template <typename T>
std::vector<std::int32_t> IdsOf(const CztCollection<T*>& elements) {
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(elements.GetCount()));
    for (T* element : elements) {
        if (element) {
            ids.push_back(element->m_nId);
        }
    }
    return ids;
}

// Does nothing, notifications included, without a kernel or a scene. The scene also stays silent
// for an empty collection, so a caller that must announce in that case has to do it itself.
void SelectEntities(CsgKernel* kernel, const CztCollection<CztEntity*>& nodes, bool select, bool notify) {
    CsgScene_Itf* scene = kernel ? kernel->GetScene() : nullptr;
    if (!scene) {
        return;
    }
    if (select) {
        scene->SelectEntities(nodes, notify);
    } else {
        scene->DeselectEntities(nodes, notify);
    }
}

} // namespace

void ZtSelectMaterials(CztDatabase& database, const std::vector<std::int32_t>& ids, bool select,
                       bool notify) {
    if (ids.empty()) {
        return;
    }
    for (std::int32_t id : ids) {
        // Flag and selection list change only for an id that is found, which keeps the two in
        // step.
        if (CztMaterial* material = database.GetMaterial(id)) {
            material->SetSelected(select);
            select ? database.AddToSelection(id) : database.Deselect(id);
        }
    }
    // Announced once after the whole list, and also when none of the ids was found.
    if (notify) {
        NotifyBothSelectionChanges(kKindMaterial);
    }
}

void ZtSelectMappingGroups(CztDatabase& database, const std::vector<std::int32_t>& ids, bool select,
                           bool notify) {
    if (ids.empty()) {
        return;
    }
    for (std::int32_t id : ids) {
        // The database keeps no flag of its own for this kind: the group's flag is set here.
        if (CztMappingGroup* group = database.GetMappingGroup(id)) {
            group->SetSelected(select);
            select ? database.AddToSelection(id) : database.Deselect(id);
        }
    }
    if (notify) {
        NotifyBothSelectionChanges(kKindMappingGroup);
    }
}

// --- objects -----------------------------------------------------------------------------------

CsgResetTransformedSelectionAction::CsgResetTransformedSelectionAction(const CztCollection<CztEntity*>& nodes)
    : m_nodes(IdsOf(nodes)) {}

// Order is kept and ids without an entity are left out. Without a database the result is empty,
// which the scene takes as nothing to do.
CztCollection<CztEntity*>
CsgResetTransformedSelectionAction::Resolve(const std::vector<std::int32_t>& ids) const {
    CztCollection<CztEntity*> nodes;
    if (CztDatabase* database = DatabaseOf(GetKernel())) {
        for (std::int32_t id : ids) {
            if (CztEntity* node = database->GetEntity(id)) {
                nodes.Append(node);
            }
        }
    }
    return nodes;
}

// NotifiesItself compares the virtual label, so this same code announces in the plain reset action
// and is silent when CsgNewTransformedSelectionAction calls it as its first step.
void CsgResetTransformedSelectionAction::Do() {
    SelectEntities(GetKernel(), Resolve(m_nodes), false, NotifiesItself());
}

void CsgResetTransformedSelectionAction::Undo() {
    SelectEntities(GetKernel(), Resolve(m_nodes), true, NotifiesItself());
}

CsgNewTransformedSelectionAction::CsgNewTransformedSelectionAction(const CztCollection<CztEntity*>& previous,
                                                                   const CztCollection<CztEntity*>& nodes)
    : CsgResetTransformedSelectionAction(previous), m_newNodes(IdsOf(nodes)), m_kept(m_newNodes.size(), 0) {}

CsgNewTransformedSelectionAction::CsgNewTransformedSelectionAction(const CztCollection<CztEntity*>& previous,
                                                                   CztEntity* node)
    : CsgResetTransformedSelectionAction(previous) {
    if (node) {
        m_newNodes.push_back(node->m_nId);
    }
    m_kept.assign(m_newNodes.size(), 0);
}

// The previous nodes are cleared before the flags of the new ones are read, so m_kept marks only
// nodes selected independently of the previous set. With previous {1, 2}, new {2, 3} and node 3
// already selected, m_kept becomes {0, 1}.
void CsgNewTransformedSelectionAction::Do() {
    CsgResetTransformedSelectionAction::Do();
    CztCollection<CztEntity*> nodes;
    CztDatabase* database = DatabaseOf(GetKernel());
    for (std::size_t i = 0; i < m_newNodes.size(); ++i) {
        CztEntity* node = database ? database->GetEntity(m_newNodes[i]) : nullptr;
        // Written on each run, so a redo records the state it finds then. Undo relies on these
        // values and therefore needs a Do before it.
        m_kept[i] = node && node->IsSelected() ? 1 : 0;
        if (node) {
            nodes.Append(node);
        }
    }
    SelectEntities(GetKernel(), nodes, true, true);
}

// Previous nodes are reselected last, so a node in both sets ends up selected. With previous {1,
// 2}, new {2, 3} and m_kept {0, 0}, nodes 2 and 3 are dropped first, then 1 and 2 are selected
// again.
void CsgNewTransformedSelectionAction::Undo() {
    CztDatabase* database = DatabaseOf(GetKernel());
    CztCollection<CztEntity*> kept;
    CztCollection<CztEntity*> dropped;
    for (std::size_t i = 0; i < m_newNodes.size(); ++i) {
        if (CztEntity* node = database ? database->GetEntity(m_newNodes[i]) : nullptr) {
            (m_kept[i] ? kept : dropped).Append(node);
        }
    }
    SelectEntities(GetKernel(), kept, true, false);
    SelectEntities(GetKernel(), dropped, false, false);
    CsgResetTransformedSelectionAction::Undo();
    // The three steps above ran silently; this is the one announcement of the undo.
    NotifySelectionChanged();
}

CsgEditTransformedSelectionAction::CsgEditTransformedSelectionAction(const CztCollection<CztEntity*>& nodes,
                                                                     bool select)
    : m_bSelect(select) {
    // Record reads m_bSelect, which the initializer list has already set by the time this body
    // runs.
    for (CztEntity* node : nodes) {
        Record(node);
    }
}

CsgEditTransformedSelectionAction::CsgEditTransformedSelectionAction(CztEntity* node, bool select)
    : m_bSelect(select) {
    Record(node);
}

// Compares with the state at construction, not at Do. When selecting A (already selected) and B
// (not selected), only B is recorded, so undo deselects B and leaves A alone.
void CsgEditTransformedSelectionAction::Record(CztEntity* node) {
    if (node && node->IsSelected() != m_bSelect) {
        m_nodes.push_back(node->m_nId);
    }
}

// Do passes the requested state and Undo its opposite over the same ids, which is exact because
// each recorded node was in the opposite state at construction.
void CsgEditTransformedSelectionAction::Apply(bool select) {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = DatabaseOf(kernel);
    CztCollection<CztEntity*> nodes;
    CsgUpdateEntityNotifier update;
    for (std::int32_t id : m_nodes) {
        if (CztEntity* node = database ? database->GetEntity(id) : nullptr) {
            nodes.Append(node);
            update.Insert(id);
        }
    }
    SelectEntities(kernel, nodes, select, true);
    // Sent here as well because the scene announces nothing when no recorded node is left.
    NotifySelectionChanged();
    CztNotify(update);
    RefreshSelectionWidgets(kernel);
}

// --- materials and mapping groups ---------------------------------------------------------------

CsgResetMaterialSelectionAction::CsgResetMaterialSelectionAction(const CztCollection<CztMaterial*>& materials)
    : m_materials(IdsOf(materials)) {}

void CsgResetMaterialSelectionAction::Do() {
    if (CztDatabase* database = DatabaseOf(GetKernel())) {
        ZtSelectMaterials(*database, m_materials, false, true);
    }
}

// Selects every recorded material, whatever its state was at construction, so the caller should
// pass only materials that are selected.
void CsgResetMaterialSelectionAction::Undo() {
    if (CztDatabase* database = DatabaseOf(GetKernel())) {
        ZtSelectMaterials(*database, m_materials, true, true);
    }
}

CsgResetMappingGroupSelectionAction::CsgResetMappingGroupSelectionAction(
    const CztCollection<CsgMappingGroup*>& groups)
    : m_groups(IdsOf(groups)) {}

void CsgResetMappingGroupSelectionAction::Do() {
    if (CztDatabase* database = DatabaseOf(GetKernel())) {
        ZtSelectMappingGroups(*database, m_groups, false, true);
    }
}

void CsgResetMappingGroupSelectionAction::Undo() {
    if (CztDatabase* database = DatabaseOf(GetKernel())) {
        ZtSelectMappingGroups(*database, m_groups, true, true);
    }
}

// Positions are worked out anew on each call, so Do and Undo pair the same bits with the same
// groups only while the map holds the same groups in the same order.
void CsgNewMappingGroupSelectionAction::Apply(const CztBitVector<int>& bits) {
    CztDatabase* database = DatabaseOf(GetKernel());
    if (!database) {
        return;
    }
    std::vector<std::pair<CztMappingGroup*, std::int32_t>> groups;
    for (CztMapIterator<CztMappingGroup*> it = database->GetMappingGroups(); !it.IsDone(); it.Next()) {
        // A group of another class uses up no bit. If ids 4, 7 and 9 are in the map and 7 is not a
        // CsgMappingGroup, bit 0 goes to 4 and bit 1 to 9.
        if (dynamic_cast<CsgMappingGroup*>(it.Current())) {
            groups.emplace_back(it.Current(), it.CurrentId());
        }
    }
    // Bits are matched by position, so the walk is over first: the selection list does not move the map.
    for (std::size_t j = 0; j < groups.size(); ++j) {
        const bool on = bits.Get(static_cast<int>(j));
        groups[j].first->SetSelected(on);
        on ? database->AddToSelection(groups[j].second) : database->Deselect(groups[j].second);
    }
    NotifySelectionChanged();
}

// --- faces, edges and vertices ----------------------------------------------------------------

CsgResetElementsSelectionAction::CsgResetElementsSelectionAction(CsgElementKind kind,
                                                                 const CztCollection<CsgMesh*>& meshes)
    : m_kind(kind) {
    // m_meshes, m_wasSelected and m_saved are parallel: entry i of each belongs to the same mesh.
    // A null mesh is skipped before any of them grows, which keeps them aligned.
    for (CsgMesh* mesh : meshes) {
        if (!mesh) {
            continue;
        }
        m_meshes.push_back(mesh->m_nId);
        m_wasSelected.push_back(mesh->IsSelected() ? 1 : 0);
        // This reference holds only for the current pass, since the next emplace_back may move the
        // inner vectors. A mesh without selected elements still gets its own empty list.
        std::vector<int>& saved = m_saved.emplace_back();
        if (kind == CsgElementKind::kFace) {
            CztCollection<CztFace*> faces;
            mesh->CollectSelectedFaces(faces);
            for (CztFace* face : faces) {
                // Stored as an index, so undo doesn't depend on the face object still being the
                // same one.
                saved.push_back(mesh->IndexOfFace(face));
            }
        } else if (kind == CsgElementKind::kEdge) {
            CztCollection<CztEdge*> edges;
            mesh->CollectSelectedEdges(edges);
            for (CztEdge* edge : edges) {
                saved.push_back(mesh->IndexOfEdge(edge));
            }
        } else {
            CztCollection<CztVertex*> vertices;
            mesh->CollectSelectedVertices(vertices);
            for (CztVertex* vertex : vertices) {
                saved.push_back(mesh->IndexOfVertex(vertex));
            }
        }
    }
}

CztString CsgResetElementsSelectionAction::ResetLabel() const {
    switch (m_kind) {
    case CsgElementKind::kFace:
        return CztString("Reset faces selection");
    case CsgElementKind::kEdge:
        return CztString("Reset edges selection");
    case CsgElementKind::kVertex:
        break;
    }
    return CztString("Reset vertices selection");
}

// The label is virtual and decides the result: a new-faces action returns "New faces selection",
// which differs from the reset label, so its base steps stay silent. Changing a label in a derived
// class or in ResetLabel alone therefore changes what is announced.
bool CsgResetElementsSelectionAction::Notifies() const {
    return m_kind == CsgElementKind::kVertex || GetLabel() == ResetLabel();
}

// Null without a database, for an unknown id, and for an entity that is not a CsgMesh.
CsgMesh* CsgResetElementsSelectionAction::FindMesh(std::int32_t id) const {
    CztDatabase* database = DatabaseOf(GetKernel());
    return database ? dynamic_cast<CsgMesh*>(database->GetEntity(id)) : nullptr;
}

void CsgResetElementsSelectionAction::SetElement(CsgMesh& mesh, int index, bool selected) const {
    // The mesh setters ignore an index that names no element any more.
    switch (m_kind) {
    case CsgElementKind::kFace:
        // A face and its UVs are switched together, which is why the face actions below also send
        // a UV selection notification.
        mesh.SetFaceSelected(index, selected);
        mesh.SetFaceUVsSelected(index, selected);
        break;
    case CsgElementKind::kEdge:
        mesh.SetEdgeSelected(index, selected);
        break;
    case CsgElementKind::kVertex:
        mesh.SetVertexSelected(index, selected);
        break;
    }
}

// Every recorded mesh that is found is cleared and handed to the scene for deselection, including
// meshes that were not selected.
void CsgResetElementsSelectionAction::ResetDo() {
    const bool notify = Notifies();
    CztCollection<CztEntity*> nodes;
    for (std::int32_t id : m_meshes) {
        if (CsgMesh* mesh = FindMesh(id)) {
            mesh->ClearSelection();
            nodes.Append(mesh);
        }
    }
    SelectEntities(GetKernel(), nodes, false, notify);
    if (m_kind == CsgElementKind::kVertex) {
        RefreshSelectionWidgets(GetKernel());
    }
}

void CsgResetElementsSelectionAction::ResetUndo() {
    const bool notify = Notifies();
    CztCollection<CztEntity*> nodes;
    // Saved elements are added to whatever is selected now; nothing is cleared first. Meshes with
    // saved elements but no selected flag of their own get the elements back and stay out of the
    // reselection.
    for (std::size_t i = 0; i < m_meshes.size(); ++i) {
        CsgMesh* mesh = FindMesh(m_meshes[i]);
        if (!mesh) {
            continue;
        }
        for (int index : m_saved[i]) {
            SetElement(*mesh, index, true);
        }
        // Only the meshes that were selected come back selected.
        if (m_wasSelected[i]) {
            nodes.Append(mesh);
        }
    }
    SelectEntities(GetKernel(), nodes, true, notify);
    if (notify) {
        NotifyUpdate();
    }
    if (m_kind == CsgElementKind::kVertex) {
        RefreshSelectionWidgets(GetKernel());
    }
}

void CsgResetElementsSelectionAction::Do() { ResetDo(); }

void CsgResetElementsSelectionAction::Undo() { ResetUndo(); }

// Do sends no update notification, whereas undo does, so redo adds it here under the same
// condition.
void CsgResetElementsSelectionAction::Redo() {
    const bool notify = Notifies();
    Do();
    if (notify) {
        NotifyUpdate();
    }
}

CsgNewElementsSelectionAction::CsgNewElementsSelectionAction(CsgElementKind kind,
                                                             const CztCollection<CsgMesh*>& selectedMeshes,
                                                             const CztCollection<CsgMesh*>& meshes,
                                                             const CztCollection<int>& indexes)
    : CsgResetElementsSelectionAction(kind, selectedMeshes) {
    // Mesh and index are paired by position and the surplus of the longer list is ignored: three
    // meshes with two indexes give two pairs.
    const int count = std::min(meshes.GetCount(), indexes.GetCount());
    for (int i = 0; i < count; ++i) {
        CsgMesh* mesh = meshes.At(i);
        if (!mesh) {
            continue;
        }
        // One entry per element, so three faces of mesh 5 store its id three times. The null test
        // comes before all three pushes to keep the lists aligned.
        m_elementMeshes.push_back(mesh->m_nId);
        m_indexes.push_back(indexes.At(i));
        // Read before any Do has cleared the mesh, so undo knows whether the mesh itself must be
        // deselected again.
        m_meshWasSelected.push_back(mesh->IsSelected() ? 1 : 0);
    }
}

void CsgNewElementsSelectionAction::Do() {
    // Must come first: it clears the recorded meshes, and run later it would wipe the elements
    // selected below.
    ResetDo();
    std::vector<CsgMesh*> meshes(m_elementMeshes.size(), nullptr);
    for (std::size_t i = 0; i < m_elementMeshes.size(); ++i) {
        meshes[i] = FindMesh(m_elementMeshes[i]);
        if (meshes[i]) {
            SetElement(*meshes[i], m_indexes[i], true);
        }
    }
    CztCollection<CztEntity*> owners;
    for (CsgMesh* mesh : meshes) {
        // Flags change only in the call after this loop, so an unselected mesh with several new
        // elements is appended once for each of them.
        if (mesh && !mesh->IsSelected()) {
            owners.Append(mesh);
        }
    }
    SelectEntities(GetKernel(), owners, true, true);
    // Needed even if every owner was already selected: the list is then empty and the scene says
    // nothing, although the elements changed.
    NotifySelectionChanged();
    if (m_kind == CsgElementKind::kFace) {
        CsgUVSelectionChangedNotifier uv;
        CztNotify(uv);
    }
    RefreshSelectionWidgets(GetKernel());
}

// Say face 3 of a mesh was selected before. Picking face 3 alone and undoing restores it, then
// clears it. Picking faces 3 and 4 and undoing clears both, then restores 3.
void CsgNewElementsSelectionAction::Undo() {
    // With a single element the earlier selection comes back first, so re-picking a selected
    // element leaves it cleared; with more it comes back last and wins.
    const bool single = m_elementMeshes.size() == 1;
    if (single) {
        ResetUndo();
    }
    CztCollection<CztEntity*> owners;
    for (std::size_t i = 0; i < m_elementMeshes.size(); ++i) {
        CsgMesh* mesh = FindMesh(m_elementMeshes[i]);
        if (!mesh) {
            continue;
        }
        SetElement(*mesh, m_indexes[i], false);
        // Only meshes that were unselected at construction are taken out, so in the single case
        // this cannot deselect a mesh that ResetUndo has just reselected.
        if (!m_meshWasSelected[i] && mesh->IsSelected()) {
            owners.Append(mesh);
        }
    }
    SelectEntities(GetKernel(), owners, false, true);
    if (!single) {
        ResetUndo();
    }
    // ResetUndo is silent for faces and edges and the owner list may be empty, so the change is
    // announced here in any case, once the final state is in place.
    NotifySelectionChanged();
    NotifyUpdate();
    if (m_kind == CsgElementKind::kFace) {
        CsgUVSelectionChangedNotifier uv;
        CztNotify(uv);
    }
    RefreshSelectionWidgets(GetKernel());
}

// Undo sends its own update notification but Do sends none, so redo supplies it, here for all
// three element kinds.
void CsgNewElementsSelectionAction::Redo() {
    Do();
    NotifyUpdate();
}
