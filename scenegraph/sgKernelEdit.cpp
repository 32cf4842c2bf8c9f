#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgEntityActions.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgKernelAction.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgMappingGroupActions.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgSelectionActions.h"

#include <memory>

namespace {

// Every mesh of the database in entity-map order; with selectedOnly, those whose flag is set.
CztCollection<CsgMesh*> CollectMeshes(CztDatabase* database, bool selectedOnly) {
    CztCollection<CsgMesh*> meshes;
    if (!database) {
        return meshes;
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
        if (mesh && (!selectedOnly || mesh->IsSelected())) {
            meshes.Append(mesh);
        }
    }
    return meshes;
}

CztCollection<CztEntity*> SelectedEntities(CsgScene_Itf* scene) {
    CztCollection<CztEntity*> nodes;
    if (scene) {
        scene->CollectSelectedEntities(nodes);
    }
    return nodes;
}

} // namespace

std::int32_t CsgKernel::AddObject(CztEntity* entity, bool select, bool recurse) {
    DoAction(new CsgAddObjectAction(entity, select, recurse), false);
    // Read back from the database: the manager may already have let the action go.
    CztDatabase* database = GetDatabase();
    return entity && database && database->GetEntity(entity->m_nId) == entity ? entity->m_nId : -1;
}

void CsgKernel::DeleteObject(std::int32_t id) { DoAction(new CsgDeleteObjectAction(id), false); }

std::int32_t CsgKernel::AddMaterial(CsgMaterial* material) {
    DoAction(new CsgAddMaterialAction(material), false);
    CztDatabase* database = GetDatabase();
    return material && database && database->GetMaterial(material->m_nId) == material ? material->m_nId : -1;
}

void CsgKernel::DeleteMaterial(std::int32_t id) { DoAction(new CsgDeleteMaterialAction(id), false); }

void CsgKernel::AddToObjectsSelection(CztEntity* node) {
    DoAction(new CsgEditTransformedSelectionAction(node, true), false);
}

void CsgKernel::RemoveFromObjectsSelection(CztEntity* node) {
    DoAction(new CsgEditTransformedSelectionAction(node, false), false);
}

void CsgKernel::AddObjectsToSelection(const CztCollection<CztEntity*>& nodes) {
    DoAction(new CsgEditTransformedSelectionAction(nodes, true), false);
}

void CsgKernel::RemoveObjectsFromSelection(const CztCollection<CztEntity*>& nodes) {
    DoAction(new CsgEditTransformedSelectionAction(nodes, false), false);
}

void CsgKernel::NewObjectsSelection(const CztCollection<CztEntity*>& nodes) {
    DoAction(new CsgNewTransformedSelectionAction(SelectedEntities(m_pScene), nodes), false);
}

void CsgKernel::ResetObjectsSelection() {
    DoAction(new CsgResetTransformedSelectionAction(SelectedEntities(m_pScene)), false);
    ResetMappingGroupSelection();
}

void CsgKernel::ResetMappingGroupSelection() {
    CztDatabase* database = GetDatabase();
    CsgMaterialMgr* manager = database ? database->GetMaterialManager() : nullptr;
    if (!manager) {
        return;
    }
    CztBitVector<int> before;
    manager->GetMappingGroupSelection(before);
    manager->ResetMappingGroupSelection();
    CztBitVector<int> after;
    manager->GetMappingGroupSelection(after);
    DoAction(new CsgNewMappingGroupSelectionAction(before, after), false);
}

void CsgKernel::NewFacesSelection(const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes) {
    DoAction(new CsgNewFacesSelectionAction(CollectMeshes(GetDatabase(), true), meshes, indexes), false);
}

void CsgKernel::NewEdgesSelection(const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes) {
    DoAction(new CsgNewEdgesSelectionAction(CollectMeshes(GetDatabase(), true), meshes, indexes), false);
}

