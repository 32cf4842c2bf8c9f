// The material manager's answers about mapping groups, the bit layout of the selection vector, and
// the lifetime links between a document material and its file texture.
#include "scenegraph/material/sgMaterialMgr.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgTexture.h"
#include "tests/scenegraph/meshNodeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using meshnodetest::Face;

// A database with two meshes of three faces each and two materials.
struct Scene {
    // Runs after the member initialisers, so the database and the manager already exist here. The
    // four raw pointers are handed to the database, and Scene itself deletes none of them.
    Scene() {
        // The list holds references to the two members, so each new mesh is stored in box or plane
        // itself. A plain list {box, plane} would hold copies of the null pointers.
        for (CsgMesh*& mesh : {std::ref(box), std::ref(plane)}) {
            mesh = new CsgMesh;
            CztmlMesh doc;
            // Corner numbers count from 1: with six points, {2, 5, 6, 3} reaches the last one as
            // 6. Faces 0 and 1 split the unit square from (0,0) to (1,1) into triangles, and face
            // 2 is the quad to its right, sharing the edge of points 2 and 3.
            meshnodetest::Fill(doc, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                               {Face{{1, 2, 3}}, Face{{1, 3, 4}}, Face{{2, 5, 6, 3}}});
            EXPECT_TRUE(mesh->BuildFromLists(&doc));
            database.AddEntity(mesh, false);
        }
        box->m_sName = CztString(u"Box1");
        plane->m_sName = CztString(u"Plane");
        red = new CsgTexturableColorMaterial;
        blue = new CsgTexturableColorMaterial;
        database.AddMaterial(red, false);
        database.AddMaterial(blue, false);
    }

    // Takes over the collection, so it is freed on return, while the groups it points to live on.
    // The ids keep the collection's order, which lets callers compare against an ordered list.
    std::vector<std::int32_t> Ids(std::unique_ptr<CztCollection<CsgMappingGroup*>> groups) const {
        std::vector<std::int32_t> ids;
        for (const CsgMappingGroup* g : *groups) {
            ids.push_back(g->m_nId);
        }
        return ids;
    }

    // Must stay declared before the manager, which is given its address: members are built in this
    // order and destroyed in reverse, so the database outlives the manager.
    CztDatabase database{false};
    CsgMaterialMgr manager{&database};
    CsgMesh* box = nullptr;
    CsgMesh* plane = nullptr;
    CsgTexturableColorMaterial* red = nullptr;
    CsgTexturableColorMaterial* blue = nullptr;
};

