/*
 * Implements the scene interface on plain data, so that loading and saving can be tested without a
 * real scene graph. The Make methods store what they are given in a CztFakeSceneNode or
 * CztFakeMaterial, and the query methods read the same fields back, whether a load or a test
 * filled them. Entities of other classes are recognised by a failed cast and mostly get a neutral
 * answer such as false, null or -1. Public flags let a test steer some answers, and public lists
 * record what was made or set.
 */
#pragma once

// A scene graph for documents that records what the load and save roads make and ask, for the
// node classes the real scene graph does not have yet (polylines, rulers, compact meshes, locator
// nodes, world spaces, materials). Install it with CztFakeDocumentScene::Installed.

#include "database/core/ztDatabase.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztShot.h"
#include "docio/ztDocumentScene.h"
#include "foundation/ztCheckFileHandler.h"
#include "ztml/elements/ztmlMesh.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// One class serves all node kinds: m_kind tells which of the fields mean something, and the others
// keep their defaults.
class CztFakeSceneNode : public CztEntity, public CsgFileTexture_Itf {
public:
    explicit CztFakeSceneNode(CztSceneNodeKind kind) : m_kind(kind) {}

    // Texture nodes only: the image check of file relocation never accepts a fake.
    void SetPath(const CztString& path) override { m_texture.path = path; }
    CztImage* GetImage() override { return nullptr; }

    CztSceneNodeKind m_kind;
    // Textures have the kind kOther, so this flag, not the kind, is what marks them.
    bool m_bIsTexture = false;
    CztSceneTransform m_transform;
    CztSceneTransformParts m_appliedParts; // the last parts applied
    // Null for a node at the top, and also for one whose parent is not a fake node; that link goes
    // to m_parentsOutside.
    CztEntity* m_pParent = nullptr;
    std::vector<CztEntity*> m_children;
    CztSceneCamera m_camera;
    std::vector<CztVect3<double>> m_points;
    CztSceneCompactMesh m_compactMesh;
    CztSceneWorldSpace m_worldSpace;
    // The id of the locator this node shows; -1 when it names none.
    std::int32_t m_nPointId = -1;
    // Meshes: vertices and the 1-based vertex numbers of each face; the mapping group of each face.
    std::vector<CztVect3<double>> m_vertices;
    std::vector<std::vector<int>> m_faces;
    // Runs parallel to m_faces, with -1 for a face in no group. A test that fills a mesh by hand
    // has to size it as well, since AssignFace checks against this length.
    std::vector<std::int32_t> m_faceGroups;
    // Textures.
    CztSceneTexture m_texture;
    CztMaterial* m_pOwner = nullptr;
    std::vector<CztShot*> m_sources;
    // Taken from the scene's m_dTextureAspect when MakeTexture makes the node; later changes there
    // do not reach it.
    double m_dAspect = 1.0;
};

// The class itself matters: DescribeMaterial accepts this type and refuses a plain CztMaterial,
// which gives tests a way to make a material writer fail.
class CztFakeMaterial : public CztMaterial {
public:
    CztSceneMaterial m_data;
};

class CztFakeDocumentScene : public CztDocumentScene_Itf {
public:
    // Installs itself for as long as it lives.
    CztFakeDocumentScene() { ZtSetDocumentScene(this); }
    // Leaves no scene installed rather than the one before, so two of these must not overlap in
    // lifetime.
    ~CztFakeDocumentScene() override { ZtSetDocumentScene(nullptr); }
    // The installed pointer is this object's address; a copy would take over the installation and
    // clear it when destroyed.
    CztFakeDocumentScene(const CztFakeDocumentScene&) = delete;
    CztFakeDocumentScene& operator=(const CztFakeDocumentScene&) = delete;

    // Gives null both for a null entity and for one of another class, so callers need a single
    // check. SetParent is the one that has to tell the two apart.
    static CztFakeSceneNode* Node(CztEntity* entity) { return dynamic_cast<CztFakeSceneNode*>(entity); }
    static const CztFakeSceneNode* Node(const CztEntity* entity) {
        return dynamic_cast<const CztFakeSceneNode*>(entity);
    }

