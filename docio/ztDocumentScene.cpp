/*
 * Makes scene graph nodes, materials and textures from the plain descriptions of a document, and
 * describes existing ones again for saving. Callers hold nodes as CztEntity; each method finds the
 * concrete class by dynamic_cast and answers a node of the wrong class with false, null, -1 or
 * another neutral value. Loading makes a node first, then gives it its transform and parent in
 * separate calls. ZtDocumentScene returns the implementation in use: the one set through
 * ZtSetDocumentScene, else the scene graph's own.
 */
#include "docio/ztDocumentScene.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgTransformed.h"
#include "scenegraph/sgWorldSpace.h"
#include "ztml/elements/ztmlMesh.h"

#include <algorithm>
#include <memory>

namespace {

// The scene graph's own side of documents: the nodes a document names, made and read back.
class CztSceneGraphDocumentScene : public CztDocumentScene_Itf {
public:
    // The group comes back without a parent or a transform from the document; SetParent and
    // ApplyTransform give it those.
    CztEntity* MakeGroup(std::string& /*reason*/) override { return new CsgGroup; }

    CztEntity* MakeMesh(CztDatabase& database, const CztmlMesh& element, std::string& reason) override {
        if (!database.HasMeshFactory()) {
            reason = "the database builds no mesh nodes";
            return nullptr;
        }
        // CreateMeshNode takes a non-const element, hence the const_cast. The unique_ptr deletes
        // the node should it turn out to be no CztEntity.
        std::unique_ptr<CztSceneNode_Itf> node(database.CreateMeshNode(const_cast<CztmlMesh*>(&element), 0));
        auto* entity = dynamic_cast<CztEntity*>(node.get());
        // Also reached when CreateMeshNode returned null, since a dynamic_cast of null gives null.
        if (entity == nullptr) {
            reason = "a mesh cannot be built";
            return nullptr;
        }
        (void)node.release(); // the caller owns it, through entity
        return entity;
    }

    CztEntity* MakeCamera(const CztSceneCamera& camera, std::string& /*reason*/) override {
        auto* node = new CsgCamera;
        node->SetFieldOfView(camera.fieldOfView);
        node->GetTransform().SetTranslation(camera.position);
        node->GetTransform().SetRotation(camera.rotation);
        node->m_sName = camera.name;
        return node;
    }

    // The points are added in the order given, which is the order of the line's vertices; an empty
    // list makes a line without points.
    CztEntity* MakeLine(const std::vector<CztVect3<double>>& points, std::string& /*reason*/) override {
        auto* line = new CsgLine;
        for (const CztVect3<double>& p : points) {
            line->AddPoint(p);
        }
        return line;
    }
    // The number of points alone picks the class: two make a distance ruler, three an angle ruler.
    // With any other count nothing is made and reason is set.
    CztEntity* MakeRuler(const std::vector<CztVect3<double>>& points, std::string& reason) override {
        if (points.size() == 2) {
            return new CsgDistanceRuler(points[0], points[1]);
        }
        if (points.size() == 3) {
            return new CsgAngleRuler(points[0], points[1], points[2]);
        }
        reason = "a ruler has two or three points";
        return nullptr;
    }
    // The node's data file is loaded by whoever hears of it being found (the file-updated notice).
    CztEntity* MakeCompactMesh(const CztSceneCompactMesh& mesh, std::string& /*reason*/) override {
        auto* node = new CsgCompactMesh;
        node->SetFileId(mesh.xrefId);
        node->SetQuality(mesh.quality);
        node->SetKeptText(mesh.keptText);
        return node;
    }
    CztEntity* MakeLocatorNode(CztDatabase& database, std::int32_t pointId, const CztVect3<double>& position,
                               std::string& /*reason*/) override {
        // The locator keeps the id of its point, not a pointer to it; the position is stored as
        // the node's translation.
        auto* node = new CsgLocator(&database);
        node->SetPointId(pointId);
        node->GetTransform().SetTranslation(position);
        return node;
    }
    CztEntity* MakeWorldSpace(const CztSceneWorldSpace& space, std::string& /*reason*/) override {
        // Held by a unique_ptr until the end, so that the early return for an undefined space
        // deletes the node.
        auto node = std::make_unique<CsgWorldSpace>();
        node->SetOrigin(space.origin);
        node->SetFirstAxis({space.axisIds[0][0], space.axisIds[0][1], space.axisIds[0][2]});
        node->SetSecondAxis({space.axisIds[1][0], space.axisIds[1][1], space.axisIds[1][2]});
        // Directions 1 to 3 are kept and anything else becomes -1: 2 stays 2, while 0 and 4 both
        // give -1. GetWorldSpace turns a negative code back into 0.
        auto code = [](int direction) {
            return direction >= 1 && direction <= 3 ? direction : -1;
        };
        node->SetAxisCodes(code(space.axisDirections[0]), code(space.axisDirections[1]));
        // Without a reference pair the node keeps the ids, scale and distance it was constructed
        // with.
        if (space.hasReferencePair) {
            node->SetReferenceIds(space.distanceIds[0], space.distanceIds[1]);
            node->SetUnitScale(space.distance);
            node->SetReferenceDistance(space.measuredLength);
        }
        // A world space without its frame is dropped, with no reason to report.
        if (!node->IsDefined()) {
            return nullptr;
        }
        return node.release();
    }