TEST(CsgMaterialMgr, CreatesNamedGroupsAndAnswersWhichFacesUseWhichMaterial) {
    Scene s;
    CztCollection<CztFace*> faces;
    faces.Append(s.box->GetFace(0));
    faces.Append(s.box->GetFace(2));
    // An empty name makes the manager build one from the mesh's name, here Box1 plus _MG. Only
    // faces 0 and 2 join the group, so face 1 is still in none.
    const std::int32_t boxRed = s.manager.CreateMappingGroupForFaces(*s.box, s.red, faces, CztString());
    const std::int32_t planeBlue = s.manager.CreateMappingGroup(*s.plane, s.blue, CztString(u"Sky"));
    // A group may have no material, and its material id then reads as -1. Creating it on the same
    // mesh leaves faces 0 and 2 in boxRed, as the FaceUsesMaterial checks below show.
    const std::int32_t boxNone = s.manager.CreateMappingGroup(*s.box, nullptr, CztString());
    ASSERT_GE(boxRed, 0);
    EXPECT_EQ(s.manager.FindMappingGroup(boxRed)->m_sName, CztString(u"Box1_MG"));
    EXPECT_EQ(s.manager.FindMappingGroup(planeBlue)->m_sName, CztString(u"Sky"));
    EXPECT_EQ(s.manager.FindMappingGroup(boxRed)->GetEntityId(), s.box->m_nId);

    EXPECT_EQ(s.manager.GetMaterialIdOfMappingGroup(boxRed), s.red->m_nId);
    EXPECT_EQ(s.manager.GetMaterialIdOfMappingGroup(boxNone), -1);
    EXPECT_EQ(s.manager.GetMaterialIdOfMappingGroup(-1), -1);
    // An id that belongs to no group gives the same -1 as a group without a material, so callers
    // can't tell the two apart by this answer.
    EXPECT_EQ(s.manager.GetMaterialIdOfMappingGroup(0x0E00FFFF), -1);

    EXPECT_TRUE(s.manager.FaceUsesMaterial(*s.red, *s.box->GetFace(0)));
    EXPECT_FALSE(s.manager.FaceUsesMaterial(*s.red, *s.box->GetFace(1)));
    EXPECT_FALSE(s.manager.FaceUsesMaterial(*s.blue, *s.box->GetFace(2)));

    // The filters of the mesh drawers: the material's faces, and the faces of no material.
    CglMaterialSubDrawer byMaterial;
    CglDefaultSubDrawer byDefault;
    byMaterial.SetMaterial(s.red);
    EXPECT_FALSE(byMaterial.Accept(s.box->GetFace(0))) << "no manager, no faces";
    byMaterial.SetMaterialManager(&s.manager);
    // Puts face 1 into a group that exists but has no material. All three faces now have a group,
    // so the default drawer can accept face 1 only by asking the manager for the group's material,
    // and without a manager it rejects all three.
    s.box->GetFace(1)->SetMappingGroup(boxNone);
    const std::vector<bool> expectRed{true, false, true};
    const std::vector<bool> expectDefault{false, true, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(byMaterial.Accept(s.box->GetFace(i)), expectRed[i]) << i;
        EXPECT_FALSE(byDefault.Accept(s.box->GetFace(i))) << "without a manager only group -1";
    }
    byDefault.SetMaterialManager(&s.manager);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(byDefault.Accept(s.box->GetFace(i)), expectDefault[i]) << i;
    }

    EXPECT_EQ(s.Ids(std::unique_ptr<CztCollection<CsgMappingGroup*>>(
                  s.manager.CollectMappingGroupsOfMesh(s.box->m_nId))),
              (std::vector<std::int32_t>{boxRed, boxNone}));
    EXPECT_EQ(s.Ids(std::unique_ptr<CztCollection<CsgMappingGroup*>>(
                  s.manager.CollectMappingGroupsOfMaterial(s.blue->m_nId))),
              (std::vector<std::int32_t>{planeBlue}));
    CztCollection<std::int32_t> ids;
    // The value put in beforehand shows that the call appends and does not clear: it returns 1,
    // the number of ids added, while the collection then holds 2.
    ids.Append(7);
    EXPECT_EQ(s.manager.CollectMappingGroupIdsOfMaterial(*s.red, ids), 1);
    EXPECT_EQ(ids.GetCount(), 2);
    EXPECT_EQ(ids.At(1), boxRed);

    // The mesh's group of the material, else its last group, else none.
    EXPECT_EQ(s.manager.FindMappingGroupOfMeshAndMaterial(s.red->m_nId, s.box->m_nId)->m_nId, boxRed);
    // Blue has no group on the box, so the answer falls back to the box's last group, boxNone,
    // although that one has no material. A caller that needs an exact match must check the
    // material id of the result.
    EXPECT_EQ(s.manager.FindMappingGroupOfMeshAndMaterial(s.blue->m_nId, s.box->m_nId)->m_nId, boxNone);
    EXPECT_EQ(s.manager.FindMappingGroupOfMeshAndMaterial(s.red->m_nId, 0x04FFFFFF), nullptr);

    s.manager.RenameMappingGroup(planeBlue, CztString(u"Ground"));
    // Renaming an unknown id has to pass without effect, whereas deleting one reports false, as
    // the second delete below does.
    s.manager.RenameMappingGroup(0x0E00FFFF, CztString(u"Nobody"));
    EXPECT_EQ(s.manager.FindMappingGroup(planeBlue)->m_sName, CztString(u"Ground"));
    EXPECT_TRUE(s.manager.DeleteMappingGroup(planeBlue));
    EXPECT_FALSE(s.manager.DeleteMappingGroup(planeBlue));
    EXPECT_EQ(s.database.GetMappingGroups().Count(), 2);
}

