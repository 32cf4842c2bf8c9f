/*
 * Runs the selection actions of the scene graph and checks three things that must agree: the flag
 * on each object, the list of selected ids in the database, and the codes published to listeners.
 * SelectionActionsTest covers whole nodes, materials and mapping groups; ElementSelectionTest
 * covers faces, edges and vertices, where picking an element also selects its mesh. Each test sets
 * up a selection, clears the Recorder so that setup is not counted, performs the action, and then
 * undoes and often redoes it. The published codes are compared in order, so moving a notice inside
 * an action breaks these tests.
 */
#include "scenegraph/sgSelectionActions.h"

#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgTransformed.h"
#include "tests/scenegraph/editTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace edittest;

namespace {

// Its helpers add objects to the World and can select them on the way, so a test starts from a
// known mix of selected and unselected objects.
class SelectionActionsTest : public ::testing::Test {
protected:
    CsgTransformed* AddNode(bool selected) {
        auto* node = new CsgTransformed;
        // An id of -1 would mean that the node was not added.
        EXPECT_NE(w.Sg().AddEntity(node, false, false, -1), -1);
        if (selected) {
            w.scene.SelectEntity(node, false);
        }
        return node;
    }
    CsgMaterial* AddMaterial(bool selected) {
        auto* material = new CsgTexturableColorMaterial;
        const int id = w.Db().AddMaterial(material, false);
        if (selected) {
            w.Db().AddToSelection(id);
        }
        return material;
    }
    CsgMappingGroup* AddGroup(CsgMesh& mesh, bool selected) {
        const std::int32_t id = w.manager.CreateMappingGroup(mesh, nullptr, CztString("G"));
        auto* group = w.manager.FindMappingGroup(id);
        if (selected) {
            // The flag on the group and the id list are separate records, so both are set here;
            // actions have to keep them in step.
            group->SetSelected(true);
            w.Db().AddToSelection(id);
        }
        return group;
    }
    // Copies the ids out, so the result stays valid and comparable after later actions change the
    // selection.
    std::deque<int> Listed(int kind) {
        std::deque<int> ids;
        for (CztDequeIterator<int> it = w.Db().GetSelection(kind); !it.IsDone(); it.Next()) {
            ids.push_back(it.Current());
        }
        return ids;
    }
    void Undo() { w.Actions().UndoGroup(0, false); }
    void Redo() { w.Actions().Redo(); }

    World w;
    // Declared after the World, so it is destroyed before it.
    Recorder seen;
};

TEST_F(SelectionActionsTest, ResetsOfNothingPublishNothing) {
    // Factories rather than ready actions, so that each action is created just before it is handed
    // to DoAction.
    const std::vector<std::function<CztAction*()>> makers = {
        [] { return new CsgResetTransformedSelectionAction(CztCollection<CztEntity*>()); },
        [] { return new CsgResetMaterialSelectionAction(CztCollection<CztMaterial*>()); },
        [] { return new CsgResetMappingGroupSelectionAction(CztCollection<CsgMappingGroup*>()); },
    };
    for (std::size_t i = 0; i < makers.size(); ++i) {
        w.Sg().DoAction(makers[i](), false);
        Undo();
        Redo();
        EXPECT_TRUE(seen.codes.empty()) << "action " << i;
        seen.Clear();
    }
    // The replacing action's undo announces on its own, whatever it was given.
    w.Sg().DoAction(
        new CsgNewTransformedSelectionAction(CztCollection<CztEntity*>(), CztCollection<CztEntity*>()),
        false);
    EXPECT_TRUE(seen.codes.empty());
    Undo();
    EXPECT_EQ(seen.codes, std::vector<int>{3});
}

TEST_F(SelectionActionsTest, NewSelectionKeepsWhatWasSelectedBeforeAndAnnouncesOnce) {
    CsgTransformed* a = AddNode(true);
    CsgTransformed* b = AddNode(true);
    // c is selected but not part of the previous selection the action is given.
    CsgTransformed* c = AddNode(true);
    CsgTransformed* d = AddNode(false);
    seen.Clear();

    // The first list is the previous selection and the second the new one. Here a is dropped, b is
    // in both, c is new to the action though already selected, and d is really new.
    w.Sg().DoAction(
        new CsgNewTransformedSelectionAction(Items<CztEntity>({a, b}), Items<CztEntity>({b, c, d})), false);
    EXPECT_EQ(seen.codes, (std::vector<int>{1000004, 3}));
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected() && c->IsSelected() && d->IsSelected());

