/*
 * Looks up, creates, deletes and selects the mapping groups held by a database. Lookups by id go
 * through FindMappingGroup and questions about many groups through ForEachGroup; both pass over
 * groups that are not CsgMappingGroup and find nothing while no database is set. Faces refer to a
 * group by id and the group refers to its mesh and material by id, so the path from a face to its
 * material takes two steps. The groups belong to the database, and the pointers returned here are
 * borrowed.
 */
#include "scenegraph/material/sgMaterialMgr.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/mesh/sgMesh.h"

#include <memory>

// The visitor cannot stop the walk, so searches keep their first hit themselves. Since groups of
// other types are skipped, positions counted by a visitor count CsgMappingGroup objects only.
template <typename Visit>
void CsgMaterialMgr::ForEachGroup(Visit visit) const {
    if (m_pDatabase == nullptr) {
        return;
    }
    for (CztMapIterator<CztMappingGroup*> it = m_pDatabase->GetMappingGroups(); !it.IsDone(); it.Next()) {
        if (auto* group = dynamic_cast<CsgMappingGroup*>(it.Current())) {
            visit(*group);
        }
    }
}

CsgMappingGroup* CsgMaterialMgr::FindMappingGroup(std::int32_t groupId) const {
    return m_pDatabase != nullptr ? dynamic_cast<CsgMappingGroup*>(m_pDatabase->GetMappingGroup(groupId))
                                  : nullptr;
}

std::int32_t CsgMaterialMgr::GetMaterialIdOfMappingGroup(std::int32_t groupId) const {
    if (groupId == -1) {
        return -1;
    }
    const CsgMappingGroup* group = FindMappingGroup(groupId);
    return group != nullptr ? group->GetMaterialId() : -1;
}

std::int32_t CsgMaterialMgr::CreateMappingGroup(CsgMesh& mesh, CztMaterial* material, const CztString& name) {
    // The unique_ptr holds the group until the database has accepted it; when no id comes back,
    // the group is deleted on return.
    auto group = std::make_unique<CsgMappingGroup>(material != nullptr ? material->m_nId : -1, mesh.m_nId);
    // A mesh named Box gives Box_MG.
    group->m_sName = name.IsEmpty() ? mesh.m_sName + CztString(u"_MG") : name;
    const std::int32_t id = AddMappingGroup(group.get());
    if (id >= 0) {
        (void)group.release(); // the database's now
    }
    return id;
}

std::int32_t CsgMaterialMgr::CreateMappingGroupForFaces(CsgMesh& mesh, CztMaterial* material,
                                                        const CztCollection<CztFace*>& faces,
                                                        const CztString& name) {
    const std::int32_t id = CreateMappingGroup(mesh, material, name);
    // Without a new id the faces keep the group they had, rather than being set to -1. The
    // collection must hold no null faces.
    if (id >= 0) {
        for (CztFace* face : faces) {
            face->SetMappingGroup(id);
        }
    }
    return id;
}

// On -1 the group still belongs to the caller, which is what CreateMappingGroup relies on.
std::int32_t CsgMaterialMgr::AddMappingGroup(CsgMappingGroup* group) {
    return m_pDatabase != nullptr ? m_pDatabase->AddMappingGroup(group, true) : -1;
}

bool CsgMaterialMgr::AddMappingGroupWithId(CsgMappingGroup* group, std::int32_t id) {
    return m_pDatabase != nullptr && m_pDatabase->AddMappingGroupWithId(group, id, true);
}

bool CsgMaterialMgr::DeleteMappingGroup(std::int32_t groupId) {
    if (m_pDatabase == nullptr) {
        return false;
    }
    // Removing hands the group back to this method, and the unique_ptr deletes it on return.
    // Pointers to the group gathered earlier dangle from then on.
    std::unique_ptr<CztMappingGroup> group(m_pDatabase->RemoveMappingGroup(groupId, true));
    return group != nullptr;
}

void CsgMaterialMgr::RenameMappingGroup(std::int32_t groupId, const CztString& name) {
    if (CsgMappingGroup* group = FindMappingGroup(groupId)) {
        group->m_sName = name;
    }
}

// False for a face without a group (-1) and for a face whose group id is no longer found.
bool CsgMaterialMgr::FaceUsesMaterial(const CztMaterial& material, const CztFace& face) const {
    // Group ids are unique, so the group the face names is the only one to look at.
    const CsgMappingGroup* group =
        face.m_nMappingGroup != -1 ? FindMappingGroup(face.m_nMappingGroup) : nullptr;
    return group != nullptr && group->GetMaterialId() == material.m_nId;
}

