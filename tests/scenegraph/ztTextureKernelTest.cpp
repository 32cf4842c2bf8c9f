/*
 * Drives the texture kernel inside a live scene-graph world and compares pixels, files, entity
 * lookups and undo labels afterwards. TextureWorld joins the kernel to the world's database,
 * action history and a private folder; Filled makes images with predictable bytes and Bytes
 * flattens them for comparison. Images enter through a material, a mapping group or an action, and
 * expected pixels are copied out before an image is handed over. Raw pointers are kept across
 * deletion and undo on purpose: undo has to bring back the same objects under the same ids, not
 * copies of them.
 */
#include "scenegraph/ztTextureKernel.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/txTextureActions.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/editTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace edittest;

namespace {

// The pixel bytes of an image row by row, without the rows' padding, to compare images of any type.
std::string Bytes(const CztImage* image) {
    // A null image yields a text instead of a crash, so a test that expects pixels fails with
    // something readable.
    if (!image) {
        return "no image";
    }
    // Multiplying before dividing keeps the size exact: 3 pixels of four 8-bit channels give 3 * 4
    // * 8 / 8 = 12 bytes. The cast comes first so that the whole product is computed in size_t.
    const std::size_t row = static_cast<std::size_t>(image->GetWidth()) * image->GetChannelCount() *
                            image->GetBitsPerChannel() / 8;
    std::string bytes;
    for (int y = 0; y < image->GetHeight(); ++y) {
        // Steps by the stored line length, which can exceed the pixel row, while only the pixel
        // part is appended below. Two images with different padding therefore still compare equal.
        const auto* p = reinterpret_cast<const char*>(image->GetPixelBuffer()) +
                        static_cast<std::size_t>(y) * image->GetBytesPerLine();
        bytes.append(p, row);
    }
    return bytes;
}

// Makes an image of pixel type P on the heap; whoever receives the pointer has to free it or pass
// it on. The pattern is laid over raw bytes, not channel values, so one function serves integer
// and float pixels alike. Float results are meant to be compared as bytes, because a NaN never
// equals itself.
template <typename P>
CztImage* Filled(int width, int height, unsigned char seed) {
    auto* image = new CztImageT<P>(width, height);
    unsigned char* p = image->GetPixelBuffer();
    // Counts whole stored lines, padding included, so no byte of the buffer is left unset.
    const std::size_t count = static_cast<std::size_t>(image->GetBytesPerLine()) * height;
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps at 256: seed 100 at i = 23 gives 261, stored as 5.
        p[i] = static_cast<unsigned char>(seed + 7 * i);
    }
    return image;
}

// An image change as the texture tools post it: the new image is given at construction.
class GivenImageAction : public CtxChangeTextureImageAction {
public:
    // Takes over the image. It stays with the action until GetNewImage fetches it, and the
    // destructor frees it if that never happens.
    GivenImageAction(CsgTexturableColorMaterial* material, CztImage* image)
        : CtxChangeTextureImageAction(material), m_pNext(image) {}
    ~GivenImageAction() override { delete m_pNext; }
    // Hands the image over and leaves null behind, so it never has two owners: a second call
    // returns null and the destructor then deletes nothing.
    CztImage* GetNewImage() override { return std::exchange(m_pNext, nullptr); }

private:
    CztImage* m_pNext;
};

// The reload flag of every texture change sent.
class TextureChanges : public CztSubscriber {
public:
    // Listening starts at construction, so create this after the setup and just before the change
    // to be observed.
    TextureChanges() { Subscribe(CtxTextureChangedNotifier::kType, CtxTextureChangedNotifier::kCode); }
    void OnNotify(CztNotifier& n) override {
        // The downcast is valid because the constructor subscribes to this one notifier type and
        // code alone.
        reloads.push_back(static_cast<CtxTextureChangedNotifier&>(n).m_nReload);
    }
    std::vector<int> reloads;
};

// The scene-graph world with a texture kernel attached beside the scene-graph kernel and a private
// working folder.
class TextureWorld : public World {
public:
    // The working folder goes into the preferences before the texture kernel is given them. The
    // world's one kernel is passed twice, once to attach to and once as the scene-graph kernel.
    TextureWorld() {
        preferences.m_sWorkingDir = folder.Path();
        textures.Attach(&kernel, &server, &preferences);
        textures.SetSceneGraphKernel(&kernel);
    }

