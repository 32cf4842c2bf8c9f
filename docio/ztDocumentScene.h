#pragma once

#include "foundation/ztString.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CztDatabase;
class CztEntity;
class CztImage;
class CztMappingGroup;
class CztMaterial;
class CztShot;
class CztmlMesh;

// What a scene-graph node is, as far as project documents care.
enum class CztSceneNodeKind {
    kOther, // a node no document element describes (a texture, for one)
    kGroup,
    kMesh,
    kCamera,
    kLine,
    kCompactMesh,
    kDistanceRuler,
    kAngleRuler,
    kWorldSpace,
    kLocator,
};

// The eight parts of a node's local transform; angles in radians, pivots as points of the node.
struct CztSceneTransform {
    CztVect3<double> translation;
    CztVect3<double> rotation;
    CztVect3<double> scaling{1.0, 1.0, 1.0};
    CztVect3<double> scalingPivot;
    CztVect3<double> scalingPivotCompensation;
    CztVect3<double> rotationPivot;
    CztVect3<double> rotationPivotCompensation;
    CztVect3<double> rotationAxis;
};

// A transform as a document gives it: the parts it leaves out are unset. Applied in the order
// scaling pivot, its compensation, scaling, rotation axis, rotation pivot, its compensation (zero when
// unset), rotation, translation, since setting a pivot recomputes its compensation.
struct CztSceneTransformParts {
    std::optional<CztVect3<double>> translation;
    std::optional<CztVect3<double>> rotation;
    std::optional<CztVect3<double>> scaling;
    std::optional<CztVect3<double>> scalingPivot;
    std::optional<CztVect3<double>> scalingPivotCompensation;
    std::optional<CztVect3<double>> rotationPivot;
    std::optional<CztVect3<double>> rotationPivotCompensation;
    std::optional<CztVect3<double>> rotationAxis;
};

// A free or shot camera node: field of view in degrees, position, rotation angles in radians.
struct CztSceneCamera {
    CztString name;
    double fieldOfView = 0.0;
    CztVect3<double> position;
    CztVect3<double> rotation;
    std::int32_t shotIndex = -1; // -1: a free camera
};

struct CztSceneCompactMesh {
    std::int32_t xrefId = -1; // element id of the cross-reference whose file holds the mesh
    std::int32_t quality = 0;
    CztString keptText;
};

// A world space: locator ids (-1 when unset) and the values that go with them.
struct CztSceneWorldSpace {
    std::int32_t origin = -1;
    std::int32_t axisIds[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    int axisDirections[2] = {0, 0};
    double distance = 0.0;
    double measuredLength = 0.0;
    std::int32_t distanceIds[2] = {-1, -1};
    bool defined = false;
    bool hasReferencePair = false;
};

// A material as documents know it: coloured, textured (a texture node), or the plain default one.
struct CztSceneMaterial {
    double transparency = 0.0;
    std::uint8_t colour[3] = {128, 128, 128}; // red, green, blue
    bool hasColour = false;
    CztEntity* texture = nullptr;
    bool isDefault = false;
};

// What a texture node holds for the save: its image file and the shots it was extracted from.
struct CztSceneTexture {
    CztString path;
    std::vector<std::int32_t> sourceShots;
    bool saved = false;
};

// The scene-graph operations that loading and saving project documents need, in one place, so that
// the load and save roads stay apart from the scene-graph classes. Nodes are handed around as the
// database entities they are. Making operations give a node that is not yet in the database (the
// caller adds it); null, with a reason, when this build cannot make that kind of node.
class CztDocumentScene_Itf {
public:
    virtual ~CztDocumentScene_Itf() = default;

    // Load side.
    virtual CztEntity* MakeGroup(std::string& reason) = 0;
    // A mesh node built from the element's vertex, texture-coordinate and face lists by the
    // database's mesh factory.
    virtual CztEntity* MakeMesh(CztDatabase& database, const CztmlMesh& element, std::string& reason) = 0;
    virtual CztEntity* MakeCamera(const CztSceneCamera& camera, std::string& reason) = 0;
    virtual CztEntity* MakeLine(const std::vector<CztVect3<double>>& points, std::string& reason) = 0;
    // Two points make a distance ruler (A, B), three an angle ruler (A, C, D).
    virtual CztEntity* MakeRuler(const std::vector<CztVect3<double>>& points, std::string& reason) = 0;
    virtual CztEntity* MakeCompactMesh(const CztSceneCompactMesh& mesh, std::string& reason) = 0;
    // A locator node at the position (in its parent's space) standing for the locator of the id.
    // The node reads its point from that database.
    virtual CztEntity* MakeLocatorNode(CztDatabase& database, std::int32_t pointId,
                                       const CztVect3<double>& position, std::string& reason) = 0;
    // Null with an empty reason when the world space fails its own validity test.
    virtual CztEntity* MakeWorldSpace(const CztSceneWorldSpace& space, std::string& reason) = 0;
    virtual bool ApplyTransform(CztEntity& node, const CztSceneTransformParts& parts) = 0;
    // Lists the node under the parent (null: at the top); false when either is no scene-graph group.
    virtual bool SetParent(CztEntity& node, CztEntity* parent) = 0;
    virtual CztVect3<double> WorldToParentPoint(CztEntity& node, const CztVect3<double>& point) = 0;