    seen.Clear();
    Undo();
    EXPECT_EQ(seen.codes, (std::vector<int>{3}));
    // b was in both lists: the restored previous selection wins; c kept its own selection.
    EXPECT_TRUE(a->IsSelected() && b->IsSelected() && c->IsSelected());
    EXPECT_FALSE(d->IsSelected());
    // The list agrees with the flags: a, b and c, each listed once although b occurs in both
    // collections.
    EXPECT_EQ(Listed(kKindEntity).size(), 3u);

    Redo();
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected() && d->IsSelected());
}

// Selecting a selected node or deselecting an unselected one is left out of the record, so an undo
// cannot alter a node that the action did not change.
TEST_F(SelectionActionsTest, EditSelectionRecordsOnlyNodesThatChange) {
    CsgTransformed* on = AddNode(true);
    CsgTransformed* off = AddNode(false);
    struct Case {
        bool select;
        std::vector<CztEntity*> given;
        int recorded;
        std::vector<int> updatedIds;
    };
    const std::vector<Case> cases = {
        {true, {on}, 0, {}},
        {false, {off}, 0, {}},
        {true, {on, off}, 1, {off->m_nId}},
        {false, {on, off}, 1, {on->m_nId}},
    };
    for (const Case& c : cases) {
        CztCollection<CztEntity*> given;
        for (CztEntity* e : c.given) {
            given.Append(e);
        }
        auto* action = new CsgEditTransformedSelectionAction(given, c.select);
        // The count is already right before the action is done, so what will change is settled at
        // construction.
        EXPECT_EQ(action->GetRecordedCount(), c.recorded);
        seen.Clear();
        w.server.refreshed.clear();
        // From here the action's own notices are counted; the lists were cleared after it was
        // built.
        w.Sg().DoAction(action, false);
        // A change is announced even when nothing was recorded.
        const std::vector<int> expected =
            c.recorded ? std::vector<int>{1000004, 3, 3, 7} : std::vector<int>{3, 7};
        EXPECT_EQ(seen.codes, expected);
        ASSERT_FALSE(seen.ids.empty());
        // The last notice carries the ids that really changed, which is an empty list when nothing
        // was recorded.
        EXPECT_EQ(seen.ids.back(), c.updatedIds);
        EXPECT_EQ(w.server.refreshed, (std::vector<std::pair<int, int>>{{15000635, 31}}));
        // Also brings back the starting state, with one node on and the other off, which the next
        // case relies on.
        Undo();
        EXPECT_TRUE(on->IsSelected());
        EXPECT_FALSE(off->IsSelected());
    }
}

TEST_F(SelectionActionsTest, MaterialAndMappingGroupResetsRestoreFlagsAndLists) {
    CsgMesh* mesh = w.AddGrid(1, 1);
    CsgMaterial* chosen = AddMaterial(true);
    CsgMaterial* other = AddMaterial(false);
    CsgMappingGroup* g1 = AddGroup(*mesh, true);
    CsgMappingGroup* g2 = AddGroup(*mesh, false);

    // Selecting a mesh this way first clears the material, mapping group and node selections, then
    // selects the mesh.
    w.Sg().SelectObjects(Items<CztEntity>({mesh}));
    EXPECT_FALSE(chosen->IsSelected() || other->IsSelected() || g1->IsSelected() || g2->IsSelected());
    EXPECT_TRUE(Listed(kKindMaterial).empty());
    EXPECT_TRUE(Listed(kKindMappingGroup).empty());
    EXPECT_TRUE(mesh->IsSelected());

    // One undo step brings the three selections back together.
    Undo();
    EXPECT_TRUE(chosen->IsSelected() && g1->IsSelected());
    EXPECT_FALSE(other->IsSelected() || g2->IsSelected() || mesh->IsSelected());
    EXPECT_EQ(Listed(kKindMaterial), std::deque<int>{chosen->m_nId});
    EXPECT_EQ(Listed(kKindMappingGroup), std::deque<int>{g1->m_nId});
    // Setup went round the undo history, so a count of 0 shows that the single undo covered the
    // whole operation.
    EXPECT_EQ(w.Actions().GetUndoCount(), 0);
}

