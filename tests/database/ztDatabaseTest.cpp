/*
 * Covers how CztDatabase stores elements: numbering, lookup, removal, unique names, change notices
 * and ownership. An id holds the kind in its top byte and a serial below it, and each kind counts
 * its serials separately. Adding hands an element to the database and removing hands it back, so
 * the tests delete what they remove. Counters and name suffixes move forward and are not taken
 * back by a removal. ChangeRecorder collects the modified flag sent with each notice, so it is
 * created after any setup whose notices should not count.
 */
#include "database/core/ztDatabase.h"
#include "tests/database/databaseTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Collects ids in iteration order and checks on the way that each element carries the id it is
// stored under.
std::vector<int> IdsOf(CztMapIterator<CztShot*> it) {
    std::vector<int> ids;
    for (it.First(); !it.IsDone(); it.Next()) {
        ids.push_back(it.CurrentId());
        EXPECT_EQ(it.Current()->m_nId, it.CurrentId());
    }
    return ids;
}

} // namespace

TEST(CztDatabase, AddsNumberEachKindFromOne) {
    CztDatabase db(true);
    // Kind 0x01 in the top byte and serial 1 give 0x01000001; the next shots take serials 2 and 3.
    EXPECT_EQ(db.AddShot(new CztShot, false), 0x01000001);
    EXPECT_EQ(db.AddShot(new CztShot, false), 0x01000002);
    EXPECT_EQ(db.AddShot(new CztShot, false), 0x01000003);
    // Three shots have been added, yet the first material still gets serial 1.
    EXPECT_EQ(db.AddMaterial(new CztMaterial, false), 0x0D000001);
    EXPECT_EQ(db.AddMappingGroup(new CztMappingGroup, false), 0x0E000001);
    EXPECT_EQ(db.GetCounter(kKindShot), 3);
    EXPECT_EQ(db.GetCounter(kKindStitch), 0);
    // Zero is no element kind, so the counter query answers -1, unlike the 0 of a valid kind with
    // no elements.
    EXPECT_EQ(db.GetCounter(0), -1);
}

TEST(CztDatabase, EveryKindAddsFindsAndIteratesUnderItsOwnKind) {
    CztDatabase db(false);
    // Each entry adds one element and keeps the returned id beside the expected kind. Shot masks
    // are left out and serve below as the kind with no elements.
    const std::vector<std::pair<int, int>> added = {
        {kKindShot, db.AddShot(new CztShot, false)},
        {kKindStitch, db.AddStitch(new CztStitch, false)},
        {kKindCameraDevice, db.AddCameraDevice(new CztCameraDevice, false)},
        {kKindEntity, db.AddEntity(new CztEntity, false)},
        {kKindLocator, db.AddLocator(new CztLocator, false)},
        {kKindMonoCalibrationManip, db.AddMonoCalibrationManip(new CztMonoCalibrationManip, false)},
        {kKindContour, db.AddContour(new CztPolygon2D, false)},
        {kKindGeometricConstraint,
         db.AddGeometricConstraint(new CztPointConstraint(CztPointConstraint::kDistance), false)},
        {kKindXreference, db.AddXreference(new CztXreference, false)},
        {kKindCalibElement, db.AddCalibElement(new CztCalibElement, false)},
        {kKindKeyFrame, db.AddKeyFrame(new CztKeyFrame(0.0, {}, 45.0, {0, 0, 0, 1}), false)},
        {kKindMaterial, db.AddMaterial(new CztMaterial, false)},
        {kKindMappingGroup, db.AddMappingGroup(new CztMappingGroup, false)},
    };
    for (const auto& [kind, id] : added) {
        EXPECT_EQ(id, ZtMakeElementId(kind, 1)) << kind;
    }
    EXPECT_NE(db.GetShot(0x01000001), nullptr);
    EXPECT_NE(db.GetStitch(0x02000001), nullptr);
    EXPECT_NE(db.GetCameraDevice(0x03000001), nullptr);
    EXPECT_NE(db.GetEntity(0x04000001), nullptr);
    EXPECT_NE(db.GetLocator(0x05000001), nullptr);
    EXPECT_NE(db.GetMonoCalibrationManip(0x06000001), nullptr);
    EXPECT_NE(db.GetContour(0x07000001), nullptr);
    EXPECT_NE(db.GetGeometricConstraint(0x08000001), nullptr);
    EXPECT_NE(db.GetXreference(0x09000001), nullptr);
    // Minus one asks for the lowest id of the kind, and there is no mask to return.
    EXPECT_EQ(db.GetShotMask(-1), nullptr);
    EXPECT_NE(db.GetCalibElement(0x0B000001), nullptr);
    EXPECT_NE(db.GetKeyFrame(0x0C000001), nullptr);
    EXPECT_NE(db.GetMaterial(0x0D000001), nullptr);
    EXPECT_NE(db.GetMappingGroup(0x0E000001), nullptr);
    // A find with an id of another kind finds nothing.
    EXPECT_EQ(db.GetShot(0x03000001), nullptr);

    EXPECT_EQ(db.GetShots().Count(), 1);
    EXPECT_EQ(db.GetStitches().Count(), 1);
    EXPECT_EQ(db.GetCameraDevices().Count(), 1);
    EXPECT_EQ(db.GetEntities().Count(), 1);
    EXPECT_EQ(db.GetLocators().Count(), 1);
    EXPECT_EQ(db.GetMonoCalibrationManips().Count(), 1);
    EXPECT_EQ(db.GetContours().Count(), 1);
    EXPECT_EQ(db.GetGeometricConstraints().Count(), 1);
    EXPECT_EQ(db.GetXreferences().Count(), 1);
    EXPECT_EQ(db.GetShotMasks().Count(), 0);
    EXPECT_EQ(db.GetCalibElements().Count(), 1);
    EXPECT_EQ(db.GetKeyFrames().Count(), 1);
    EXPECT_EQ(db.GetMaterials().Count(), 1);
    EXPECT_EQ(db.GetMappingGroups().Count(), 1);
}

