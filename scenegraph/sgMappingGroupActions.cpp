/*
 * Undoable edits to mapping groups: creating, changing and renaming one, and deleting those that
 * no face of a mesh uses. The actions hold ids and value copies instead of group pointers, since
 * undo and redo destroy groups and build new ones. Each step therefore finds its objects afresh,
 * from the kernel to the database to the material manager, and leaves the groups alone when that
 * chain is broken. A group that cannot return under its old id gets another, which the action
 * stores for its later steps. Listeners are notified once the data has changed.
 */
#include "scenegraph/sgMappingGroupActions.h"

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"

#include <memory>
#include <unordered_map>

CsgMappingGroupValue CsgMappingGroupValue::Of(const CsgMappingGroup& group) {
    CsgMappingGroupValue v;
    v.selected = group.IsSelected();
    v.mode = group.GetMode();
    v.meshId = group.GetEntityId();
    v.materialId = group.GetMaterialId();
    v.scale = group.GetScale();
    v.ratio = group.GetRatio();
    return v;
}

// Name and id are untouched, so code that rebuilds a deleted group must set m_sName itself and
// pass the id to the manager.
void CsgMappingGroupValue::ApplyTo(CsgMappingGroup& group) const {
    group.SetSelected(selected);
    group.SetMode(mode);
    group.SetEntityId(meshId);
    group.SetMaterialId(materialId);
    group.SetScale(scale);
    group.SetRatio(ratio);
}

CztDatabase* CsgMappingGroupActionBase::Database() const {
    CsgKernel* kernel = GetKernel();
    return kernel ? kernel->GetDatabase() : nullptr;
}

CsgMaterialMgr* CsgMappingGroupActionBase::Manager() const {
    CztDatabase* database = Database();
    return database ? database->GetMaterialManager() : nullptr;
}

// The cast gives null both for an unknown id and for an entity that is no mesh, so callers need
// only one test.
CsgMesh* CsgMappingGroupActionBase::FindMesh(std::int32_t id) const {
    CztDatabase* database = Database();
    return database ? dynamic_cast<CsgMesh*>(database->GetEntity(id)) : nullptr;
}

// --- creation ----------------------------------------------------------------------------------

CsgCreateMappingGroupAction::CsgCreateMappingGroupAction(CsgMesh* mesh, CztMaterial* material,
                                                         const CztCollection<CztFace*>& faces, float scaleV,
                                                         float scaleU, const CztString& name)
    : m_sName(name), m_nMeshId(mesh ? mesh->m_nId : -1), m_nMaterialId(material ? material->m_nId : -1),
      m_pMaterial(material), m_fScaleV(scaleV), m_fScaleU(scaleU) {
    if (!mesh) {
        return;
    }
    // One pass over the face list instead of a search per face: groups often span whole meshes.
    std::unordered_map<const CztFace*, int> index;
    // Maps each face pointer to its position in the mesh, because the action must not depend on
    // the pointers later.
    index.reserve(static_cast<std::size_t>(mesh->GetFaceCount()));
    for (int i = 0; i < mesh->GetFaceCount(); ++i) {
        index.emplace(mesh->GetFaces().At(i), i);
    }
    for (CztFace* face : faces) {
        const auto found = index.find(face);
        // A face that is not in this mesh is dropped. For the others the current group is recorded
        // here, before Do runs: a face at index 5 in group 2 is stored as 5 -> 2.
        if (found != index.end()) {
            m_previousGroups.emplace(found->second, face->m_nMappingGroup);
        }
    }
}

// The map serves both directions: its keys say which faces to move, its values where they came
// from. The mesh is found through m_value, so Do must take the snapshot before calling this.
void CsgCreateMappingGroupAction::AssignFaces(bool previous) {
    CsgMesh* mesh = FindMesh(m_value.meshId);
    if (!mesh) {
        return;
    }
    for (const auto& [index, group] : m_previousGroups) {
        // An index the mesh no longer has is passed over, and the remaining faces are still
        // assigned.
        if (CztFace* face = mesh->GetFace(index)) {
            face->SetMappingGroup(previous ? group : m_nGroupId);
        }
    }
}

