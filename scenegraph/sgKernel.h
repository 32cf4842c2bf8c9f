#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztCollection.h"
#include "foundation/ztString.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgTextureExtractionOptions.h"

#include <cstdint>
#include <map>
#include <set>

class CsgAddEntityNotifier;
class CsgMappingGroup;
class CsgMaterial;
class CsgCompactMesh;
class CsgMesh;
class CsgScene_Itf;
class CsgTransformValue;
class CsgTransformed;
class CsgWorldSpace;
class CztDataControl;
class CztEntity;
class CztFace;
class CztLocatorKernel;
class CztMaterial;
class CztUV;

// The sub-kernel of the scene graph: it serves the scene-graph ids (data 15000000 to 15000644, edit
// ids 15000001 and 15000002), keeps the values the property editor edits for texture extraction,
// texture generation and snapshots, knows the renderer's scene and the current world space, and is
// the one place where nodes enter and leave the database, each move announced by notifications.
class CsgKernel : public CztSubKernel {
public:
    static constexpr int kFirstId = 15000000;
    static constexpr int kLastDataId = 15000644;
    static constexpr int kTextureExtractionEditId = 15000001;
    static constexpr int kTextureExtractionEditId2 = 15000002;

    CsgKernel();
    ~CsgKernel() override;

    // Also has the project's databases build mesh nodes from the document's mesh elements.
    void Attach(CztKernel* kernel, CztDataServer* server, CztPreferences_Itf* preferences) override;
    void RegisterCommands() override;
    // The kernel has no command ids: nothing to execute, every request handled and enabled.
    void Execute(CztDataControl& /*request*/) override {}
    void UpdateCommand(CztDataControl& request) override;
    // The property-editor rows: node properties (ids up to 15000499) and the rows of the nodes,
    // rulers, world space, materials, texture settings and the current view from 15000500 up. Ids no
    // row answers stay unhandled.
    void GetValue(CztDataControl& request) override;
    // A widget's edit of one of those rows: node properties go through SetPropertyValue (the
    // primitives' parameters with the mesh's mapping groups checked, one undo step), names and
    // mapping-group names are undoable, every other row changes its subject at once and refreshes
    // the rows that show it. A row whose subject is missing changes nothing.
    void SetValue(CztDataControl& request) override;
    // Edit ids 15000001 and 15000002: keep the working texture-extraction options (ApplyEdit) or
    // restore the kept copy (LoadEdit); every other id is ignored.
    void ApplyEdit(int id) override;
    void LoadEdit(int id) override;
    bool CanEndEdit(int /*id*/) override { return true; }

    // Null until the application has made its scene.
    CsgScene_Itf* GetScene() const { return m_pScene; }
    void SetScene(CsgScene_Itf* scene) { m_pScene = scene; }
    CsgWorldSpace* GetWorldSpace() const { return m_pWorldSpace; }
    void SetWorldSpace(CsgWorldSpace* worldSpace) { m_pWorldSpace = worldSpace; }
    // The locator kernel of the same main kernel, set by the document object; not owned.
    void SetLocatorKernel(CztLocatorKernel* kernel) { m_pLocatorKernel = kernel; }
    CztLocatorKernel* GetLocatorKernel() const { return m_pLocatorKernel; }
    // Re-expresses the shots' cameras, the meshes, locators and camera nodes in the world space's
    // frame (transform, the copy taken when the step was made) scaled by s, or with inverse takes
    // them back; the revert also gives the world space back that transform and its unit scale.
    void ApplyWorldSpace(CsgScene_Itf* scene, CsgWorldSpace* worldSpace, const CsgTransformValue& transform,
                         double scale, bool inverse);
    CztString GetSnapshotFileName() const { return m_sSnapshotFileName; }

    // The file of a material's generated texture: its name, made one safe file-name component, with
    // ".png" directly inside the working folder.
    // The main kernel's file-texture lookup, installed by Attach: the file of the file texture that
    // a document material carries; false without one.
    static bool FindFileTexturePath(CztMaterial& material, CztString& imagePath);
    CztString GetTextureFilePath(const CsgMaterial& material) const;
    // Conversions between metres and the distance unit of the preferences.
    double MetersToUnit(double length) const;
    double UnitToMeters(double length) const;
    // Inserts the shots around a shot: mode 3 its neighbours in map order, mode 5 the calibrated
    // shots of ids within 2 of it, any other mode within 3.
    void CollectNeighbourShots(std::set<std::int32_t>& shots, std::int32_t shotId, int mode);
    static bool IsNearlyEqual(double a, double b, double tolerance) {
        return a - b <= tolerance && b - a <= tolerance;
    }

