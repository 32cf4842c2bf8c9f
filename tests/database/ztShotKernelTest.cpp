/*
 * Drives shot and camera device edits through a ShotDocument and checks the database, the undo
 * history and the notifications after each one. Edits arrive either as direct document calls or as
 * data controls addressed by numeric id, the way a panel or menu would send them. Undo and redo
 * then have to restore the former state, in several tests down to the same object pointers.
 * Recorders and subscribers see only what happens during their lifetime, so the place where a test
 * declares them decides which notifications it counts. Probe objects and a seeded random run check
 * who owns a deleted or undone object.
 */
#include "database/kernels/ztShotKernel.h"
#include "database/kernels/ztShotActions.h"
#include "shotTestSupport.h"

#include <gtest/gtest.h>

#include "database/sequences/ztImageSequence.h"
#include "tests/database/sequenceTestSupport.h"

#include <cstdio>
#include <random>
#include <set>

namespace {

// Marks its own deletion.
class ProbeDevice : public CztCameraDevice {
public:
    explicit ProbeDevice(bool& deleted) : m_deleted(deleted) {}
    ~ProbeDevice() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// Reports the moment a shot is freed, whether by the database or by an action that holds it, which
// a lookup by id cannot tell.
class ProbeShot : public CztShot {
public:
    explicit ProbeShot(bool& deleted) : m_deleted(deleted) { SetImageSize(10, 10); }
    ~ProbeShot() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// Calls the database directly instead of an editing method of the document, and returns the id
// that the tests put into marker keys.
std::int32_t AddLocator(CztDatabase& db) { return db.AddLocator(new CztLocator(), false); }

} // namespace

TEST(CshotKernel, AddUndoRedoKeepsTheIdAndNotifiesInOrder) {
    ShotDocument doc;
    // Declared before the first edit, so it records the add, the undo and the redo.
    ShotNotifyRecorder recorder;
    const std::int32_t id = doc.AddShot(MakeShot(100, 50));
    ASSERT_NE(id, -1);
    EXPECT_NE(doc.Db().GetShot(id), nullptr);
    doc.UndoSteps(1);
    EXPECT_EQ(doc.Db().GetShot(id), nullptr);
    doc.RedoSteps(1);
    EXPECT_NE(doc.Db().GetShot(id), nullptr);
    // Undoing an add is reported as a removal and redoing it as a second add. All three entries
    // carry the same id, so whatever refers to the shot by id stays valid across undo and redo.
    const std::vector<std::pair<int, std::vector<std::int32_t>>> expected = {
        {kShotAddedSubId, {id}}, {kShotRemovedSubId, {id}}, {kShotAddedSubId, {id}}};
    EXPECT_EQ(recorder.seen, expected);
    // A null shot is refused with -1, the same value the assertion on the first add rules out.
    EXPECT_EQ(doc.AddShot(nullptr), -1);
}

TEST(CshotKernel, DeleteShotTakesItsContoursAndMarkersAndUndoBringsThemBack) {
    ShotDocument doc;
    CztDatabase& db = doc.Db();
    // This second shot shares locator a with the deleted one. It shows that markers are removed by
    // shot and not by locator.
    const std::int32_t keep = doc.AddShot(MakeShot(10, 10));
    const std::int32_t id = doc.AddShot(MakeShot(10, 10));
    CztShot* shot = db.GetShot(id);
    std::vector<std::unique_ptr<CztPolygon2D>> contours;
    contours.push_back(MakeContour({{0, 0}, {5, 0}, {5, 5}}));
    // InjectMask returns the ids given to the contours. One contour went in, so index 0 is its id.
    const std::int32_t contour = InjectMask(db, *shot, 0, std::move(contours))[0];
    // The raw pointers to shot and contour are kept so that the test can tell a restored object
    // from a copy with equal contents.
    CztPolygon2D* contourObject = static_cast<CztPolygon2D*>(db.GetContour(contour));
    const std::int32_t a = AddLocator(db);
    const std::int32_t b = AddLocator(db);
    // Three markers belong to the shot under test: locators a and b on plane 4, and a on plane 0.
    // The fourth belongs to keep. The residuals 0.5 and 0.25 differ so that a swapped restore
    // would show.
    db.AddMarker(CztMarker(1.0, 2.0, 0.5), 4, 0, id, a);
    db.AddMarker(CztMarker(3.0, 4.0, 0.25), 4, 0, id, b);
    db.AddMarker(CztMarker(5.0, 6.0, 0.0), 0, 0, id, a);
    db.AddMarker(CztMarker(7.0, 8.0, 0.0), 4, 0, keep, a);
    CztLocatorRanges ranges;
    ranges.Add(0, a);
    db.GetMarkerDatabase().SetShotRanges(id, ranges);

    // Probes the four combinations of two planes and two locators for one shot. A marker key is
    // ordered plane, 0, shot, locator. For id the hits are (4, a), (4, b) and (0, a), which gives
    // 3.
    auto markersOf = [&](std::int32_t s) {
        int n = 0;
        for (const std::int32_t plane : {4, 0}) {
            for (const std::int32_t loc : {a, b}) {
                n += db.GetMarkerDatabase().Contains({plane, 0, s, loc}) ? 1 : 0;
            }
        }
        return n;
    };
    ASSERT_EQ(markersOf(id), 3);

    doc.DeleteShot(id);
    EXPECT_EQ(db.GetShot(id), nullptr);
    EXPECT_EQ(db.GetContour(contour), nullptr);
    EXPECT_EQ(markersOf(id), 0);
    EXPECT_EQ(markersOf(keep), 1);
    // The locator ranges are stored per shot beside the markers and have to go with the shot too.
    EXPECT_FALSE(db.GetMarkerDatabase().HasShotRanges(id));

    doc.UndoSteps(1);
    // Undo must bring back the same object, not a rebuilt one. This is an assertion because the
    // lines below go on using the old pointer.
    ASSERT_EQ(db.GetShot(id), shot);
    EXPECT_EQ(db.GetContour(contour), contourObject);
    // The contour is reachable in two ways, by id in the database and through the mask of its
    // shot. Both must lead to the same object again, or later edits would work on different
    // contours.
    EXPECT_EQ(CshotKernel::ContourMaskOf(shot)->FindFrameContours(0)->at(contour), contourObject);
    EXPECT_EQ(markersOf(id), 3);
    // Checks the contents as well as the presence: the residual of b and the position of a must be
    // the values they were added with.
    EXPECT_EQ(db.GetMarkerDatabase().At({4, 0, id, b}).m_dResidual, 0.25);
    EXPECT_EQ(db.GetMarkerDatabase().At({4, 0, id, a}).m_dX, 1.0);
    EXPECT_TRUE(db.GetMarkerDatabase().HasShotRanges(id));
    EXPECT_EQ(markersOf(keep), 1);

    // Redo has to take the contour and the markers away again, not just the shot.
    doc.RedoSteps(1);
    EXPECT_EQ(db.GetShot(id), nullptr);
    EXPECT_EQ(db.GetContour(contour), nullptr);
    EXPECT_EQ(markersOf(id), 0);
}

TEST(CshotKernel, DeletingSelectedShotsRunsInIdOrderAsOneStep) {
    ShotDocument doc;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(doc.AddShot(MakeShot(10, 10)));
    }
    // Selected in the order 5, 2 on purpose: the deletions below must be reported as 2, 5, so the
    // order of selection must not matter.
    doc.SelectElement(ids[4]);  // serial 5
    doc.AddToSelection(ids[1]); // serial 2
    // Taken after the adds and before the command, so a return to this count after one undo proves
    // that both deletions form a single step.
    const int before = doc.GetUndoCount();
    CztDataControl state = doc.Get(CshotKernel::kDeleteShotsCommand);
    EXPECT_TRUE(state.GetEnabled());