TEST_F(SelectionActionsTest, MappingGroupSelectionResetUndoesExactlyAndRedoes) {
    CsgMesh* mesh = w.AddGrid(1, 1);
    std::vector<CsgMappingGroup*> groups;
    for (bool on : {true, false, true}) {
        groups.push_back(AddGroup(*mesh, on));
    }
    const std::deque<int> before = Listed(kKindMappingGroup);
    w.Sg().ResetMappingGroupSelection();
    for (CsgMappingGroup* g : groups) {
        EXPECT_FALSE(g->IsSelected());
    }
    EXPECT_TRUE(Listed(kKindMappingGroup).empty());

    Undo();
    EXPECT_TRUE(groups[0]->IsSelected());
    EXPECT_FALSE(groups[1]->IsSelected());
    EXPECT_TRUE(groups[2]->IsSelected());
    std::deque<int> after = Listed(kKindMappingGroup);
    // An undo promises the same set of groups but not the order in which they are listed, so both
    // lists are sorted before they are compared.
    std::sort(after.begin(), after.end());
    std::deque<int> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    EXPECT_EQ(after, sortedBefore);

    Redo();
    for (CsgMappingGroup* g : groups) {
        EXPECT_FALSE(g->IsSelected());
    }
    EXPECT_TRUE(Listed(kKindMappingGroup).empty());
}

TEST_F(SelectionActionsTest, BitVectorsMatchGroupsByPosition) {
    CsgMesh* mesh = w.AddGrid(1, 1);
    std::vector<CsgMappingGroup*> groups;
    for (int i = 0; i < 3; ++i) {
        groups.push_back(AddGroup(*mesh, true));
    }
    // Bit i stands for the i-th mapping group. One vector is shorter than the three groups and the
    // other longer, to try both mismatches.
    CztBitVector<int> shortBits(1);
    shortBits.Set(0, true);
    CztBitVector<int> longBits(40);
    longBits.Set(1, true);
    longBits.Set(39, true);
    // The previous selection comes first and the new one second: doing applies the short vector,
    // which leaves only group 0, and undoing applies the long one, which leaves only group 1.
    w.Sg().DoAction(new CsgNewMappingGroupSelectionAction(longBits, shortBits), false);
    // Beyond its length a short vector deselects.
    EXPECT_TRUE(groups[0]->IsSelected());
    EXPECT_FALSE(groups[1]->IsSelected() || groups[2]->IsSelected());
    EXPECT_EQ(Listed(kKindMappingGroup), std::deque<int>{groups[0]->m_nId});
    Undo();
    // Extra bits are ignored.
    EXPECT_FALSE(groups[0]->IsSelected() || groups[2]->IsSelected());
    EXPECT_TRUE(groups[1]->IsSelected());
}

// An action that kept a pointer to the group would touch a deleted object here, so the undo has to
// find the group by its id.
TEST_F(SelectionActionsTest, ResetSurvivesAGroupThatCameBackAsANewObject) {
    CsgMesh* mesh = w.AddGrid(1, 1);
    CsgMappingGroup* group = AddGroup(*mesh, true);
    const std::int32_t id = group->m_nId;
    w.Sg().DoAction(new CsgResetMappingGroupSelectionAction(Items<CsgMappingGroup>({group})), false);
    // The group is replaced by another object under the same id, the way an undone deletion
    // brings it back; the old one is gone.
    auto* again = new CsgMappingGroup(*group);
    delete w.Db().RemoveMappingGroup(id, false);
    ASSERT_TRUE(w.Db().AddMappingGroupWithId(again, id, false));
    Undo();
    EXPECT_TRUE(again->IsSelected());
    // Now no object has the id, and the redo has to cope with a group that cannot be found.
    w.Db().RemoveMappingGroup(id, false);
    delete again;
    Redo();
    EXPECT_TRUE(Listed(kKindMappingGroup).empty());
}

} // namespace

namespace {

// Here the selected state lives on two levels, the elements of a mesh and the mesh itself, and an
// undo has to restore both.
class ElementSelectionTest : public ::testing::Test {
protected:
    void Undo() { w.Actions().UndoGroup(0, false); }
    void Redo() { w.Actions().Redo(); }