    CztEntity* MakeGroup(std::string& /*reason*/) override { return Made(CztSceneNodeKind::kGroup, "group"); }

    CztEntity* MakeMesh(CztDatabase& /*database*/, const CztmlMesh& element,
                        std::string& /*reason*/) override {
        auto* node = Made(CztSceneNodeKind::kMesh, "mesh");
        for (int i = 0; i < element.GetVertexCount(); ++i) {
            const CztmlVertex* v = element.GetVertex(i);
            node->m_vertices.push_back({v->GetX(), v->GetY(), v->GetZ()});
        }
        for (int i = 0; i < element.GetFaceCount(); ++i) {
            node->m_faces.push_back(element.GetFace(i)->GetVertices());
        }
        // No face has a group yet, but the entries must exist, because AssignFace rejects a face
        // beyond the end of this list.
        node->m_faceGroups.assign(node->m_faces.size(), -1);
        return node;
    }

    CztEntity* MakeCamera(const CztSceneCamera& camera, std::string& /*reason*/) override {
        auto* node = Made(CztSceneNodeKind::kCamera, "camera");
        node->m_camera = camera;
        node->m_sName = camera.name; // as the scene graph's own camera takes it
        // Kept in the transform too, because GetCamera takes position and rotation from there. A
        // later ApplyTransform therefore shows in the camera read back.
        node->m_transform.translation = camera.position;
        node->m_transform.rotation = camera.rotation;
        return node;
    }

    CztEntity* MakeLine(const std::vector<CztVect3<double>>& points, std::string& /*reason*/) override {
        auto* node = Made(CztSceneNodeKind::kLine, "line");
        node->m_points = points;
        return node;
    }

    CztEntity* MakeRuler(const std::vector<CztVect3<double>>& points, std::string& /*reason*/) override {
        // Exactly two points make a distance ruler; any other number, even none, makes an angle
        // ruler.
        auto* node = Made(
            points.size() == 2 ? CztSceneNodeKind::kDistanceRuler : CztSceneNodeKind::kAngleRuler, "ruler");
        node->m_points = points;
        return node;
    }

    CztEntity* MakeCompactMesh(const CztSceneCompactMesh& mesh, std::string& /*reason*/) override {
        auto* node = Made(CztSceneNodeKind::kCompactMesh, "compact mesh");
        node->m_compactMesh = mesh;
        return node;
    }

    CztEntity* MakeLocatorNode(CztDatabase& /*database*/, std::int32_t pointId,
                               const CztVect3<double>& position, std::string& /*reason*/) override {
        auto* node = Made(CztSceneNodeKind::kLocator, "locator");
        // Stored without looking the locator up, so an id the database does not know is kept as
        // well.
        node->m_nPointId = pointId;
        node->m_transform.translation = position;
        return node;
    }

    CztEntity* MakeWorldSpace(const CztSceneWorldSpace& space, std::string& /*reason*/) override {
        // A test clears the flag to see how a load copes with a refused world space. The refusal
        // is logged in m_calls and the reason is left as it was.
        if (!m_bWorldSpacesValid) {
            m_calls.push_back("world space discarded");
            return nullptr;
        }
        auto* node = Made(CztSceneNodeKind::kWorldSpace, "world space");
        node->m_worldSpace = space;
        return node;
    }

