/*
 * Follows one generated texture from its creation to a reopened document. A texture kernel writes
 * the PNG into a working folder, the save copies it beside the document, and the test then deletes
 * the original and compares image bytes through the open database and through a second one loaded
 * from disk. The order matters: the deletion has to come after the save, and the reload after the
 * deletion.
 */
#include "database/core/ztDatabase.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/ztTextureKernel.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/editTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Appends three bytes for each pixel, row by row from row 0. Null or another pixel type fails the
// cast and gives the message instead, which then shows in a failed comparison.
std::string Pixels(CztImage* image) {
    auto* rgb = dynamic_cast<CztImageT<CztColor>*>(image);
    if (!rgb) {
        return "not an 8-bit RGB image";
    }
    std::string out;
    for (int y = 0; y < rgb->GetHeight(); ++y) {
        for (int x = 0; x < rgb->GetWidth(); ++x) {
            const CztColor& p = rgb->GetRow(y)[x];
            out += {static_cast<char>(p.red), static_cast<char>(p.green), static_cast<char>(p.blue)};
        }
    }
    return out;
}

// Gives null when the material is null or of another type, or when its texture does not come from
// a file.
CsgFileTexture* FileOf(CztMaterial* material) {
    auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(material);
    return coloured ? dynamic_cast<CsgFileTexture*>(coloured->GetTexturableColor().GetTexture()) : nullptr;
}

// A texture generated for a mapping group lives in the working folder only until the document
// closes: the save copies it beside the document and points the texture there, so the close-time
// deletion of the generated files loses nothing.
TEST(GeneratedTextures, OutliveTheWorkingFolderOnceTheDocumentIsSaved) {
    ZtTestFolder work;
    ZtTestFolder documents;
    ASSERT_TRUE(work.IsValid() && documents.IsValid());
    edittest::World w;
    w.preferences.m_sWorkingDir = work.Path();
    CztTextureKernel textures;
    textures.Attach(&w.kernel, &w.server, &w.preferences);
    textures.SetSceneGraphKernel(&w.kernel);

    CsgMesh* mesh = w.AddGrid(2, 1, "House");
    auto* roof = new CsgMappingGroup(-1, mesh->m_nId);
    roof->m_sName = CztString("Roof");
    ASSERT_NE(w.Db().AddMappingGroup(roof, false), -1);
    for (CztFace* face : mesh->GetFaces()) {
        face->SetMappingGroup(roof->m_nId);
    }
    auto* image = new CztImageT<CztColor>(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Every pixel differs: column 2 of row 1 is 7, 101, 120, so a swapped row, column or
            // channel changes the string. The casts are needed because braces reject a narrowing
            // from int.
            image->GetRow(y)[x] = {7, static_cast<std::uint8_t>(100 + y), static_cast<std::uint8_t>(60 * x)};
        }
    }
    const std::string pixels = Pixels(image);
    const std::int32_t id = textures.CreateTextureForMappingGroup(roof->m_nId, image);
    ASSERT_NE(id, -1);
    const CztString generated = work / CztString("Roof_TX.png");
    ASSERT_TRUE(ZtTestExists(generated));

    const CztString document = documents / CztString("house.3dp");
    ASSERT_TRUE(saveProject(w.Db(), document, 2, -1, false, false, nullptr, false));
    const CztString copy = documents / CztString("house_TX/Roof_TX.png");
    EXPECT_TRUE(ZtTestExists(copy));
    CsgFileTexture* texture = FileOf(w.Db().GetMaterial(id));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFileName().ToUtf8(), copy.ToUtf8());

    textures.DeleteAllTextureFiles();
    EXPECT_FALSE(ZtTestExists(generated));
    EXPECT_TRUE(ZtTestExists(copy));
    // The open document reads its image from the copy now.
    texture->Unload();
    EXPECT_EQ(Pixels(texture->GetImage()), pixels);

    CztDatabase reopened(false);
    CsgInstallMeshFactory(reopened);
    ASSERT_TRUE(loadProjectDocument(reopened, document, -1, nullptr));
    CztMaterial* material = nullptr;
    // Looked up by name, so the test does not depend on the id surviving the reload.
    for (auto it = reopened.GetMaterials(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_sName == CztString("Roof_TX")) {
            material = it.Current();
        }
    }
    // A material that was not found is still null here and fails this check, so the next line does
    // not dereference null.
    ASSERT_NE(FileOf(material), nullptr);
    EXPECT_EQ(Pixels(FileOf(material)->GetImage()), pixels);
}

} // namespace