TEST(CsgMaterialMgr, SelectionBitsFillEachWordFromItsTopBit) {
    Scene s;
    std::vector<std::int32_t> groups;
    // 35 groups need two 32-bit words, the second holding only three bits.
    for (int i = 0; i < 35; ++i) {
        groups.push_back(s.manager.CreateMappingGroup(*s.box, s.red, CztString()));
    }
    // The index is the group's position in the manager's order, not its id. The word is index / 32
    // and the bit 0x80000000 shifted right by index % 32: 34 gives word 1 and a shift of 2, so
    // 0x20000000.
    const struct {
        int index;
        int word;
        std::uint32_t bit;
    } selected[] = {
        {0, 0, 0x80000000u}, {5, 0, 0x04000000u}, {31, 0, 0x1u}, {32, 1, 0x80000000u}, {34, 1, 0x20000000u}};
    for (const auto& c : selected) {
        s.manager.FindMappingGroup(groups[static_cast<std::size_t>(c.index)])->SetSelected(true);
    }
    EXPECT_TRUE(s.manager.HasSelectedMappingGroup());
    // Starts too short and with bit 2 set, though group 2 is not selected. The call must grow the
    // vector to 35 bits and also drop that old bit.
    CztBitVector<int> bits(3);
    bits.Set(2, true);
    s.manager.GetMappingGroupSelection(bits);
    ASSERT_EQ(bits.GetCount(), 35);
    // Collects the expected words from the table: 0x84000001 and 0xA0000000. Comparing whole words
    // also catches bits that are set but should not be, which the single Get calls would miss.
    std::uint32_t words[2] = {0, 0};
    for (const auto& c : selected) {
        EXPECT_TRUE(bits.Get(c.index)) << c.index;
        words[c.word] |= c.bit;
    }
    EXPECT_EQ(bits.GetWord(0), words[0]);
    EXPECT_EQ(bits.GetWord(1), words[1]);
    EXPECT_EQ(std::unique_ptr<CztCollection<CsgMappingGroup*>>(s.manager.CollectSelectedMappingGroups())
                  ->GetCount(),
              5);

    const CztBitVector<int> copy = bits;
    EXPECT_EQ(copy.GetWord(0), words[0]);
    EXPECT_EQ(copy.GetWord(1), words[1]);
    EXPECT_EQ(CztBitVector<int>(0).WordCount(), 0);

    // Adds a group to the database's own selection too, so the reset is checked against both the
    // groups' flags and the database's list.
    s.database.AddToSelection(groups[3]);
    s.manager.ResetMappingGroupSelection();
    EXPECT_FALSE(s.manager.HasSelectedMappingGroup());
    EXPECT_FALSE(s.database.HasSelection(kKindMappingGroup));
    s.manager.GetMappingGroupSelection(bits);
    EXPECT_EQ(bits.GetWord(0), 0u);
    EXPECT_EQ(bits.GetWord(1), 0u);
}

TEST(CsgMappingGroup, InvalidateFlagsItsMaterialAndItsMesh) {
    Scene s;
    // Lives on the stack and is never added to the database. Invalidate therefore has to find the
    // material and the mesh through the two ids, in the database passed to it.
    CsgMappingGroup group(s.red->m_nId, s.box->m_nId);
    group.m_sName = CztString(u"G");
    group.SetScale(2.0f);
    const CsgMappingGroup copy(group);
    EXPECT_EQ(copy.m_sName, CztString(u"G"));
    EXPECT_EQ(copy.GetMaterialId(), s.red->m_nId);
    EXPECT_EQ(copy.GetEntityId(), s.box->m_nId);
    EXPECT_EQ(copy.GetScale(), 2.0f);

    // Uses up any change left from building the scene, so that the true result after Invalidate
    // can come only from that call.
    s.box->TakeMaterialsChanged();
    const std::uint64_t stamp = s.red->GetRefreshStamp();
    group.Invalidate(s.database);
    EXPECT_TRUE(s.red->NeedsRefresh());
    EXPECT_NE(s.red->GetRefreshStamp(), stamp);
    EXPECT_TRUE(s.box->TakeMaterialsChanged());
    EXPECT_FALSE(s.blue->NeedsRefresh());
}