    // Parts that the document leaves out keep the node's present value, so on a fresh node they
    // stay at its defaults. The rotation pivot compensation is the exception.
    bool ApplyTransform(CztEntity& node, const CztSceneTransformParts& parts) override {
        auto* transformed = dynamic_cast<CsgTransformed*>(&node);
        if (transformed == nullptr) {
            return false;
        }
        CsgTransformValue& value = transformed->GetTransform();
        if (parts.scalingPivot) {
            value.SetScalingPivot(*parts.scalingPivot);
        }
        if (parts.scalingPivotCompensation) {
            value.SetScalingPivotCompensation(*parts.scalingPivotCompensation);
        }
        if (parts.scaling) {
            value.SetScaling(*parts.scaling);
        }
        if (parts.rotationAxis) {
            value.SetRotationAxis(*parts.rotationAxis);
        }
        if (parts.rotationPivot) {
            value.SetRotationPivot(*parts.rotationPivot);
        }
        // Set even when absent, to an empty vector, so that a compensation the node had before
        // does not survive.
        value.SetRotationPivotCompensation(parts.rotationPivotCompensation.value_or(CztVect3<double>{}));
        if (parts.rotation) {
            value.SetRotation(*parts.rotation);
        }
        if (parts.translation) {
            value.SetTranslation(*parts.translation);
        }
        return true;
    }

    // A null parent detaches the node, and a node that had no parent counts as success too. A
    // parent that is no group gives false and leaves the node where it was.
    bool SetParent(CztEntity& node, CztEntity* parent) override {
        auto* transformed = dynamic_cast<CsgTransformed*>(&node);
        if (transformed == nullptr) {
            return false;
        }
        if (parent == nullptr) {
            if (CsgGroup* old = transformed->GetParent()) {
                old->RemoveChild(transformed);
            }
            return true;
        }
        auto* group = dynamic_cast<CsgGroup*>(parent);
        // A node already in this group is not added a second time; otherwise a negative result of
        // AddChild means that the group refused it.
        return group != nullptr && (transformed->GetParent() == group || group->AddChild(transformed) >= 0);
    }

    CztVect3<double> WorldToParentPoint(CztEntity& node, const CztVect3<double>& point) override {
        auto* transformed = dynamic_cast<CsgTransformed*>(&node);
        // A node without a transform has no parent space, so the point comes back unchanged.
        return transformed != nullptr ? transformed->WorldToParentPoint(point) : point;
    }

    bool BuildsMeshes(CztDatabase& database) override { return database.HasMeshFactory(); }
    // Mapping groups live in the database and on the mesh faces; whoever builds mesh nodes keeps them,
    // through the renderer's material manager or, without a renderer, one made for the call.
    bool HasMaterialManager(CztDatabase& database) override {
        return database.GetMaterialManager() != nullptr || database.HasMeshFactory();
    }
    void SetMaterialIds(CztDatabase& database,
                        const std::vector<std::pair<std::uint32_t, std::int32_t>>& ids) override {
        // Without a material manager the ids are dropped and the caller is not told.
        if (CsgMaterialMgr* manager = database.GetMaterialManager()) {
            manager->SetMaterialIds(ids);
        }
    }

