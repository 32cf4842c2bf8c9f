#pragma once

#include "foundation/ztCollection.h"
#include "foundation/ztString.h"
#include "scenegraph/sgKernelAction.h"

#include <cstdint>
#include <map>
#include <vector>

class CsgMappingGroup;
class CsgMaterialMgr;
class CsgMesh;
class CztDatabase;
class CztFace;
class CztMaterial;

// What the mapping-group actions copy of a group; name and id are kept apart.
struct CsgMappingGroupValue {
    bool selected = false;
    std::int32_t mode = 0;
    std::int32_t meshId = -1;
    std::int32_t materialId = -1;
    float scale = 1.0f;
    float ratio = 1.0f;

    static CsgMappingGroupValue Of(const CsgMappingGroup& group);
    void ApplyTo(CsgMappingGroup& group) const;
};

// The base of the mapping-group actions: the database and its material manager, when the kernel
// has both.
class CsgMappingGroupActionBase : public CsgKernelAction {
protected:
    CztDatabase* Database() const;
    CsgMaterialMgr* Manager() const;
    CsgMesh* FindMesh(std::int32_t id) const;
};

// Makes a group for a mesh and a material and moves faces into it. Faces are held by index and
// groups by id: an undone creation deletes the group, and redo makes a new one from the snapshot.
class CsgCreateMappingGroupAction : public CsgMappingGroupActionBase {
public:
    // An empty name gives the mesh's name followed by "_MG".
    CsgCreateMappingGroupAction(CsgMesh* mesh, CztMaterial* material, const CztCollection<CztFace*>& faces,
                                float scaleV, float scaleU, const CztString& name = CztString());

    const char* GetClassName() const override { return "CsgCreateMappingGroupAction"; }
    void Do() override;
    void Undo() override;
    void Redo() override;

    std::int32_t GetGroupId() const { return m_nGroupId; }

private:
    void AssignFaces(bool previous);

    std::map<int, std::int32_t> m_previousGroups;
    CsgMappingGroupValue m_value;
    std::int32_t m_nGroupId = -1;
    CztString m_sName;
    std::int32_t m_nMeshId;
    std::int32_t m_nMaterialId;
    CztMaterial* m_pMaterial;
    float m_fScaleV;
    float m_fScaleU;
};

// Replaces a group's selected flag, mode, mesh, material and scales; the name stays.
class CsgChangeMappingGroupAction : public CsgMappingGroupActionBase {
public:
    CsgChangeMappingGroupAction(const CsgMappingGroup& oldGroup, const CsgMappingGroup& newGroup,
                                std::int32_t groupId);

    const char* GetClassName() const override { return "CsgChangeMappingGroupAction"; }
    void Do() override { Apply(m_new); }
    void Undo() override { Apply(m_old); }
    void Redo() override { Do(); }

private:
    void Apply(const CsgMappingGroupValue& value);

    CsgMappingGroupValue m_old;
    CsgMappingGroupValue m_new;
    std::int32_t m_nGroupId;
};

// Renames a group through the main kernel, whose name server may change the name to keep it
// unique; redo gives back the name the group really got.
class CsgChangeMappingGroupNameAction : public CsgMappingGroupActionBase {
public:
    CsgChangeMappingGroupNameAction(const CsgMappingGroup& group, const CztString& name);

    const char* GetClassName() const override { return "CsgChangeMappingGroupNameAction"; }
    void Do() override;
    void Undo() override { SetName(m_sOldName); }
    void Redo() override { SetName(m_sNewName); }

private:
    void SetName(const CztString& name);

    std::int32_t m_nGroupId;
    CztString m_sNewName;
    CztString m_sOldName;
};

// Deletes the groups of a mesh that no face uses any more; undo makes them again from copies.
class CsgCheckMapGrpExistanceAction : public CsgMappingGroupActionBase {
public:
    explicit CsgCheckMapGrpExistanceAction(std::int32_t meshId) : m_nMeshId(meshId) {}

    const char* GetClassName() const override { return "CsgCheckMapGrpExistanceAction"; }
    void Do() override;
    void Undo() override;
    void Redo() override;

    int GetRemovedCount() const { return static_cast<int>(m_removedIds.size()); }

private:
    std::int32_t m_nMeshId;
    std::vector<CsgMappingGroupValue> m_removedValues;
    std::vector<CztString> m_removedNames;
    std::vector<std::int32_t> m_removedIds;
};
