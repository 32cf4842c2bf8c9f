#pragma once

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztNotify.h"
#include "render/sgScene.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "ztml/elements/ztmlMesh.h"

#include <array>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace scenetest {

// Every notification of the given keys, in order, with the content of selection changes.
class Recorder : public CztSubscriber {
public:
    Recorder() {
        Subscribe(kSelectionChangeNotification, -1);
        SubscribeAll(15000000);
    }
    void OnNotify(CztNotifier& notifier) override {
        keys.emplace_back(notifier.GetTypeId(), notifier.GetSubId());
        if (auto* change = dynamic_cast<CztSelectionChangeNotifier*>(&notifier)) {
            changes.push_back(*change);
        }
    }
    std::vector<std::pair<int, int>> keys;
    std::vector<CztSelectionChangeNotifier> changes;
};

// A square of side 2 around the origin in the plane z, facing +z, cut into two triangles: face 0
// the lower right half, face 1 the upper left.
inline CsgMesh* NewSquare(double z = 0.0, double half = 1.0) {
    CztmlMesh element;
    meshnodetest::Fill(element, {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}},
                       {{{1, 2, 3}}, {{1, 3, 4}}});
    auto* mesh = new CsgMesh;
    mesh->BuildFromLists(&element);
    return mesh;
}

// The application's display materials, one of each class, in the order of its material map; the
// scene's project holds its one database. The database owns the entities added through Add.
template <typename Scene = CsgScene>
struct SceneProjectOf {
    SceneProjectOf() {
        for (CsgMaterial* material : Displays()) {
            // Display materials are ours: the database must not delete them.
            material->SetFlag(0, false);
        }
    }
    ~SceneProjectOf() {
        // The materials outlive the database's map: take them out before they go.
        for (CsgMaterial* material : Displays()) {
            if (material->m_nId >= 0) {
                Db().RemoveMaterial(material->m_nId, false);
            }
        }
    }

    std::array<CsgMaterial*, 9> Displays() {
        return {&locator,     &camera,   &faceNormals, &tool,     &guidingLines,
                &manipulator, &defaults, &wireframe,   &selection};
    }
    void AddDisplayMaterials() {
        for (CsgMaterial* material : Displays()) {
            Db().AddMaterial(material, false);
        }
    }
    CztDatabase& Db() { return *project.GetCurrentDatabase(); }
    template <typename T>
    T* Add(T* entity) {
        Db().AddEntity(entity, false);
        return entity;
    }
    // A colour material the database owns.
    CsgTexturableColorMaterial* AddColour(std::uint32_t packed) {
        auto* material = new CsgTexturableColorMaterial;
        material->GetTexturableColor().SetColor(packed);
        Db().AddMaterial(material, false);
        return material;
    }
    // A group of the material over the mesh's faces of the given indices.
    std::int32_t Group(CsgMesh& mesh, CztMaterial* material, std::initializer_list<int> faces) {
        CztCollection<CztFace*> list;
        for (const int f : faces) {
            list.Append(mesh.GetFace(f));
        }
        return scene.CreateMappingGroupForFaces(mesh, material, list, CztString(u"group"));
    }

    CsgLocatorMaterial locator;
    CsgCameraMaterial camera;
    CsgFaceNormalsMaterial faceNormals;
    CsgToolMaterial tool;
    CsgGuidingLinesMaterial guidingLines;
    CsgManipulatorMaterial manipulator;
    CsgDefaultMaterial defaults;
    CsgWireframeMaterial wireframe;
    CsgSelectionMaterial selection;
    CztProject project;
    Scene scene{&project};
};
using SceneProject = SceneProjectOf<>;

// The entities listed by a material, in list order.
inline std::vector<CztEntity*> Listed(CsgMaterial& material) {
    std::vector<CztEntity*> out;
    for (const CsgMaterial::ListedEntity& entry : material.GetEntities()) {
        out.push_back(entry.entity);
    }
    return out;
}

} // namespace scenetest