    // When the description has no colour, the new material keeps its own default colour; the
    // transparency is set in either case.
    CztMaterial* MakeMaterial(const CztSceneMaterial& material, std::string& /*reason*/) override {
        auto* made = new CsgTexturableColorMaterial;
        made->SetTransparency(material.transparency);
        if (material.hasColour) {
            made->SetColorValue(
                CsgColor3(material.colour[0], material.colour[1], material.colour[2]).ToPacked());
        }
        return made;
    }
    // Makes an extracted texture when there are source shots and a plain file texture when there
    // are none. No path is set here; SetTexturePath does that.
    CztEntity* MakeTexture(CztMaterial& material, const std::vector<CztShot*>& sources,
                           std::string& reason) override {
        auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(&material);
        if (coloured == nullptr) {
            reason = "a texture is given to a material that takes none";
            return nullptr;
        }
        CsgFileTexture* texture = nullptr;
        if (sources.empty()) {
            texture = new CsgFileTexture;
        } else {
            auto* extracted = new CsgFileTextureExtracted;
            CztCollection<CztShot*> shots;
            for (CztShot* shot : sources) {
                shots.Append(shot);
            }
            extracted->SetShots(shots);
            texture = extracted;
        }
        // The material and the caller get the same texture object, so later changes through the
        // returned entity show on the material.
        coloured->SetTexture(texture);
        return texture;
    }
    double TextureAspect(CztMaterial& material) override {
        CsgFileTexture* texture = FileTextureOf(material);
        CztImage* image = texture != nullptr ? texture->GetImage() : nullptr;
        // The cast comes before the division to keep the fraction: 1500 by 1000 gives 1.5, not 1.
        // A missing texture or image, or a height of 0, counts as square.
        return image != nullptr && image->GetHeight() > 0
                   ? static_cast<double>(image->GetWidth()) / image->GetHeight()
                   : 1.0;
    }

    CztMappingGroup* CreateMappingGroup(CztDatabase& database, CztEntity& mesh, CztMaterial* material,
                                        const CztString& name, std::string& reason) override {
        auto* node = dynamic_cast<CsgMesh*>(&mesh);
        if (node == nullptr) {
            reason = "a mapping group names a node that is no mesh";
            return nullptr;
        }
        // Built on every call but used only when the database has no manager. It is destroyed on
        // return, so the group handed out must not depend on it.
        CsgMaterialMgr own(&database);
        CsgMaterialMgr* manager =
            database.GetMaterialManager() != nullptr ? database.GetMaterialManager() : &own;
        const std::int32_t id = manager->CreateMappingGroup(*node, material, name);
        // A negative id is the manager's sign of failure and must not reach the lookup below.
        if (id < 0) {
            reason = "no id left for a mapping group";
            return nullptr;
        }
        return manager->FindMappingGroup(id);
    }

    int FaceCount(CztEntity& mesh) override {
        auto* node = dynamic_cast<CsgMesh*>(&mesh);
        // -1 tells a node that is no mesh from a mesh with 0 faces.
        return node != nullptr ? node->GetFaceCount() : -1;
    }

    bool AssignFace(CztEntity& mesh, int face, const CztMappingGroup& group) override {
        auto* node = dynamic_cast<CsgMesh*>(&mesh);
        // A node that is no mesh and a face that the mesh does not give end in the same null
        // target. Past the check below, node is therefore known to be valid.
        CztFace* target = node != nullptr ? node->GetFace(face) : nullptr;
        if (target == nullptr) {
            return false;
        }
        target->SetMappingGroup(group.m_nId);
        // The mesh's list of groups is updated only when this group is not in it yet, which spares
        // the work for further faces of a listed group.
        if (!node->HasMappingGroup(group.m_nId)) {
            node->UpdateMappingGroupList();
        }
        return true;
    }

