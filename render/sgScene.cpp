// The renderer's scene: notifications, selection and the queries over the current database.
#include "render/sgScene.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"

#include <algorithm>
#include <memory>

namespace {

// A linear search by ==, so for pointers it compares addresses and not the objects behind them.
template <typename T>
bool Contains(const CztCollection<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Walks the entities of the database of one class, in map order.
template <typename T, typename Visit>
void ForEachOf(CztDatabase* database, Visit visit) {
    // Without a database there is nothing to visit, so callers can pass the result of
    // GetDatabase() unchecked.
    if (database == nullptr) {
        return;
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        // The cast also lets through classes derived from T; entities of other classes are passed
        // over.
        if (T* node = dynamic_cast<T*>(it.Current())) {
            visit(*node);
        }
    }
}

} // namespace

// The material manager base is given the database that is current now, while GetDatabase() asks
// the project again on each call. The two can drift apart when the project changes its database,
// which is why methods here call SetDatabase() before they use inherited lookups. A null project
// is accepted and gives a null database.
CsgScene::CsgScene(CztProject* project)
    : CsgMaterialMgr(project != nullptr ? project->GetCurrentDatabase() : nullptr), m_pProject(project) {
    // These five pairs are the ones Notify() tests for. A new code needs both a subscription here
    // and a branch there.
    Subscribe(kDatabaseNotification, kDatabaseEmptiedSubId);
    Subscribe(kDatabaseNotification, kDatabaseLoadedSubId);
    Subscribe(kSceneGraphNotification, CsgAddEntityNotifier::kCode);
    Subscribe(kSceneGraphNotification, CsgRemoveEntityNotifier::kCode);
    Subscribe(kSceneGraphNotification, CsgUpdateEntityNotifier::kCode);
    m_textureBudget.SetBudget(kTextureBudgetMegabytes);
}

// The project, the materials and the current and hover entities are held by plain pointers and are
// not deleted here.
CsgScene::~CsgScene() = default;

CztDatabase* CsgScene::GetDatabase() const {
    return m_pProject != nullptr ? m_pProject->GetCurrentDatabase() : nullptr;
}

void CsgScene::Notify(CztNotifier& notifier) {
    const int type = notifier.GetTypeId();
    const int code = notifier.GetSubId();
    const bool databaseChanged =
        type == kDatabaseNotification && (code == kDatabaseLoadedSubId || code == kDatabaseEmptiedSubId);
    const bool entitiesChanged = type == kSceneGraphNotification && (code == CsgAddEntityNotifier::kCode ||
                                                                     code == CsgRemoveEntityNotifier::kCode);
    // All four events can leave the scene with pointers to entities that are gone, so the current
    // entity is dropped at once. The material lists and the bounds are only marked dirty here, not
    // rebuilt.
    if (databaseChanged || entitiesChanged) {
        m_bMaterialsDirty = true;
        m_bBoundsDirty = true;
        m_pCurrent = nullptr;
        // The hover entity may be the one that went: it is a plain pointer like the current one.
        m_pHover = nullptr;
        if (m_pDefaultMaterial != nullptr) {
            m_pDefaultMaterial->SetNeedsRefresh(true);
        }
        if (m_pCameraMaterial != nullptr) {
            m_pCameraMaterial->ClearEntities();
        }
        return;
    }
    if (type == kSceneGraphNotification && code == CsgUpdateEntityNotifier::kCode) {
        CztDatabase* database = GetDatabase();
        if (database == nullptr) {
            return;
        }
        // The cast is unchecked and relies on the type and code tested just above. An id that does
        // not lead to a mesh is skipped.
        for (const std::int32_t id : static_cast<CsgUpdateEntityNotifier&>(notifier).GetIds()) {
            if (auto* mesh = dynamic_cast<CsgMesh*>(database->GetEntity(id))) {
                mesh->MarkGeometryChanged();
            }
        }
    }
}

// ---- Selection ----

void CsgScene::RecordSelection(CztSelectionChangeNotifier& notifier, bool after) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    // Only the kind selected last is recorded; ids selected under other kinds do not appear. The
    // change between the two calls may switch the kind, so each half of the notifier stores its
    // own.
    const int kind = database->GetLastSelectedKind();
    std::set<std::int32_t>& ids = after ? notifier.m_after : notifier.m_before;
    (after ? notifier.m_nKindAfter : notifier.m_nKindBefore) = kind;
    ids.clear();
    for (CztDequeIterator<int> it = database->GetSelection(kind); !it.IsDone(); it.Next()) {
        ids.insert(it.Current());
    }
}

