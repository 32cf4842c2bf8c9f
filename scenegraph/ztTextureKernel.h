#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztCollection.h"

#include <cstdint>
#include <set>
#include <string>

class CsgKernel;
class CsgMaterial;
class CztImage;

// The sub-kernel that owns the document's generated texture files: it writes a material's texture
// image into the working folder, deletes those files again when the document closes, makes a
// textured material for a mapping group, and deletes materials with their textures and group links.
// It serves no ids; the command handler and the other kernels call it directly. The scene-graph
// kernel is stored by the main kernel after construction and is not owned.
class CztTextureKernel : public CztSubKernel {
public:
    void RegisterCommands() override {}

    CsgKernel* GetSceneGraphKernel() const { return m_pSgKernel; }
    void SetSceneGraphKernel(CsgKernel* kernel) { m_pSgKernel = kernel; }

    // One "Reload Texture" undo step that reads the file of the material's file texture again.
    void ReloadTexture(CsgMaterial* material);
    // Deletes the material's file in the working folder, but only when this kernel wrote it in this
    // run: a file of the same name that the user keeps there stays.
    void DeleteTextureFile(CsgMaterial* material);
    // Points the material's file texture at its file in the working folder and writes the image
    // there; false without a file texture, without a working folder, or when the write failed.
    bool SaveTextureFile(CsgMaterial* material);
    void DeleteAllTextureFiles();
    // A file texture of the image (taken over) on a new material "<group name>_TX" that the group
    // then uses, its file written into the working folder; undoable in the caller's group. The
    // material's id, or -1 (nothing made, the image deleted) when no group has the id.
    std::int32_t CreateTextureForMappingGroup(std::int32_t groupId, CztImage* image);
    // One "Delete Materials" undo step: each material's groups lose it (and their "s" flag), its
    // file texture entity and the material leave the document. Files stay until
    // DeleteAllTextureFiles.
    void DeleteMaterials(const CztCollection<CsgMaterial*>& materials);
    // Appends, in material-map order, the textured-colour materials that no face uses.
    void CollectUnusedMaterials(CztCollection<CsgMaterial*>& out);
    // False, recording nothing, when every such material is used.
    bool DeleteUnusedMaterials();

private:
    CsgKernel* m_pSgKernel = nullptr;
    // The files this kernel wrote in this run, the only ones it may delete.
    std::set<std::string> m_written;
};
