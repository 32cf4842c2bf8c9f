/*
 * Drives contour editing through a ShotDocument and reads the result back from its database: node
 * and contour drags, node deletion and insertion, and creating and removing contours of a mask.
 * The tests build a MaskedShot, make an edit by contour id, then step through undo and redo and
 * compare the node x values. An edit may install another polygon under the same id, so the tests
 * hold ids and look the polygon up again after each change. The edits also depend on which shot is
 * selected, which is why the fixture ends by selecting its own.
 */
#include "database/kernels/ztContourActions.h"
#include "database/kernels/ztShotKernel.h"
#include "shotTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Iterator = CshotKernel::NodeIterator;

// A shot with a contour mask whose frame 0 holds one contour of the given points.
struct MaskedShot {
    // The default points have x values 0, 10, 10, 0, 5, which the tests compare against, so
    // changing them changes the expected lists.
    explicit MaskedShot(ShotDocument& doc, std::vector<CztVect2<double>> points = {
                                               {0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 15}}) {
        shot = doc.AddShot(MakeShot(100, 100));
        std::vector<std::unique_ptr<CztPolygon2D>> contours;
        contours.push_back(MakeContour(points));
        contour = InjectMask(doc.Db(), *doc.Db().GetShot(shot), 0, std::move(contours))[0];
        doc.SelectElement(shot);
    }
    // Ids stay valid across edits and undo, while a polygon pointer may not.
    std::int32_t shot;
    std::int32_t contour;
};

// Gives null both for an id the database does not know and for a contour that is not a
// CztPolygon2D.
CztPolygon2D* Live(ShotDocument& doc, std::int32_t id) {
    return dynamic_cast<CztPolygon2D*>(doc.Db().GetContour(id));
}

std::vector<double> Xs(CztPolygon2D* contour) {
    std::vector<double> xs;
    for (int i = 0; i < contour->GetNodeCount(); ++i) {
        xs.push_back(contour->GetNode(i)->position.x);
    }
    return xs;
}

// There is no range check: the index must be below the node count for the iterator to stand on a
// node.
Iterator At(CztPolygon2D* contour, int index) {
    Iterator it = contour->GetNodes();
    for (int i = 0; i < index; ++i) {
        it.Next();
    }
    return it;
}

} // namespace

TEST(CshotContourEditing, ANodeDragIsOneStepThatUndoRestores) {
    ShotDocument doc;
    MaskedShot masked(doc);
    const int before = doc.GetUndoCount();
    // Nodes 1 and 2 start at x 10 and the moves add up, 10 + 1 + 2 - 1 = 12, while the other three
    // nodes stay. The begin and end pair turns the three moves into one undo step.
    doc.BeginMoveNodes(masked.contour, {1, 2});
    doc.MoveNodes(1, 0);
    doc.MoveNodes(2, 0);
    doc.MoveNodes(-1, 0);
    doc.EndMoveNodes();
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 12, 12, 0, 5}));
    EXPECT_EQ(doc.GetUndoCount(), before + 1);
    doc.UndoSteps(1);
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 10, 10, 0, 5}));
    doc.RedoSteps(1);
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 12, 12, 0, 5}));

    // Whole contours the same way; an end without a begin does nothing.
    doc.BeginMoveContours({masked.contour});
    doc.MoveContours(0.5, 0);
    doc.MoveContours(0.5, 0);
    doc.EndMoveContours();
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{1, 13, 13, 1, 6}));
    doc.EndMoveContours();
    // No drag is open here, so this move must neither shift a node nor add an undo step.
    doc.MoveNodes(5, 5);
    EXPECT_EQ(doc.GetUndoCount(), before + 2);
    doc.UndoSteps(1);
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 12, 12, 0, 5}));
}

TEST(CshotContourEditing, DeletingNodesReplacesTheContourUnderItsId) {
    ShotDocument doc;
    MaskedShot masked(doc);
    CztPolygon2D* before = Live(doc, masked.contour);
    for (int i = 0; i < before->GetNodeCount(); ++i) {
        before->GetNode(i)->selected = true;
    }
    // Removing indices 1 and 3 from 0, 10, 10, 0, 5 leaves 0, 10, 5. The iterators belong to the
    // old polygon, so they are built before the call and not used after it.
    doc.DeleteNodes(masked.contour, CshotKernel::NodeList{At(before, 1), At(before, 3)});
    CztPolygon2D* after = Live(doc, masked.contour);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Xs(after), (std::vector<double>{0, 10, 5}));
    for (int i = 0; i < after->GetNodeCount(); ++i) {
        EXPECT_FALSE(after->GetNode(i)->selected);
    }
    CztMaskContour* mask = CshotKernel::ContourMaskOf(doc.Db().GetShot(masked.shot));
    // The mask's frame map and the database must point at the same polygon, or one of them would
    // keep the replaced one.
    EXPECT_EQ(mask->FindFrameContours(0)->at(masked.contour), after);

    // Undo restores the nodes, flags included, into the installed contour; redo reduces again.
    doc.UndoSteps(1);
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 10, 10, 0, 5}));
    EXPECT_TRUE(Live(doc, masked.contour)->GetNode(4)->selected);
    doc.RedoSteps(1);
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 10, 5}));

    // With no shot or two shots selected the contour stays.
    doc.ClearSelection(kKindShot, false);
    // The selection was just cleared of shots, so the delete is ignored and the three nodes
    // remain.
    doc.DeleteNodes(masked.contour, CshotKernel::NodeList{At(Live(doc, masked.contour), 0)});
    EXPECT_EQ(Live(doc, masked.contour)->GetNodeCount(), 3);
}

