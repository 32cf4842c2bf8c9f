/*
 * Tests the undoable actions on mapping groups: creating, changing, renaming and removing unused
 * ones. Each test runs an action through the scene graph, steps back and forth with undo and redo,
 * and compares the group ids stored on the faces and the groups the manager can find. Groups
 * needed as a starting point are made through the manager directly, so they are not on the undo
 * stack and Undo reaches only the action under test. A recorder collects the notification codes
 * sent on the way.
 */
#include "scenegraph/sgMappingGroupActions.h"

#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "tests/scenegraph/editTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace edittest;

namespace {

class MappingGroupActionsTest : public ::testing::Test {
protected:
    // This grid has four faces, indexed 0 to 3, which the expected lists below rely on.
    MappingGroupActionsTest() : mesh(w.AddGrid(2, 1)) {}

    // One id per face in face order, with -1 for a face that is in no group.
    std::vector<std::int32_t> FaceGroups() const {
        std::vector<std::int32_t> groups;
        for (const CztFace* face : mesh->GetFaces()) {
            groups.push_back(face->m_nMappingGroup);
        }
        return groups;
    }
    CztCollection<CztFace*> Faces(std::initializer_list<int> indexes) {
        CztCollection<CztFace*> faces;
        for (int i : indexes) {
            faces.Append(mesh->GetFace(i));
        }
        return faces;
    }
    std::int32_t Group(std::initializer_list<int> faces, const char* name) {
        return w.manager.CreateMappingGroupForFaces(*mesh, nullptr, Faces(faces), CztString(name));
    }
    // The id of the group the last creation made.
    std::int32_t Created() {
        // Takes the highest id in the database. It finds the last creation only while new ids are
        // larger than all existing ones, so the test with a taken id reads the faces instead.
        std::int32_t newest = -1;
        for (CztMapIterator<CztMappingGroup*> it = w.Db().GetMappingGroups(); !it.IsDone(); it.Next()) {
            newest = std::max(newest, it.CurrentId());
        }
        return newest;
    }
    void Undo() { w.Actions().UndoGroup(0, false); }
    void Redo() { w.Actions().Redo(); }

    World w;
    CsgMesh* mesh;
    Recorder seen;
};

TEST_F(MappingGroupActionsTest, UndoReturnsEachFaceToItsOwnGroup) {
    const std::int32_t a = Group({0, 1}, "A");
    const std::int32_t b = Group({2}, "B");
    const std::vector<std::int32_t> before = FaceGroups();

    // Face 2 is listed twice on purpose. If its old group were recorded again at the second
    // mention, the record would hold the new group and undo could not return the face to B.
    w.Sg().CreateMappingGroup(mesh, nullptr, Faces({1, 2, 2, 3}), 1.0f, 1.0f);
    const std::int32_t made = Created();
    EXPECT_EQ(FaceGroups(), (std::vector<std::int32_t>{a, made, made, made}));

    Undo();
    EXPECT_EQ(FaceGroups(), before);
    EXPECT_EQ(w.manager.FindMappingGroup(made), nullptr);
    ASSERT_NE(w.manager.FindMappingGroup(a), nullptr);
    // B lost its only face to the new group but must still exist, or undo would have nowhere to
    // return that face.
    ASSERT_NE(w.manager.FindMappingGroup(b), nullptr);
    EXPECT_EQ(w.manager.FindMappingGroup(a)->m_sName.ToUtf8(), "A");

    Redo();
    EXPECT_EQ(FaceGroups(), (std::vector<std::int32_t>{a, made, made, made}));
}

TEST_F(MappingGroupActionsTest, MaterialDecidesModeAndMaterialId) {
    auto* material = new CsgTexturableColorMaterial;
    w.Db().AddMaterial(material, false);
    struct Case {
        CztMaterial* material;
        int mode;
        std::int32_t materialId;
    };
    // Without a material the group gets mode 0 and material id -1; with one it gets mode 2 and
    // that material's id. The two numbers passed differ, 3 for the ratio and 2 for the scale, so
    // swapping them would be noticed.
    for (const Case& c : std::vector<Case>{{nullptr, 0, -1}, {material, 2, material->m_nId}}) {
        w.Sg().CreateMappingGroup(mesh, c.material, Faces({0}), 3.0f, 2.0f);
        CsgMappingGroup* group = w.manager.FindMappingGroup(Created());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetMode(), c.mode);
        EXPECT_EQ(group->GetMaterialId(), c.materialId);
        EXPECT_EQ(group->GetEntityId(), mesh->m_nId);
        EXPECT_EQ(group->GetScale(), 2.0f);
        EXPECT_EQ(group->GetRatio(), 3.0f);
        // Tests for a prefix only, because the rest of the name may vary to keep it unique.
        EXPECT_EQ(group->m_sName.ToUtf8().rfind("Mesh_MG", 0), 0u);
        // Redo rebuilds the same group from the snapshot.
        Undo();
        Redo();
        // Undo removed the group, so the earlier pointer is no longer valid and the rebuilt group
        // has to be looked up.
        group = w.manager.FindMappingGroup(Created());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetMode(), c.mode);
        EXPECT_EQ(group->GetMaterialId(), c.materialId);
        EXPECT_EQ(group->GetScale(), 2.0f);
    }
}