    // A textured material in the document whose file texture holds the image; the texture is an
    // entity as the document loader makes it.
    CsgTexturableColorMaterial* AddTextured(const char* name, CztImage* image) {
        // The texture enters the database before the material that refers to it. Both are added
        // with false and leave no undo entry, which is why the tests can expect the undo list to
        // hold nothing but their own steps. An id of -1 from either call means that the element
        // was refused.
        auto* texture = new CsgFileTexture(image);
        EXPECT_NE(Db().AddEntity(texture, false), -1);
        auto* material = new CsgTexturableColorMaterial;
        material->m_sName = CztString(name);
        material->SetTexture(texture);
        EXPECT_NE(Db().AddMaterial(material, false), -1);
        return material;
    }
    // Ties the group to its mesh and material by id, not by pointer. A material id of -1 makes a
    // group without a material, the state that deleting a material also returns a group to.
    CsgMappingGroup* AddGroup(CsgMesh* mesh, const char* name, std::int32_t materialId, int mode) {
        auto* group = new CsgMappingGroup(materialId, mesh->m_nId);
        group->m_sName = CztString(name);
        group->SetMode(mode);
        EXPECT_NE(Db().AddMappingGroup(group, false), -1);
        return group;
    }
    // Writes the group id straight into the faces, without an action, so it adds no undo step. It
    // does not check that the group belongs to this mesh, and one test relies on that.
    static void Assign(CsgMesh* mesh, const CsgMappingGroup* group, std::initializer_list<int> faces) {
        for (int i : faces) {
            mesh->GetFace(i)->SetMappingGroup(group->m_nId);
        }
    }
    std::vector<std::string> UndoLabels() { return ZtUndoLabels(Actions()); }
    // The static cast requires a texturable colour material, so pass no other kind. The result is
    // null when the material has no texture or one that is not a file texture.
    static CsgFileTexture* FileOf(CsgMaterial* material) {
        return dynamic_cast<CsgFileTexture*>(
            static_cast<CsgTexturableColorMaterial*>(material)->GetTexturableColor().GetTexture());
    }

    // Declared before the texture kernel and therefore destroyed after it: members go in reverse
    // order, so the folder object outlives the kernel that writes there.
    ZtTestFolder folder;
    CztTextureKernel textures;
};

TEST(TextureKernel, AGroupGetsATexturedMaterialWithItsFileInTheWorkingFolder) {
    TextureWorld w;
    ASSERT_TRUE(w.folder.IsValid());
    CsgMesh* mesh = w.AddGrid(2, 1);
    CsgMappingGroup* roof = w.AddGroup(mesh, "Roof", -1, 0);
    CztImage* image = Filled<CztColor>(5, 3, 11);
    // Copied now because the image belongs to the kernel after the call. A 5 x 3 image with three
    // 8-bit channels gives 45 bytes, whatever the line padding.
    const std::string pixels = Bytes(image);

    // The surrounding action group folds every change of the call into one undo entry under the
    // group's label, so a single undo step can reverse them all.
    w.Sg().BeginActionGroup(CztString("Reload Texture from PSD"));
    const std::int32_t id = w.textures.CreateTextureForMappingGroup(roof->m_nId, image);
    w.Sg().EndActionGroup();

    auto* material = dynamic_cast<CsgTexturableColorMaterial*>(w.Db().GetMaterial(id));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->m_sName.ToUtf8(), "Roof_TX");
    EXPECT_EQ(roof->GetMaterialId(), id);
    EXPECT_TRUE(material->NeedsRefresh());
    CsgFileTexture* texture = TextureWorld::FileOf(material);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(w.Db().GetEntity(texture->m_nId), texture);
    const CztString file = w.folder / CztString("Roof_TX.png");
    EXPECT_EQ(texture->GetFileName().ToUtf8(), file.ToUtf8());
    // Reads the file back through the loader. PNG is lossless, so the pixels must match byte for
    // byte.
    std::unique_ptr<CztImage> written(ImageLoaderRegistry().loadImageByProbing(file));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(Bytes(written.get()), pixels);
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Reload Texture from PSD"});

    // One undo takes the material, its texture and the group's link back out.
    w.kernel.UndoSteps(1);
    EXPECT_EQ(w.Db().GetMaterial(id), nullptr);
    EXPECT_EQ(roof->GetMaterialId(), -1);
    w.kernel.RedoSteps(1);
    // Redo must bring back the same object under its old id, or pointers and links held elsewhere
    // would go stale.
    EXPECT_EQ(w.Db().GetMaterial(id), material);
    EXPECT_EQ(roof->GetMaterialId(), id);

    // An id that no group has gives -1 and leaves the undo list as it was.
    EXPECT_EQ(w.textures.CreateTextureForMappingGroup(roof->m_nId + 100, Filled<CztColor>(1, 1, 0)), -1);
    EXPECT_EQ(w.UndoLabels().size(), 1u);
}

