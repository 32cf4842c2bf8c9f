#include "docio/ztExportSelection.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "docio/ztDocumentScene.h"
#include "docio/ztExportProject.h"
#include "ztml/elements/ztmlProject.h"

#include <cstdio>
#include <vector>

namespace {

bool Refuse(const CztmlProject& root, const char* what) {
    std::fprintf(stderr, "Cannot export the selection to %s: this version cannot write %s\n",
                 CztString(root.GetPath()).ToUtf8().c_str(), what);
    return false;
}

} // namespace

bool ExportSelectionDocument(CztDatabase& database, CztmlDocument& document, int /*imageFormat*/,
                             int exportMask, bool /*plainCopy*/) {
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
        if (!entity->IsSelected() || !entity->GetFlag(1) ||
            scene.KindOf(*entity) == CztSceneNodeKind::kOther || scene.GetParent(*entity) != nullptr) {
            continue;
        }
        selected.push_back(entity);
        anyCamera = anyCamera || scene.KindOf(*entity) == CztSceneNodeKind::kCamera;
    }

    const bool shots = (exportMask & kExportShots) != 0;
    if (shots && anyCamera) {
        for (auto it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
            if (it.Current()->m_nSaveFlag != 0 && exportCameraDevice(*root, *it.Current()) == nullptr) {
                return false;
            }
        }
        for (CztEntity* entity : selected) {
            CztSceneCamera camera;
            if (scene.KindOf(*entity) == CztSceneNodeKind::kCamera && scene.GetCamera(*entity, camera) &&
                camera.shotIndex >= 0 && database.GetShot(camera.shotIndex) != nullptr &&
                database.GetShot(camera.shotIndex)->m_nSaveFlag != 0) {
                return Refuse(*root, "shots");
            }
        }
    }

    if ((exportMask & kExportMaterials) != 0) {
        for (auto it = database.GetMappingGroups(); !it.IsDone(); it.Next()) {
            const CztEntity* primitive = database.GetEntity(it.Current()->GetEntityId());
            if (primitive != nullptr && primitive->IsSelected()) {
                return Refuse(*root, "materials and mapping groups");
            }
        }
    }

    if ((exportMask & kExportSceneObjects) != 0) {
        for (CztEntity* entity : selected) {
            switch (scene.KindOf(*entity)) {
            case CztSceneNodeKind::kCompactMesh:
                break; // written with the project only
            case CztSceneNodeKind::kLocator: {
                const std::int32_t id = scene.GetLocatorPointId(*entity);
                const CztLocator* locator = id >= 0 ? database.GetLocator(id) : nullptr;
                if (locator != nullptr &&
                    exportLocator(*root, *locator, database, true, true, true) == nullptr) {
                    return false;
                }
                break;
            }
            case CztSceneNodeKind::kCamera: {
                CztSceneCamera camera;
                if (scene.GetCamera(*entity, camera) && camera.shotIndex < 0) {
                    return Refuse(*root, "free cameras");
                }
                break; // a shot's camera goes with its shot
            }
            default:
                return Refuse(*root, "scene objects, lines and rulers");
            }
        }
    }
    return true;
}
