/*
 * Undoable edits on scene entities: deleting entities, inverting mesh normals, and deleting the
 * selected faces or triangles of meshes. The mesh edits keep ids and look the entity up through
 * the kernel's database at each step, so a mesh that no longer resolves is skipped. Entity
 * deletion instead keeps pointers, and ownership of the nodes moves to the action in Do and back
 * to the database in Undo. Face deletion exchanges whole topology copies between mesh and action,
 * while triangle deletion restores saved arrays and deletes again on redo. Changes to entities and
 * topology are announced by notifiers after the whole batch is processed.
 */
#include "scenegraph/sgEntityActions.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTransformed.h"

#include <algorithm>
#include <set>
#include <utility>

// Lists what Do will remove, skipping null entries. The leaves of a non-empty group come before
// the group itself, so Do takes them out of their parents before it reaches the group.
CsgDeleteEntitiesAction::CsgDeleteEntitiesAction(const CztCollection<CztEntity*>& entities) {
    for (CztEntity* entity : entities) {
        if (!entity) {
            continue;
        }
        auto* group = dynamic_cast<CsgGroup*>(entity);
        if (group && group->ChildCount() > 0) {
            CztCollection<CsgTransformed*> leaves;
            group->CollectLeaves(leaves);
            for (CsgTransformed* leaf : leaves) {
                Append(leaf);
            }
        }
        Append(entity);
    }
}

void CsgDeleteEntitiesAction::Append(CztEntity* node) {
    // A node given with its group would be listed twice, removed twice and freed twice.
    if (std::find(m_nodes.begin(), m_nodes.end(), node) == m_nodes.end()) {
        m_nodes.push_back(node);
    }
}

// Frees the nodes only while the action owns them, that is after Do and before Undo. Otherwise
// they belong to the database and deleting them here would leave it with dangling pointers.
CsgDeleteEntitiesAction::~CsgDeleteEntitiesAction() {
    if (!m_bOwnsNodes) {
        return;
    }
    // Children first: a node detaches itself from its parent when it is destroyed.
    auto depth = [](CztEntity* node) {
        // Counts the steps up to the root: a root gives 0, its child 1, its grandchild 2. An
        // entity that is not a CsgTransformed also gives 0.
        int d = 0;
        auto* t = dynamic_cast<CsgTransformed*>(node);
        while (t && !t->IsRoot()) {
            ++d;
            t = t->GetParent();
        }
        return d;
    };
    // All depths are taken before the first delete, because the count walks parent pointers that
    // deletion would invalidate. Depths 0, 2, 1 are then freed in the order 2, 1, 0.
    std::vector<std::pair<int, CztEntity*>> order;
    order.reserve(m_nodes.size());
    for (CztEntity* node : m_nodes) {
        order.emplace_back(depth(node), node);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : order) {
        delete entry.second;
    }
}

void CsgDeleteEntitiesAction::Do() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    CsgRemoveEntityNotifier removed;
    for (CztEntity* node : m_nodes) {
        auto* t = dynamic_cast<CsgTransformed*>(node);
        if (t && !t->IsRoot()) {
            CsgGroup* parent = t->GetParent();
            parent->RemoveChild(t);
            // Parents are remembered by id, keyed by the child's id, so that Undo can look them up
            // once they are back in the database.
            m_formerParents[node->m_nId] = parent->m_nId;
        }
        // The database drops the id from its selection; clearing the flag lets undo select it again.
        node->SetSelected(false);
        database->RemoveEntity(node->m_nId, true);
        removed.Insert(node->m_nId);
    }
    // Groups emptied by the removals go as well. If group 7 held only nodes 8 and 9 and both were
    // removed, the map holds 8 to 7 and 9 to 7, and 7 joins m_nodes so that Undo restores it and
    // the destructor frees it. The loop walks the map, so growing m_nodes does not disturb it.
    for (const auto& [nodeId, groupId] : m_formerParents) {
        auto* group = dynamic_cast<CsgGroup*>(database->GetEntity(groupId));
        if (group && group->ChildCount() == 0) {
            m_nodes.push_back(group);
            group->SetSelected(false);
            database->RemoveEntity(groupId, true);
            removed.Insert(groupId);
        }
    }
    m_bOwnsNodes = true;
    CztNotify(removed);
}

