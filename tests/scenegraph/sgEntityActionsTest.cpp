/*
 * Runs the scene's undoable deletions and its normal inversion, each carried out, undone and
 * mostly redone through the world's action history. The node tests use types that note their own
 * destruction in two globals, which shows who owns a removed node: the action while the deletion
 * stands, the database once it is undone. The mesh tests compare face counts, selections and
 * arrays across the same cycle.
 */
#include "scenegraph/sgEntityActions.h"

#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/ztTopoMesh.h"

#include "tests/scenegraph/editTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace edittest;

namespace {

// Holds addresses only, which are never followed, since the objects behind them are gone.
std::set<const void*> g_destroyed;
int g_destroyedTwice = 0;

// Notes its destruction, so that a test sees which nodes an action frees, and how often.
template <typename Base>
class Counted : public Base {
public:
    ~Counted() override {
        // insert reports false when the address is already in the set, which is how a second
        // destruction of the same node is told from the first.
        if (!g_destroyed.insert(this).second) {
            ++g_destroyedTwice;
        }
    }
};
using Node = Counted<CsgTransformed>;
using Group = Counted<CsgGroup>;

class DeleteEntitiesTest : public ::testing::Test {
protected:
    // The clearing happens here and not at the end, because the previous test's world frees its
    // remaining nodes only after the test body. It also matters because a new node may get the
    // address of a freed one and would then count as destroyed twice.
    DeleteEntitiesTest() {
        g_destroyed.clear();
        g_destroyedTwice = 0;
    }
    // The parent is set before the node enters the database, so the node is announced in its final
    // place. A result of -1 from AddEntity means that it was not added.
    template <typename T>
    T* Add(T* node, CsgGroup* parent = nullptr) {
        if (parent) {
            node->SetParent(parent);
        }
        EXPECT_NE(w.Sg().AddEntity(node, false, false, -1), -1);
        return node;
    }
    // Compares the pointer as well as the id, so another entity under the same id does not count.
    // It reads the node, which must therefore still be alive; a deleted one is, as long as its
    // action holds it.
    bool InDatabase(CztEntity* node) { return w.Db().GetEntity(node->m_nId) == node; }
    void Undo() { w.Actions().UndoGroup(0, false); }
    void Redo() { w.Actions().Redo(); }