    // The first cast that succeeds decides the kind. A class derived from another one tested here
    // must therefore come before its base, or it is reported as the base. Nodes that match nothing
    // are kOther.
    CztSceneNodeKind KindOf(const CztEntity& node) override {
        if (dynamic_cast<const CsgCamera*>(&node) != nullptr) {
            return CztSceneNodeKind::kCamera;
        }
        if (dynamic_cast<const CsgDistanceRuler*>(&node) != nullptr) {
            return CztSceneNodeKind::kDistanceRuler;
        }
        if (dynamic_cast<const CsgAngleRuler*>(&node) != nullptr) {
            return CztSceneNodeKind::kAngleRuler;
        }
        if (dynamic_cast<const CsgLine*>(&node) != nullptr) {
            return CztSceneNodeKind::kLine;
        }
        if (dynamic_cast<const CsgLocator*>(&node) != nullptr) {
            return CztSceneNodeKind::kLocator;
        }
        if (dynamic_cast<const CsgWorldSpace*>(&node) != nullptr) {
            return CztSceneNodeKind::kWorldSpace;
        }
        if (dynamic_cast<const CsgMesh*>(&node) != nullptr) {
            return CztSceneNodeKind::kMesh;
        }
        if (dynamic_cast<const CsgCompactMesh*>(&node) != nullptr) {
            return CztSceneNodeKind::kCompactMesh;
        }
        if (dynamic_cast<const CsgGroup*>(&node) != nullptr) {
            return CztSceneNodeKind::kGroup;
        }
        return CztSceneNodeKind::kOther;
    }

    // Fills all eight parts, including those still at their defaults, whereas ApplyTransform takes
    // optional parts. When the node has no transform the result is false and transform is left
    // untouched.
    bool GetTransform(const CztEntity& node, CztSceneTransform& transform) override {
        const auto* transformed = dynamic_cast<const CsgTransformed*>(&node);
        if (transformed == nullptr) {
            return false;
        }
        const CsgTransformValue& value = transformed->GetTransform();
        transform.translation = value.GetTranslation();
        transform.rotation = value.GetRotation();
        transform.scaling = value.GetScaling();
        transform.scalingPivot = value.GetScalingPivot();
        transform.scalingPivotCompensation = value.GetScalingPivotCompensation();
        transform.rotationPivot = value.GetPivotPosition();
        transform.rotationPivotCompensation = value.GetRotationPivotCompensation();
        transform.rotationAxis = value.GetRotationAxis();
        return true;
    }

    CztEntity* GetParent(const CztEntity& node) override {
        const auto* transformed = dynamic_cast<const CsgTransformed*>(&node);
        // Null stands both for a node at the top and for one that cannot have a parent.
        return transformed != nullptr ? transformed->GetParent() : nullptr;
    }
    int ChildCount(const CztEntity& node) override {
        const auto* group = dynamic_cast<const CsgGroup*>(&node);
        // Nodes that are no groups report 0 children, so a walk down the tree can call this on any
        // node and stops at the leaves.
        return group != nullptr ? group->ChildCount() : 0;
    }
    CztEntity* GetChild(const CztEntity& node, int index) override {
        const auto* group = dynamic_cast<const CsgGroup*>(&node);
        // The index goes to the group as it is; keep it from 0 to ChildCount - 1.
        return group != nullptr ? group->GetChild(index) : nullptr;
    }

    // Reads back what MakeCamera sets and the shot index besides; camera keeps its old content
    // when the node is no camera.
    bool GetCamera(const CztEntity& node, CztSceneCamera& camera) override {
        const auto* source = dynamic_cast<const CsgCamera*>(&node);
        if (source == nullptr) {
            return false;
        }
        camera.name = source->m_sName;
        camera.fieldOfView = source->GetFieldOfView();
        camera.position = source->GetTransform().GetTranslation();
        camera.rotation = source->GetTransform().GetRotation();
        camera.shotIndex = source->GetShotIndex();
        return true;
    }