    ShotNotifyRecorder recorder;
    CztDataControl run;
    run.Init(CshotKernel::kDeleteShotsCommand, -1, -1, -1);
    doc.server.SetValue(run);
    // The command sends one notification per deleted shot, even though the history gets one step
    // for the pair.
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].second, std::vector<std::int32_t>{ids[1]});
    EXPECT_EQ(recorder.seen[1].second, std::vector<std::int32_t>{ids[4]});
    EXPECT_EQ(doc.Db().GetShot(ids[1]), nullptr);
    std::vector<CztString> labels;
    doc.GetActionManager().GetUndoLabels(labels, -1);
    EXPECT_EQ(labels.back(), CztString(u"Delete shot"));

    doc.UndoSteps(1);
    EXPECT_NE(doc.Db().GetShot(ids[1]), nullptr);
    EXPECT_NE(doc.Db().GetShot(ids[4]), nullptr);
    EXPECT_EQ(doc.GetUndoCount(), before);

    // A shot of a stitch group alone cannot be deleted by the command.
    doc.Db().GetShot(ids[0])->SetGroupNumber(3);
    doc.SelectElement(ids[0]);
    EXPECT_FALSE(doc.Get(CshotKernel::kDeleteShotsCommand).GetEnabled());
}

TEST(CshotKernel, DroppedActionsDeleteWhatTheyOwnAndNothingElse) {
    ShotDocument doc;
    // With room for a single undo step, each new edit pushes the previous one out of the history.
    // That is the moment when an action must free what it alone holds and leave alone what the
    // database holds.
    doc.SetUndoLimit(1);
    bool deviceDeleted = false;
    bool shotDeleted = false;
    const std::int32_t device = doc.AddCameraDevice(std::make_unique<ProbeDevice>(deviceDeleted));
    const std::int32_t shot = doc.AddShot(std::make_unique<ProbeShot>(shotDeleted));
    doc.DeleteCameraDevice(device); // the add of the shot is dropped: the database holds the shot
    EXPECT_FALSE(shotDeleted);
    EXPECT_FALSE(deviceDeleted);
    doc.DeleteShot(shot); // the device deletion, owning the device, is dropped
    EXPECT_TRUE(deviceDeleted);
    EXPECT_FALSE(shotDeleted);
    // The shot deletion is the one step still kept, so its undo can hand the shot back to the
    // database.
    doc.UndoSteps(1);
    EXPECT_EQ(doc.Db().GetShot(shot) != nullptr, true);
    // An undone add in the redo history owns its shot; a new action clears the redo history.
    bool addedDeleted = false;
    doc.AddShot(std::make_unique<ProbeShot>(addedDeleted));
    // The undo takes the new shot out of the database but must not free it, because a redo could
    // still need it.
    doc.UndoSteps(1);
    EXPECT_FALSE(addedDeleted);
    doc.ChangeTransformation(shot, 3);
    EXPECT_TRUE(addedDeleted);
}