TEST(CztDatabase, RemoveHandsTheElementBackAndKeepsTheCounter) {
    CztDatabase db(false);
    const int a = db.AddLocator(new CztLocator, false);
    const int b = db.AddLocator(new CztLocator, false);
    // The removed element belongs to the caller from here on, and it keeps its id.
    std::unique_ptr<CztLocator> removed(db.RemoveLocator(b, false));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->m_nId, b);
    EXPECT_EQ(db.GetLocator(b), nullptr);
    EXPECT_EQ(db.RemoveLocator(b, false), nullptr);
    // Serial 2 was freed by the removal but is not given out again; the next one is 3.
    EXPECT_EQ(db.AddLocator(new CztLocator, false), ZtMakeElementId(kKindLocator, 3));
    EXPECT_NE(db.GetLocator(a), nullptr);
}

TEST(CztDatabase, AddWithIdRaisesTheCounterButNeverLowersIt) {
    CztDatabase db(false);
    // Adding serial 40 lifts the counter to 40, so the next plain add gets 41. Serial 7 is below
    // that and is stored without touching the counter.
    EXPECT_TRUE(db.AddLocatorWithId(new CztLocator, ZtMakeElementId(kKindLocator, 40), false));
    EXPECT_EQ(db.AddLocator(new CztLocator, false), ZtMakeElementId(kKindLocator, 41));
    EXPECT_TRUE(db.AddLocatorWithId(new CztLocator, ZtMakeElementId(kKindLocator, 7), false));
    EXPECT_EQ(db.GetCounter(kKindLocator), 41);
    EXPECT_EQ(db.GetLocators().Count(), 3);
}

TEST(CztDatabase, AddWithATakenIdChangesNothing) {
    CztDatabase db(true);
    const int id = db.AddLocator(Named<CztLocator>(u"P"), false);
    // The refused add does not take the element, so the unique_ptr must stay its owner.
    auto other = std::unique_ptr<CztLocator>(Named<CztLocator>(u"P"));
    // A marker value that would show if the refused add wrote its id into the element.
    other->m_nId = 99;
    ChangeRecorder changes;
    EXPECT_FALSE(db.AddLocatorWithId(other.get(), id, true));
    EXPECT_EQ(other->m_nId, 99);
    EXPECT_EQ(other->m_sName, CztString(u"P"));
    EXPECT_EQ(changes.Count(), 0);
    // The name was not registered by the refused add.
    EXPECT_EQ(db.AddLocator(Named<CztLocator>(u"Q"), false), ZtMakeElementId(kKindLocator, 2));
}

TEST(CztDatabase, AddWithAnIdOfAnotherKindIsRefused) {
    CztDatabase db(false);
    // A shot on the stack is fine only because both adds are refused; an accepted one would be
    // deleted by the database.
    CztShot shot;
    EXPECT_FALSE(db.AddShotWithId(&shot, ZtMakeElementId(kKindCameraDevice, 4), false));
    EXPECT_FALSE(db.AddShotWithId(&shot, kNoElementId, false));
    EXPECT_EQ(db.GetShots().Count(), 0);
    EXPECT_EQ(db.GetCounter(kKindShot), 0);
}

TEST(CztDatabase, AddRefusesOnceTheSerialsOfAKindAreUsedUp) {
    CztDatabase db(false);
    // Serial 0xFFFFFF is the last one; a further add would wrap into the next kind's byte.
    ASSERT_TRUE(db.AddMaterialWithId(new CztMaterial, ZtMakeElementId(kKindMaterial, 0xFFFFFF), false));
    CztMaterial extra;
    // One more serial after 0x0DFFFFFF would be 0x0E000000, an id of the mapping group kind. The
    // add returns -1 and leaves the element's id unset, so the local object stays with the test.
    EXPECT_EQ(db.AddMaterial(&extra, false), -1);
    EXPECT_EQ(extra.m_nId, kNoElementId);
    EXPECT_EQ(db.GetMaterials().Count(), 1);
    EXPECT_EQ(db.GetMappingGroup(0x0E000000), nullptr);
}

