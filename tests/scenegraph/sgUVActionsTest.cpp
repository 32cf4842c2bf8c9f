/*
 * Checks that moving, splitting and merging UV records on a small mesh can be undone and redone
 * without breaking which face corners share a record. The fixture puts two triangles into a scene,
 * and each test edits them through the scene graph, then steps the action history back and forth.
 * Sharing is judged by comparing the record pointers held by half-edges, and ExpectExactList
 * checks the mesh's UV bookkeeping after the split and merge steps.
 */
#include "scenegraph/sgUVActions.h"

#include "tests/scenegraph/editTestSupport.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace edittest;

namespace {

using V3 = CztVect3<double>;

class UVActionsTest : public ::testing::Test {
protected:
    // Two triangles over a square, sharing the diagonal's two UV records.
    UVActionsTest() {
        CztmlMesh doc;
        meshnodetest::Fill(
            doc, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
            {meshnodetest::Face{{1, 2, 3}, {1, 2, 3}}, meshnodetest::Face{{1, 3, 4}, {1, 3, 4}}},
            {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        mesh = new CsgMesh;
        EXPECT_TRUE(mesh->BuildFromLists(&doc));
        w.Sg().AddEntity(mesh, false, false, -1);
        faces.Append(mesh->GetFace(0));
        faces.Append(mesh->GetFace(1));
    }
    // Face and vertex are zero-based here, while the lists given to Fill count from one. Corner(1,
    // 2) is therefore the second triangle's corner at (1, 1, 0).
    CztHalfEdge* Corner(int face, int vertex) {
        return mesh->GetFace(face)->FindHalfEdgeTo(mesh->GetVertex(vertex));
    }
    // How many distinct records the corners of both faces use.
    int SharedRecords() {
        // The set compares addresses, not coordinates. Six corners with two shared pairs on the
        // diagonal count as 4, and fully split corners count as 6 even where their coordinates are
        // equal.
        std::set<const CztUV*> records;
        for (CztFace* face : faces) {
            face->ForEachHalfEdge([&](CztHalfEdge* h) { records.insert(h->m_pUV); });
        }
        return static_cast<int>(records.size());
    }
    void ExpectExactList(const char* when) {
        EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "") << when;
    }
    void Undo() { w.Actions().UndoGroup(0, false); }
    void Redo() { w.Actions().Redo(); }

    World w;
    CsgMesh* mesh = nullptr;
    CztCollection<CztFace*> faces;
};

TEST_F(UVActionsTest, TransformRecordsASharedRecordOnceAndLeavesUnlistedOnes) {
    CztUV* shared = Corner(0, 0)->m_pUV;
    ASSERT_EQ(shared, Corner(1, 0)->m_pUV);
    CztUV* unlisted = Corner(0, 1)->m_pUV;
    const V3 before = shared->GetCoordinates();
    // The record is moved before the action is built, so the action gets the old coordinates as an
    // argument and finds the new ones in the record.
    shared->SetCoordinates({0.5, 0.25, 1});
    shared->SetSelected(true);
    unlisted->SetCoordinates({7, 7, 1});

    auto* action = new CsgTransformUVAction(mesh, {{shared, before}});
    EXPECT_EQ(action->GetRecordCount(), 1);
    // The recorder listens through both DoAction and Undo, so the single code 15 expected below is
    // the total for the two calls.
    Recorder seen;
    w.Sg().DoAction(action, false);
    Undo();
    EXPECT_EQ(seen.codes, std::vector<int>{15});
    // Reading through the second face shows that the restored coordinates reach both users of the
    // shared record.
    EXPECT_TRUE(meshtest::Near(Corner(1, 0)->m_pUV->GetCoordinates(), before));
    EXPECT_TRUE(Corner(1, 0)->m_pUV->IsSelected()) << "the flag as it was when recorded";
    EXPECT_TRUE(meshtest::Near(unlisted->GetCoordinates(), V3{7, 7, 1}));
    Redo();
    EXPECT_TRUE(meshtest::Near(Corner(1, 0)->m_pUV->GetCoordinates(), V3{0.5, 0.25, 1}));
    EXPECT_TRUE(meshtest::Near(unlisted->GetCoordinates(), V3{7, 7, 1}));
}

TEST_F(UVActionsTest, SplitAndMergeRestoreSharingAndKeepTheListExact) {
    CztUV* shared = Corner(0, 2)->m_pUV;
    shared->SetSelected(true);
    ASSERT_EQ(SharedRecords(), 4);

    Recorder seen;
    w.Sg().SplitUV(mesh, faces);
    EXPECT_EQ(seen.codes, std::vector<int>{14});
    EXPECT_EQ(SharedRecords(), 6);
    EXPECT_NE(Corner(0, 2)->m_pUV, Corner(1, 2)->m_pUV);
    ExpectExactList("split");

    Undo();
    EXPECT_EQ(SharedRecords(), 4);
    EXPECT_EQ(Corner(0, 2)->m_pUV, Corner(1, 2)->m_pUV);
    EXPECT_TRUE(meshtest::Near(Corner(1, 2)->m_pUV->GetCoordinates(), V3{1, 1, 1}));
    EXPECT_TRUE(Corner(1, 2)->m_pUV->IsSelected());
    ExpectExactList("split undone");

    Redo();
    EXPECT_EQ(SharedRecords(), 6);
    ExpectExactList("split redone");

    // The merge starts from the redone split, so it has to bring six separate records back to
    // four.
    w.Sg().MergeUV(mesh, faces);
    EXPECT_EQ(SharedRecords(), 4);
    ExpectExactList("merged");
    Undo();
    EXPECT_EQ(SharedRecords(), 6);
    ExpectExactList("merge undone");
    Redo();
    EXPECT_EQ(SharedRecords(), 4);
    ExpectExactList("merge redone");
    // Back to the start through both actions, many times: no record is lost or leaked.
    for (int round = 0; round < 3; ++round) {
        w.Actions().Undo(2, false);
        ExpectExactList("both undone");
        w.Actions().RedoActions(2);
        ExpectExactList("both redone");
    }
}

TEST_F(UVActionsTest, SplittingSomeFacesAndUndoingKeepsTheirNeighboursSharing) {
    CztCollection<CztFace*> first;
    first.Append(mesh->GetFace(0));
    w.Sg().SplitUV(mesh, first);
    // Only the first face was split, but the merge covers both, so undoing the pair must also
    // repair the neighbour that the split did not list.
    w.Sg().MergeUV(mesh, faces);
    w.Actions().Undo(2, false);
    // The neighbour's corners on the diagonal share with the split face's again.
    EXPECT_EQ(Corner(0, 0)->m_pUV, Corner(1, 0)->m_pUV);
    EXPECT_EQ(Corner(0, 2)->m_pUV, Corner(1, 2)->m_pUV);
    EXPECT_EQ(SharedRecords(), 4);
    ExpectExactList("undone");
    w.Actions().RedoActions(2);
    EXPECT_EQ(Corner(0, 2)->m_pUV, Corner(1, 2)->m_pUV);
    ExpectExactList("redone");
}

TEST_F(UVActionsTest, CornersThatNoLongerExistAreSkipped) {
    w.Sg().SplitUV(mesh, faces);
    // The mesh loses its second face after the split was recorded.
    mesh->GetTopoMesh().DeleteFace(mesh->GetFace(1));
    // The recorded split still refers to the deleted face's corners. Undo and redo must pass over
    // them and still handle the remaining triangle.
    Undo();
    EXPECT_EQ(mesh->GetFaceCount(), 1);
    ExpectExactList("undone on fewer faces");
    Redo();
    ExpectExactList("redone on fewer faces");
}

} // namespace