// Brackets a change with two snapshots: with entity 3 selected and 5 being added, the before set
// is {3} and the after set {3, 5}. The first snapshot must be taken before the change runs, as it
// reads the live database selection. The database is dereferenced without a test, so callers must
// have checked it. The changed flag is raised even without notify, and even if the change finds
// nothing to do.
template <typename Change>
void CsgScene::ChangeSelection(std::int32_t changeKind, bool notify, Change change) {
    m_bSelectionChanged = true;
    CztSelectionChangeNotifier notifier(changeKind);
    if (notify) {
        RecordSelection(notifier, false);
    }
    change(*GetDatabase());
    if (notify) {
        RecordSelection(notifier, true);
        CztNotify(notifier);
        CsgSelectionChangedNotifier changed;
        CztNotify(changed);
    }
}

void CsgScene::SelectEntities(const CztCollection<CztEntity*>& nodes, bool notify) {
    // Returning before ChangeSelection() also leaves the changed flag as it was.
    if (nodes.GetCount() == 0 || GetDatabase() == nullptr) {
        return;
    }
    ChangeSelection(CztSelectionChangeNotifier::kAdded, notify, [&](CztDatabase& database) {
        for (CztEntity* node : nodes) {
            // The entity's own flag guards against double entries: for the list A, A the first
            // pass sets the flag and the second skips. The flag and the database selection must
            // therefore change together, as an entity whose flag is already set is not added to
            // the database.
            if (node != nullptr && !node->IsSelected()) {
                node->SetSelected(true);
                database.AddToSelection(node->m_nId);
            }
        }
    });
}

void CsgScene::DeselectEntities(const CztCollection<CztEntity*>& nodes, bool notify) {
    if (nodes.GetCount() == 0 || GetDatabase() == nullptr) {
        return;
    }
    ChangeSelection(CztSelectionChangeNotifier::kRemoved, notify, [&](CztDatabase& database) {
        for (CztEntity* node : nodes) {
            // Unlike selecting, this does not look at the flag first, so an id is taken out of the
            // database selection even when the flag was already off.
            if (node != nullptr) {
                node->SetSelected(false);
                database.Deselect(node->m_nId);
            }
        }
    });
}

void CsgScene::SelectMaterials(const CztCollection<CsgMaterial*>& materials, bool notify) {
    if (materials.GetCount() == 0 || GetDatabase() == nullptr) {
        return;
    }
    ChangeSelection(CztSelectionChangeNotifier::kAdded, notify, [&](CztDatabase& database) {
        for (CsgMaterial* material : materials) {
            // The same guard as for entities: a material that is already flagged, or listed twice,
            // is not added again.
            if (material != nullptr && !material->IsSelected()) {
                material->SetSelected(true);
                database.AddToSelection(material->m_nId);
            }
        }
    });
}

void CsgScene::DeselectMaterials(const CztCollection<CsgMaterial*>& materials, bool notify) {
    if (materials.GetCount() == 0 || GetDatabase() == nullptr) {
        return;
    }
    ChangeSelection(CztSelectionChangeNotifier::kRemoved, notify, [&](CztDatabase& database) {
        for (CsgMaterial* material : materials) {
            if (material != nullptr) {
                material->SetSelected(false);
                database.Deselect(material->m_nId);
            }
        }
    });
}

void CsgScene::DeselectMappingGroups(const CztCollection<CsgMappingGroup*>& groups, bool notify) {
    if (groups.GetCount() == 0 || GetDatabase() == nullptr) {
        return;
    }
    ChangeSelection(CztSelectionChangeNotifier::kRemoved, notify, [&](CztDatabase& database) {
        // Flag and database selection are cleared as a pair, whatever the flag held before.
        for (CsgMappingGroup* group : groups) {
            if (group != nullptr) {
                group->SetSelected(false);
                database.Deselect(group->m_nId);
            }
        }
    });
}