// The pixel type picks the file format: 32-bit float pixels go to .hdr, where the 8-bit image of
// the test above went to .png.
TEST(TextureKernel, AFloatImageIsWrittenAsRadianceHdr) {
    TextureWorld w;
    CsgMesh* mesh = w.AddGrid(1, 1);
    CsgMappingGroup* sky = w.AddGroup(mesh, "Sky", -1, 0);
    auto* image = new CztImageT<CztRGBA32>(2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Green and blue lie above 1.0, a range that float pixels can hold; red is 0 in the
            // left column and 0.5 in the right.
            image->GetRow(y)[x] = {0.5f * x, 2.0f, 8.0f, 1.0f};
        }
    }
    const std::int32_t id = w.textures.CreateTextureForMappingGroup(sky->m_nId, image);
    ASSERT_NE(id, -1);
    EXPECT_TRUE(ZtTestExists(w.folder / CztString("Sky_TX.hdr")));
    EXPECT_FALSE(ZtTestExists(w.folder / CztString("Sky_TX.png")));
    // Clean-up has to know the name really written, not assume .png.
    w.textures.DeleteAllTextureFiles();
    EXPECT_FALSE(ZtTestExists(w.folder / CztString("Sky_TX.hdr")));
}

TEST(TextureKernel, DeletingMaterialsIsOneStepThatUndoGivesBackWhole) {
    TextureWorld w;
    CsgMesh* mesh = w.AddGrid(2, 1);
    CsgTexturableColorMaterial* brick = w.AddTextured("Brick", Filled<CztColor>(2, 2, 1));
    CsgTexturableColorMaterial* stone = w.AddTextured("Stone", Filled<CztRGBA>(2, 2, 2));
    CsgTexturableColorMaterial* kept = w.AddTextured("Kept", Filled<CztRGBA>(2, 2, 3));
    // The modes are nonzero so that the reset to 0 shows, and A and B differ so that undo must
    // restore each group's own mode. C uses the material that is kept and serves as the control.
    CsgMappingGroup* a = w.AddGroup(mesh, "A", brick->m_nId, 1);
    CsgMappingGroup* b = w.AddGroup(mesh, "B", stone->m_nId, 2);
    CsgMappingGroup* c = w.AddGroup(mesh, "C", kept->m_nId, 1);
    // Fetched before the deletion and still read after it, so the undo history must keep the
    // removed textures and materials alive.
    CsgFileTexture* brickTexture = TextureWorld::FileOf(brick);
    CsgFileTexture* stoneTexture = TextureWorld::FileOf(stone);
    const std::int32_t brickId = brick->m_nId;
    const std::int32_t stoneId = stone->m_nId;

    // Two materials in one call must give one entry, not one for each.
    w.textures.DeleteMaterials(Items<CsgMaterial>({brick, stone}));
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Delete Materials"});
    EXPECT_EQ(w.Db().GetMaterial(brickId), nullptr);
    EXPECT_EQ(w.Db().GetMaterial(stoneId), nullptr);
    EXPECT_EQ(w.Db().GetEntity(brickTexture->m_nId), nullptr);
    EXPECT_EQ(w.Db().GetEntity(stoneTexture->m_nId), nullptr);
    for (const CsgMappingGroup* g : {a, b}) {
        EXPECT_EQ(g->GetMaterialId(), -1);
        EXPECT_EQ(g->GetMode(), 0);
    }
    EXPECT_EQ(c->GetMaterialId(), kept->m_nId);
    EXPECT_EQ(c->GetMode(), 1);

    w.kernel.UndoSteps(1);
    EXPECT_EQ(w.Db().GetMaterial(brickId), brick);
    EXPECT_EQ(w.Db().GetMaterial(stoneId), stone);
    EXPECT_EQ(w.Db().GetEntity(brickTexture->m_nId), brickTexture);
    EXPECT_EQ(w.Db().GetEntity(stoneTexture->m_nId), stoneTexture);
    // The material must also point at its old texture again; having both back in the database
    // would not be enough.
    EXPECT_EQ(TextureWorld::FileOf(brick), brickTexture);
    EXPECT_EQ(a->GetMaterialId(), brickId);
    EXPECT_EQ(a->GetMode(), 1);
    EXPECT_EQ(b->GetMaterialId(), stoneId);
    EXPECT_EQ(b->GetMode(), 2);
}