void CsgKernel::NewVerticesSelection(const CztCollection<CsgMesh*>& meshes,
                                     const CztCollection<int>& indexes) {
    DoAction(new CsgNewVerticesSelectionAction(CollectMeshes(GetDatabase(), true), meshes, indexes), false);
}

void CsgKernel::ResetFacesSelection() {
    DoAction(new CsgResetFacesSelectionAction(CollectMeshes(GetDatabase(), false)), false);
}

void CsgKernel::ResetEdgesSelection() {
    DoAction(new CsgResetEdgesSelectionAction(CollectMeshes(GetDatabase(), false)), false);
}

void CsgKernel::ResetVerticesSelection() {
    DoAction(new CsgResetVerticesSelectionAction(CollectMeshes(GetDatabase(), false)), false);
}

void CsgKernel::SelectObjects(const CztCollection<CztEntity*>& nodes) {
    CztDatabase* database = GetDatabase();
    CztCollection<CztMaterial*> materials;
    CztCollection<CsgMappingGroup*> groups;
    if (database) {
        for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
            if (it.Current()->IsSelected()) {
                materials.Append(it.Current());
            }
        }
        if (CsgMaterialMgr* manager = database->GetMaterialManager()) {
            std::unique_ptr<CztCollection<CsgMappingGroup*>> selected(
                manager->CollectSelectedMappingGroups());
            groups = *selected;
        }
    }
    BeginActionGroup(CztString("NewTransformedSelection"));
    DoAction(new CsgResetMaterialSelectionAction(materials), false);
    DoAction(new CsgResetMappingGroupSelectionAction(groups), false);
    DoAction(new CsgNewTransformedSelectionAction(SelectedEntities(m_pScene), nodes), false);
    EndActionGroup();
}

void CsgKernel::SelectAll() {
    BeginActionGroup(CztString(""));
    const int mode = m_pScene ? m_pScene->GetSelectionMode() : 0;
    CztCollection<CztEntity*> nodes;
    if ((mode == 16 || mode == 32) && GetDatabase()) {
        for (CztMapIterator<CztEntity*> it = GetDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
            const bool wanted = mode == 16 ? dynamic_cast<CsgMesh*>(it.Current()) != nullptr
                                           : dynamic_cast<CsgLocator*>(it.Current()) != nullptr;
            if (wanted) {
                nodes.Append(it.Current());
            }
        }
    }
    if (nodes.GetCount() > 0) {
        NewObjectsSelection(nodes);
    }
    EndActionGroup();
}

void CsgKernel::DeleteEntities(const CztCollection<CztEntity*>& entities) {
    BeginActionGroup(CztString(" "));
    if (entities.GetCount() > 0) {
        DoAction(new CsgDeleteEntitiesAction(entities), false);
    }
    EndActionGroup();
}

void CsgKernel::InvertNormals(const CztCollection<CsgMesh*>& meshes) {
    DoAction(new CsgInvertNormalsAction(meshes, m_pScene && m_pScene->GetSelectionMode() == 8), false);
}

void CsgKernel::CreateMappingGroup(CsgMesh* mesh, CztMaterial* material, const CztCollection<CztFace*>& faces,
                                   float scaleV, float scaleU) {
    DoAction(new CsgCreateMappingGroupAction(mesh, material, faces, scaleV, scaleU), false);
}

void CsgKernel::ChangeMappingGroup(const CsgMappingGroup& oldGroup, const CsgMappingGroup& group,
                                   std::int32_t groupId) {
    DoAction(new CsgChangeMappingGroupAction(oldGroup, group, groupId), false);
}

void CsgKernel::RenameMappingGroup(const CsgMappingGroup& group, const CztString& name) {
    DoAction(new CsgChangeMappingGroupNameAction(group, name), false);
}

void CsgKernel::CheckMappingGroupExistence(std::int32_t meshId) {
    DoAction(new CsgCheckMapGrpExistanceAction(meshId), false);
}
