/*
 * Manages the image files and the lifetime of textured materials in the document. Saving records
 * each written path in m_written, and deletion removes a file only if its path is found there, so
 * both sides must build the path in the same way. Materials are made and removed through the
 * scene-graph kernel, with the mapping groups changed to match. Unused ones are found by following
 * faces to groups and groups to materials.
 */
#include "scenegraph/ztTextureKernel.h"

#include "database/core/ztDatabase.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/txTextureActions.h"

#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

namespace {

// Gives null for a null material, another material type or another kind of texture, so callers
// need just this one test.
CsgFileTexture* FileTextureOf(CsgMaterial* material) {
    auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(material);
    return coloured ? dynamic_cast<CsgFileTexture*>(coloured->GetTexturableColor().GetTexture()) : nullptr;
}

// Paths are compared as strings in m_written, so different spellings must become one:
// "work/./a.png" and "work/tmp/../a.png" both give "work/a.png". The disk is not consulted, and
// links are not resolved.
std::string Normal(const CztString& path) {
    return std::filesystem::path(path.ToUtf8()).lexically_normal().string();
}

} // namespace

void CztTextureKernel::ReloadTexture(CsgMaterial* material) {
    if (FileTextureOf(material)) {
        // The static_cast is valid because FileTextureOf gives a texture only for this material
        // type.
        DoAction(new CtxReloadTextureAction(static_cast<CsgTexturableColorMaterial*>(material)), false);
    }
}

void CztTextureKernel::DeleteTextureFile(CsgMaterial* material) {
    if (!m_pSgKernel || !FileTextureOf(material)) {
        return;
    }
    // The file may have been written as PNG or, for a float image, as Radiance HDR.
    std::filesystem::path file(Normal(m_pSgKernel->GetTextureFilePath(*material)));
    for (const char* extension : {".png", ".hdr"}) {
        file.replace_extension(extension);
        // Erasing the entry is also the test for having written the file, so a second call leaves
        // alone a file that has since appeared under that name. The error_code overload keeps a
        // file that is already gone from throwing.
        if (m_written.erase(file.string()) > 0) {
            std::error_code missingIsFine;
            std::filesystem::remove(file, missingIsFine);
        }
    }
}

bool CztTextureKernel::SaveTextureFile(CsgMaterial* material) {
    CsgFileTexture* texture = FileTextureOf(material);
    const CztPreferences_Itf* preferences = GetPreferences();
    // Without a working folder the file would land wherever the process happens to run.
    if (!texture || !m_pSgKernel || !preferences || preferences->GetWorkingDir().IsEmpty()) {
        return false;
    }
    const CztString path = m_pSgKernel->GetTextureFilePath(*material);
    // SaveImage takes no path, so the texture must have it beforehand; it keeps the new path even
    // when the write fails.
    texture->SetPath(path);
    if (!texture->SaveImage()) {
        return false;
    }
    // The entry has to name the file really written: an image of CztRGBA32 pixels goes under its
    // HDR path, any other under the path itself.
    const bool hdr = dynamic_cast<CztImageT<CztRGBA32>*>(texture->GetImage()) != nullptr;
    m_written.insert(Normal(hdr ? CsgFileTexture::HdrPathOf(path) : path));
    return true;
}

void CztTextureKernel::DeleteAllTextureFiles() {
    CztDatabase* database = GetDatabase();
    if (!database) {
        return;
    }
    for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        if (auto* material = dynamic_cast<CsgTexturableColorMaterial*>(it.Current())) {
            DeleteTextureFile(material);
        }
    }
}