    bool GetPoints(const CztEntity& node, std::vector<CztVect3<double>>& points) override {
        // Cleared before the class is known, so the list is empty whenever the result is false.
        points.clear();
        if (const auto* ruler = dynamic_cast<const CsgRuler*>(&node)) {
            points.push_back(ruler->GetPointA());
            // Kind 2 is the ruler described by three points, given as A, C and D; other kinds give
            // A and B. The list thus has a length that MakeRuler accepts.
            if (ruler->GetRulerKind() == 2) {
                points.push_back(ruler->GetPointC());
                points.push_back(ruler->GetPointD());
            } else {
                points.push_back(ruler->GetPointB());
            }
            return true;
        }
        // The const is cast away to reach the vertices; the loop below only reads them.
        auto* line = dynamic_cast<CsgLine*>(const_cast<CztEntity*>(&node));
        if (line == nullptr) {
            return false;
        }
        for (int i = 0; i < line->GetVertices().GetCount(); ++i) {
            points.push_back(line->GetVertices().At(i)->m_position);
        }
        return true;
    }
    bool GetCompactMesh(const CztEntity& node, CztSceneCompactMesh& mesh) override {
        const auto* compact = dynamic_cast<const CsgCompactMesh*>(&node);
        if (compact == nullptr) {
            return false;
        }
        mesh.xrefId = compact->GetFileId();
        mesh.quality = compact->GetQuality();
        mesh.keptText = compact->GetKeptText();
        return true;
    }
    bool GetWorldSpace(const CztEntity& node, CztSceneWorldSpace& space) override {
        const auto* source = dynamic_cast<const CsgWorldSpace*>(&node);
        if (source == nullptr) {
            return false;
        }
        space.origin = source->GetOrigin();
        for (int axis = 0; axis < 2; ++axis) {
            // The first pass takes the first axis and the second pass the second, both as the ids
            // to, from and third. MakeWorldSpace passes the three on in this same order, so the
            // two methods must change together.
            const CsgWorldSpace::Axis& a = axis == 0 ? source->GetFirstAxis() : source->GetSecondAxis();
            space.axisIds[axis][0] = a.to;
            space.axisIds[axis][1] = a.from;
            space.axisIds[axis][2] = a.third;
        }
        // An axis without a direction has the code -1 in the node and 0 in the description: a 0
        // that MakeWorldSpace made -1 comes out as 0 again.
        space.axisDirections[0] = std::max(source->GetFirstAxisCode(), 0);
        space.axisDirections[1] = std::max(source->GetSecondAxisCode(), 0);
        space.defined = source->IsDefined();
        // The call fills both ids and its result tells whether there is a pair; check
        // hasReferencePair before using them.
        space.hasReferencePair = source->GetReferenceIds(space.distanceIds[0], space.distanceIds[1]);
        // The names differ on the two sides: distance is the node's unit scale, and measuredLength
        // is its reference distance. MakeWorldSpace pairs them the same way.
        space.distance = source->GetUnitScale();
        space.measuredLength = source->GetReferenceDistance();
        return true;
    }
    std::int32_t GetLocatorPointId(const CztEntity& node) override {
        const auto* locator = dynamic_cast<const CsgLocator*>(&node);
        return locator != nullptr ? locator->GetPointId() : -1;
    }

    // False means either that the node is no mesh or that writing its geometry failed. The
    // materials flag has no effect here.
    bool WriteMesh(CztEntity& node, CztmlMesh& element, bool normals, bool /*materials*/) override {
        auto* mesh = dynamic_cast<CsgMesh*>(&node);
        return mesh != nullptr && mesh->WriteGeometry(&element, normals);
    }

    bool DescribeMaterial(CztMaterial& material, CztSceneMaterial& out, std::string& reason) override {
        if (dynamic_cast<CsgDefaultMaterial*>(&material) != nullptr) {
            // Assigning a fresh description clears whatever the caller's object held from an
            // earlier material, such as a texture.
            out = CztSceneMaterial();
            out.isDefault = true;
            return true;
        }
        auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(&material);
        if (coloured == nullptr) {
            reason = "a display material has no place in documents";
            return false;
        }
        const CztTexturableColor& colour = coloured->GetTexturableColor();
        out.transparency = coloured->GetTransparency();
        out.colour[0] = colour.GetColor().red;
        out.colour[1] = colour.GetColor().green;
        out.colour[2] = colour.GetColor().blue;
        // A material is described by its texture or by its colour. hasColour is true only when no
        // texture is found, even though the three colour values are filled in both cases.
        out.texture = colour.IsTextured() ? colour.GetTexture() : nullptr;
        out.hasColour = out.texture == nullptr;
        out.isDefault = false;
        return true;
    }