    // Whether the database builds mesh nodes from documents (materials are only read then).
    virtual bool BuildsMeshes(CztDatabase& database) = 0;
    // Whether the database has a material manager (mapping groups are only read then).
    virtual bool HasMaterialManager(CztDatabase& database) = 0;
    // The manager's copy of the load's material id map (document serial to material id).
    virtual void SetMaterialIds(CztDatabase& database,
                                const std::vector<std::pair<std::uint32_t, std::int32_t>>& ids) = 0;
    virtual CztMaterial* MakeMaterial(const CztSceneMaterial& material, std::string& reason) = 0;
    // A file texture (extracted from the shots when any are given) that becomes the material's
    // colour and records the material as its owner. The node's image file is chosen afterwards
    // through a texture check handler made for it.
    virtual CztEntity* MakeTexture(CztMaterial& material, const std::vector<CztShot*>& sources,
                                   std::string& reason) = 0;
    // Image width over height of the material's file texture; 1 without one or without an image.
    virtual double TextureAspect(CztMaterial& material) = 0;
    // A new mapping group of the mesh node and material (none when null), added to the database.
    virtual CztMappingGroup* CreateMappingGroup(CztDatabase& database, CztEntity& mesh, CztMaterial* material,
                                                const CztString& name, std::string& reason) = 0;
    // Faces of a mesh node, numbered from 0; -1 for a node that is no mesh.
    virtual int FaceCount(CztEntity& mesh) = 0;
    virtual bool AssignFace(CztEntity& mesh, int face, const CztMappingGroup& group) = 0;

    // Save side.
    virtual CztSceneNodeKind KindOf(const CztEntity& node) = 0;
    virtual bool GetTransform(const CztEntity& node, CztSceneTransform& transform) = 0;
    virtual CztEntity* GetParent(const CztEntity& node) = 0;
    virtual int ChildCount(const CztEntity& node) = 0;
    virtual CztEntity* GetChild(const CztEntity& node, int index) = 0;
    virtual bool GetCamera(const CztEntity& node, CztSceneCamera& camera) = 0;
    // Line vertices, or ruler points (A, B or A, C, D).
    virtual bool GetPoints(const CztEntity& node, std::vector<CztVect3<double>>& points) = 0;
    virtual bool GetCompactMesh(const CztEntity& node, CztSceneCompactMesh& mesh) = 0;
    virtual bool GetWorldSpace(const CztEntity& node, CztSceneWorldSpace& space) = 0;
    // The locator id a locator node stands for; -1 for none.
    virtual std::int32_t GetLocatorPointId(const CztEntity& node) = 0;
    // Fills a "MESH" element from a mesh node; normals and materials are the mesh writer's switches.
    virtual bool WriteMesh(CztEntity& node, CztmlMesh& element, bool normals, bool materials) = 0;
    // False, with a reason, for a material this build cannot describe.
    virtual bool DescribeMaterial(CztMaterial& material, CztSceneMaterial& out, std::string& reason) = 0;
    virtual bool DescribeTexture(CztEntity& texture, CztSceneTexture& out) = 0;
    // The texture's image, loaded when needed; null when there is none.
    virtual CztImage* GetTextureImage(CztEntity& texture) = 0;
    // Points the texture at its new file; a texture whose path changed is unloaded to reload from it.
    virtual void SetTexturePath(CztEntity& texture, const CztString& path) = 0;
    virtual void SetTextureSaved(CztEntity& texture) = 0;
    // Faces of the mesh node in the mapping group, numbered from 0 in mesh order.
    virtual std::vector<int> FacesOfMappingGroup(CztEntity& mesh, std::int32_t group) = 0;
};

// The interface the load and save roads use: the scene graph's own unless one was installed.
CztDocumentScene_Itf& ZtDocumentScene();
// Installs another implementation (tests); null restores the scene graph's own.
void ZtSetDocumentScene(CztDocumentScene_Itf* scene);