// Random adds, deletes, undos and redos with a short history: every contour in the database is one
// that a shot's mask lists, every marker belongs to a shot of the database, and ASan/LSan see no
// leak or double delete.
TEST(CshotKernel, RandomEditsKeepOwnershipConsistent) {
    // Fixed seeds make each run repeat the same edits, so the seed and step printed on failure are
    // enough to reproduce it.
    for (const unsigned seed : {1u, 7u, 42u}) {
        ShotDocument doc;
        // Four steps are few against 120 edits, so actions drop out of the history often, which
        // exercises their cleanup.
        doc.SetUndoLimit(4);
        CztDatabase& db = doc.Db();
        const std::int32_t locator = AddLocator(db);
        // Shots the document starts with carry markers and a mask contour.
        for (int i = 0; i < 4; ++i) {
            auto shot = MakeShot(10, 10);
            // The raw pointer is taken first because release() empties the unique_ptr, while
            // InjectMask still needs the shot.
            CztShot* raw = shot.get();
            const std::int32_t id = db.AddShot(shot.release(), false);
            std::vector<std::unique_ptr<CztPolygon2D>> contours;
            contours.push_back(MakeContour({{0, 0}, {1, 0}, {1, 1}}));
            InjectMask(db, *raw, 0, std::move(contours));
            db.AddMarker(CztMarker(1.0, 1.0, 0.0), 4, 0, id, locator);
        }
        std::mt19937 random(seed);
        for (int step = 0; step < 120; ++step) {
            // The ids are collected anew in each step, since deletes, undos and redos change which
            // shots exist.
            std::vector<std::int32_t> shots;
            for (auto it = db.GetShots(); !it.IsDone(); it.Next()) {
                shots.push_back(it.Current()->m_nId);
            }
            const int op = static_cast<int>(random() % 6);
            // An empty database forces an add. Without that, the picks below would take a
            // remainder by zero.
            if (op == 0 || shots.empty()) {
                auto shot = MakeShot(10, 10);
                // Gives the shot an empty contour mask, because the check below dereferences the
                // mask of each shot in the database.
                shot->SetMask(std::make_unique<CztMaskContour>());
                doc.AddShot(std::move(shot));
            } else if (op == 1) {
                doc.CreateContour(shots[random() % shots.size()], 0, MakeContour({{0, 0}, {2, 0}, {2, 2}}));
            } else if (op == 2) {
                doc.DeleteShot(shots[random() % shots.size()]);
            } else if (op == 3) {
                // The two picks may hit the same shot, so the command must also cope with an id
                // that is selected twice.
                doc.SelectElement(shots[random() % shots.size()]);
                doc.AddToSelection(shots[random() % shots.size()]);
                doc.DeleteSelectedShots();
            } else if (op == 4) {
                // Undo and redo are also drawn when there may be nothing to undo or redo. The
                // checks below have to hold then as well.
                doc.UndoSteps(1);
            } else {
                doc.RedoSteps(1);
            }
            // Gathers contour ids from the side of the shots, to be compared with those the
            // database holds. A contour left behind by a deleted shot would appear only in held,
            // and one freed while a mask still lists it only in listed.
            std::set<std::int32_t> listed;
            for (auto it = db.GetShots(); !it.IsDone(); it.Next()) {
                EXPECT_EQ(db.GetShot(it.Current()->m_nId), it.Current());
                for (const auto& [frame, contours] : CshotKernel::ContourMaskOf(it.Current())->GetFrames()) {
                    for (const auto& [id, contour] : contours) {
                        EXPECT_EQ(db.GetContour(id), contour);
                        listed.insert(id);
                    }
                }
            }
            std::set<std::int32_t> held;
            for (auto it = db.GetContours(); !it.IsDone(); it.Next()) {
                held.insert(it.Current()->m_nId);
            }
            // Asserts rather than expects, so the run ends at the first step that breaks the match
            // instead of reporting its consequences.
            ASSERT_EQ(held, listed) << "seed " << seed << " step " << step;
            CztMarkerDatabase& markers = db.GetMarkerDatabase();
            for (int i = 0; i < markers.GetCount(); ++i) {
                // Index 2 of a marker key is the shot id. No marker may outlive its shot.
                EXPECT_NE(db.GetShot(markers.KeysAt(0, i)[2]), nullptr);
            }
        }
    }
}