    // Puts a node into the database under a new id (-1) or its former id and announces the ids
    // inserted; with select the node becomes the only selected entity (when there is a scene).
    // Returns the id, or -1 when the node could not be inserted (the id taken, or no id left), in
    // which case nothing is selected and the caller keeps the node.
    std::int32_t AddEntity(CztEntity* entity, bool select, bool recurse, std::int32_t id);
    // Takes a node (with recurse, also its descendants) out of the database, announcing each id
    // before and after; the node goes to the caller, its children still attached. Null when no
    // entity has the id.
    CztEntity* RemoveEntity(std::int32_t id, bool recurse);
    // The insertion step of AddEntity. A node that was never in the database (its id is the
    // no-id value) gets a new id, like -1.
    std::int32_t InsertEntityTree(CztEntity* entity, bool recurse, std::int32_t id,
                                  CsgAddEntityNotifier& added);

    // The edit operations. Each posts one undoable action, or one labelled group of them, through
    // the action manager, which runs it at once and records it.
    std::int32_t AddObject(CztEntity* entity, bool select, bool recurse);
    void DeleteObject(std::int32_t id);
    std::int32_t AddMaterial(CsgMaterial* material);
    void DeleteMaterial(std::int32_t id);
    void AddToObjectsSelection(CztEntity* node);
    void RemoveFromObjectsSelection(CztEntity* node);
    void AddObjectsToSelection(const CztCollection<CztEntity*>& nodes);
    void RemoveObjectsFromSelection(const CztCollection<CztEntity*>& nodes);
    void NewObjectsSelection(const CztCollection<CztEntity*>& nodes);
    // Two undo steps: the objects, then the mapping groups.
    void ResetObjectsSelection();
    // Only when the database has a material manager.
    void ResetMappingGroupSelection();
    // The replacing actions start from the selected meshes, the clearing ones take every mesh.
    void NewFacesSelection(const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes);
    void NewEdgesSelection(const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes);
    void NewVerticesSelection(const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes);
    void ResetFacesSelection();
    void ResetEdgesSelection();
    void ResetVerticesSelection();
    // One undo group each: the material, mapping-group and object selections together.
    void SelectObjects(const CztCollection<CztEntity*>& nodes);
    // Every mesh in the object mode, every locator in the point mode; nothing in other modes.
    void SelectAll();
    // One undo group labelled " ", empty for an empty list.
    void DeleteEntities(const CztCollection<CztEntity*>& entities);
    void GlobalTransform(CsgTransformed* node, const CsgTransformValue& value);
    void ValidateWorldSpace();
    // In the face selection mode only the faces connected to a selected face turn.
    void InvertNormals(const CztCollection<CsgMesh*>& meshes);
    // One undo step each: the selected faces of the meshes, the selected triangles of a compact
    // mesh (true when one was deleted).
    void DeleteSelectedFaces(const CztCollection<CsgMesh*>& meshes);
    bool DeleteSelectedTriangles(CsgCompactMesh& mesh);
    void CreateMappingGroup(CsgMesh* mesh, CztMaterial* material, const CztCollection<CztFace*>& faces,
                            float scaleV, float scaleU);
    // oldGroup: a copy taken before group was edited.
    void ChangeMappingGroup(const CsgMappingGroup& oldGroup, const CsgMappingGroup& group,
                            std::int32_t groupId);
    void RenameMappingGroup(const CsgMappingGroup& group, const CztString& name);
    void CheckMappingGroupExistence(std::int32_t meshId);
    // previous: the coordinates of the UV records before the caller changed them.
    void TransformUV(CsgMesh* mesh, const std::map<const CztUV*, CztVect3<double>>& previous);
    void MergeUV(CsgMesh* mesh, const CztCollection<CztFace*>& faces);
    void SplitUV(CsgMesh* mesh, const CztCollection<CztFace*>& faces);
    // A new textured-colour material with the source's name, colour or a copy of its texture (an
    // extracted texture keeps its shots), as one undo group.
    CsgMaterial* DuplicateMaterial(CsgMaterial* material);
    // Clones the meshes of the list, moved by offset, with copies of their mapping groups and
    // materials, and selects the clones; one undo group.
    void DuplicateSelection(const CztCollection<CztEntity*>& entities, const CztVect3<double>& offset);