TEST_F(MappingGroupActionsTest, RedoKeepsTheIdWhenFreeAndTheFacesFollowANewOne) {
    w.Sg().CreateMappingGroup(mesh, nullptr, Faces({0, 3}), 1.0f, 1.0f);
    const std::int32_t first = Created();
    Undo();
    Redo();
    EXPECT_NE(w.manager.FindMappingGroup(first), nullptr);
    EXPECT_EQ(FaceGroups(), (std::vector<std::int32_t>{first, -1, -1, first}));

    // Someone else takes the id while the creation is undone.
    Undo();
    auto* squatter = new CsgMappingGroup(-1, mesh->m_nId);
    // This succeeds only if undo really released the id.
    ASSERT_TRUE(w.Db().AddMappingGroupWithId(squatter, first, false));
    Redo();
    // The old id is taken, so redo has to pick another one. Faces 0 and 3 must then carry that new
    // id and not the one recorded at first.
    const std::int32_t moved = FaceGroups()[0];
    EXPECT_NE(moved, first);
    EXPECT_NE(w.manager.FindMappingGroup(moved), nullptr);
    EXPECT_EQ(FaceGroups(), (std::vector<std::int32_t>{moved, -1, -1, moved}));
    EXPECT_EQ(w.manager.FindMappingGroup(first), squatter);
    // Undo has to remove the group under its current id. Going by the first id would delete the
    // other group.
    Undo();
    EXPECT_EQ(w.manager.FindMappingGroup(moved), nullptr);
    EXPECT_EQ(w.manager.FindMappingGroup(first), squatter);
}

TEST_F(MappingGroupActionsTest, ExistenceCheckRemovesOnlyUnusedGroupsAndBringsThemBack) {
    // Covers all four faces, so this group is in use in both rounds and must survive each check.
    const std::int32_t used = Group({0, 1, 2, 3}, "Used");
    struct Case {
        bool withUnused;
        int removed;
    };
    for (const Case& c : std::vector<Case>{{false, 0}, {true, 1}}) {
        std::int32_t unused = -1;
        if (c.withUnused) {
            unused = w.manager.CreateMappingGroup(*mesh, nullptr, CztString("Unused"));
            // A scale other than the default of 1 shows that undo restores the group's settings
            // and not just its name and id.
            w.manager.FindMappingGroup(unused)->SetScale(4.0f);
        }
        seen.Clear();
        auto* check = new CsgCheckMapGrpExistanceAction(mesh->m_nId);
        w.Sg().DoAction(check, false);
        EXPECT_EQ(check->GetRemovedCount(), c.removed);
        EXPECT_NE(w.manager.FindMappingGroup(used), nullptr);
        Undo();
        Redo();
        // Ends on an undo, so the removed group has to be back at this point. Together with the
        // first run that makes four steps and four codes.
        Undo();
        // Every direction announces, even when nothing changed.
        EXPECT_EQ(seen.codes, (std::vector<int>{7, 7, 7, 7}));
        if (c.withUnused) {
            CsgMappingGroup* back = w.manager.FindMappingGroup(unused);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->m_sName.ToUtf8(), "Unused");
            EXPECT_EQ(back->GetScale(), 4.0f);
            Redo();
            EXPECT_EQ(w.manager.FindMappingGroup(unused), nullptr);
        }
    }
}

TEST_F(MappingGroupActionsTest, ChangeAndRenameGoBothWays) {
    const std::int32_t id = Group({0}, "First");
    Group({1}, "Taken");
    CsgMappingGroup* group = w.manager.FindMappingGroup(id);
    // The action takes the state before and the state after, so a copy is made first and the group
    // is edited before the action is recorded.
    const CsgMappingGroup before(*group);
    group->SetScale(5.0f);
    group->SetMode(2);
    w.Sg().ChangeMappingGroup(before, *group, id);
    Undo();
    // Read through the same pointer as before: undo changes the existing group in place and does
    // not replace it.
    EXPECT_EQ(group->GetScale(), 1.0f);
    EXPECT_EQ(group->GetMode(), 0);
    Redo();
    EXPECT_EQ(group->GetScale(), 5.0f);

    seen.Clear();
    w.Sg().RenameMappingGroup(*group, CztString("Taken"));
    // The name asked for belongs to another group, so a different one is given. The test keeps
    // whatever was chosen, and redo must bring back exactly that name and not work out another.
    const std::string given = group->m_sName.ToUtf8();
    ASSERT_TRUE(w.Db().HasUniqueNames());
    EXPECT_NE(given, "Taken");
    Undo();
    EXPECT_EQ(group->m_sName.ToUtf8(), "First");
    Redo();
    EXPECT_EQ(group->m_sName.ToUtf8(), given);
    EXPECT_EQ(seen.codes, (std::vector<int>{17, 17, 17}));
}

} // namespace