TEST(CshotKernel, TransformationsComposeAndFlipsNeverLeaveTheTable) {
    struct Case {
        int current, applied, expected;
    };
    // Codes 1 and 2 are opposite quarter turns: 1 on 1 gives the half turn 3, and 2 on 1 cancels
    // to 0. Codes 4 and 5 are flips, and 5 on 4 equals the half turn 3. The result is -1 where no
    // code fits, as for a flip on a quarter turn (1, 4), and for codes outside the table such as 6
    // or -1.
    const Case cases[] = {{0, 0, 0}, {1, 1, 3}, {1, 2, 0}, {3, 1, 2},  {2, 3, 1},  {4, 4, 0},  {4, 5, 3},
                          {3, 4, 5}, {5, 3, 4}, {0, 5, 5}, {1, 4, -1}, {5, 2, -1}, {6, 0, -1}, {0, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZtComposeTransformation(c.current, c.applied), c.expected) << c.current << " " << c.applied;
    }
}

TEST(CshotKernel, RotationCommandsStateRunAndUndo) {
    ShotDocument doc;
    const std::int32_t a = doc.AddShot(MakeShot(10, 10));
    const std::int32_t b = doc.AddShot(MakeShot(10, 10));
    // The starting codes are set on the shots directly and differ, so that the commands meet a
    // mixed selection.
    doc.Db().GetShot(a)->SetTransformation(1);
    doc.Db().GetShot(b)->SetTransformation(3);
    doc.SelectElement(a);
    doc.AddToSelection(b);
    for (int id = CshotKernel::kFirstRotateCommand; id <= CshotKernel::kLastRotateCommand; ++id) {
        const CztDataControl state = doc.Get(id);
        EXPECT_TRUE(state.GetEnabled()) << id;
        // No command may be checked while the selected shots have different codes.
        EXPECT_FALSE(state.GetChecked()) << id;
    }
    NotifyRecorder rotated(kShotsTransformNotification);
    const int before = doc.GetUndoCount();
    // This command applies code 1 to each selected shot: a goes from 1 to 3, the half turn, and b
    // from 3 to 2.
    doc.Set(4000100, [](CztDataControl&) {});
    EXPECT_EQ(doc.Db().GetShot(a)->GetTransformation(), 3);
    EXPECT_EQ(doc.Db().GetShot(b)->GetTransformation(), 2);
    // The listeners hear of the whole selection once, while the history below gains one entry per
    // shot.
    EXPECT_EQ(rotated.seen.size(), 1u);
    EXPECT_EQ(doc.GetUndoCount(), before + 2);
    std::vector<CztString> labels;
    doc.GetActionManager().GetUndoLabels(labels, -1);
    EXPECT_EQ(labels.back(), CztString(u"Image Transformation Change"));

    // Applying 0 changes nothing and records nothing; a flip turns the half-turned shot and leaves
    // the quarter-turned one, which would need a code for a diagonal mirror.
    doc.Set(4000099, [](CztDataControl&) {});
    EXPECT_EQ(doc.Db().GetShot(a)->GetTransformation(), 3);
    EXPECT_EQ(doc.GetUndoCount(), before + 2);
    // The same change can be sent as a value instead of a command. Code 4 on a, now 3, gives 5. On
    // b, now 2, it has no result, so b keeps its code and only one entry is added.
    doc.Set(CshotKernel::kTransformationId, [](CztDataControl& c) { c.SetInt(4); });
    EXPECT_EQ(doc.Db().GetShot(a)->GetTransformation(), 5);
    EXPECT_EQ(doc.Db().GetShot(b)->GetTransformation(), 2);
    EXPECT_EQ(doc.GetUndoCount(), before + 3);
    doc.Deselect(b);
    // Only a remains selected, with code 5. The ids count up from 4000099 for code 0, so 4000104
    // is the command for its present state.
    EXPECT_TRUE(doc.Get(4000104).GetChecked());

    // A change 1 -> 3, undone: notified with the previous codes 1, then 3.
    doc.Db().GetShot(b)->SetTransformation(1);
    ShotNotifyRecorder recorder;
    doc.ChangeTransformation(b, 3);
    doc.UndoSteps(1);
    EXPECT_EQ(recorder.previous, (std::vector<int>{1, 3}));
    EXPECT_EQ(doc.Db().GetShot(b)->GetTransformation(), 1);
    // The undo restores the code but does not turn the document back into an unmodified one.
    EXPECT_TRUE(doc.Db().IsModified());
}