    // Typed node properties, by name (the node's named list) or by data id (15000000 + position in
    // the id list). The immediate setters store the value, invalidate the node with the property's
    // id (15000499 by name), refresh the widgets of that id and mark the document modified; a
    // missing property or one of another type is left alone. The undoable setters record the
    // matching property action, which calls the immediate setter.
    virtual void SetStringProperty(CztEntity* node, const CztString& name, const CztString& value);
    virtual void SetBoolProperty(CztEntity* node, const CztString& name, bool value);
    virtual void SetIntProperty(CztEntity* node, const CztString& name, std::int32_t value);
    virtual void SetDoubleProperty(CztEntity* node, const CztString& name, double value);
    void SetStringPropertyById(CztEntity* node, std::int32_t id, const CztString& value);
    void SetBoolPropertyById(CztEntity* node, std::int32_t id, bool value);
    void SetIntPropertyById(CztEntity* node, std::int32_t id, std::int32_t value);
    void SetDoublePropertyById(CztEntity* node, std::int32_t id, double value);
    void SetTransformPropertyById(CztEntity* node, std::int32_t id, const CsgTransformValue& value);
    // False when the node has no such property of that type (out is then unchanged).
    bool GetStringProperty(const CztEntity* node, const CztString& name, CztString& value) const;
    bool GetStringPropertyById(const CztEntity* node, std::int32_t id, CztString& value) const;
    bool GetTransformPropertyById(const CztEntity* node, std::int32_t id, CsgTransformValue& value) const;
    void SetStringPropertyUndoable(CztEntity* node, const CztString& name, const CztString& value);
    void SetBoolPropertyUndoable(CztEntity* node, const CztString& name, bool value);
    void SetIntPropertyUndoable(CztEntity* node, const CztString& name, std::int32_t value);
    void SetDoublePropertyUndoable(CztEntity* node, const CztString& name, double value);
    void SetStringPropertyByIdUndoable(CztEntity* node, std::int32_t id, const CztString& value);
    void SetBoolPropertyByIdUndoable(CztEntity* node, std::int32_t id, bool value);
    void SetIntPropertyByIdUndoable(CztEntity* node, std::int32_t id, std::int32_t value);
    void SetDoublePropertyByIdUndoable(CztEntity* node, std::int32_t id, double value);
    void SetTransformPropertyByIdUndoable(CztEntity* node, std::int32_t id, const CsgTransformValue& value);
    // The property rows (ids 15000000 to 15000499, the request's param the named-property position
    // or the transform component): the value every selected node shares, or no common value; and
    // the edited value written into every selected node, as one undo step.
    virtual void GetPropertyValue(CztDataControl& request);
    virtual void SetPropertyValue(CztDataControl& request);

    // The pixel count the texture-size estimate starts from, set by the texture extraction.
    void SetPixelCount(std::int32_t count) { m_nPixelCount = count; }

    CsgTextureExtractionOptions& GetTextureExtractionOptions() { return m_textureExtraction; }
    const CsgTextureExtractionOptions& GetSavedTextureExtractionOptions() const {
        return m_savedTextureExtraction;
    }

private:
    friend struct CsgKernelRows;
    friend struct CsgKernelEdits;

    // The tail of every immediate property setter.
    void PropertyChanged(CztEntity* node, std::int32_t id);

    CsgTextureExtractionOptions m_textureExtraction;
    CsgTextureExtractionOptions m_savedTextureExtraction;
    std::int32_t m_nTextureValueA = 50;
    CsgScene_Itf* m_pScene = nullptr;
    bool m_bMaterialFlagA = true;
    bool m_bMaterialFlagB = false;
    bool m_bRow528 = false;
    std::int32_t m_nMaterialChoices[3] = {0, 0, 0};
    CztString m_sTextureName = "Texture";
    std::int32_t m_nTextureWidth = 256;
    std::int32_t m_nTextureHeight = 256;
    std::int32_t m_nTextureSizeChoice = 4;
    std::int32_t m_nTextureOptionE = 1;
    std::int32_t m_nTextureOptionF = 1;
    std::int32_t m_nTextureOptionG = 1;
    CsgWorldSpace* m_pWorldSpace = nullptr;
    CztLocatorKernel* m_pLocatorKernel = nullptr;
    CztString m_sSnapshotFileName = "snapshot.jpg";
    std::int32_t m_nSnapshotWidth = 1600;
    std::int32_t m_nSnapshotHeight = 1200;
    double m_dSnapshotAspect = 4.0 / 3.0;
    std::int32_t m_nPixelCount = 0;
};
