#pragma once

#include "foundation/ztCollection.h"
#include "foundation/ztString.h"
#include "scenegraph/material/ztBitVector.h"

#include <cstdint>
#include <utility>
#include <vector>

class CsgMappingGroup;
class CsgMaterial;
class CsgMesh;
class CztDatabase;
class CztFace;
class CztMappingGroup;
class CztMaterial;

// Answers the renderer's and the kernels' questions about mapping groups: which material a face
// uses, the groups of a mesh or of a material, and their selection. Every query walks the database's
// mapping groups in map order. The renderer's scene is one; the database is not owned.
class CsgMaterialMgr {
public:
    explicit CsgMaterialMgr(CztDatabase* database = nullptr) : m_pDatabase(database) {}
    virtual ~CsgMaterialMgr() = default;

    CztDatabase* GetDatabase() const { return m_pDatabase; }
    void SetDatabase(CztDatabase* database) { m_pDatabase = database; }

    CsgMappingGroup* FindMappingGroup(std::int32_t groupId) const;
    // -1 for the id -1 and for an id that names no group.
    std::int32_t GetMaterialIdOfMappingGroup(std::int32_t groupId) const;
    // Named "<mesh name>_MG" when the name is empty; no material gives material id -1. The new id,
    // -1 when the database has no id left.
    std::int32_t CreateMappingGroup(CsgMesh& mesh, CztMaterial* material, const CztString& name);
    // The same, and the faces join the new group.
    std::int32_t CreateMappingGroupForFaces(CsgMesh& mesh, CztMaterial* material,
                                            const CztCollection<CztFace*>& faces, const CztString& name);
    // The database owns the group once added.
    std::int32_t AddMappingGroup(CsgMappingGroup* group);
    bool AddMappingGroupWithId(CsgMappingGroup* group, std::int32_t id);
    // Removes and deletes the group; false when there was none.
    bool DeleteMappingGroup(std::int32_t groupId);
    // An id that names no group changes nothing.
    void RenameMappingGroup(std::int32_t groupId, const CztString& name);
    bool FaceUsesMaterial(const CztMaterial& material, const CztFace& face) const;
    // The mesh's group of the material; else the mesh's last group; null when the mesh has none.
    CsgMappingGroup* FindMappingGroupOfMeshAndMaterial(std::int32_t materialId, std::int32_t meshId) const;

    void ResetMappingGroupSelection();
    // Bit i is the selected flag of the i-th group.
    void GetMappingGroupSelection(CztBitVector<int>& bits) const;
    bool HasSelectedMappingGroup() const;

    // Appends; how many were appended.
    int CollectMappingGroupIdsOfMaterial(const CztMaterial& material, CztCollection<std::int32_t>& ids) const;
    // New collections, the caller's to delete.
    CztCollection<CsgMappingGroup*>* CollectMappingGroups() const;
    CztCollection<CsgMappingGroup*>* CollectSelectedMappingGroups() const;
    CztCollection<CsgMappingGroup*>* CollectMappingGroupsOfMesh(std::int32_t meshId) const;
    void AppendMappingGroupsOfMesh(std::int32_t meshId, CztCollection<CsgMappingGroup*>& groups) const;
    CztCollection<CsgMappingGroup*>* CollectMappingGroupsOfMaterial(std::int32_t materialId) const;

    // The last load's map of document serials to material ids.
    void SetMaterialIds(const std::vector<std::pair<std::uint32_t, std::int32_t>>& ids) {
        m_materialIds = ids;
    }
    const std::vector<std::pair<std::uint32_t, std::int32_t>>& GetMaterialIds() const {
        return m_materialIds;
    }

private:
    template <typename Visit>
    void ForEachGroup(Visit visit) const;

    CztDatabase* m_pDatabase = nullptr;
    std::vector<std::pair<std::uint32_t, std::int32_t>> m_materialIds;
};