    bool ApplyTransform(CztEntity& node, const CztSceneTransformParts& parts) override {
        CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr) {
            return false;
        }
        // Kept as given, so a test can tell a part that was passed in from one that m_transform
        // merely retained.
        fake->m_appliedParts = parts;
        CztSceneTransform& t = fake->m_transform;
        // A part that is absent keeps its current value: after a translation of (1, 2, 3), a call
        // with scaling alone leaves (1, 2, 3) in place.
        t.scalingPivot = parts.scalingPivot.value_or(t.scalingPivot);
        t.scalingPivotCompensation = parts.scalingPivotCompensation.value_or(t.scalingPivotCompensation);
        t.scaling = parts.scaling.value_or(t.scaling);
        t.rotationAxis = parts.rotationAxis.value_or(t.rotationAxis);
        t.rotationPivot = parts.rotationPivot.value_or(t.rotationPivot);
        // Unlike the other parts, this one does not keep its earlier value when absent but goes
        // back to a default vector.
        t.rotationPivotCompensation = parts.rotationPivotCompensation.value_or(CztVect3<double>{});
        t.rotation = parts.rotation.value_or(t.rotation);
        t.translation = parts.translation.value_or(t.translation);
        return true;
    }

    bool SetParent(CztEntity& node, CztEntity* parent) override {
        CztFakeSceneNode* child = Node(&node);
        CztFakeSceneNode* group = Node(parent);
        // A null group can mean no parent or a parent of another class. No parent is valid and
        // clears the link below; the other class is handled here.
        if (child == nullptr || (parent != nullptr && group == nullptr)) {
            // A real group (the load's target) is recorded by id only.
            if (child != nullptr && parent != nullptr) {
                // The pair holds the child's id and the parent pointer; the child's own m_pParent
                // is not changed.
                m_parentsOutside.push_back({node.m_nId, parent});
                return true;
            }
            return false;
        }
        child->m_pParent = parent;
        if (group != nullptr) {
            // The parent needs the link as well, since ChildCount and GetChild read its list and
            // not the child's pointer.
            group->m_children.push_back(&node);
        }
        return true;
    }

    CztVect3<double> WorldToParentPoint(CztEntity& /*node*/, const CztVect3<double>& point) override {
        // Only shifts the point, whatever the node: with an offset of (2, 0, 0), the point (5, 0,
        // 0) becomes (3, 0, 0).
        return {point.x - m_groupOffset.x, point.y - m_groupOffset.y, point.z - m_groupOffset.z};
    }

    bool BuildsMeshes(CztDatabase& /*database*/) override { return m_bBuildsMeshes; }
    bool HasMaterialManager(CztDatabase& /*database*/) override { return m_bHasMaterialManager; }
    void SetMaterialIds(CztDatabase& /*database*/,
                        const std::vector<std::pair<std::uint32_t, std::int32_t>>& ids) override {
        // Replaces the previous list, so a test sees the ids of the last call.
        m_materialIds = ids;
    }

    CztMaterial* MakeMaterial(const CztSceneMaterial& material, std::string& /*reason*/) override {
        // The material is not added to a database here; the caller receives it without an id
        // assigned by the scene.
        auto* made = new CztFakeMaterial;
        made->m_data = material;
        m_calls.push_back("material");
        return made;
    }

    CztEntity* MakeTexture(CztMaterial& material, const std::vector<CztShot*>& sources,
                           std::string& /*reason*/) override {
        // The log entry tells the two sorts apart: without source shots the texture counts as one
        // from a file, otherwise as one extracted from the shots.
        auto* node = Made(CztSceneNodeKind::kOther, sources.empty() ? "file texture" : "extracted texture");
        node->m_bIsTexture = true;
        node->m_pOwner = &material;
        node->m_sources = sources;
        for (CztShot* shot : sources) {
            node->m_texture.sourceShots.push_back(shot->m_nId);
        }
        node->m_dAspect = m_dTextureAspect;
        // TextureAspect and DescribeMaterial find the texture through this link. A material of
        // another class gets none, and its aspect is then reported as 1.0.
        if (auto* fake = dynamic_cast<CztFakeMaterial*>(&material)) {
            fake->m_data.texture = node;
        }
        return node;
    }

    double TextureAspect(CztMaterial& material) override {
        auto* fake = dynamic_cast<CztFakeMaterial*>(&material);
        const CztFakeSceneNode* texture = fake != nullptr ? Node(fake->m_data.texture) : nullptr;
        return texture != nullptr ? texture->m_dAspect : 1.0;
    }

    CztMappingGroup* CreateMappingGroup(CztDatabase& database, CztEntity& mesh, CztMaterial* material,
                                        const CztString& name, std::string& reason) override {
        // The smart pointer deletes the group if the database gives it no id. After success it is
        // released, because the database then refers to the group.
        auto group = std::make_unique<CztMappingGroup>();
        group->m_sName = name;
        group->SetEntityId(mesh.m_nId);
        group->SetMaterialId(material != nullptr ? material->m_nId : -1);
        if (database.AddMappingGroup(group.get(), true) < 0) {
            reason = "no id for a mapping group";
            return nullptr;
        }
        m_calls.push_back("mapping group");
        return group.release();
    }

    int FaceCount(CztEntity& mesh) override {
        const CztFakeSceneNode* node = Node(&mesh);
        // Returns -1 for anything that is not a fake mesh, so a mesh without faces can still
        // answer 0.
        return node != nullptr && node->m_kind == CztSceneNodeKind::kMesh
                   ? static_cast<int>(node->m_faces.size())
                   : -1;
    }

    bool AssignFace(CztEntity& mesh, int face, const CztMappingGroup& group) override {
        CztFakeSceneNode* node = Node(&mesh);
        // Face numbers start at 0 here. Nodes of other kinds normally have an empty list, so they
        // fail the range check without a test of their kind.
        if (node == nullptr || face < 0 || face >= static_cast<int>(node->m_faceGroups.size())) {
            return false;
        }
        node->m_faceGroups[static_cast<std::size_t>(face)] = group.m_nId;
        return true;
    }

    CztSceneNodeKind KindOf(const CztEntity& node) override {
        const CztFakeSceneNode* fake = Node(&node);
        // Textures and entities of other classes both come out as kOther; the kind alone does not
        // separate them.
        return fake != nullptr ? fake->m_kind : CztSceneNodeKind::kOther;
    }

    bool GetTransform(const CztEntity& node, CztSceneTransform& transform) override {
        const CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr) {
            return false;
        }
        transform = fake->m_transform;
        return true;
    }

    CztEntity* GetParent(const CztEntity& node) override {
        const CztFakeSceneNode* fake = Node(&node);
        return fake != nullptr ? fake->m_pParent : nullptr;
    }
    int ChildCount(const CztEntity& node) override {
        const CztFakeSceneNode* fake = Node(&node);
        return fake != nullptr ? static_cast<int>(fake->m_children.size()) : 0;
    }
    CztEntity* GetChild(const CztEntity& node, int index) override {
        const CztFakeSceneNode* fake = Node(&node);
        return fake != nullptr && index >= 0 && index < static_cast<int>(fake->m_children.size())
                   ? fake->m_children[static_cast<std::size_t>(index)]
                   : nullptr;
    }

    bool GetCamera(const CztEntity& node, CztSceneCamera& camera) override {
        const CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr || fake->m_kind != CztSceneNodeKind::kCamera) {
            return false;
        }
        // The whole struct is copied first and the node's current name, position and rotation are
        // laid over it. In the reverse order the stored values would overwrite them.
        camera = fake->m_camera;
        camera.name = node.m_sName;
        camera.position = fake->m_transform.translation;
        camera.rotation = fake->m_transform.rotation;
        return true;
    }

    bool GetPoints(const CztEntity& node, std::vector<CztVect3<double>>& points) override {
        const CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr) {
            return false;
        }
        // The kind is not checked, so a fake node without points succeeds with an empty list.
        points = fake->m_points;
        return true;
    }

    bool GetCompactMesh(const CztEntity& node, CztSceneCompactMesh& mesh) override {
        const CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr || fake->m_kind != CztSceneNodeKind::kCompactMesh) {
            return false;
        }
        mesh = fake->m_compactMesh;
        return true;
    }

    bool GetWorldSpace(const CztEntity& node, CztSceneWorldSpace& space) override {
        const CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr || fake->m_kind != CztSceneNodeKind::kWorldSpace) {
            return false;
        }
        space = fake->m_worldSpace;
        return true;
    }

    std::int32_t GetLocatorPointId(const CztEntity& node) override {
        const CztFakeSceneNode* fake = Node(&node);
        return fake != nullptr ? fake->m_nPointId : -1;
    }

    // The counterpart of MakeMesh: corner numbers pass through unchanged and stay 1-based. Both
    // flags are ignored, and the groups of the faces are not written here but are available from
    // FacesOfMappingGroup.
    bool WriteMesh(CztEntity& node, CztmlMesh& element, bool /*normals*/, bool /*materials*/) override {
        const CztFakeSceneNode* fake = Node(&node);
        if (fake == nullptr) {
            return false;
        }
        for (const CztVect3<double>& p : fake->m_vertices) {
            CztmlVertex* vertex = element.AddVertex();
            vertex->SetX(p.x);
            vertex->SetY(p.y);
            vertex->SetZ(p.z);
        }
        for (const std::vector<int>& corners : fake->m_faces) {
            CztmlFace* face = element.AddFace();
            for (const int corner : corners) {
                face->AddVertex(corner);
            }
        }
        return true;
    }

    bool DescribeMaterial(CztMaterial& material, CztSceneMaterial& out, std::string& reason) override {
        auto* fake = dynamic_cast<CztFakeMaterial*>(&material);
        if (fake == nullptr) {
            // The selection export test looks for this text in the error output, so changing it
            // breaks that test.
            reason = "not a fake material";
            return false;
        }
        out = fake->m_data;
        return true;
    }

    bool DescribeTexture(CztEntity& texture, CztSceneTexture& out) override {
        const CztFakeSceneNode* fake = Node(&texture);
        if (fake == nullptr || !fake->m_bIsTexture) {
            return false;
        }
        out = fake->m_texture;
        return true;
    }

    // Every texture gets the same image, which is null until a test sets one.
    CztImage* GetTextureImage(CztEntity& /*texture*/) override { return m_pTextureImage; }
    void SetTexturePath(CztEntity& texture, const CztString& path) override {
        if (CztFakeSceneNode* fake = Node(&texture)) {
            fake->m_texture.path = path;
        }
    }
    void SetTextureSaved(CztEntity& texture) override {
        if (CztFakeSceneNode* fake = Node(&texture)) {
            fake->m_texture.saved = true;
        }
    }

    std::vector<int> FacesOfMappingGroup(CztEntity& mesh, std::int32_t group) override {
        std::vector<int> faces;
        const CztFakeSceneNode* fake = Node(&mesh);
        // Results are 0-based and ascending: with groups {7, -1, 7}, asking for 7 gives {0, 2}.
        // Asking for -1 lists the faces without a group. The null check in the condition leaves
        // the list empty for other entities.
        for (std::size_t i = 0; fake != nullptr && i < fake->m_faceGroups.size(); ++i) {
            if (fake->m_faceGroups[i] == group) {
                faces.push_back(static_cast<int>(i));
            }
        }
        return faces;
    }

    // Nodes of a kind in the database, in map order.
    static std::vector<CztFakeSceneNode*> NodesOf(CztDatabase& database, CztSceneNodeKind kind) {
        std::vector<CztFakeSceneNode*> nodes;
        for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
            CztFakeSceneNode* node = Node(it.Current());
            // Textures are left out even when kOther is asked for, though that is their kind.
            if (node != nullptr && node->m_kind == kind && !node->m_bIsTexture) {
                nodes.push_back(node);
            }
        }
        return nodes;
    }

    bool m_bBuildsMeshes = true;
    bool m_bHasMaterialManager = true;
    bool m_bWorldSpacesValid = true;
    double m_dTextureAspect = 1.0;
    CztImage* m_pTextureImage = nullptr;
    CztVect3<double> m_groupOffset;
    // Grows with each object made, in order, so a test can check the sequence of a load; nothing
    // here empties it.
    std::vector<std::string> m_calls;
    std::vector<std::pair<std::uint32_t, std::int32_t>> m_materialIds;
    std::vector<std::pair<std::int32_t, CztEntity*>> m_parentsOutside;

private:
    // Logs first, then returns a node the scene keeps no pointer to and does not delete. The
    // concrete return type lets the Make methods fill in its fields.
    CztFakeSceneNode* Made(CztSceneNodeKind kind, const char* what) {
        m_calls.push_back(what);
        return new CztFakeSceneNode(kind);
    }
};