TEST(CshotKernel, PanelIdsFollowTheSelection) {
    ShotDocument doc;
    const std::int32_t a = doc.AddShot(MakeShot(3000, 2000));
    const std::int32_t b = doc.AddShot(MakeShot(3000, 2000));
    const std::int32_t c = doc.AddShot(MakeShot(2000, 3000));
    // Selected in the reverse order of their ids, to show that the first shot is found by id and
    // not by the order of selection.
    doc.SelectElement(c);
    doc.AddToSelection(b);
    doc.AddToSelection(a); // a is first
    // The sizes are mixed here, 3000 x 2000 and 2000 x 3000, so these ids have no common answer.
    // The reply must carry an explicit visible flag set to false, which is why HasVisible is
    // tested too.
    for (const int id : {4000009, 4000010, 4000067, 4000068, 4000011, 4000012}) {
        const CztDataControl reply = doc.Get(id);
        EXPECT_TRUE(reply.HasVisible() && !reply.GetVisible()) << id;
    }
    // The two shots left have the same size, so a common width of 3000 can be shown again.
    doc.Deselect(c);
    EXPECT_TRUE(doc.Get(4000009).GetVisible());
    EXPECT_EQ(doc.Get(4000009).GetInt(), 3000);
    EXPECT_EQ(doc.Get(4000092).GetInt(), a);

    // A cube panorama stands for its unfolded faces.
    auto cube = std::make_unique<CztCubicShot>();
    cube->SetKind(CztShot::kKindCube);
    cube->SetImageSize(1024, 1024);
    const std::int32_t cubeId = doc.AddShot(std::move(cube));
    doc.SelectElement(cubeId);
    // The unfolded panorama is four faces wide and two high: 4 * 1024 = 4096 and 2 * 1024 = 2048.
    EXPECT_EQ(doc.Get(4000009).GetInt(), 4096);
    EXPECT_EQ(doc.Get(4000010).GetInt(), 2048);

    // Device assignment sets size and film back and marks the document modified.
    const std::int32_t device = doc.AddCameraDevice(std::make_unique<CztCameraDevice>());
    struct Assign {
        std::int32_t shot;
        double width, height;
    };
    // The film back follows the orientation of the image: 3000 x 2000 gives 36 x 24, and 2000 x
    // 3000 gives 24 x 36. Both shots get the same device, so the second round must replace the
    // values of the first.
    for (const Assign& assign : {Assign{a, 36.0, 24.0}, Assign{c, 24.0, 36.0}}) {
        doc.SelectElement(assign.shot);
        // Cleared in each round so that the check at its end reflects this assignment and not an
        // earlier edit.
        doc.Db().SetModified(false);
        doc.Set(CshotKernel::kShotDeviceId, [&](CztDataControl& r) { r.SetInt(device); });
        const CztCameraDevice* d = doc.Db().GetCameraDevice(device);
        EXPECT_DOUBLE_EQ(d->m_dFilmBackWidth, assign.width);
        EXPECT_DOUBLE_EQ(d->m_dFilmBackHeight, assign.height);
        EXPECT_EQ(d->m_nImageWidth, doc.Db().GetShot(assign.shot)->GetImageWidth());
        EXPECT_EQ(doc.Db().GetShot(assign.shot)->m_camera.GetCameraDeviceId(), device);
        EXPECT_TRUE(doc.Db().IsModified());
    }
    // The loop leaves c selected, and the panel must now report the device assigned to it.
    EXPECT_EQ(doc.Get(CshotKernel::kShotDeviceId).GetInt(), device);
    EXPECT_EQ(doc.Get(CshotKernel::kDeviceCandidatesId).GetNamedValues().count(device), 1u);

    // The enabled flag marks the document modified; only devices selected: no shot id.
    doc.Db().SetModified(false);
    doc.Set(CshotKernel::kShotEnabledId, [](CztDataControl& r) { r.SetBool(false); });
    EXPECT_FALSE(doc.Db().GetShot(c)->IsEnabled());
    EXPECT_TRUE(doc.Db().IsModified());
    doc.ClearSelection(kKindShot, false);
    doc.SelectElement(device);
    EXPECT_EQ(doc.Get(4000092).GetInt(), -1);
}