void CsgScene::SetSelectionMode(int mode) {
    // The old mode is kept because the clearing rule depends on the transition and not on the new
    // mode alone.
    const int old = m_nSelectionMode;
    m_nSelectionMode = mode;
    // Element selections of one kind mean nothing in the modes that follow: objects, faces after
    // vertices or edges, edges after vertices, and the further element mode.
    const bool clear = (old != kObjectMode && mode == kObjectMode) ||
                       ((old == kVertexMode || old == kEdgeMode) && mode == kFaceMode) ||
                       (old == kVertexMode && mode == kEdgeMode) ||
                       (old != kElementMode && mode == kElementMode);
    // Going from vertices (2) to faces (8) meets the second condition and clears; going back from
    // 8 to 2 meets none and keeps the element selections. Setting the mode that is already active
    // never clears.
    if (clear) {
        CztCollection<CsgMesh*> meshes;
        // This reads the database selection, so a mesh that only has its flag set keeps its
        // element selection.
        CollectSelectedMeshes(meshes);
        for (CsgMesh* mesh : meshes) {
            mesh->ClearSelection();
        }
    }
    CsgSelectionModeChangedNotifier changed;
    CztNotify(changed);
}

void CsgScene::SelectAll() {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    // Object and material modes flag everything of their kind and return. The element modes go on
    // below and need selected meshes to work on.
    switch (m_nSelectionMode) {
    case kObjectMode:
    case kPointObjectMode:
        ForEachOf<CsgMesh>(database, [](CsgMesh& mesh) { mesh.SetSelected(true); });
        return;
    case kMaterialMode:
        for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
            it.Current()->SetSelected(true);
        }
        return;
    default:
        break;
    }
    // Elements are selected only on meshes in the database selection; when it holds none, nothing
    // happens.
    CztCollection<CsgMesh*> meshes;
    CollectSelectedMeshes(meshes);
    for (CsgMesh* mesh : meshes) {
        if (m_nSelectionMode == kFaceMode) {
            for (int i = 0; i < mesh->GetFaces().GetCount(); ++i) {
                mesh->SetFaceSelected(i, 1);
            }
        } else if (m_nSelectionMode == kEdgeMode) {
            for (int i = 0; i < mesh->GetEdges().GetCount(); ++i) {
                mesh->SetEdgeSelected(i, 1);
            }
        } else if (m_nSelectionMode == kVertexMode) {
            for (int i = 0; i < mesh->GetVertices().GetCount(); ++i) {
                mesh->SetVertexSelected(i, 1);
            }
        }
        mesh->MarkGeometryChanged();
    }
}

void CsgScene::ClearSelectionFlags() {
    CztDatabase* database = GetDatabase();
    if (database != nullptr) {
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            CztEntity* entity = it.Current();
            // A mesh loses its element selection as well as its own flag. An entity that is
            // neither a mesh nor a locator keeps its flag.
            if (auto* mesh = dynamic_cast<CsgMesh*>(entity)) {
                mesh->ClearSelection();
                mesh->SetSelected(false);
            } else if (dynamic_cast<CsgLocator*>(entity) != nullptr) {
                entity->SetSelected(false);
            }
        }
        for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
            it.Current()->SetSelected(false);
        }
        // The reset that follows is inherited and does not take a database, so the current one is
        // set first.
        SetDatabase(database);
        ResetMappingGroupSelection();
    }
    // Reset even when there is no database; -1 is also the value the index starts with.
    m_nCurrentElement = -1;
}

void CsgScene::RefreshMaterials() {
    CztDatabase* database = GetDatabase();
    // Runs before the null test because ForEachOf() copes with a null database itself.
    ForEachOf<CsgMesh>(database, [](CsgMesh& mesh) { mesh.MarkGeometryChanged(); });
    if (database == nullptr) {
        return;
    }
    for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        if (auto* material = dynamic_cast<CsgMaterial*>(it.Current())) {
            material->SetNeedsRefresh(true);
        }
    }
}

// ---- Queries ----