TEST(CshotContourEditing, AddingANodeAndUndoingKeepsFlags) {
    ShotDocument doc;
    MaskedShot masked(doc);
    Live(doc, masked.contour)->GetNode(0)->selected = true;
    // The new node goes in before the one the iterator stands on: with index 2, x 7 lands between
    // the two tens.
    doc.AddNode(masked.contour, At(Live(doc, masked.contour), 2), {7, 7});
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 10, 7, 10, 0, 5}));
    EXPECT_FALSE(Live(doc, masked.contour)->GetNode(2)->selected);
    doc.UndoSteps(1);
    EXPECT_EQ(Xs(Live(doc, masked.contour)), (std::vector<double>{0, 10, 10, 0, 5}));
    EXPECT_TRUE(Live(doc, masked.contour)->GetNode(0)->selected);
    doc.RedoSteps(1);
    EXPECT_EQ(Live(doc, masked.contour)->GetNodeCount(), 6);
}

TEST(CshotContourEditing, CreateAndRemoveContoursOfAMask) {
    ShotDocument doc;
    MaskedShot masked(doc);
    CztMaskContour* mask = CshotKernel::ContourMaskOf(doc.Db().GetShot(masked.shot));

    // AddContourToShot with -1 selects the new contour.
    auto extra = MakeContour({{1, 1}, {2, 1}, {2, 2}});
    // The pointer is passed as an lvalue and emptied only when the contour is taken, so a refused
    // call leaves the caller as owner.
    const std::int32_t direct = doc.AddContourToShot(masked.shot, 0, extra, -1);
    ASSERT_NE(direct, -1);
    EXPECT_FALSE(extra);
    EXPECT_TRUE(doc.Db().IsSelected(direct));

    const std::int32_t created = doc.CreateContour(masked.shot, 2, MakeContour({{3, 3}, {4, 3}, {4, 4}}));
    ASSERT_NE(created, -1);
    EXPECT_EQ(mask->FindFrameContours(2)->count(created), 1u);
    doc.UndoSteps(1);
    EXPECT_EQ(doc.Db().GetContour(created), nullptr);
    // Undo empties the map of frame 2 but keeps the map itself, as the lookup is still
    // dereferenced here.
    EXPECT_EQ(mask->FindFrameContours(2)->count(created), 0u);
    doc.RedoSteps(1);
    EXPECT_NE(doc.Db().GetContour(created), nullptr);
    EXPECT_EQ(mask->FindFrameContours(2)->at(created), doc.Db().GetContour(created));

    // Command 4000106 removes the selected contours of the current frame; undo puts them back.
    doc.SelectElement(masked.shot);
    // With just the shot selected the command has nothing to remove and is disabled.
    EXPECT_FALSE(doc.Get(CshotKernel::kRemoveMaskContoursCommand).GetEnabled());
    doc.AddToSelection(masked.contour);
    doc.AddToSelection(direct);
    EXPECT_TRUE(doc.Get(CshotKernel::kRemoveMaskContoursCommand).GetEnabled());
    // Setting the command runs it; the callback has no value to fill in.
    doc.Set(CshotKernel::kRemoveMaskContoursCommand, [](CztDataControl&) {});
    EXPECT_EQ(doc.Db().GetContour(masked.contour), nullptr);
    EXPECT_EQ(doc.Db().GetContour(direct), nullptr);
    EXPECT_EQ(mask->FindFrameContours(0)->size(), 0u);
    // Both contours were removed in one step, so a single undo brings the frame back to two.
    doc.UndoSteps(1);
    EXPECT_NE(doc.Db().GetContour(masked.contour), nullptr);
    EXPECT_NE(doc.Db().GetContour(direct), nullptr);
    EXPECT_EQ(mask->FindFrameContours(0)->size(), 2u);

    // A shot without a contour mask takes no contour: it stays with the caller.
    const std::int32_t plain = doc.AddShot(MakeShot(10, 10));
    auto orphan = MakeContour({{0, 0}, {1, 0}, {1, 1}});
    EXPECT_EQ(doc.AddContourToShot(plain, 0, orphan, -1), -1);
    EXPECT_TRUE(orphan);
    EXPECT_EQ(doc.CreateContour(plain, 0, std::move(orphan)), -1);
    // The contour belongs to the mask of the other shot, so removing it through this one returns
    // null and leaves it in the database.
    EXPECT_EQ(doc.RemoveContourFromShot(plain, 0, created), nullptr);
    EXPECT_NE(doc.Db().GetContour(created), nullptr);
}