// A material counts as used only when a face carries the id of a group that refers to it and
// belongs to that face's own mesh.
TEST(TextureKernel, OnlyMaterialsNoFaceUsesAreUnused) {
    TextureWorld w;
    CsgMesh* mesh = w.AddGrid(2, 1);
    CsgMesh* other = w.AddGrid(1, 1, "Other");
    CsgTexturableColorMaterial* used = w.AddTextured("Used", Filled<CztColor>(1, 1, 1));
    CsgTexturableColorMaterial* unused = w.AddTextured("Unused", Filled<CztColor>(1, 1, 2));
    // A group of the material that no face is in does not make it used.
    CsgMappingGroup* g = w.AddGroup(mesh, "G", used->m_nId, 0);
    w.AddGroup(other, "Empty", unused->m_nId, 0);
    // Puts face 1 in G, which makes Used a used material. Unused has only the group Empty, which
    // no face is in.
    TextureWorld::Assign(mesh, g, {1});

    CztCollection<CsgMaterial*> found;
    w.textures.CollectUnusedMaterials(found);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(found.At(0), unused);

    TextureWorld::Assign(other, g, {0}); // another mesh's group id on a face uses nothing
    // Returns true because something was deleted; the last part of the test expects false when
    // there is nothing to delete.
    EXPECT_TRUE(w.textures.DeleteUnusedMaterials());
    EXPECT_EQ(w.Db().GetMaterial(unused->m_nId), nullptr);
    EXPECT_EQ(w.Db().GetMaterial(used->m_nId), used);
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Delete Materials"});
    w.kernel.UndoSteps(1);
    EXPECT_EQ(w.Db().GetMaterial(unused->m_nId), unused);

    // Once every material is used, nothing is deleted nor recorded.
    TextureWorld::Assign(mesh, w.AddGroup(mesh, "H", unused->m_nId, 0), {0});
    const int undo = w.Actions().GetUndoCount();
    EXPECT_FALSE(w.textures.DeleteUnusedMaterials());
    EXPECT_EQ(w.Actions().GetUndoCount(), undo);
}