TEST(CztDatabase, UniqueNamesAreReleasedOnRemoveButSuffixesNotReused) {
    CztDatabase db(true);
    const int first = db.AddStitch(Named<CztStitch>(u"Pano"), false);
    const int second = db.AddStitch(Named<CztStitch>(u"Pano"), false);
    EXPECT_EQ(db.GetStitch(first)->m_sName, CztString(u"Pano"));
    EXPECT_EQ(db.GetStitch(second)->m_sName, CztString(u"Pano_2"));
    // Frees the name Pano_2, yet the next Pano becomes Pano_3, because the suffix count goes on
    // from the last one used.
    delete db.RemoveStitch(second, false);
    const int third = db.AddStitch(Named<CztStitch>(u"Pano"), false);
    EXPECT_EQ(db.GetStitch(third)->m_sName, CztString(u"Pano_3"));
    // Names are unique across kinds.
    const int shot = db.AddShot(Named<CztShot>(u"Pano"), false);
    EXPECT_EQ(db.GetShot(shot)->m_sName, CztString(u"Pano_4"));
}

TEST(CztDatabase, WithoutUniqueNamesNamesStayAsGiven) {
    CztDatabase db(false);
    db.AddStitch(Named<CztStitch>(u"Pano"), false);
    // The same two adds as with unique names, but the second keeps the plain name.
    const int second = db.AddStitch(Named<CztStitch>(u"Pano"), false);
    EXPECT_EQ(db.GetStitch(second)->m_sName, CztString(u"Pano"));
}

TEST(CztDatabase, FindMinusOneIsTheLowestId) {
    CztDatabase db(false);
    // With no shots there is no lowest id, so the result is null.
    EXPECT_EQ(db.GetShot(-1), nullptr);
    db.AddShotWithId(new CztShot, 0x01000009, false);
    db.AddShotWithId(new CztShot, 0x01000002, false);
    ASSERT_NE(db.GetShot(-1), nullptr);
    // Serial 9 was added first, but the lowest id wins, and iteration also runs by id and not by
    // order of adding.
    EXPECT_EQ(db.GetShot(-1)->m_nId, 0x01000002);
    EXPECT_EQ(IdsOf(db.GetShots()), (std::vector<int>{0x01000002, 0x01000009}));
}

TEST(CztDatabase, NotifyingChangesSendTheModifiedFlag) {
    CztDatabase db(false);
    ChangeRecorder changes;
    // The two names tell how each shot was added. Removal swaps the notify argument, so the quiet
    // one sends the second notice and the loud one sends none.
    const int quiet = db.AddShot(new CztShot, false);
    EXPECT_EQ(changes.Count(), 0);
    const int loud = db.AddShot(new CztShot, true);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_TRUE(db.IsModified());
    delete db.RemoveShot(quiet, true);
    delete db.RemoveShot(loud, false);
    EXPECT_EQ(changes.Count(), 2);
    // A removal of nothing sends nothing, also with notify.
    EXPECT_EQ(db.RemoveShot(loud, true), nullptr);
    EXPECT_EQ(changes.Count(), 2);
    // SetModified always notifies, also without a change.
    db.SetModified(false);
    db.SetModified(false);
    // One true from the add, one true from the removal, then a false for each SetModified call,
    // although the second changed nothing.
    EXPECT_EQ(changes.flags, (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(db.IsModified());
}

TEST(CztDatabase, RemovingASelectedElementNotifiesEvenWithoutNotify) {
    CztDatabase db(false);
    const int id = db.AddLocator(new CztLocator, false);
    db.AddToSelection(id);
    // Set up after the selection, so the single notice counted below comes from the removal.
    ChangeRecorder changes;
    // The element has to leave the selection first, and that change is announced even when the
    // caller passes false for notify.
    std::unique_ptr<CztLocator> removed(db.RemoveLocator(id, false));
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_FALSE(db.IsSelected(id));
}

TEST(CztDatabase, DestructionDeletesOwnedElementsOnly) {
    auto kept = std::make_unique<CztEntity>();
    // With flag 0 off the database must not delete the element, or the unique_ptr would free it a
    // second time.
    kept->SetFlag(0, false);
    auto keptMaterial = std::make_unique<CztMaterial>();
    keptMaterial->SetFlag(0, false);
    {
        CztDatabase db(true);
        db.AddEntity(kept.get(), false);
        db.AddMaterial(keptMaterial.get(), false);
        // These are deleted by the database; the address sanitizer reports them otherwise.
        db.AddEntity(new CztEntity, false);
        db.AddMaterial(new CztMaterial, false);
        db.AddShot(new CztShot, false);
    }
    // Reading the id after the database is gone shows that the entity is still alive and that its
    // id was not reset.
    EXPECT_EQ(kept->m_nId, 0x04000001);
}

TEST(CztDatabase, CurrentFrame) {
    CztDatabase db(false);
    EXPECT_EQ(db.GetCurrentFrame(), 0);
    db.SetCurrentFrame(12);
    EXPECT_EQ(db.GetCurrentFrame(), 12);
}