void CsgCreateMappingGroupAction::Do() {
    CsgMaterialMgr* manager = Manager();
    CsgMesh* mesh = FindMesh(m_nMeshId);
    if (!manager || !mesh) {
        return;
    }
    m_nGroupId = manager->CreateMappingGroup(*mesh, m_pMaterial, m_sName);
    CsgMappingGroup* group = manager->FindMappingGroup(m_nGroupId);
    if (!group) {
        return;
    }
    // Without a material the group keeps the mode it was created with.
    if (m_pMaterial) {
        group->SetMode(2);
    }
    // The group's scale U is its scale, its scale V its ratio.
    group->SetRatio(m_fScaleV);
    group->SetScale(m_fScaleU);
    // The snapshot comes after mode and scales are set, so that Redo restores them too. The name
    // is read back because the manager may have made one up for an empty m_sName.
    m_value = CsgMappingGroupValue::Of(*group);
    m_sName = group->m_sName;
    AssignFaces(false);
    NotifyUpdate();
}

void CsgCreateMappingGroupAction::Undo() {
    // The faces leave first, so none still refers to the group when it is deleted.
    AssignFaces(true);
    CsgMaterialMgr* manager = Manager();
    if (manager && manager->FindMappingGroup(m_nGroupId)) {
        manager->DeleteMappingGroup(m_nGroupId);
        NotifyUpdate();
    }
}

void CsgCreateMappingGroupAction::Redo() {
    CsgMaterialMgr* manager = Manager();
    // The id stays negative until Do has created a group, and then there is nothing to redo.
    if (!manager || m_nGroupId < 0) {
        return;
    }
    auto group = std::make_unique<CsgMappingGroup>();
    m_value.ApplyTo(*group);
    group->m_sName = m_sName;
    // The old id is tried first, so that other actions holding it find the group again. If it is
    // refused, say 12, and the manager gives 30, then 30 is stored, written to the faces and used
    // by the next Undo. If both attempts fail, the unique_ptr frees the group.
    if (!manager->AddMappingGroupWithId(group.get(), m_nGroupId)) {
        const std::int32_t id = manager->AddMappingGroup(group.get());
        if (id < 0) {
            return;
        }
        m_nGroupId = id;
    }
    (void)group.release(); // the database's now
    AssignFaces(false);
    NotifyUpdate();
}

// --- change ------------------------------------------------------------------------------------

CsgChangeMappingGroupAction::CsgChangeMappingGroupAction(const CsgMappingGroup& oldGroup,
                                                         const CsgMappingGroup& newGroup,
                                                         std::int32_t groupId)
    : m_old(CsgMappingGroupValue::Of(oldGroup)), m_new(CsgMappingGroupValue::Of(newGroup)),
      m_nGroupId(groupId) {}

// Do, Undo and Redo all pass through here with a complete set of values, so the result does not
// depend on what the group held before.
void CsgChangeMappingGroupAction::Apply(const CsgMappingGroupValue& value) {
    CsgMaterialMgr* manager = Manager();
    CsgMappingGroup* group = manager ? manager->FindMappingGroup(m_nGroupId) : nullptr;
    if (!group) {
        return;
    }
    value.ApplyTo(*group);
    NotifyUpdate();
    // A group was found, so Manager() had a database and the dereference has a target.
    group->Invalidate(*Database());
}

// --- rename ------------------------------------------------------------------------------------

CsgChangeMappingGroupNameAction::CsgChangeMappingGroupNameAction(const CsgMappingGroup& group,
                                                                 const CztString& name)
    : m_nGroupId(group.m_nId), m_sNewName(name), m_sOldName(group.m_sName) {}

