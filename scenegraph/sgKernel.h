#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztString.h"
#include "scenegraph/sgTextureExtractionOptions.h"

#include <cstdint>
#include <set>

class CsgAddEntityNotifier;
class CsgMaterial;
class CsgScene_Itf;
class CsgTransformValue;
class CsgWorldSpace;
class CztEntity;
class CztMaterial;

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

    CsgTextureExtractionOptions& GetTextureExtractionOptions() { return m_textureExtraction; }
    const CsgTextureExtractionOptions& GetSavedTextureExtractionOptions() const {
        return m_savedTextureExtraction;
    }

private:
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
    CztString m_sSnapshotFileName = "snapshot.jpg";
    std::int32_t m_nSnapshotWidth = 1600;
    std::int32_t m_nSnapshotHeight = 1200;
    double m_dSnapshotAspect = 4.0 / 3.0;
    std::int32_t m_nPixelCount = 0;
};
