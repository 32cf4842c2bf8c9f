/*
 * Checks how the database keeps a list of selected ids for each kind of element, and what a change
 * to one of them sends and marks. Each test starts from its own database with three shots, three
 * entities and three materials, selects or deselects by id, and reads the lists back through
 * iterators. A ChangeRecorder made partway through a test counts the notifications from that point
 * on. The last selected kind, the flags on entities and materials, and two change stamps are
 * followed alongside the lists.
 */
#include "database/core/ztDatabase.h"
#include "tests/database/databaseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Rewinds with First() before walking, so the result is the whole list wherever the iterator
// stood.
std::vector<int> Listed(CztDequeIterator<int> it) {
    std::vector<int> ids;
    for (it.First(); !it.IsDone(); it.Next()) {
        ids.push_back(it.Current());
    }
    return ids;
}

class Selections : public ::testing::Test {
protected:
    Selections() {
        for (int i = 0; i < 3; ++i) {
            shots.push_back(db.AddShot(new CztShot, false));
            entities.push_back(db.AddEntity(new CztEntity, false));
            materials.push_back(db.AddMaterial(new CztMaterial, false));
        }
    }

    CztDatabase db{true};
    std::vector<int> shots, entities, materials;
};

} // namespace

TEST_F(Selections, SelectingTheOnlySelectedShotChangesNothing) {
    db.Select(shots[0]);
    ChangeRecorder changes;
    db.Select(shots[0]);
    EXPECT_EQ(changes.Count(), 0);
    // A second selected shot makes the next Select a real change; the add and the return to
    // shots[0] alone together give the count of 2.
    db.AddToSelection(shots[1]);
    db.Select(shots[0]);
    EXPECT_EQ(changes.Count(), 2);
    EXPECT_EQ(Listed(db.GetSelection(kKindShot)), (std::vector<int>{shots[0]}));
}

TEST_F(Selections, AddedIdsStandNewestFirst) {
    for (int id : shots) {
        db.AddToSelection(id);
    }
    EXPECT_EQ(Listed(db.GetSelection(kKindShot)), (std::vector<int>{shots[2], shots[1], shots[0]}));
    EXPECT_TRUE(db.HasSelection(kKindShot));
    EXPECT_TRUE(db.IsSelected(shots[1]));
    EXPECT_FALSE(db.IsSelected(entities[1]));
}

// After the first two adds the last kind is the entity kind. Adding shots[0] again finds it
// already in its list, so nothing is sent, yet the last kind goes back to shots.
TEST_F(Selections, AddingASelectedIdSendsNothingButMakesItsKindTheLast) {
    db.AddToSelection(shots[0]);
    db.AddToSelection(entities[0]);
    ChangeRecorder changes;
    db.AddToSelection(shots[0]);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(db.GetLastSelectedKind(), kKindShot);
    EXPECT_EQ(Listed(db.GetLastSelection()), (std::vector<int>{shots[0]}));
}

TEST_F(Selections, DeselectingAnUnselectedIdSendsNothing) {
    ChangeRecorder changes;
    db.Deselect(shots[2]);
    EXPECT_EQ(changes.Count(), 0);
    db.AddToSelection(shots[2]);
    db.Deselect(shots[2]);
    // The first Deselect added nothing to the count, so the 2 comes from the add and the deselect
    // that followed it.
    EXPECT_EQ(changes.Count(), 2);
    EXPECT_FALSE(db.HasSelection(kKindShot));
    // Deselecting keeps the last selected kind.
    EXPECT_TRUE(db.IsLastSelectedKind(kKindShot));
}

TEST_F(Selections, EntityAndMaterialFlagsFollowTheLists) {
    db.AddToSelection(entities[0]);
    db.AddToSelection(entities[1]);
    EXPECT_TRUE(db.GetEntity(entities[0])->IsSelected());
    EXPECT_TRUE(db.GetEntity(entities[1])->IsSelected());
    // Select replaces the entity list, so the two entities that drop out must lose their flags
    // too.
    db.Select(entities[2]);
    EXPECT_FALSE(db.GetEntity(entities[0])->IsSelected());
    EXPECT_FALSE(db.GetEntity(entities[1])->IsSelected());
    EXPECT_TRUE(db.GetEntity(entities[2])->IsSelected());
    db.Deselect(entities[2]);
    EXPECT_FALSE(db.GetEntity(entities[2])->IsSelected());

    db.Select(materials[1]);
    EXPECT_TRUE(db.GetMaterial(materials[1])->IsSelected());
    db.AddToSelection(materials[0]);
    db.ClearSelection(kKindMaterial);
    EXPECT_FALSE(db.GetMaterial(materials[0])->IsSelected());
    EXPECT_FALSE(db.GetMaterial(materials[1])->IsSelected());
}