    World w;
    Recorder seen;
};

TEST_F(ElementSelectionTest, RepickingASelectedFaceDependsOnHowManyArePicked) {
    struct Case {
        std::vector<int> picked;
        std::vector<int> afterUndo;
    };
    // With one element the earlier selection comes back before the element is cleared.
    for (const Case& c : std::vector<Case>{{{0}, {}}, {{0, 1}, {0}}}) {
        // A fresh World for each case keeps the selection and the undo history of the first out of
        // the second.
        World world;
        CsgMesh* mesh = world.AddGrid(1, 1);
        mesh->SetFaceSelected(0, true);
        world.scene.SelectEntity(mesh, false);
        CztCollection<CsgMesh*> meshes;
        CztCollection<int> indexes;
        for (int k : c.picked) {
            // The two collections run in parallel: entry i of the indexes belongs to entry i of
            // the meshes, so the mesh is repeated for each face.
            meshes.Append(mesh);
            indexes.Append(k);
        }
        world.Sg().NewFacesSelection(meshes, indexes);
        EXPECT_EQ(SelectedFaces(*mesh), c.picked);
        EXPECT_TRUE(mesh->IsSelected());
        world.Actions().UndoGroup(0, false);
        EXPECT_EQ(SelectedFaces(*mesh), c.afterUndo) << c.picked.size() << " picked";
        EXPECT_TRUE(mesh->IsSelected());
        world.Actions().Redo();
        EXPECT_EQ(SelectedFaces(*mesh), c.picked);
    }
}

TEST_F(ElementSelectionTest, PickingSelectsTheOwningMeshAndUndoDeselectsIt) {
    CsgMesh* picked = w.AddGrid(2, 1);
    CsgMesh* other = w.AddGrid(1, 1);
    w.server.refreshed.clear();
    seen.Clear();
    w.Sg().NewFacesSelection(Items<CsgMesh>({picked}), Indexes({3}));
    EXPECT_TRUE(picked->IsSelected());
    EXPECT_FALSE(other->IsSelected());
    EXPECT_EQ(SelectedFaces(*picked), std::vector<int>{3});
    // The face's corners are selected for the UV editor too.
    picked->GetFace(3)->ForEachHalfEdge([](CztHalfEdge* h) {
        // A half-edge may have no UV, so the pointer is tested before use.
        if (h->m_pUV) {
            EXPECT_TRUE(h->m_pUV->IsSelected());
        }
    });
    EXPECT_EQ(seen.codes, (std::vector<int>{1000004, 3, 3, 15}));
    EXPECT_EQ(w.server.refreshed, (std::vector<std::pair<int, int>>{{15000635, 31}}));

    seen.Clear();
    Undo();
    EXPECT_FALSE(picked->IsSelected());
    EXPECT_TRUE(SelectedFaces(*picked).empty());
    // The undo publishes one code more than the pick did, a 7 before the final 15.
    EXPECT_EQ(seen.codes, (std::vector<int>{1000004, 3, 3, 7, 15}));
}

TEST_F(ElementSelectionTest, StaleIndexesAreSkipped) {
    CsgMesh* mesh = w.AddGrid(1, 1);
    // The pick and the way to read its result are kept together, so one loop can test faces, edges
    // and vertices alike.
    struct Case {
        std::function<void()> pick;
        std::function<std::vector<int>()> selected;
    };
    auto edges = [mesh] {
        std::vector<int> out;
        for (int i = 0; i < mesh->GetEdges().GetCount(); ++i) {
            if (mesh->GetEdges().At(i)->m_bSelected) {
                out.push_back(i);
            }
        }
        return out;
    };
    auto vertices = [mesh] {
        std::vector<int> out;
        for (int i = 0; i < mesh->GetVertices().GetCount(); ++i) {
            if (mesh->GetVertices().At(i)->m_bSelected) {
                out.push_back(i);
            }
        }
        return out;
    };
    // Each case pairs the valid index 1 with one that is negative or too large, placed before or
    // after it, so a bad entry must neither stop the loop nor shift the pairing of meshes and
    // indexes.
    const std::vector<Case> cases = {
        {[&] {
             w.Sg().NewFacesSelection(Items<CsgMesh>({mesh, mesh}), Indexes({99, 1}));
         },
         [mesh] {
             return SelectedFaces(*mesh);
         }},
        {[&] {
             w.Sg().NewEdgesSelection(Items<CsgMesh>({mesh, mesh}), Indexes({-1, 1}));
         },
         edges},
        {[&] {
             w.Sg().NewVerticesSelection(Items<CsgMesh>({mesh, mesh}), Indexes({1, 50}));
         },
         vertices},
    };
    for (const Case& c : cases) {
        c.pick();
        EXPECT_EQ(c.selected(), std::vector<int>{1});
        Undo();
        EXPECT_TRUE(c.selected().empty());
        // The mesh was selected only through the pick, so undoing the pick deselects it as well.
        EXPECT_FALSE(mesh->IsSelected());
    }
}

// Both meshes have selected elements but only one is itself selected. The reset clears the
// elements of both, and the undo gives them back to both while selecting only the mesh that was
// selected before.
TEST_F(ElementSelectionTest, ClearingRestoresOnlyTheMeshesThatWereSelected) {
    struct Case {
        const char* label;
        std::function<void(CsgKernel&)> reset;
        std::function<bool(CsgMesh&)> restored;
    };
    const std::vector<Case> cases = {
        {"faces", [](CsgKernel& k) { k.ResetFacesSelection(); },
         [](CsgMesh& m) {
             return SelectedFaces(m) == std::vector<int>{1};
         }},
        {"edges", [](CsgKernel& k) { k.ResetEdgesSelection(); },
         [](CsgMesh& m) {
             return m.GetEdges().At(2)->m_bSelected;
         }},
        {"vertices", [](CsgKernel& k) { k.ResetVerticesSelection(); },
         [](CsgMesh& m) {
             return m.GetVertices().At(3)->m_bSelected;
         }},
    };
    for (const Case& c : cases) {
        World world;
        CsgMesh* selected = world.AddGrid(1, 1);
        CsgMesh* unselected = world.AddGrid(1, 1);
        // All three element kinds are set for every case, though each reset is named after one of
        // them. The selected mesh loses its faces in the edge and vertex cases too.
        selected->SetFaceSelected(1, true);
        selected->SetEdgeSelected(2, true);
        selected->SetVertexSelected(3, true);
        unselected->SetFaceSelected(1, true);
        unselected->SetEdgeSelected(2, true);
        unselected->SetVertexSelected(3, true);
        world.scene.SelectEntity(selected, false);
        // Created after the setup, so it does not hear the selection made above.
        Recorder heard;

        c.reset(world.Sg());
        EXPECT_FALSE(selected->IsSelected()) << c.label;
        EXPECT_TRUE(SelectedFaces(*selected).empty()) << c.label;
        EXPECT_FALSE(c.restored(*selected) || c.restored(*unselected)) << c.label;
        heard.Clear();
        world.Actions().UndoGroup(0, false);
        EXPECT_EQ(heard.codes, (std::vector<int>{1000004, 3, 7})) << c.label;
        EXPECT_TRUE(selected->IsSelected()) << c.label;
        EXPECT_FALSE(unselected->IsSelected()) << c.label;
        EXPECT_TRUE(c.restored(*selected) && c.restored(*unselected)) << c.label;
        world.Actions().Redo();
        EXPECT_FALSE(selected->IsSelected() || c.restored(*selected)) << c.label;
    }
}

// The old mesh is selected without any picked vertex, so the notices come from clearing the mesh
// selection and not from vertices that changed.
TEST_F(ElementSelectionTest, ReplacingVerticesAnnouncesTheClearingOfThePreviousMeshes) {
    CsgMesh* before = w.AddGrid(1, 1);
    CsgMesh* after = w.AddGrid(1, 1);
    w.scene.SelectEntity(before, false);
    seen.Clear();
    w.Sg().NewVerticesSelection(Items<CsgMesh>({after}), Indexes({2}));
    // The vertex clearing steps always announce; the face replacement runs them silently.
    EXPECT_EQ(seen.codes, (std::vector<int>{1000004, 3, 1000004, 3, 3}));
    EXPECT_FALSE(before->IsSelected());
    EXPECT_TRUE(after->IsSelected());
    // One undo reverses both halves: the old mesh is selected again, and the new one loses its own
    // selection and its picked vertex.
    Undo();
    EXPECT_TRUE(before->IsSelected());
    EXPECT_FALSE(after->IsSelected());
    EXPECT_FALSE(after->GetVertices().At(2)->m_bSelected);
}

} // namespace
