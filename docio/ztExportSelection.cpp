/*
 * Writes the selected part of the scene into a document by first gathering the top-level selected
 * nodes into one list and then passing that list to up to three stages. Shots go first, then
 * materials with their mapping groups, then the nodes themselves, and a bit of the mask switches
 * each stage on. The first failure ends the run, and nothing written before it is taken back.
 */
#include "docio/ztExportSelection.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztShot.h"
#include "docio/docioLog.h"
#include "docio/ztDocumentScene.h"
#include "docio/ztExportProject.h"
#include "docio/ztExportScene.h"
#include "docio/ztExportShots.h"
#include "ztml/elements/ztmlProject.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

bool Failed(const CztmlProject& root, const std::string& reason) {
    qCWarning(lcDocio, "Cannot export the selection to %s: %s", CztString(root.GetPath()).ToUtf8().c_str(),
              reason.c_str());
    return false;
}

// The shot a selected camera node belongs to; null for a free camera or a shot that is gone.
CztShot* ShotOfCamera(CztDatabase& database, const CztEntity& node) {
    CztSceneCamera camera;
    if (ZtDocumentScene().KindOf(node) != CztSceneNodeKind::kCamera ||
        !ZtDocumentScene().GetCamera(node, camera) || camera.shotIndex == -1) {
        return nullptr;
    }
    return database.GetShot(camera.shotIndex);
}

bool ExportShots(CztDatabase& database, CztmlProject& root, const std::vector<CztEntity*>& selected,
                 int exportMask) {
    // Camera devices are chosen by their save flag alone, not by whether a selected shot uses
    // them.
    for (auto it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_nSaveFlag != 0 && exportCameraDevice(root, *it.Current()) == nullptr) {
            return Failed(root, "a camera device element cannot be made");
        }
    }
    // One "SHOT" per shot, however many of its cameras are selected: the load refuses repeated ids.
    std::set<std::int32_t> written;
    for (const CztEntity* entity : selected) {
        CztShot* shot = ShotOfCamera(database, *entity);
        // The id is inserted only after the null and save flag tests have passed. With three
        // cameras of shot 7 selected, the first insert succeeds and writes the shot, and the other
        // two find 7 in the set and are skipped.
        if (shot == nullptr || shot->m_nSaveFlag == 0 || !written.insert(shot->m_nId).second) {
            continue;
        }
        // The final false leaves the choice about automatic markers to the "NoAutoMarkers"
        // setting.
        if (exportShot(database, *shot, root, exportMask, false) == nullptr) {
            return Failed(root, "shot " + shot->m_sName.ToUtf8() + " cannot be written");
        }
    }
    return true;
}

bool ExportMaterials(CztDatabase& database, CztmlProject& root, const std::vector<CztEntity*>& selected,
                     const CztTextureExport& textures) {
    std::map<std::int32_t, std::uint32_t> serials;
    for (const CztEntity* entity : selected) {
        // The serial is the low 24 bits of the id, so 0x01000005 becomes 5. The keys stay full ids
        // because the filter below looks groups up by their entity id.
        serials[entity->m_nId] = static_cast<std::uint32_t>(entity->m_nId) & 0x00FFFFFF;
    }
    std::vector<CztMappingGroup*> groups;
    for (auto it = database.GetMappingGroups(); !it.IsDone(); it.Next()) {
        if (serials.count(it.Current()->GetEntityId()) != 0) {
            groups.push_back(it.Current());
        }
    }
    std::string reason;
    // Materials are all written before the first mapping group, which is why the groups are
    // collected first and walked twice.
    for (CztMappingGroup* group : groups) {
        CztMaterial* material = group->FindMaterial(database);
        if (material != nullptr && material->TestFlag(1) &&
            exportMaterial(root, *material, textures, reason) == nullptr) {
            return Failed(root, reason);
        }
    }
    for (CztMappingGroup* group : groups) {
        // Null alone is no failure here: a group without faces also gives null but leaves the
        // reason empty, so only a filled reason stops the export.
        if (exportMappingGroup(root, *group, database, serials, reason) == nullptr && !reason.empty()) {
            return Failed(root, reason);
        }
    }
    return true;
}

bool ExportObjects(CztDatabase& database, CztmlProject& root, const std::vector<CztEntity*>& selected,
                   int exportMask) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::string reason;
    for (CztEntity* entity : selected) {
        switch (scene.KindOf(*entity)) {
        case CztSceneNodeKind::kCompactMesh:
            break; // its data file belongs to the project
        case CztSceneNodeKind::kLocator: {
            const std::int32_t id = scene.GetLocatorPointId(*entity);
            // A negative point id, or one the database does not know, gives a null locator; the
            // node is then passed over and the export goes on.
            const CztLocator* locator = id >= 0 ? database.GetLocator(id) : nullptr;
            if (locator != nullptr && exportLocator(root, *locator, database, true, true, true) == nullptr) {
                return Failed(root, "a locator element cannot be made");
            }
            break;
        }
        default:
            // A selected camera of a shot arrives here too. exportSceneNode writes nothing for it
            // and returns true, so it does not appear a second time beside its "SHOT".
            if (!exportSceneNode(root, *entity, database, exportMask, reason)) {
                return Failed(root, reason);
            }
        }
    }
    return true;
}

} // namespace

bool ExportSelectionDocument(CztDatabase& database, CztmlDocument& document, int imageFormat, int exportMask,
                             bool plainCopy) {
    CztmlProject* root = document.GetProject();
    if (root == nullptr) {
        return false;
    }
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    // Selected, marked as a scene node, and at the top of the scene.
    std::vector<CztEntity*> selected;
    bool anyCamera = false;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity* entity = it.Current();
        // Nodes with a parent are dropped even when selected, since exportSceneNode writes
        // children inside their top node and would otherwise put them in twice. A selected child
        // of an unselected parent is therefore not exported.
        if (!entity->IsSelected() || !entity->GetFlag(1) ||
            scene.KindOf(*entity) == CztSceneNodeKind::kOther || scene.GetParent(*entity) != nullptr) {
            continue;
        }
        selected.push_back(entity);
        anyCamera = anyCamera || scene.KindOf(*entity) == CztSceneNodeKind::kCamera;
    }

    // Without a selected camera not even the camera devices are written. A free camera is enough
    // to get the devices, though it yields no shot.
    if ((exportMask & kExportShots) != 0 && anyCamera &&
        !ExportShots(database, *root, selected, exportMask)) {
        return false;
    }
    if ((exportMask & kExportMaterials) != 0 &&
        !ExportMaterials(database, *root, selected, {CztString(root->GetPath()), imageFormat, plainCopy})) {
        return false;
    }
    return (exportMask & kExportSceneObjects) == 0 || ExportObjects(database, *root, selected, exportMask);
}