// Take a mesh whose groups have the materials 1, 2 and 3 in map order: asking for 2 returns the
// second group, asking for 9 returns the third. A caller that needs the exact material must
// therefore check the material id of the result.
CsgMappingGroup* CsgMaterialMgr::FindMappingGroupOfMeshAndMaterial(std::int32_t materialId,
                                                                   std::int32_t meshId) const {
    CsgMappingGroup* found = nullptr;
    CsgMappingGroup* last = nullptr;
    ForEachGroup([&](CsgMappingGroup& group) {
        if (group.GetEntityId() != meshId) {
            return;
        }
        last = &group;
        if (found == nullptr && group.GetMaterialId() == materialId) {
            found = &group;
        }
    });
    return found != nullptr ? found : last;
}

// Selection is kept twice, in the database's selection and in each group's own flag. Both are
// cleared, since the selection queries below read only the flags.
void CsgMaterialMgr::ResetMappingGroupSelection() {
    if (m_pDatabase != nullptr) {
        m_pDatabase->ClearSelection(kKindMappingGroup);
    }
    ForEachGroup([](CsgMappingGroup& group) { group.SetSelected(false); });
}

void CsgMaterialMgr::GetMappingGroupSelection(CztBitVector<int>& bits) const {
    int count = 0;
    // The first walk only counts, so that the vector has its size before the second walk writes
    // it. The second writes every bit, so nothing old survives when the size already fits. The
    // indices follow the order of CollectMappingGroups and hold only until groups are added or
    // removed.
    ForEachGroup([&](CsgMappingGroup&) { ++count; });
    if (bits.GetCount() != count) {
        bits.Resize(count);
    }
    int i = 0;
    ForEachGroup([&](CsgMappingGroup& group) { bits.Set(i++, group.IsSelected()); });
}

bool CsgMaterialMgr::HasSelectedMappingGroup() const {
    bool selected = false;
    ForEachGroup([&](CsgMappingGroup& group) { selected = selected || group.IsSelected(); });
    return selected;
}

// Ids already in the collection stay; the return value counts only the new ones.
int CsgMaterialMgr::CollectMappingGroupIdsOfMaterial(const CztMaterial& material,
                                                     CztCollection<std::int32_t>& ids) const {
    int added = 0;
    ForEachGroup([&](CsgMappingGroup& group) {
        if (group.GetMaterialId() == material.m_nId) {
            ids.Append(group.m_nId);
            ++added;
        }
    });
    return added;
}

// Never null: without a database or groups the collection is empty. The caller deletes the
// collection but not the groups in it.
CztCollection<CsgMappingGroup*>* CsgMaterialMgr::CollectMappingGroups() const {
    auto* groups = new CztCollection<CsgMappingGroup*>;
    ForEachGroup([&](CsgMappingGroup& group) { groups->Append(&group); });
    return groups;
}

CztCollection<CsgMappingGroup*>* CsgMaterialMgr::CollectSelectedMappingGroups() const {
    auto* groups = new CztCollection<CsgMappingGroup*>;
    ForEachGroup([&](CsgMappingGroup& group) {
        if (group.IsSelected()) {
            groups->Append(&group);
        }
    });
    return groups;
}

CztCollection<CsgMappingGroup*>* CsgMaterialMgr::CollectMappingGroupsOfMesh(std::int32_t meshId) const {
    auto* groups = new CztCollection<CsgMappingGroup*>;
    AppendMappingGroupsOfMesh(meshId, *groups);
    return groups;
}

void CsgMaterialMgr::AppendMappingGroupsOfMesh(std::int32_t meshId,
                                               CztCollection<CsgMappingGroup*>& groups) const {
    ForEachGroup([&](CsgMappingGroup& group) {
        if (group.GetEntityId() == meshId) {
            groups.Append(&group);
        }
    });
}

// Compares bare ids, so -1 gathers the groups that were made without a material.
CztCollection<CsgMappingGroup*>*
CsgMaterialMgr::CollectMappingGroupsOfMaterial(std::int32_t materialId) const {
    auto* groups = new CztCollection<CsgMappingGroup*>;
    ForEachGroup([&](CsgMappingGroup& group) {
        if (group.GetMaterialId() == materialId) {
            groups->Append(&group);
        }
    });
    return groups;
}