void CsgScene::CollectSelectedEntities(CztCollection<CztEntity*>& nodes) {
    if (CztDatabase* database = GetDatabase()) {
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            // Goes by each entity's flag, while the other CollectSelected methods below read ids
            // from the database selection. The results can differ, for instance after SelectAll(),
            // which sets flags only.
            if (it.Current()->IsSelected()) {
                nodes.Append(it.Current());
            }
        }
    }
}

// Appends in the order of the database selection and does not clear the list first.
// CollectCurrentMappingGroups() depends on that order when it takes the first mesh.
void CsgScene::CollectSelectedMeshes(CztCollection<CsgMesh*>& meshes) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    for (CztDequeIterator<int> it = database->GetSelection(kKindEntity); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(database->GetEntity(it.Current()))) {
            meshes.Append(mesh);
        }
    }
}

void CsgScene::CollectSelectedMaterials(CztCollection<CsgMaterial*>& materials) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    for (CztDequeIterator<int> it = database->GetSelection(kKindMaterial); !it.IsDone(); it.Next()) {
        // Ids that do not give a CsgMaterial are skipped, so the list can be shorter than the
        // selection.
        if (auto* material = dynamic_cast<CsgMaterial*>(database->GetMaterial(it.Current()))) {
            materials.Append(material);
        }
    }
}

void CsgScene::CollectSelectedMappingGroups(CztCollection<CsgMappingGroup*>& groups) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    for (CztDequeIterator<int> it = database->GetSelection(kKindMappingGroup); !it.IsDone(); it.Next()) {
        if (auto* group = dynamic_cast<CsgMappingGroup*>(database->GetMappingGroup(it.Current()))) {
            groups.Append(group);
        }
    }
}

CsgTexturableColorMaterial* CsgScene::GetSelectedColorMaterial() {
    CztCollection<CsgMaterial*> materials;
    CollectSelectedMaterials(materials);
    // Only the first selected material counts: if it is of another class the result is null, even
    // when a later one would fit.
    return materials.GetCount() > 0 ? dynamic_cast<CsgTexturableColorMaterial*>(materials.At(0)) : nullptr;
}

// Reads the camera material's list instead of walking the entity map, so it finds nothing while
// that material is unset or its list is empty.
void CsgScene::CollectCameras(CztCollection<CsgCamera*>& cameras) {
    CztDatabase* database = GetDatabase();
    if (m_pCameraMaterial == nullptr || database == nullptr) {
        return;
    }
    for (const CsgMaterial::ListedEntity& entry : m_pCameraMaterial->GetEntities()) {
        // LiveEntity() has to come before the cast, since a dynamic_cast on a pointer to a deleted
        // entity is undefined.
        if (auto* camera = dynamic_cast<CsgCamera*>(LiveEntity(entry))) {
            cameras.Append(camera);
        }
    }
}

CsgCamera* CsgScene::FindCameraByShotIndex(std::int32_t shotIndex) {
    CztCollection<CsgCamera*> cameras;
    CollectCameras(cameras);
    for (CsgCamera* camera : cameras) {
        // If several cameras share a shot index, the first in the list wins.
        if (camera->GetShotIndex() == shotIndex) {
            return camera;
        }
    }
    return nullptr;
}

int CsgScene::CollectFacesOfMappingGroup(const CsgMappingGroup& group, CztCollection<CztFace*>& faces) {
    const int before = faces.GetCount();
    ForEachOf<CsgMesh>(GetDatabase(),
                       [&](CsgMesh& mesh) { mesh.CollectFacesOfMappingGroup(group.m_nId, faces); });
    // Counts only what this call added: a list that came with 4 faces and leaves with 7 gives 3.
    return faces.GetCount() - before;
}

int CsgScene::CollectMeshFacesOfMaterial(CsgMesh& mesh, const CsgMaterial& material,
                                         CztCollection<CztFace*>& faces) {
    const int before = faces.GetCount();
    SetDatabase(GetDatabase());
    CztCollection<std::int32_t> groups;
    // Faces refer to a mapping group and not to a material, so the material is first resolved to
    // its group ids and the faces are then gathered group by group.
    CollectMappingGroupIdsOfMaterial(material, groups);
    for (const std::int32_t group : groups) {
        mesh.CollectFacesOfMappingGroup(group, faces);
    }
    return faces.GetCount() - before;
}