TEST(CsgMaterial, NamesColoursAndFlagsOfTheFamily) {
    const struct {
        std::unique_ptr<CsgMaterial> material;
        const char16_t* name;
        std::uint32_t colour;
        bool ownEntities;
        bool document;
    } cases[] = {
        {std::make_unique<CsgLocatorMaterial>(), u"Locator Material", 0x8080FF, true, false},
        {std::make_unique<CsgCameraMaterial>(), u"Camera Material", 0xFF0000, true, false},
        {std::make_unique<CsgFaceNormalsMaterial>(), u"Face Normals Material", 0x00C800, true, false},
        {std::make_unique<CsgToolMaterial>(), u"Tool Material", 0x0000FF, true, false},
        {std::make_unique<CsgGuidingLinesMaterial>(), u"Guiding Lines Material", 0x0000FF, true, false},
        {std::make_unique<CsgManipulatorMaterial>(), u"Manipulator Material", 0xFF0000, true, false},
        {std::make_unique<CsgDefaultMaterial>(), u"Default Material", 0, true, false},
        {std::make_unique<CsgWireframeMaterial>(), u"Wireframe Material", 0, false, false},
        {std::make_unique<CsgSelectionMaterial>(), u"Selection Material", 0, false, false},
        {std::make_unique<CsgTexturableColorMaterial>(), u"Material", 0, true, true},
    };
    // By reference, since each case owns its material through a unique_ptr and can't be copied.
    for (const auto& c : cases) {
        SCOPED_TRACE(CztString(c.name).ToUtf8());
        EXPECT_EQ(c.material->m_sName, CztString(c.name));
        EXPECT_EQ(c.material->GetColor().ToPacked(), c.colour);
        EXPECT_EQ(c.material->DrawsOwnEntities(), c.ownEntities);
        // Display materials are neither deleted by the database nor written to documents.
        EXPECT_EQ(c.material->TestFlag(0), c.document);
        EXPECT_EQ(c.material->TestFlag(1), c.document);
        EXPECT_FALSE(c.material->NeedsRefresh());
    }
    CsgManipulatorMaterial manipulator;
    EXPECT_EQ(manipulator.GetFifthColor().ToPacked(), 0xFFFF00u);
    EXPECT_FLOAT_EQ(manipulator.GetWidth(), 1.7f);
    manipulator.SetWideLines(false);
    EXPECT_FLOAT_EQ(manipulator.GetWidth(), 3.4f);
    EXPECT_EQ(CsgLocatorMaterial().GetSecondColor().ToPacked(), 0x000080u);

    CsgTexturableColorMaterial material;
    // The list keeps the entity's id beside it, so it takes a real one.
    CsgTransformed entity;
    material.AddEntity(&entity);
    EXPECT_TRUE(material.IsEntityListChanged());
    EXPECT_EQ(material.GetEntities().GetCount(), 1);
    // Clearing also resets the changed mark, so an emptied list counts as unchanged. It also
    // leaves the material without a pointer to the entity, which is destroyed first, being
    // declared last.
    material.ClearEntities();
    EXPECT_FALSE(material.IsEntityListChanged());
    EXPECT_EQ(material.GetEntities().GetCount(), 0);
}

TEST(CztTexturableColor, ColourAndTextureSwitchTheTexturedFlag) {
    CsgFileTexture texture;
    CsgTexturableColorMaterial material;
    EXPECT_FALSE(material.GetTexturableColor().IsTextured());
    EXPECT_EQ(material.GetTexturableColor().GetColor().ToPacked(), 0xFFFFFFu);
    material.SetTexture(&texture);
    EXPECT_TRUE(material.GetTexturableColor().IsTextured());
    EXPECT_EQ(texture.GetOwner(), &material);
    // Setting a colour turns texturing off but keeps the texture pointer, so the flag and the
    // pointer have to be read separately.
    material.SetColorValue(0x102030);
    EXPECT_FALSE(material.GetTexturableColor().IsTextured());
    EXPECT_EQ(material.GetTexturableColor().GetTexture(), &texture) << "the texture stays named";
    material.GetTexturableColor().SetTexture(nullptr);
    EXPECT_TRUE(material.GetTexturableColor().IsTextured()) << "also for no texture";
    // Names the texture again, as the null above removed it, so that the exposure level has a
    // texture to reach.
    material.SetTexture(&texture);
    material.SetExposureLevel(0.5);
    EXPECT_FLOAT_EQ(texture.GetExposureOffset(), 0.5f);
}

// Either may go first; ASan watches the other's reference.
TEST(CsgTexturableColorMaterial, DeletedBeforeOrAfterItsTexture) {
    {
        auto texture = std::make_unique<CsgFileTexture>(nullptr);
        auto material = std::make_unique<CsgTexturableColorMaterial>();
        // The material gets a plain pointer and the unique_ptr keeps ownership, so either side can
        // be destroyed while the other still refers to it.
        material->SetTexture(texture.get());
        material.reset();
        EXPECT_EQ(texture->GetOwner(), nullptr);
    }
    {
        auto texture = std::make_unique<CsgFileTexture>(nullptr);
        auto material = std::make_unique<CsgTexturableColorMaterial>();
        material->SetTexture(texture.get());
        // The texture's end clears the material's pointer but leaves the textured flag on, the
        // same state as after setting a null texture. Code that sees IsTextured must still check
        // GetTexture for null.
        texture.reset();
        EXPECT_EQ(material->GetTexturableColor().GetTexture(), nullptr);
        EXPECT_TRUE(material->GetTexturableColor().IsTextured());
    }
}

} // namespace