// Does nothing unless Do has handed the nodes to this action, so a second Undo in a row has no
// effect.
void CsgDeleteEntitiesAction::Undo() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database || !m_bOwnsNodes) {
        return;
    }
    CsgAddEntityNotifier added;
    CsgSelectionChangedNotifier selection;
    CsgScene_Itf* scene = kernel->GetScene();
    // Every node returns under its old id before any parent is set. An emptied group sits at the
    // end of m_nodes, after its children, so linking in this same loop would look for a parent
    // that is not there yet.
    for (CztEntity* node : m_nodes) {
        database->AddEntityWithId(node, node->m_nId, true);
        added.Insert(node->m_nId);
        if (scene) {
            scene->SelectEntity(node, true);
        }
    }
    if (!m_formerParents.empty()) {
        for (CztEntity* node : m_nodes) {
            const auto found = m_formerParents.find(node->m_nId);
            auto* t = dynamic_cast<CsgTransformed*>(node);
            if (found != m_formerParents.end() && t) {
                t->SetParent(dynamic_cast<CsgGroup*>(database->GetEntity(found->second)));
            }
        }
    }
    // The database holds the nodes again, so the destructor must leave them alone.
    m_bOwnsNodes = false;
    CztNotify(added);
    CztNotify(selection);
}

CsgInvertNormalsAction::CsgInvertNormalsAction(const CztCollection<CsgMesh*>& meshes, bool selectedOnly)
    : m_bSelectedOnly(selectedOnly) {
    for (CsgMesh* mesh : meshes) {
        if (mesh) {
            m_meshes.push_back(mesh->m_nId);
        }
    }
}

void CsgInvertNormalsAction::Do() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    // An id that is gone or no longer names a CsgMesh fails the cast and is passed over.
    for (std::int32_t id : m_meshes) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(database->GetEntity(id))) {
            mesh->InvertNormals(m_bSelectedOnly);
            mesh->MarkGeometryChanged();
        }
    }
    kernel->RefreshWidgets(15000635, 31);
}

namespace {

// Gives null without a kernel or database. The callers' dynamic_cast passes null through, so one
// test covers a missing entity and one of the wrong type.
CztEntity* EntityOf(CsgKernel* kernel, std::int32_t id) {
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    return database ? database->GetEntity(id) : nullptr;
}

} // namespace

CsgDeleteSelectedFacesAction::CsgDeleteSelectedFacesAction(const CztCollection<CsgMesh*>& meshes) {
    for (CsgMesh* mesh : meshes) {
        // Meshes without selected faces are left out, which avoids copying topology that would not
        // change.
        if (mesh && mesh->HasSelectedFaces()) {
            m_meshes.push_back({mesh->m_nId, nullptr, nullptr});
        }
    }
}

CsgDeleteSelectedFacesAction::~CsgDeleteSelectedFacesAction() = default;

void CsgDeleteSelectedFacesAction::Do() {
    for (Kept& kept : m_meshes) {
        auto* mesh = dynamic_cast<CsgMesh*>(EntityOf(GetKernel(), kept.mesh));
        if (!mesh) {
            continue;
        }
        // The copy must be taken before the deletion, since Undo puts back this whole topology.
        kept.before = std::make_unique<CztTopoMesh>();
        *kept.before = mesh->GetTopoMesh();
        mesh->DeleteSelectedFaces();
    }
    CsgUpdateEntityNotifier updated;
    CztNotify(updated);
}