    World w;
    Recorder seen;
};

TEST_F(DeleteEntitiesTest, AnEmptiedGroupGoesAndComesBackWithItsChild) {
    Group* group = Add(new Group);
    Node* child = Add(new Node, group);
    Node* other = Add(new Node);
    w.scene.SelectEntity(child, false);
    const std::int32_t groupId = group->m_nId;
    const std::int32_t childId = child->m_nId;
    seen.Clear();

    // Only the child is handed in; the group goes along because this leaves it empty.
    w.Sg().DeleteEntities(Items<CztEntity>({child}));
    EXPECT_FALSE(InDatabase(child) || InDatabase(group));
    EXPECT_TRUE(InDatabase(other));
    EXPECT_EQ(group->ChildCount(), 0);
    // One removal notification carries every id, and nothing is announced before the removal.
    EXPECT_EQ(seen.codes, std::vector<int>{2});
    // The ids are expected in ascending order, whichever of the two nodes got the smaller one.
    EXPECT_EQ(seen.ids,
              (std::vector<std::vector<int>>{{std::min(groupId, childId), std::max(groupId, childId)}}));
    EXPECT_FALSE(w.Db().HasSelection(kKindEntity));

    seen.Clear();
    Undo();
    EXPECT_TRUE(InDatabase(child) && InDatabase(group));
    EXPECT_EQ(child->m_nId, childId);
    EXPECT_EQ(group->m_nId, groupId);
    EXPECT_EQ(child->GetParent(), group);
    EXPECT_EQ(group->ChildCount(), 1);
    // Undo selects everything it brings back, so the group ends up selected although only the
    // child was before. The flag on the node and the database's own list must agree.
    for (CztEntity* node : {static_cast<CztEntity*>(child), static_cast<CztEntity*>(group)}) {
        EXPECT_TRUE(node->IsSelected());
        EXPECT_TRUE(w.Db().IsSelected(node->m_nId));
    }
    EXPECT_FALSE(other->IsSelected());
    // The size is checked first because size() - 2 on a shorter list would wrap around to a huge
    // index.
    ASSERT_GE(seen.codes.size(), 2u);
    EXPECT_EQ(seen.codes[seen.codes.size() - 2], 0);
    EXPECT_EQ(seen.codes.back(), 3);

    Redo();
    EXPECT_FALSE(InDatabase(child) || InDatabase(group));
    Undo();
    EXPECT_EQ(child->GetParent(), group);
    // Through two deletions and two undos the same objects moved in and out; none was freed or
    // replaced by a copy.
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(DeleteEntitiesTest, NestedGroupsAndNodesGivenTwiceAreRemovedAndFreedOnce) {
    Group* outer = Add(new Group);
    Group* inner = Add(new Group, outer);
    Node* a = Add(new Node, inner);
    Node* b = Add(new Node, inner);
    Node* c = Add(new Node, outer);
    Node* keep = Add(new Node);

    // The leaves come with the outer group; a and the inner group are also given on their own.
    auto* action = new CsgDeleteEntitiesAction(Items<CztEntity>({a, outer, inner, a}));
    // Four entries become five nodes: the outer group brings inner, a, b and c with it, and the
    // repeats are dropped.
    EXPECT_EQ(action->GetNodes().size(), 5u);
    w.Sg().DoAction(action, false);
    for (CztEntity* node : std::vector<CztEntity*>{outer, inner, a, b, c}) {
        EXPECT_FALSE(InDatabase(node));
    }
    EXPECT_TRUE(InDatabase(keep));

    Undo();
    for (CztEntity* node : std::vector<CztEntity*>{outer, inner, a, b, c}) {
        EXPECT_TRUE(InDatabase(node));
    }
    EXPECT_EQ(a->GetParent(), inner);
    EXPECT_EQ(b->GetParent(), inner);
    EXPECT_EQ(c->GetParent(), outer);
    EXPECT_EQ(inner->GetParent(), outer);

    // Redone and then discarded with the history, the action frees each node once.
    Redo();
    w.Actions().Clear();
    EXPECT_EQ(g_destroyed.size(), 5u);
    // The set's size cannot show a double destruction, as the address is stored once, so the
    // counter has to be checked too.
    EXPECT_EQ(g_destroyedTwice, 0);
    EXPECT_TRUE(InDatabase(keep));
}

TEST_F(DeleteEntitiesTest, AnUndoneDeletionLeavesTheNodesToTheDatabase) {
    Node* node = Add(new Node);
    w.Sg().DeleteEntities(Items<CztEntity>({node}));
    Undo();
    // The undo gave the node back to the database, so destroying the action must leave it alone;
    // freeing it here would leave the database with a dangling pointer.
    w.Actions().Clear();
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_TRUE(InDatabase(node));
}

TEST_F(DeleteEntitiesTest, DeletingNothingChangesNothing) {
    Node* node = Add(new Node);
    seen.Clear();
    w.Sg().DeleteEntities(CztCollection<CztEntity*>());
    // An empty list must not even send a notification with no ids in it.
    EXPECT_TRUE(seen.codes.empty());
    EXPECT_TRUE(InDatabase(node));
}

TEST(InvertNormals, TwiceRestoresAndTheFaceModeTurnsOnlyTheSelectedPart) {
    struct Case {
        int mode;
        bool selectedOnly;
    };
    // In mode 16 both meshes turn as a whole, while in mode 8 a selected face decides which mesh
    // is touched.
    for (const Case& c : std::vector<Case>{{16, false}, {8, true}}) {
        World w;
        CsgMesh* grid = w.AddGrid(1, 1);
        CsgMesh* apart = w.AddGrid(1, 1);
        // A mesh without a selected face stays as it is when only the selected part turns.
        grid->SetFaceSelected(0, true);
        w.scene.mode = c.mode;
        auto normalZ = [](CsgMesh& m, int face) {
            CztVect3<double> n;
            EXPECT_TRUE(m.GetFaceNormalScaled(m.GetFace(face), n));
            // Only the sign is used, because the normal comes back scaled and its length says
            // nothing about the direction.
            return n[2] > 0 ? 1 : -1;
        };
        w.server.refreshed.clear();
        w.Sg().InvertNormals(Items<CsgMesh>({grid, apart}));
        EXPECT_EQ(normalZ(*grid, 0), -1) << c.mode;
        EXPECT_EQ(normalZ(*apart, 0), c.selectedOnly ? 1 : -1) << c.mode;
        // Both meshes are covered by a single refresh, not one each.
        EXPECT_EQ(w.server.refreshed, (std::vector<std::pair<int, int>>{{15000635, 31}}));
        w.Actions().UndoGroup(0, false);
        EXPECT_EQ(normalZ(*grid, 0), 1) << c.mode;
        EXPECT_EQ(normalZ(*grid, 1), 1) << c.mode;
        EXPECT_EQ(normalZ(*apart, 0), 1) << c.mode;
        w.Actions().Redo();
        // Face 1 was not selected, yet in mode 8 it turns as well: the selected part is the piece
        // of surface around the selected face, not that face alone.
        EXPECT_EQ(normalZ(*grid, 1), -1) << c.mode;
    }
}

// The selected faces of several meshes go in one step, with the corners only they used; undo gives
// back each mesh as it was, its selection included, and redo takes them again.
TEST(DeleteSelectedFaces, OneStepOverSeveralMeshesThatUndoAndRedoSwapBack) {
    World w;
    CsgMesh* grid = w.AddGrid(3, 2);
    CsgMesh* other = w.AddGrid(1, 1);
    CsgMesh* untouched = w.AddGrid(1, 1);
    for (const int face : {0, 4, 11}) {
        grid->SetFaceSelected(face, true);
    }
    other->SetFaceSelected(1, true);
    // A 3 by 2 grid has 4 * 3 = 12 corners and 12 triangles, so 11 corners and 9 triangles are
    // expected to remain.
    const int vertices = grid->GetVertices().GetCount();
    const int steps = w.Actions().GetUndoCount();
    w.Sg().DeleteSelectedFaces(Items<CsgMesh>({grid, other, untouched}));
    EXPECT_EQ(w.Actions().GetUndoCount(), steps + 1);
    EXPECT_EQ(grid->GetFaceCount(), 9);
    EXPECT_TRUE(SelectedFaces(*grid).empty());
    // Face 4 was the only face at the corner (3, 0).
    EXPECT_EQ(grid->GetVertices().GetCount(), vertices - 1);
    EXPECT_EQ(other->GetFaceCount(), 1);
    EXPECT_EQ(untouched->GetFaceCount(), 2);

    w.Actions().UndoGroup(0, false);
    EXPECT_EQ(grid->GetFaceCount(), 12);
    // The selection comes back under the old face numbers, so undo must restore the order of the
    // faces too; the redo depends on it.
    EXPECT_EQ(SelectedFaces(*grid), (std::vector<int>{0, 4, 11}));
    EXPECT_EQ(grid->GetVertices().GetCount(), vertices);
    EXPECT_EQ(SelectedFaces(*other), std::vector<int>{1});
    w.Actions().Redo();
    EXPECT_EQ(grid->GetFaceCount(), 9);
    EXPECT_EQ(other->GetFaceCount(), 1);
    w.Actions().UndoGroup(0, false);
    EXPECT_EQ(grid->GetFaceCount(), 12);
}

// The compact mesh's arrays come back whole on undo, the selection with them, so redo deletes the
// same triangles again; nothing selected posts no step.
TEST(DeleteSelectedTriangles, UndoGivesBackTheArraysAndTheSelection) {
    World w;
    auto* mesh = new CsgCompactMesh;
    CztObjModel& m = mesh->GetModel();
    m.Positions() = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5};
    // Triangles 0 and 1 form a square and triangle 2 is the only one to use vertex 4, so deleting
    // it also leaves a vertex without a use.
    m.GetGroup("g").faces = {0, 1, 2, 0, 2, 3, 2, 3, 4};
    ASSERT_NE(w.Sg().AddEntity(mesh, false, false, -1), -1);
    const int steps = w.Actions().GetUndoCount();
    EXPECT_FALSE(w.Sg().DeleteSelectedTriangles(*mesh));
    EXPECT_EQ(w.Actions().GetUndoCount(), steps);

    // The selection holds triangle numbers within the group, not positions in the index array:
    // triangle 2 covers the entries 6 to 8.
    m.GetGroup("g").selected = {2};
    // These are copies and not references, as the deletion rewrites the arrays they are later
    // compared with.
    const std::vector<float> positions = m.Positions();
    const std::vector<std::int32_t> faces = m.GetGroup("g").faces;
    EXPECT_TRUE(w.Sg().DeleteSelectedTriangles(*mesh));
    EXPECT_EQ(w.Actions().GetUndoCount(), steps + 1);
    EXPECT_EQ(m.GetTriangleCount(), 2);
    EXPECT_EQ(m.GetVertexCount(), 4) << "the far corner only triangle 2 used goes";

    w.Actions().UndoGroup(0, false);
    EXPECT_EQ(m.Positions(), positions);
    EXPECT_EQ(m.GetGroup("g").faces, faces);
    EXPECT_EQ(m.GetGroup("g").selected, std::set<int>{2});
    // The arrays alone are not enough: after the swap the model must also report itself ready
    // again.
    EXPECT_TRUE(m.IsReady());
    w.Actions().Redo();
    EXPECT_EQ(m.GetTriangleCount(), 2);
    EXPECT_EQ(m.GetVertexCount(), 4);
}

} // namespace