TEST(CshotKernel, ShotLevelIdsOfOneSelectedShot) {
    ShotDocument doc;
    auto shot = MakeShot(4000, 3000);
    shot->m_sName = u"Front";
    const std::int32_t id = doc.AddShot(std::move(shot));
    EXPECT_TRUE(doc.Get(4000009).GetUnhandled()); // nothing selected
    doc.SelectElement(id);
    // This id is the ratio of width to height, here 4000 / 3000.
    EXPECT_DOUBLE_EQ(doc.Get(4000011).GetDouble(), 4000.0 / 3000.0);
    // The named values are keyed by transformation code, so key 5 must hold the text of that flip.
    EXPECT_EQ(doc.Get(4000013).GetNamedValues().at(5)->GetText(), CztString(u"Flip vertically"));
    EXPECT_EQ(doc.Get(4000065).GetText(), CztString(u"Front"));
    EXPECT_TRUE(doc.Get(4000064).GetVisible());
    EXPECT_TRUE(doc.Get(4000093).GetVisible()); // a panel id without a value: visible for one shot
    EXPECT_TRUE(doc.Get(CshotKernel::kReloadImagesCommand).GetEnabled());

    // A rename sent from the panel goes through the undo history like the other edits.
    doc.Set(4000065, [](CztDataControl& r) { r.SetText(u"Back"); });
    EXPECT_EQ(doc.Db().GetShot(id)->m_sName, CztString(u"Back"));
    doc.UndoSteps(1);
    EXPECT_EQ(doc.Db().GetShot(id)->m_sName, CztString(u"Front"));
}