    bool DescribeTexture(CztEntity& texture, CztSceneTexture& out) override {
        auto* file = dynamic_cast<CsgFileTexture*>(&texture);
        if (file == nullptr) {
            return false;
        }
        out.path = file->GetFileName();
        out.sourceShots.clear();
        // Only an extracted texture has source shots. For a plain file texture the list stays
        // empty, and an empty list is what makes MakeTexture build a plain one.
        if (auto* extracted = dynamic_cast<CsgFileTextureExtracted*>(file)) {
            const CztCollection<CztShot*>& shots = extracted->GetShots();
            for (int i = 0; i < shots.GetCount(); ++i) {
                // Empty places in the collection are skipped, so the list can be shorter than the
                // texture's own.
                if (shots.At(i) != nullptr) {
                    out.sourceShots.push_back(shots.At(i)->m_nId);
                }
            }
        }
        out.saved = file->IsSaved();
        return true;
    }

    CztImage* GetTextureImage(CztEntity& texture) override {
        auto* file = dynamic_cast<CsgFileTexture*>(&texture);
        return file != nullptr ? file->GetImage() : nullptr;
    }

    void SetTexturePath(CztEntity& texture, const CztString& path) override {
        auto* file = dynamic_cast<CsgFileTexture*>(&texture);
        // Setting the path it already has does nothing, so a loaded image is kept; a different
        // path is stored first and the old content unloaded after it.
        if (file != nullptr && !(file->GetFileName() == path)) {
            file->SetPath(path);
            file->Unload();
        }
    }
    void SetTextureSaved(CztEntity& texture) override {
        if (auto* file = dynamic_cast<CsgFileTexture*>(&texture)) {
            file->SetSaved(true);
        }
    }

    // An empty result means that no face uses the group or that the node is no mesh; FaceCount
    // tells the two apart.
    std::vector<int> FacesOfMappingGroup(CztEntity& mesh, std::int32_t group) override {
        std::vector<int> faces;
        auto* node = dynamic_cast<CsgMesh*>(&mesh);
        if (node == nullptr) {
            return faces;
        }
        CztCollection<CztFace*> found;
        node->CollectFacesOfMappingGroup(group, found);
        for (int i = 0; i < found.GetCount(); ++i) {
            // The faces found are turned into indices, the form in which AssignFace takes them.
            faces.push_back(node->IndexOfFace(found.At(i)));
        }
        return faces;
    }

private:
    // Null in three cases: the material is of another class, it has no texture, or its texture is
    // no file texture.
    static CsgFileTexture* FileTextureOf(CztMaterial& material) {
        auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(&material);
        return coloured != nullptr
                   ? dynamic_cast<CsgFileTexture*>(coloured->GetTexturableColor().GetTexture())
                   : nullptr;
    }
};

// Returns a reference to the pointer, so the same function serves for reading and for setting it.
// As a local static it is ready at the first call, even one made while other statics are being
// built.
CztDocumentScene_Itf*& Installed() {
    static CztDocumentScene_Itf* scene = nullptr;
    return scene;
}

} // namespace

// Looks up the installed scene on each call, so a reference kept from before a change still leads
// to the earlier one. The own scene is built on the first call, even if another is installed.
CztDocumentScene_Itf& ZtDocumentScene() {
    static CztSceneGraphDocumentScene own;
    CztDocumentScene_Itf* installed = Installed();
    return installed != nullptr ? *installed : own;
}

// Stores the pointer without taking ownership: the caller keeps the object alive while it is
// installed. Null brings back the scene graph's own implementation.
void ZtSetDocumentScene(CztDocumentScene_Itf* scene) { Installed() = scene; }