std::int32_t CztTextureKernel::CreateTextureForMappingGroup(std::int32_t groupId, CztImage* image) {
    CztDatabase* database = GetDatabase();
    CsgMappingGroup* group =
        database && m_pSgKernel ? CsgMaterialMgr(database).FindMappingGroup(groupId) : nullptr;
    if (!group) {
        // The image was handed over with the call, so it is freed here too.
        delete image;
        return -1;
    }
    // Null when the group's entity is not a mesh; the group still gets its material, and just the
    // geometry mark is left out.
    auto* mesh = dynamic_cast<CsgMesh*>(database->GetEntity(group->GetEntityId()));
    auto* texture = new CsgFileTexture(image);
    m_pSgKernel->AddObject(texture, false, false);
    auto* material = new CsgTexturableColorMaterial;
    material->SetTexture(texture);
    material->m_sName = group->m_sName + CztString("_TX");
    const std::int32_t materialId = m_pSgKernel->AddMaterial(material);
    // The result is ignored: without a working folder, or after a failed write, the material is
    // still made and its id returned.
    SaveTextureFile(material);
    // The change is made on a copy, because ChangeMappingGroup takes the old and the new state
    // side by side.
    CsgMappingGroup changed(*group);
    changed.SetMaterialId(materialId);
    m_pSgKernel->ChangeMappingGroup(*group, changed, groupId);
    if (mesh) {
        mesh->MarkGeometryChanged();
    }
    material->SetNeedsRefresh(true);
    return materialId;
}

void CztTextureKernel::DeleteMaterials(const CztCollection<CsgMaterial*>& materials) {
    CztDatabase* database = GetDatabase();
    if (!database || !m_pSgKernel) {
        return;
    }
    // The group opens after the early return, so each begin meets its end.
    BeginActionGroup(CztString("Delete Materials"));
    const CsgMaterialMgr manager(database);
    for (CsgMaterial* material : materials) {
        // The collection is the caller's to free, and the loop accepts a null one as no groups.
        std::unique_ptr<CztCollection<CsgMappingGroup*>> groups(
            manager.CollectMappingGroupsOfMaterial(material->m_nId));
        for (int i = 0; groups && i < groups->GetCount(); ++i) {
            const CsgMappingGroup& group = *groups->At(i);
            CsgMappingGroup changed(group);
            changed.SetMaterialId(-1);
            // The document writes "s" for mode 1; a group without a material reads back as mode 0.
            changed.SetMode(0);
            m_pSgKernel->ChangeMappingGroup(group, changed, group.m_nId);
        }
        auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(material);
        // The texture is deleted only if the database holds this very object under its id;
        // otherwise the id could name nothing or another entity. A texture that is not null also
        // proves that coloured is not null.
        if (CsgFileTexture* texture = FileTextureOf(material);
            texture && coloured->GetTexturableColor().IsTextured() &&
            database->GetEntity(texture->m_nId) == texture) {
            m_pSgKernel->DeleteObject(texture->m_nId);
        }
        // The material goes last, since the steps above read its id and its texture.
        m_pSgKernel->DeleteMaterial(material->m_nId);
    }
    EndActionGroup();
}

void CztTextureKernel::CollectUnusedMaterials(CztCollection<CsgMaterial*>& out) {
    CztDatabase* database = GetDatabase();
    if (!database) {
        return;
    }
    std::set<std::int32_t> used;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
        if (!mesh) {
            continue;
        }
        // Faces share groups, so the ids are gathered first: 1000 faces on 2 groups cost two
        // lookups instead of 1000.
        std::set<std::int32_t> groups;
        for (const CztFace* face : mesh->GetFaces()) {
            groups.insert(face->m_nMappingGroup);
        }
        for (std::int32_t id : groups) {
            const CztMappingGroup* group = id != -1 ? database->GetMappingGroup(id) : nullptr;
            // Only the mesh's own groups count: a stale id of another mesh's group uses nothing.
            if (group && group->GetEntityId() == mesh->m_nId) {
                used.insert(group->GetMaterialId());
            }
        }
    }
    for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        auto* material = dynamic_cast<CsgTexturableColorMaterial*>(it.Current());
        // With materials 4, 5 and 7 and faces whose groups lead to 4 and 7, 5 is appended.
        // Materials of other types are passed over even when unused.
        if (material && used.count(material->m_nId) == 0) {
            out.Append(material);
        }
    }
}

bool CztTextureKernel::DeleteUnusedMaterials() {
    CztCollection<CsgMaterial*> unused;
    CollectUnusedMaterials(unused);
    if (unused.GetCount() == 0) {
        return false;
    }
    // The list is complete before anything is deleted, so the material map does not change while
    // it is being walked.
    DeleteMaterials(unused);
    return true;
}