void CsgChangeMappingGroupNameAction::Do() {
    CsgMaterialMgr* manager = Manager();
    CsgKernel* kernel = GetKernel();
    if (CsgMappingGroup* group = manager ? manager->FindMappingGroup(m_nGroupId) : nullptr) {
        // Read again at this point, so Undo returns to the name held just before the renaming,
        // even if it changed after the action was built.
        m_sOldName = group->m_sName;
        // The qualified call picks the base class's GetKernel, which leads to the main kernel. The
        // pointer kernel is not null here, as a manager was found through it.
        if (CztKernel* main = kernel->CztSubKernel::GetKernel()) {
            main->SetElementName(m_nGroupId, m_sNewName);
        } else {
            group->m_sName = m_sNewName;
        }
        // Keeps the name as it was finally assigned; Redo writes exactly this one.
        m_sNewName = group->m_sName;
    }
    CsgChangeMappingGroupNotifier changed;
    CztNotify(changed);
}

// Writes the field directly instead of going through SetElementName, so undo and redo put back the
// stored name unaltered.
void CsgChangeMappingGroupNameAction::SetName(const CztString& name) {
    CsgMaterialMgr* manager = Manager();
    if (CsgMappingGroup* group = manager ? manager->FindMappingGroup(m_nGroupId) : nullptr) {
        group->m_sName = name;
    }
    CsgChangeMappingGroupNotifier changed;
    CztNotify(changed);
}

// --- unused groups -----------------------------------------------------------------------------

void CsgCheckMapGrpExistanceAction::Do() {
    CsgMaterialMgr* manager = Manager();
    if (manager) {
        std::unique_ptr<CztCollection<CsgMappingGroup*>> groups(
            manager->CollectMappingGroupsOfMesh(m_nMeshId));
        CsgMesh* mesh = FindMesh(m_nMeshId);
        // Only the keys matter: the ids that at least one face carries. If the mesh is not found
        // the set stays empty, and each collected group with this mesh id counts as unused.
        std::unordered_map<std::int32_t, bool> used;
        if (mesh) {
            for (const CztFace* face : mesh->GetFaces()) {
                used[face->m_nMappingGroup] = true;
            }
        }
        for (CsgMappingGroup* group : *groups) {
            if (group->GetEntityId() != m_nMeshId || used.count(group->m_nId) > 0) {
                continue;
            }
            // Everything is copied before the deletion, after which the pointer must not be used.
            // The three vectors run in parallel: entry i of each describes the same group.
            m_removedValues.push_back(CsgMappingGroupValue::Of(*group));
            m_removedNames.push_back(group->m_sName);
            m_removedIds.push_back(group->m_nId);
            manager->DeleteMappingGroup(group->m_nId);
        }
    }
    NotifyUpdate();
}

void CsgCheckMapGrpExistanceAction::Undo() {
    CsgMaterialMgr* manager = Manager();
    for (std::size_t i = 0; manager && i < m_removedIds.size(); ++i) {
        auto group = std::make_unique<CsgMappingGroup>();
        m_removedValues[i].ApplyTo(*group);
        // As in the creation's Redo, the old id is preferred and a replacement is stored, here so
        // that Redo deletes the right group. No faces need reassigning, since none used these
        // groups.
        if (!manager->AddMappingGroupWithId(group.get(), m_removedIds[i])) {
            const std::int32_t id = manager->AddMappingGroup(group.get());
            if (id < 0) {
                continue;
            }
            m_removedIds[i] = id;
        }
        CsgMappingGroup* added = group.release(); // the database's now
        added->m_sName = m_removedNames[i];
        added->Invalidate(*Database());
    }
    NotifyUpdate();
}

void CsgCheckMapGrpExistanceAction::Redo() {
    if (CsgMaterialMgr* manager = Manager()) {
        // Deletes what Do recorded without looking at the faces again.
        for (std::int32_t id : m_removedIds) {
            manager->DeleteMappingGroup(id);
        }
    }
    NotifyUpdate();
}