TEST_F(Selections, ClearingAnEmptyEntitySelectionStillClearsTheFlags) {
    // A flag set behind the database's back is put back in step.
    db.GetEntity(entities[1])->SetSelected(true);
    ChangeRecorder changes;
    db.ClearSelection(kKindEntity);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_FALSE(db.GetEntity(entities[1])->IsSelected());
}

TEST_F(Selections, ClearingAnotherKindKeepsTheLastSelectedKind) {
    db.AddToSelection(shots[0]);
    db.AddToSelection(entities[0]);
    db.ClearSelection(kKindShot);
    EXPECT_EQ(db.GetLastSelectedKind(), kKindEntity);
    db.ClearSelection(kKindEntity);
    // Clearing the shots left the last kind alone because it was the entity kind; clearing that
    // kind itself resets it to 0, which stands for no kind.
    EXPECT_EQ(db.GetLastSelectedKind(), 0);
}

TEST_F(Selections, NothingSelectedGivesADoneLastSelection) {
    EXPECT_EQ(db.GetLastSelectedKind(), 0);
    EXPECT_TRUE(db.GetLastSelection().IsDone());
    EXPECT_FALSE(db.HasSelection(kKindShot));
    EXPECT_TRUE(db.GetSelection(kKindLocator).IsDone());
}

TEST_F(Selections, TheStampsMoveWithEveryElementAndSelectionChange) {
    struct Step {
        const char* what;
        std::function<void()> change;
        bool elementsMove;
        bool selectionMoves;
    };
    // The steps run in order on one database, and many rely on what earlier ones left. Clearing
    // kind 1 moves the selection stamp because shots[0] is still selected from the first step, and
    // the second removal of shots[2] finds nothing because the first took it out. Moving or
    // dropping a row can change what later rows should expect.
    const Step steps[] = {
        {"select", [&] { db.Select(shots[0]); }, false, true},
        {"select the same again", [&] { db.Select(shots[0]); }, false, false},
        {"add to the selection", [&] { db.AddToSelection(entities[1]); }, false, true},
        {"add a selected one again", [&] { db.AddToSelection(entities[1]); }, false, false},
        {"deselect", [&] { db.Deselect(entities[1]); }, false, true},
        {"deselect an unselected one", [&] { db.Deselect(entities[1]); }, false, false},
        {"clear a selection", [&] { db.ClearSelection(1); }, false, true},
        {"clear an empty selection", [&] { db.ClearSelection(1); }, false, false},
        {"add an element", [&] { db.AddEntity(new CztEntity, false); }, true, false},
        {"remove an unselected element", [&] { delete db.RemoveShot(shots[2], false); }, true, false},
        {"remove a missing element", [&] { (void)db.RemoveShot(shots[2], false); }, false, false},
        {"remove a selected element",
         [&] {
             // Selecting first makes this step move both stamps. RemoveShot hands the shot back,
             // and the caller deletes it.
             db.Select(shots[1]);
             delete db.RemoveShot(shots[1], false);
         },
         true, true},
        {"the modified flag", [&] { db.SetModified(true); }, false, false},
        {"empty", [&] { db.Empty(); }, true, true},
    };
    for (const Step& step : steps) {
        const std::uint64_t elements = db.GetElementsStamp();
        const std::uint64_t selection = db.GetSelectionStamp();
        step.change();
        EXPECT_EQ(db.GetElementsStamp() != elements, step.elementsMove) << step.what;
        EXPECT_EQ(db.GetSelectionStamp() != selection, step.selectionMoves) << step.what;
    }
    // A new database never repeats a stamp another one had.
    const CztDatabase other(true);
    EXPECT_NE(other.GetElementsStamp(), db.GetElementsStamp());
    EXPECT_NE(other.GetSelectionStamp(), db.GetSelectionStamp());
}