TEST(CshotKernel, OverlayEditRecordsOnlyConsistentChanges) {
    ShotDocument doc;
    const std::int32_t id = doc.AddShot(MakeShot(10, 10));
    doc.SelectElement(id);
    NotifyRecorder prompts(kMessagePromptNotification);
    std::vector<CztString> texts;
    const int before = doc.GetUndoCount();

    // An edit is loaded, changed through its control ids and then applied. Applying it without a
    // change must not add an undo step.
    doc.server.LoadEdit(CshotKernel::kOverlayEditId);
    doc.server.ApplyEdit(CshotKernel::kOverlayEditId); // unchanged
    EXPECT_EQ(doc.GetUndoCount(), before);

    doc.server.LoadEdit(CshotKernel::kOverlayEditId);
    doc.Set(
        CshotKernel::kOverlayModeId, [](CztDataControl&) {}, 1);
    // The shot has no overlay path yet, and the control shows a placeholder text instead of an
    // empty one.
    EXPECT_EQ(doc.Get(CshotKernel::kOverlayPathId).GetText(), CztString(u"[UNDEFINED]"));
    // Mode 1 without a path is inconsistent. Applying it prompts the user once, adds no undo step
    // and leaves the rule of the shot at 0.
    doc.server.ApplyEdit(CshotKernel::kOverlayEditId);
    EXPECT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(doc.GetUndoCount(), before);
    EXPECT_EQ(doc.Db().GetShot(id)->GetSecondSourceRule(), 0);

    doc.Set(
        CshotKernel::kOverlayModeId, [](CztDataControl&) {}, 2);
    // The refused edit is still open, so it is completed here without a new load: mode 2 together
    // with a path.
    doc.Set(CshotKernel::kOverlayPathId, [](CztDataControl& r) { r.SetText(u"overlay.png"); });
    doc.server.ApplyEdit(CshotKernel::kOverlayEditId);
    // Rule and path are recorded as one step, so the single undo below resets both.
    EXPECT_EQ(doc.GetUndoCount(), before + 1);
    EXPECT_EQ(doc.Db().GetShot(id)->GetSecondSourceRule(), 2);
    EXPECT_EQ(doc.Db().GetShot(id)->GetSecondSourcePath(), CztString(u"overlay.png"));
    doc.UndoSteps(1);
    EXPECT_EQ(doc.Db().GetShot(id)->GetSecondSourceRule(), 0);
    EXPECT_TRUE(doc.Db().GetShot(id)->GetSecondSourcePath().IsEmpty());
}

TEST(CshotKernel, DeviceAndCameraChangesUndoToTheirFormerValues) {
    ShotDocument doc;
    const std::int32_t device = doc.AddCameraDevice(std::make_unique<CztCameraDevice>());
    CztCameraDevice* d = doc.Db().GetCameraDevice(device);
    // These values are set on the device itself and not through the document, so they are the
    // state that six undo steps must lead back to.
    d->SetFieldOfView(1, 50.0);
    d->SetDistortion(1, 0.1, 0.2, 0.3);
    doc.Db().SetModified(false);

    doc.ChangeFocal(device, 0, 40.0);
    // The second argument of ChangeFocal is the new status, which replaces the 1 set above.
    EXPECT_EQ(d->m_nFieldOfViewStatus, 0);
    EXPECT_TRUE(doc.Db().IsModified());
    const double coefficients[3] = {0.5, 0.0, 0.0};
    doc.ChangeDistortion(device, 2, coefficients);
    doc.ChangeFilmBack(device, 2, 24.0, 16.0);
    doc.ChangePrincipalPoint(device, 2, 0.25, 0.75);
    doc.ChangeImageSize(device, 640, 480);
    doc.ChangeDistortionType(device, 65);
    // Six changes were made, each one step. The film back, principal point, image size and lens
    // code checked below were never set in this test, so they are the values of a new device.
    doc.UndoSteps(6);
    EXPECT_EQ(d->m_nFieldOfViewStatus, 1);
    EXPECT_EQ(d->m_dFieldOfView, 50.0);
    EXPECT_EQ(d->m_nDistortionStatus, 1);
    EXPECT_EQ(d->m_dDistortion[2], 0.3);
    EXPECT_EQ(d->m_dFilmBackWidth, 36.0);
    EXPECT_EQ(d->m_dPrincipalPoint[0], 0.5);
    EXPECT_EQ(d->m_nImageWidth, 0);
    EXPECT_EQ(d->m_nLensTypeCode, 49);
    doc.RedoSteps(6);
    EXPECT_EQ(d->m_dDistortion[0], 0.5);
    EXPECT_EQ(d->m_nLensTypeCode, 65);
    EXPECT_EQ(d->m_nImageHeight, 480);

    // A camera record: the change and its undo, each notified, the action's end with final 1.
    const std::int32_t shot = doc.AddShot(MakeShot(10, 10));
    CztCamParam record;
    record.Reset();
    // The record is inserted before its focal is changed, so the shot starts with a different
    // focal than the one the edit brings.
    doc.Db().GetShot(shot)->m_camera.Insert(0, record);
    record.focal = 1234.0;
    ShotNotifyRecorder recorder;
    doc.ChangeShotCamera(shot, 0, record);
    double focal = 0.0;
    doc.Db().GetShot(shot)->m_camera.GetFrameFocal(focal, 0);
    EXPECT_EQ(focal, 1234.0);
    doc.UndoSteps(1);
    doc.Db().GetShot(shot)->m_camera.GetFrameFocal(focal, 0);
    // The former focal is whatever Reset gives, so the test only requires that the edited value is
    // gone.
    EXPECT_NE(focal, 1234.0);
    EXPECT_EQ(recorder.seen.size(), 3u); // do (final 0), end (final 1), undo (final 0)
}