TEST(TextureKernel, UndoingAnImageChangeGivesBackThePixelsOfEveryType) {
    struct Case {
        const char* type;
        // Builds one image of the case's type from a seed, so that a case can get two images alike
        // in size and type but not in pixels.
        std::function<CztImage*(unsigned char)> make;
    };
    const Case cases[] = {
        {"gray 8",
         [](unsigned char s) {
             return Filled<CztGrayT<std::uint8_t>>(3, 2, s);
         }},
        {"rgb 8",
         [](unsigned char s) {
             return Filled<CztColor>(3, 2, s);
         }},
        {"rgba 8",
         [](unsigned char s) {
             return Filled<CztRGBA>(3, 2, s);
         }},
        {"gray 16",
         [](unsigned char s) {
             return Filled<CztGrayT<std::uint16_t>>(3, 2, s);
         }},
        {"rgb 16",
         [](unsigned char s) {
             return Filled<CztColor16>(3, 2, s);
         }},
        {"rgba 16",
         [](unsigned char s) {
             return Filled<CztRGBA16>(3, 2, s);
         }},
        {"gray float",
         [](unsigned char s) {
             return Filled<CztGrayT<float>>(3, 2, s);
         }},
        {"rgba float",
         [](unsigned char s) {
             return Filled<CztRGBA32>(3, 2, s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets its own world, so undo list, labels and notifications start empty.
        TextureWorld w;
        // Seeds 1 and 100 differ by 99, and so does every byte pair modulo 256; an image left
        // unchanged cannot pass for the new one.
        CztImage* first = c.make(1);
        const std::string before = Bytes(first);
        const int type = first->GetTypeCode();
        CsgTexturableColorMaterial* material = w.AddTextured("M", first);
        CsgFileTexture* texture = TextureWorld::FileOf(material);
        CztImage* next = c.make(100);
        const std::string after = Bytes(next);
        // Created after the material is set up, so that it hears just the change, its undo and its
        // redo.
        TextureChanges changes;
        w.Sg().DoAction(new GivenImageAction(material, next), false);
        EXPECT_EQ(Bytes(texture->GetImage()), after);
        w.kernel.UndoSteps(1);
        EXPECT_EQ(Bytes(texture->GetImage()), before);
        // Equal bytes do not prove an equal type: a row of three pixels takes 12 bytes both as
        // rgba 8 and as gray float.
        EXPECT_EQ(texture->GetImage()->GetTypeCode(), type);
        w.kernel.RedoSteps(1);
        EXPECT_EQ(Bytes(texture->GetImage()), after);
        // One notification each for do, undo and redo. The flag is 0 because the image was given,
        // not read from the texture's file as in the reload test.
        EXPECT_EQ(changes.reloads, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Change Texture Image"});
    }
}

TEST(TextureKernel, ReloadReadsTheTexturesFileAndUndoGivesBackTheImage) {
    TextureWorld w;
    CztImage* onDisk = Filled<CztColor>(4, 2, 5);
    const CztString file = w.folder / CztString("Wall.png");
    ASSERT_TRUE(CztPNGSaver().Save(onDisk, file));
    // The expected pixels come from the loader, not from the saved image, so the reload is
    // measured against what reading this file really gives.
    std::unique_ptr<CztImage> expected(ImageLoaderRegistry().loadImageByProbing(file));
    // Saving leaves the image with the caller, who must free it.
    delete onDisk;
    // Same size as the image on disk but another seed, so the pixels alone tell which of the two
    // the texture holds.
    CztImage* inMemory = Filled<CztColor>(4, 2, 50);
    const std::string memoryPixels = Bytes(inMemory);
    CsgTexturableColorMaterial* material = w.AddTextured("Wall", inMemory);
    CsgFileTexture* texture = TextureWorld::FileOf(material);
    // Setting the path loads nothing: the texture keeps its in-memory image until ReloadTexture
    // runs, and undo must return to that image.
    texture->SetPath(file);

    TextureChanges changes;
    w.textures.ReloadTexture(material);
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Reload Texture"});
    EXPECT_EQ(Bytes(texture->GetImage()), Bytes(expected.get()));
    w.kernel.UndoSteps(1);
    EXPECT_EQ(Bytes(texture->GetImage()), memoryPixels);
    w.kernel.RedoSteps(1);
    EXPECT_EQ(Bytes(texture->GetImage()), Bytes(expected.get()));
    // Flag 1 marks a change that comes from reloading, and undo and redo carry it too.
    EXPECT_EQ(changes.reloads, (std::vector<int>{1, 1, 1}));

    // A file that cannot be read changes nothing and records nothing.
    texture->SetPath(w.folder / CztString("missing.png"));
    w.textures.ReloadTexture(material);
    // The one entry is the successful reload from above, which was redone.
    EXPECT_EQ(w.Actions().GetUndoCount(), 1);
    EXPECT_EQ(Bytes(texture->GetImage()), Bytes(expected.get()));

    // A colour material has no file to reload.
    auto* plain = new CsgTexturableColorMaterial;
    w.Db().AddMaterial(plain, false);
    w.textures.ReloadTexture(plain);
    EXPECT_EQ(w.Actions().GetUndoCount(), 1);
}

TEST(TextureKernel, ClosingDeletesOnlyTheFilesThisKernelWrote) {
    TextureWorld w;
    CsgMesh* mesh = w.AddGrid(1, 1);
    CsgMappingGroup* roof = w.AddGroup(mesh, "Roof", -1, 0);
    // This file is made by the kernel itself and is the one that must vanish.
    ASSERT_NE(w.textures.CreateTextureForMappingGroup(roof->m_nId, Filled<CztColor>(2, 2, 1)), -1);
    const CztString generated = w.folder / CztString("Roof_TX.png");
    ASSERT_TRUE(ZtTestExists(generated));
    // A user's own file under a material's name, and a material whose file is already gone.
    const CztString userFile = w.folder / CztString("Wall.png");
    ASSERT_TRUE(ZtTestWrite(userFile, "mine"));
    CsgTexturableColorMaterial* wall = w.AddTextured("Wall", Filled<CztColor>(2, 2, 2));
    // Pointing a texture at a file does not make it the kernel's own, even though Wall.png is the
    // name the kernel would derive from this material.
    TextureWorld::FileOf(wall)->SetPath(userFile);
    CsgTexturableColorMaterial* gone = w.AddTextured("Gone", Filled<CztColor>(2, 2, 3));
    ASSERT_TRUE(w.textures.SaveTextureFile(gone));
    // Removes the file behind the kernel's back. std::remove returns 0 on success, which also
    // proves that SaveTextureFile had written Gone.png.
    ASSERT_EQ(std::remove((w.folder / CztString("Gone.png")).ToUtf8().c_str()), 0);

    // Has to cope with the missing Gone.png and still delete Roof_TX.png.
    w.textures.DeleteAllTextureFiles();
    EXPECT_FALSE(ZtTestExists(generated));
    EXPECT_EQ(ZtTestRead(userFile), std::optional<std::string>("mine"));
}

} // namespace
