/*
 * Turns editing requests on the scene, such as adding, deleting, selecting, duplicating and UV
 * work, into action objects that go through DoAction and so into the undo history. Methods read
 * the state an action needs, often the present selection, before building it, and leave the action
 * alone once DoAction has it. Requests that need several actions are bracketed by BeginActionGroup
 * and EndActionGroup, and these brackets nest: DuplicateSelection holds its own open while
 * DuplicateMaterial opens another. Results are read back from the database or the mesh, since
 * DoAction reports none to the callers here.
 */
#include "database/core/ztDatabase.h"
#include "image/ztImage.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgEntityActions.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgKernelAction.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgMappingGroupActions.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgPropertyActions.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgSelectionActions.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgUVActions.h"

#include <memory>

namespace {

// Every mesh of the database in entity-map order; with selectedOnly, those whose flag is set.
CztCollection<CsgMesh*> CollectMeshes(CztDatabase* database, bool selectedOnly) {
    CztCollection<CsgMesh*> meshes;
    if (!database) {
        // Without a database the result is an empty collection, so callers can pass GetDatabase()
        // on unchecked.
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

// Gives the selection as it stands at the moment of the call, which the selection actions take as
// their previous state. It must therefore be called before the action runs. A null scene gives an
// empty collection.
CztCollection<CztEntity*> SelectedEntities(CsgScene_Itf* scene) {
    CztCollection<CztEntity*> nodes;
    if (scene) {
        scene->CollectSelectedEntities(nodes);
    }
    return nodes;
}

// The material addition of a duplication: the kernel made the material, so when the addition
// leaves the history undone nobody else holds it.
class CsgAddMadeMaterialAction : public CsgAddMaterialAction {
public:
    explicit CsgAddMadeMaterialAction(CsgMaterial* material)
        : CsgAddMaterialAction(material), m_pMade(material) {}
    // Deletes the material only when the last step was an undo. After add and undo the flag is
    // true and the material goes with the action; after add, undo and redo it is false again and
    // the material stays with the database.
    ~CsgAddMadeMaterialAction() override {
        if (m_bOut) {
            delete m_pMade;
        }
    }
    void Undo() override {
        CsgAddMaterialAction::Undo();
        // Set after the base class has undone the addition, because from here on this action is
        // the sole holder of the material.
        m_bOut = true;
    }
    void Redo() override {
        CsgAddMaterialAction::Redo();
        m_bOut = false;
    }

private:
    CsgMaterial* m_pMade;
    // Starts false: an action that is dropped without ever being undone leaves its material in the
    // database.
    bool m_bOut = false;
};

} // namespace

// Returns the entity's id when the database holds this very pointer under that id, and -1
// otherwise. A null entity, a missing database or another entity found under the same id all give
// -1, which DuplicateSelection relies on to skip a clone.
std::int32_t CsgKernel::AddObject(CztEntity* entity, bool select, bool recurse) {
    DoAction(new CsgAddObjectAction(entity, select, recurse), false);
    // Read back from the database: the manager may already have let the action go.
    CztDatabase* database = GetDatabase();
    return entity && database && database->GetEntity(entity->m_nId) == entity ? entity->m_nId : -1;
}

void CsgKernel::DeleteObject(std::int32_t id) { DoAction(new CsgDeleteObjectAction(id), false); }

// Same contract as AddObject: the id counts only if the database returns this very material for
// it, else the result is -1.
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

// The action gets both the outgoing and the incoming selection. The outgoing one is collected
// while the arguments are evaluated, so before the action can change anything.
void CsgKernel::NewObjectsSelection(const CztCollection<CztEntity*>& nodes) {
    DoAction(new CsgNewTransformedSelectionAction(SelectedEntities(m_pScene), nodes), false);
}

void CsgKernel::ResetObjectsSelection() {
    DoAction(new CsgResetTransformedSelectionAction(SelectedEntities(m_pScene)), false);
    ResetMappingGroupSelection();
}

// Unlike the other selection methods, this one performs the change itself and builds the action
// afterwards. The action needs the bit vectors from both sides of the reset, so the order read,
// reset, read must hold; reading both first would give two equal states and nothing to undo.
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

// The first argument is the previous state: the meshes whose selected flag is set now. The two
// collections from the caller describe the new selection. The edge and vertex versions below work
// the same way.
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

// Passes all meshes of the database, not just the flagged ones, so faces selected on a mesh that
// is not itself selected are covered too. The edge and vertex resets do likewise.
void CsgKernel::ResetFacesSelection() {
    DoAction(new CsgResetFacesSelectionAction(CollectMeshes(GetDatabase(), false)), false);
}

void CsgKernel::ResetEdgesSelection() {
    DoAction(new CsgResetEdgesSelectionAction(CollectMeshes(GetDatabase(), false)), false);
}

void CsgKernel::ResetVerticesSelection() {
    DoAction(new CsgResetVerticesSelectionAction(CollectMeshes(GetDatabase(), false)), false);
}

// Makes the given nodes the selection and drops selected materials and mapping groups in the same
// group. Both lists are gathered before the first action runs, because the resets would otherwise
// leave nothing to collect.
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
            // The manager hands over a heap collection that the caller must free. Its pointers are
            // copied into groups, which outlives this block; the mapping groups themselves are not
            // copied.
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

// The selection mode decides what is picked: 16 takes the meshes, 32 the locators. Any other mode,
// or no scene, leaves the list empty.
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
    // An empty list is not passed on, since NewObjectsSelection would then clear the selection.
    // With mode 32 and no locator in the database, the present selection stays.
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

// The flag tells the action whether the scene is in selection mode 8; without a scene it is false.
void CsgKernel::InvertNormals(const CztCollection<CsgMesh*>& meshes) {
    DoAction(new CsgInvertNormalsAction(meshes, m_pScene && m_pScene->GetSelectionMode() == 8), false);
}

void CsgKernel::DeleteSelectedFaces(const CztCollection<CsgMesh*>& meshes) {
    DoAction(new CsgDeleteSelectedFacesAction(meshes), false);
}

// Returns whether triangles really went. With no selected face it stops before DoAction, so no
// empty step enters the history; otherwise the triangle counts before and after are compared, for
// example 12 against 10 gives true.
bool CsgKernel::DeleteSelectedTriangles(CsgCompactMesh& mesh) {
    if (mesh.GetModel().GetSelectedFaceCount() == 0) {
        return false;
    }
    const int before = mesh.GetModel().GetTriangleCount();
    DoAction(new CsgDeleteSelectedTrianglesAction(mesh), false);
    return mesh.GetModel().GetTriangleCount() != before;
}

// The V scale comes before the U scale. Both are floats, so swapped arguments compile without a
// warning; DuplicateSelection passes ratio and scale in these same two places.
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

// The copy is a CsgTexturableColorMaterial whatever the source is. A source of another type passes
// on just its name, and a null source gives a material with an empty name, so the result is never
// null.
CsgMaterial* CsgKernel::DuplicateMaterial(CsgMaterial* material) {
    BeginActionGroup(CztString("Duplicate Material"));
    auto* copy = new CsgTexturableColorMaterial;
    copy->m_sName = material ? material->m_sName : CztString();
    if (auto* source = dynamic_cast<CsgTexturableColorMaterial*>(material)) {
        const CztTexturableColor& color = source->GetTexturableColor();
        auto* texture = dynamic_cast<CsgFileTexture*>(color.GetTexture());
        if (color.IsTextured() && texture) {
            CsgFileTexture* newTexture = nullptr;
            // The derived type is tested first, because an extracted texture also passes as a
            // plain CsgFileTexture and would lose its shots in the other branch.
            if (auto* extracted = dynamic_cast<CsgFileTextureExtracted*>(texture)) {
                auto* newExtracted = new CsgFileTextureExtracted;
                newExtracted->SetShots(extracted->GetShots());
                newTexture = newExtracted;
            } else {
                newTexture = new CsgFileTexture;
            }
            // The image is cloned so that the two textures do not share one image object. A
            // texture without an image gives a copy without one.
            if (CztImage* image = texture->GetImage()) {
                // A clone keeps the pixel type.
                newTexture->SetImage(static_cast<CztImage*>(image->Clone()));
            }
            newTexture->m_sName = texture->m_sName;
            // The texture enters the database through its own action inside the group, so undoing
            // the duplication covers it along with the material.
            AddObject(newTexture, false, false);
            copy->SetTexture(newTexture);
        } else {
            copy->GetTexturableColor() = color;
            // This branch also takes a textured colour whose texture is not a CsgFileTexture. The
            // assignment copies the textured flag with the rest, so it is cleared here.
            copy->GetTexturableColor().SetTextured(false);
        }
    }
    DoAction(new CsgAddMadeMaterialAction(copy), false);
    EndActionGroup();
    return copy;
}

void CsgKernel::DuplicateSelection(const CztCollection<CztEntity*>& entities,
                                   const CztVect3<double>& offset) {
    BeginActionGroup(CztString("Duplicate"));
    CsgMaterialMgr* manager = GetDatabase() ? GetDatabase()->GetMaterialManager() : nullptr;
    // A clone enters as the only selected node, which the addition's undo does not give back:
    // clearing the selection first as an action of the group does.
    for (CztEntity* entity : entities) {
        if (dynamic_cast<CsgMesh*>(entity)) {
            DoAction(new CsgResetTransformedSelectionAction(SelectedEntities(m_pScene)), false);
            // One reset clears the whole selection, so the first mesh found is enough. When the
            // list holds no mesh, the selection is not cleared.
            break;
        }
    }
    CztCollection<CztEntity*> clones;
    for (CztEntity* entity : entities) {
        auto* source = dynamic_cast<CsgMesh*>(entity);
        // Entities that are not meshes give a null clone and are skipped.
        auto* clone = source ? dynamic_cast<CsgMesh*>(source->Clone()) : nullptr;
        if (!clone) {
            continue;
        }
        // Moved before AddObject, so the clone is already in its final place when it enters the
        // database and the shift needs no action of its own.
        clone->GetTransform().Translate(offset);
        if (AddObject(clone, true, false) == -1) {
            continue;
        }
        clones.Append(clone);
        if (!manager) {
            continue;
        }
        std::unique_ptr<CztCollection<CsgMappingGroup*>> groups(
            manager->CollectMappingGroupsOfMesh(source->m_nId));
        for (CsgMappingGroup* group : *groups) {
            // Read before the duplicates go in: the database's map may move.
            const std::int32_t groupId = group->m_nId;
            const std::int32_t materialId = group->GetMaterialId();
            const float scale = group->GetScale();
            const float ratio = group->GetRatio();
            const CztString name = group->m_sName;
            CsgMaterial* material = nullptr;
            // -1 marks a group without a material; its duplicate is created with a null one. Each
            // group gets its own copy: two groups sharing one material id end up with two new
            // materials.
            if (materialId != -1) {
                material =
                    DuplicateMaterial(dynamic_cast<CsgMaterial*>(GetDatabase()->GetMaterial(materialId)));
            }
            CztCollection<CztFace*> faces;
            // The clone is searched with the source's group id, which its cloned faces still
            // carry. This must come before the new group is created for them.
            clone->CollectFacesOfMappingGroup(groupId, faces);
            // Through an action, so that the one undo of the duplication takes the groups too; a
            // group with a material gets the mode 2 there.
            DoAction(new CsgCreateMappingGroupAction(clone, material, faces, ratio, scale, name), false);
        }
    }
    CsgChangeMappingGroupNotifier changed;
    CztNotify(changed);
    // Each addition made its own clone the selection, so the full list is added at the end: after
    // copying three meshes, all three clones are selected, not just the last.
    AddObjectsToSelection(clones);
    EndActionGroup();
}

// The map is keyed by the addresses of UV objects, so it has meaning only while those objects
// exist.
void CsgKernel::TransformUV(CsgMesh* mesh, const std::map<const CztUV*, CztVect3<double>>& previous) {
    DoAction(new CsgTransformUVAction(mesh, previous), false);
}

void CsgKernel::MergeUV(CsgMesh* mesh, const CztCollection<CztFace*>& faces) {
    DoAction(new CsgMergeUVAction(mesh, faces), false);
}

void CsgKernel::SplitUV(CsgMesh* mesh, const CztCollection<CztFace*>& faces) {
    DoAction(new CsgSplitUVAction(mesh, faces), false);
}

void CsgKernel::GlobalTransform(CsgTransformed* node, const CsgTransformValue& value) {
    DoAction(new CsgGlobalTransformAction(node, value), false);
}

// The one action here that is given the kernel itself.
void CsgKernel::ValidateWorldSpace() { DoAction(new CsgValidateWorldSpaceAction(this), false); }