namespace {

// Answers the missing-image question with a fixed file, and remembers what was asked.
class Locator : public CztSubscriber {
public:
    explicit Locator(CztString answer) : m_answer(std::move(answer)) {
        Subscribe(kShotNotFoundNotification, -1);
    }
    void OnNotify(CztNotifier& n) override {
        auto& missing = static_cast<CztShotNotFoundNotifier&>(n);
        // The notifier carries the question and the answer in the same field, so the path must be
        // noted before it is overwritten.
        asked.push_back(missing.m_sPath);
        // With an empty answer the notifier stays untouched, which leaves the question unanswered.
        if (!m_answer.IsEmpty()) {
            missing.m_sPath = m_answer;
            missing.m_nLocated = 1;
        }
    }
    std::vector<CztString> asked;

private:
    CztString m_answer;
};

} // namespace

TEST(CshotKernel, ReloadAsksForAMissingImageAndRebinds) {
    ZtTestFolder folder;
    const CztString first = folder / CztString(u"first.jpg");
    const CztString moved = folder / CztString(u"moved.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(8, 6), first));
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(8, 6), moved));
    ShotDocument doc;
    auto shot = std::make_unique<CztShot>();
    ASSERT_TRUE(shot->SetImageFile(first, CztShot::kKindPlanar));
    // The image is loaded once while its file exists. The shot thus has a working image before the
    // file is removed.
    ASSERT_NE(shot->GetImage(-1), nullptr);
    const std::int32_t id = doc.AddShot(std::move(shot));
    doc.SelectElement(id);
    ASSERT_EQ(std::remove(first.ToUtf8().c_str()), 0);
    doc.Db().SetModified(false);

    {
        // The inner block ends this subscriber before the next one is created, so that only one of
        // them answers at a time.
        Locator nobody{CztString()};
        doc.Set(CshotKernel::kReloadImagesCommand, [](CztDataControl&) {});
        ASSERT_EQ(nobody.asked.size(), 1u);
        EXPECT_EQ(nobody.asked[0], first);
        // Without an answer the shot keeps its old path and the document stays unmodified.
        EXPECT_EQ(doc.Db().GetShot(id)->GetImagePath(), first);
        EXPECT_FALSE(doc.Db().IsModified());
    }
    {
        Locator finder(moved);
        ShotNotifyRecorder recorder;
        doc.Set(CshotKernel::kReloadImagesCommand, [](CztDataControl&) {});
        // With an answer the shot is bound to the new file, its image loads, and the change is
        // announced exactly once.
        EXPECT_EQ(doc.Db().GetShot(id)->GetImagePath(), moved);
        EXPECT_NE(doc.Db().GetShot(id)->GetImage(-1), nullptr);
        EXPECT_TRUE(doc.Db().IsModified());
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].first, kShotSequenceChangedSubId);
    }

    // A "%" in a path is a character of the name, never a format.
    auto odd = std::make_unique<CztShot>();
    const CztString oddPath = folder / CztString(u"50%s_%x%n.jpg");
    odd->SetImageFile(oddPath, CztShot::kKindPlanar);
    // The file does not exist, so the size cannot come from it and is set by hand.
    odd->SetImageSize(2, 2);
    const std::int32_t oddId = doc.AddShot(std::move(odd));
    Locator asker{CztString()};
    EXPECT_FALSE(doc.ReloadShotImage(doc.Db().GetShot(oddId)));
    ASSERT_EQ(asker.asked.size(), 1u);
    // The path must reach the subscriber character by character. A formatting step on the way
    // would have replaced the percent sequences.
    EXPECT_EQ(asker.asked[0], oddPath);
}