int CsgScene::CollectFacesOfMaterial(const CsgMaterial& material, CztCollection<CztFace*>& faces) {
    const int before = faces.GetCount();
    // The per-mesh counts are ignored; the total comes from the growth of the list. The group ids
    // are looked up afresh for each mesh.
    ForEachOf<CsgMesh>(GetDatabase(),
                       [&](CsgMesh& mesh) { CollectMeshFacesOfMaterial(mesh, material, faces); });
    return faces.GetCount() - before;
}

void CsgScene::CollectMeshesOfMaterial(const CsgMaterial& material, CztCollection<CsgMesh*>& meshes) {
    SetDatabase(GetDatabase());
    CztCollection<std::int32_t> groups;
    CollectMappingGroupIdsOfMaterial(material, groups);
    ForEachOf<CsgMesh>(GetDatabase(), [&](CsgMesh& mesh) {
        for (const CztFace* face : mesh.GetFaces()) {
            // A face with group -1 is passed over before the search.
            if (face->m_nMappingGroup != -1 && Contains(groups, face->m_nMappingGroup)) {
                meshes.Append(&mesh);
                // Leaves only the lambda for this mesh, so the walk goes on and a mesh is listed
                // once however many of its faces match. With groups {7} and faces in -1, 7, 7, it
                // is appended at the second face and the third is not read.
                return;
            }
        }
    });
}

void CsgScene::CollectCurrentMappingGroups(CztCollection<CsgMappingGroup*>& groups) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    SetDatabase(database);
    const auto append = [&groups](CztCollection<CsgMappingGroup*>* found) {
        // Takes ownership of the returned collection and frees it on leaving; the groups in it are
        // not deleted. A null result counts as empty.
        const std::unique_ptr<CztCollection<CsgMappingGroup*>> owned(found);
        if (owned) {
            for (CsgMappingGroup* group : *owned) {
                if (!Contains(groups, group)) {
                    groups.Append(group);
                }
            }
        }
    };
    // The qualified name is needed: this class has a method of the same name that takes a list,
    // and it hides the inherited one.
    append(CsgMaterialMgr::CollectSelectedMappingGroups());
    // The count includes whatever the caller's list already held, so the fallbacks below are
    // reached only with a list that was passed in empty.
    if (groups.GetCount() > 0) {
        return;
    }
    CztCollection<CsgMesh*> meshes;
    CollectSelectedMeshes(meshes);
    if (m_nSelectionMode == kFaceMode) {
        if (meshes.GetCount() > 0) {
            CztCollection<CztFace*> faces;
            meshes.At(0)->CollectSelectedFaces(faces);
            for (const CztFace* face : faces) {
                CsgMappingGroup* group = FindMappingGroup(face->m_nMappingGroup);
                if (group != nullptr && !Contains(groups, group)) {
                    groups.Append(group);
                }
            }
        }
        // Face mode ends here even if no group was found; it does not fall back to the material or
        // to whole meshes.
        return;
    }
    if (CsgTexturableColorMaterial* material = GetSelectedColorMaterial()) {
        append(CollectMappingGroupsOfMaterial(material->m_nId));
        return;
    }
    for (CsgMesh* mesh : meshes) {
        // A group used by several selected meshes is added once, because append checks the list
        // built so far.
        append(CollectMappingGroupsOfMesh(mesh->m_nId));
    }
}

CsgMappingGroup* CsgScene::GetCurrentMappingGroup() {
    CztCollection<CsgMappingGroup*> groups;
    CollectCurrentMappingGroups(groups);
    return groups.GetCount() > 0 ? groups.At(0) : nullptr;
}

// Checks a stored entry without dereferencing its pointer, which may be stale: the id is looked up
// and the addresses are compared. If id 12 was stored with entity A and now belongs to B, the
// result is null.
CztEntity* CsgScene::LiveEntity(const CsgMaterial::ListedEntity& entry) const {
    CztDatabase* database = GetDatabase();
    if (database == nullptr || entry.entity == nullptr) {
        return nullptr;
    }
    return database->GetEntity(entry.id) == entry.entity ? entry.entity : nullptr;
}