// Exchanges the mesh's topology with the stored one, so each mesh keeps one copy at rest. With 100
// faces and 10 deleted, before holds 100; Undo stores the current 90 in after, gives the mesh its
// 100 and drops before. Redo runs the other way. An empty target means there is nothing to restore
// in that direction, and the mesh is skipped.
void CsgDeleteSelectedFacesAction::Swap(bool toBefore) {
    for (Kept& kept : m_meshes) {
        auto* mesh = dynamic_cast<CsgMesh*>(EntityOf(GetKernel(), kept.mesh));
        std::unique_ptr<CztTopoMesh>& target = toBefore ? kept.before : kept.after;
        std::unique_ptr<CztTopoMesh>& saved = toBefore ? kept.after : kept.before;
        if (!mesh || !target) {
            continue;
        }
        saved = std::make_unique<CztTopoMesh>();
        *saved = mesh->GetTopoMesh();
        mesh->GetTopoMesh() = *target;
        target.reset();
        mesh->MarkGeometryChanged();
    }
    CsgSelectionChangedNotifier selection;
    CztNotify(selection);
    CsgUpdateEntityNotifier updated;
    CztNotify(updated);
}

void CsgDeleteSelectedFacesAction::Undo() { Swap(true); }

void CsgDeleteSelectedFacesAction::Redo() { Swap(false); }

// A copy of the model's vertex arrays and, per group, its faces and selection. The vectors faces
// and selected run parallel, indexed by the group's position in the model.
struct CsgDeleteSelectedTrianglesAction::Arrays {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<std::vector<std::int32_t>> faces;
    std::vector<std::set<int>> selected;

    void Take(const CztObjModel& model) {
        positions = model.Positions();
        normals = model.Normals();
        uvs = model.TextureCoordinates();
        faces.clear();
        selected.clear();
        for (const auto& group : model.Groups()) {
            faces.push_back(group->faces);
            selected.push_back(group->selected);
        }
    }
    // Copies rather than moves, so the same snapshot serves repeated undo. The model is marked not
    // ready while its arrays are replaced, as they disagree with each other until the last group
    // is done.
    void Give(CztObjModel& model) const {
        model.SetReady(false);
        model.Positions() = positions;
        model.Normals() = normals;
        model.TextureCoordinates() = uvs;
        // Checking faces.size() also bounds selected, because Take adds to both together. Groups
        // beyond the snapshot keep their present content.
        for (std::size_t i = 0; i < model.Groups().size() && i < faces.size(); ++i) {
            model.Groups()[i]->faces = faces[i];
            model.Groups()[i]->selected = selected[i];
        }
        model.SetModified(true);
        model.SetReady(true);
    }
};

CsgDeleteSelectedTrianglesAction::CsgDeleteSelectedTrianglesAction(CsgCompactMesh& mesh)
    : m_nMesh(mesh.m_nId) {}

// Defined after Arrays, because destroying the owned snapshot needs the complete type.
CsgDeleteSelectedTrianglesAction::~CsgDeleteSelectedTrianglesAction() = default;

CsgCompactMesh* CsgDeleteSelectedTrianglesAction::Mesh() const {
    return dynamic_cast<CsgCompactMesh*>(EntityOf(GetKernel(), m_nMesh));
}

void CsgDeleteSelectedTrianglesAction::Do() {
    CsgCompactMesh* mesh = Mesh();
    // Cleared first, so that an early return leaves Undo and Redo with nothing to act on, even if
    // a snapshot from an earlier run remains.
    m_bDeleted = false;
    if (!mesh || mesh->IsLoading() || mesh->GetModel().GetSelectedFaceCount() == 0) {
        return;
    }
    m_pBefore = std::make_unique<Arrays>();
    m_pBefore->Take(mesh->GetModel());
    m_bDeleted = mesh->DeleteSelectedTriangles();
}

void CsgDeleteSelectedTrianglesAction::Undo() {
    CsgCompactMesh* mesh = Mesh();
    // The flag m_bDeleted stays set here, which is what lets Redo run afterwards.
    if (mesh && !mesh->IsLoading() && m_pBefore && m_bDeleted) {
        m_pBefore->Give(mesh->GetModel());
    }
}

// The selection came back with the arrays, so deleting again gives the same result.
void CsgDeleteSelectedTrianglesAction::Redo() {
    CsgCompactMesh* mesh = Mesh();
    if (mesh && !mesh->IsLoading() && m_bDeleted) {
        // The snapshot from Do is kept, not taken again. If this deletion reports false, the next
        // Undo does nothing.
        m_bDeleted = mesh->DeleteSelectedTriangles();
    }
}
