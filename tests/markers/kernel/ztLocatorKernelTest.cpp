#include "markers/kernel/ztLocatorKernel.h"

#include "calibration/kernel/ztCalibrationKernel.h"
#include "markers/kernel/ztLocatorCalibrationLink.h"

#include "database/elements/ztGeometricConstraint.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"
#include "tests/support/scene/ztTwentyPhotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace locatortest;

// Markers are projected from kTruth, while kElsewhere serves as a wrong starting position. The two
// are about 1.8 apart, far more than the tolerances, so a point that moved cannot be mistaken for
// one that stayed.
const V3 kTruth{0.4, 0.3, 0.9};
const V3 kElsewhere{1.0, -1.0, 2.0};

double Distance(const V3& a, const V3& b) {
    const V3 d = a - b;
    return std::sqrt(ztscene::Dot(d, d));
}

// The point record keeps a position of its own beside the node's translation, and an edit has to
// update both, so tests check this one next to Translation. The node must have a record, since the
// pointer is not tested.
V3 RecordPosition(CsgLocator* node) {
    const CztLocator* record = node->GetPointRecord();
    return {record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]};
}

// The third coordinate is 0, which leaves the marker a plain pixel position.
CztMarker MarkerAt(const V2& p) { return CztMarker(p.x, p.y, 0.0); }

TEST(LocatorKernel, AddingAMarkerInASecondCalibratedPhotoTriangulatesTheTruePoint) {
    LocatorFixture f;
    // One marker in photo 1, kind 2 for a point not yet reconstructed, and a start at kElsewhere.
    // A single ray cannot fix a point, so the marker added next is what makes triangulation
    // possible.
    const std::int32_t id = f.AddLocator(kTruth, {1}, 2, &kElsewhere);
    // Created after the locator, so the log holds only what the edit itself announces.
    NotificationLog log;

    f.kernel.AddMarker(MarkerAt(f.Project(2, kTruth)), ShotId(2), id);

    // The computed point is compared with 1e-6, while a position restored by undo is held to
    // 1e-12, because it is put back rather than calculated again.
    EXPECT_LT(Distance(f.Translation(id), kTruth), 1e-6);
    EXPECT_LT(Distance(RecordPosition(f.Node(id)), kTruth), 1e-6);
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{" "});
    // One edit must cause exactly one triangulation, with the busy flag up while it runs and down
    // again at the end.
    EXPECT_EQ(f.calibration.triangulations, 1);
    EXPECT_TRUE(f.calibration.busyWhileTriangulating);
    EXPECT_FALSE(f.calibration.busy);
    // Order matters here: notification 0 for the locator comes first, then 13 from the
    // triangulation.
    const std::vector<NotificationLog::Entry> expected{{kSceneGraphNotification, 0, {id}},
                                                       {kSceneGraphNotification, 13, {id}}};
    EXPECT_EQ(log.Take(), expected);

    // One step takes back the marker and the move together.
    f.kernel.UndoSteps(1);
    EXPECT_EQ(f.kernel.FindMarker(ShotId(2), id), nullptr);
    EXPECT_LT(Distance(f.Translation(id), kElsewhere), 1e-12);
    f.kernel.RedoSteps(1);
    EXPECT_NE(f.kernel.FindMarker(ShotId(2), id), nullptr);
    EXPECT_LT(Distance(f.Translation(id), kTruth), 1e-6);
}

// The same edit through the real links: the calibrator's own triangulation, the calibration kernel's
// busy flag down again afterwards, and the move as the scene-graph kernel's transform.
TEST(LocatorKernel, TheCalibrationKernelsLinkTriangulatesFromTheCalibratedPhotos) {
    LocatorFixture f;
    // The link is built on a reference to this kernel, so the kernel is declared first and
    // outlives it.
    CztCalibrationKernel calibration;
    CztLocatorCalibrationLink link(calibration);
    f.kernel.SetCalibrationKernel(&link);
    // Without a replacement for scene edits, the kernel moves the node through its own transform.
    f.kernel.SetSceneEdits(nullptr);
    // Photo 1 is calibrated and photo 4 is not, so two markers give only one usable ray.
    const std::int32_t id = f.AddLocator(kTruth, {1, 4}, 2, &kElsewhere);

    // The marker in the uncalibrated photo 4 does not count: one calibrated observation is not enough.
    CztCollection<CsgLocator*> nodes;
    nodes.Append(f.Node(id));
    f.kernel.RetriangulateLocators(nodes);
    EXPECT_LT(Distance(f.Translation(id), kElsewhere), 1e-12);

    // Photo 2 supplies the second usable ray, and now the point moves to the truth.
    f.kernel.AddMarker(MarkerAt(f.Project(2, kTruth)), ShotId(2), id);
    EXPECT_LT(Distance(f.Translation(id), kTruth), 1e-6);
    EXPECT_LT(Distance(RecordPosition(f.Node(id)), kTruth), 1e-6);
    EXPECT_FALSE(calibration.IsBusy());
    // The link has to pass the flag through in both directions of change, raised and lowered.
    link.SetBusy(true);
    EXPECT_TRUE(calibration.IsBusy());
    link.SetBusy(false);
    EXPECT_FALSE(calibration.IsBusy());

    // The move was the scene-graph kernel's own undoable transform, in the marker's step.
    f.kernel.UndoSteps(1);
    EXPECT_EQ(f.kernel.FindMarker(ShotId(2), id), nullptr);
    EXPECT_LT(Distance(f.Translation(id), kElsewhere), 1e-12);
    f.kernel.RedoSteps(1);
    EXPECT_LT(Distance(f.Translation(id), kTruth), 1e-6);
}

// With progressive calibration on, an edit to a reconstructed locator starts a calibration instead
// of a triangulation. Kind 1 takes that path; kind 2 is still triangulated, so both are tested
// side by side with the same geometry.
TEST(LocatorKernel, ProgressiveCalibrationTakesOverForReconstructedLocators) {
    LocatorFixture f;
    f.preferences.m_bProgressiveCalibration = true;
    const std::int32_t reconstructed = f.AddLocator(kTruth, {1}, 1, &kElsewhere);
    const std::int32_t pending = f.AddLocator(kTruth, {1}, 2, &kElsewhere);

    f.kernel.AddMarker(MarkerAt(f.Project(2, kTruth)), ShotId(2), reconstructed);
    // The label differs from the " " of a triangulated addition, because here the marker's own
    // action names the step.
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{"Add Marker"});
    EXPECT_EQ(f.calibration.calibrations, 1);
    EXPECT_EQ(f.calibration.triangulations, 0);
    EXPECT_LT(Distance(f.Translation(reconstructed), kElsewhere), 1e-12);
    f.kernel.UndoSteps(1);
    EXPECT_EQ(f.kernel.FindMarker(ShotId(2), reconstructed), nullptr);
    EXPECT_EQ(f.kernel.GetUndoCount(), 0);

    // A point that is not reconstructed is still triangulated.
    f.kernel.AddMarker(MarkerAt(f.Project(2, kTruth)), ShotId(2), pending);
    EXPECT_EQ(f.calibration.calibrations, 1);
    EXPECT_LT(Distance(f.Translation(pending), kTruth), 1e-6);

    // Moves and deletions of constraints hand over the same way.
    f.kernel.MoveMarker(MarkerAt(f.Project(1, kTruth) + V2{1, 0}), ShotId(1), reconstructed);
    EXPECT_EQ(f.calibration.calibrations, 2);
    const std::int32_t constraint = f.kernel.AddGeometricConstraint(std::make_unique<CztPointConstraint>(5));
    // The last argument decides whether the deletion calibrates. With false the count stays at 2,
    // which also shows that adding the constraint did not start one.
    f.kernel.DeleteGeometricConstraint(constraint, false);
    EXPECT_EQ(f.calibration.calibrations, 2);
    // Brings the constraint back so that the same id can be deleted again, this time with
    // calibration.
    f.kernel.UndoSteps(1);
    f.kernel.DeleteGeometricConstraint(constraint, true);
    EXPECT_EQ(f.calibration.calibrations, 3);
}

// The same hand-over to the real calibration kernel on the driver's twenty uncalibrated photos: the
// marker and the calibration that calibrates every photo are one undo step.
TEST(LocatorKernel, ProgressiveCalibrationThroughTheCalibrationKernelIsOneStepWithTheMarker) {
    constexpr int kPoint = 10; // without a position before, and not a world-space point
    LocatorFixture f(false);
    f.preferences.m_bProgressiveCalibration = true;
    CztCalibrationKernel calibration;
    // The kernel under test is attached and also serves as the scene kernel, so the calibration's
    // changes land in the same undo history as the marker.
    calibration.Attach(&f.kernel, &f.server, &f.preferences);
    calibration.SetSceneKernel(&f.kernel);
    CztLocatorCalibrationLink link(calibration);
    f.kernel.SetCalibrationKernel(&link);
    const twentyphotos::Scene scene(f.kernel.Database(), {{kPoint, 2}});
    // These are preconditions: each one stops the test when the scene does not have the shape the
    // later expectations rely on.
    ASSERT_TRUE(scene.imageRead);
    ASSERT_EQ(std::find(scene.anchors.begin(), scene.anchors.end(), kPoint), scene.anchors.end());
    ASSERT_FALSE(scene.left.empty());
    // This observation provides the marker to add. Its camera index leads to the photo id through
    // scene.shots, and kPoint leads to the locator through scene.locators.
    const SyntheticObservation& added = scene.left.front();
    const std::int32_t photo = scene.shots[added.camera];
    const std::int32_t locator = scene.locators[kPoint];
    // Counts the calibrated photos afresh at each call, so it can be used before the edit and
    // after undo and redo.
    auto calibrated = [&] {
        int count = 0;
        for (const std::int32_t id : scene.shots) {
            count += f.kernel.Database().GetShot(id)->m_camera.IsCalibrated() ? 1 : 0;
        }
        return count;
    };
    ASSERT_EQ(calibrated(), 0);
    ASSERT_FALSE(f.Node(locator)->GetPointRecord()->m_bHasPosition);

    // Captures what the calibration prints, to keep it out of the test output.
    testing::internal::CaptureStdout();
    f.kernel.AddMarker(CztMarker(added.pixel.x, added.pixel.y, 0.0), photo, locator);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{"Add Marker"});
    // The history counts two entries but shows a single label. They belong together: one call of
    // UndoSteps takes the count from 2 to 0.
    EXPECT_EQ(f.kernel.GetUndoCount(), 2);
    EXPECT_EQ(calibrated(), 20);
    EXPECT_NE(f.kernel.FindMarker(photo, locator), nullptr);
    EXPECT_TRUE(f.Node(locator)->GetPointRecord()->m_bHasPosition);
    EXPECT_FALSE(calibration.IsBusy());

    // Undo has to remove the marker, the calibration of all twenty photos and the point's position
    // together. If calibration were a step of its own, the marker would still be there.
    f.kernel.UndoSteps(1);
    EXPECT_EQ(f.kernel.GetUndoCount(), 0);
    EXPECT_EQ(f.kernel.FindMarker(photo, locator), nullptr);
    EXPECT_EQ(calibrated(), 0);
    EXPECT_FALSE(f.Node(locator)->GetPointRecord()->m_bHasPosition);
    f.kernel.RedoSteps(1);
    EXPECT_NE(f.kernel.FindMarker(photo, locator), nullptr);
    EXPECT_EQ(calibrated(), 20);
}

TEST(LocatorKernel, MissingAndUncalibratedPhotos) {
    LocatorFixture f;
    // Photos 1 and 2 are both calibrated, so this locator could be triangulated already. When it
    // stays put below, the reason is the uncalibrated photo being edited, not a lack of rays.
    const std::int32_t id = f.AddLocator(kTruth, {1, 2}, 2, &kElsewhere);
    NotificationLog log;

    // A photo the database lacks (and -1, which would find the first shot): nothing at all.
    for (const std::int32_t photo : {ShotId(9), -1}) {
        f.kernel.AddMarker(MarkerAt({5, 5}), photo, id);
        EXPECT_EQ(f.kernel.GetUndoCount(), 0);
        EXPECT_TRUE(log.Take().empty());
    }

    // An uncalibrated photo: the marker alone, and the point stays.
    f.kernel.AddMarker(MarkerAt(f.Project(4, kTruth)), ShotId(4), id);
    // The marker is stored and can be undone as usual; only the triangulation is left out.
    EXPECT_NE(f.kernel.FindMarker(ShotId(4), id), nullptr);
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{" "});
    EXPECT_EQ(f.calibration.triangulations, 0);
    EXPECT_LT(Distance(f.Translation(id), kElsewhere), 1e-12);
    EXPECT_LT(Distance(RecordPosition(f.Node(id)), kElsewhere), 1e-12);
}

TEST(LocatorKernel, FewerThanTwoCalibratedObservationsKeepThePosition) {
    LocatorFixture f;
    // This locator has one calibrated observation, in photo 1, and the next has no marker at all.
    // Neither reaches the two that are needed.
    const std::int32_t id = f.AddLocator(kTruth, {1, 4}, 2, &kElsewhere);
    const std::int32_t bare = f.AddLocator(kTruth, {}, 2, &kElsewhere);
    NotificationLog log;

    f.kernel.AddMarker(MarkerAt(f.Project(3, kTruth)), ShotId(3), bare);
    // Takes the marker away again, so bare goes into the retriangulation without any observation.
    f.kernel.UndoSteps(1);
    f.kernel.MoveMarker(MarkerAt(f.Project(1, kTruth) + V2{2, 2}), ShotId(1), id);
    CztCollection<CsgLocator*> nodes;
    nodes.Append(f.Node(id));
    nodes.Append(f.Node(bare));
    // Take also empties the log, which discards the notifications of the edits above.
    log.Take();
    // The call reports success even though no point could be computed, so the result does not say
    // whether anything moved.
    EXPECT_TRUE(f.kernel.RetriangulateLocators(nodes));
    for (const std::int32_t node : {id, bare}) {
        EXPECT_LT(Distance(f.Translation(node), kElsewhere), 1e-12);
        EXPECT_LT(Distance(RecordPosition(f.Node(node)), kElsewhere), 1e-12);
    }
    // One notification for the whole collection, also when nothing moved.
    const std::vector<NotificationLog::Entry> once{{kSceneGraphNotification, 13, {id, bare}}};
    EXPECT_EQ(log.Take(), once);
    // An empty collection succeeds too and still sends the notification, with an empty list of
    // ids.
    EXPECT_TRUE(f.kernel.RetriangulateLocators({}));
    const std::vector<NotificationLog::Entry> empty{{kSceneGraphNotification, 13, {}}};
    EXPECT_EQ(log.Take(), empty);
}

TEST(LocatorKernel, MovesRetriangulateAndRestoreTheExactPixels) {
    LocatorFixture f;
    const std::int32_t id = f.AddLocator(kTruth, {1, 2, 3}, 2);
    CztMarker* stored = f.kernel.FindMarker(ShotId(2), id);
    // Unusual values for residual and state, so that undo is seen to restore the complete marker
    // and not just its coordinates.
    stored->m_dResidual = 0.75;
    stored->m_nState = CztMarker::kStateAutomatic;
    const V2 before = stored->GetPosition();
    const V3 moved{0.5, 0.2, 1.1};

    // Only the marker in photo 2 moves; photos 1 and 3 still show the old point. The rays no
    // longer meet exactly, so the test asks only that the point has shifted by more than 0.001.
    f.kernel.MoveMarker(MarkerAt(f.Project(2, moved)), ShotId(2), id);
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{"Move Marker + Transform"});
    EXPECT_GT(Distance(f.Translation(id), kTruth), 1e-3);

    f.kernel.UndoSteps(1);
    // Looked up again so that the checks read the marker the database holds after the undo. The
    // coordinates are compared exactly, because undo must put back the saved pixels and not
    // project them anew.
    stored = f.kernel.FindMarker(ShotId(2), id);
    EXPECT_EQ(stored->m_dX, before.x);
    EXPECT_EQ(stored->m_dY, before.y);
    EXPECT_EQ(stored->m_dResidual, 0.75);
    EXPECT_EQ(stored->m_nState, CztMarker::kStateAutomatic);
    EXPECT_LT(Distance(f.Translation(id), kTruth), 1e-9);
    f.kernel.RedoSteps(1);
    const V2 after = f.Project(2, moved);
    EXPECT_EQ(f.kernel.FindMarker(ShotId(2), id)->m_dX, after.x);
    EXPECT_EQ(f.kernel.FindMarker(ShotId(2), id)->m_dY, after.y);
    // The marker's coordinate and residual widgets follow every move.
    int refreshes = 0;
    for (const auto& [refreshed, flags] : f.server.refreshed) {
        // The condition adds 1 for each refresh of either widget with flags 31. Move, undo and
        // redo all contribute, and four is a lower bound, so additional refreshes do no harm.
        refreshes += (refreshed == 21000003 || refreshed == 21000005) && flags == 31;
    }
    EXPECT_GE(refreshes, 4);
}

TEST(LocatorKernel, PlacingLocatorsDirectly) {
    LocatorFixture f;
    const double at[3] = {0.1, 0.2, 0.3};

    // A new locator from a marker: one step " ", the point at the given position whatever the photo.
    const std::int32_t id = f.kernel.CreateLocatorFromMarker(12.5, 40.25, ShotId(4), at);
    ASSERT_NE(f.Node(id), nullptr);
    EXPECT_EQ(f.Node(id)->GetPointRecord()->m_nKind, 2);
    EXPECT_LT(Distance(f.Translation(id), {0.1, 0.2, 0.3}), 1e-12);
    EXPECT_LT(Distance(RecordPosition(f.Node(id)), {0.1, 0.2, 0.3}), 1e-12);
    EXPECT_EQ(f.kernel.FindMarker(ShotId(4), id)->m_dX, 12.5);
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{" "});
    // The new locator becomes the one selected entity.
    EXPECT_EQ(f.kernel.Database().GetSelection(kKindEntity).Count(), 1);
    EXPECT_TRUE(f.Node(id)->IsSelected());

    // Setting the position needs a calibrated photo.
    const double there[3] = {1.0, 2.0, 3.0};
    // Unlike creation, this call does nothing for photo 4; the same call with the calibrated photo
    // 1 moves both the node and its record.
    f.kernel.SetLocatorPosition(CztMarker(), ShotId(4), id, there);
    EXPECT_LT(Distance(f.Translation(id), {0.1, 0.2, 0.3}), 1e-12);
    f.kernel.SetLocatorPosition(CztMarker(), ShotId(1), id, there);
    EXPECT_LT(Distance(f.Translation(id), {1, 2, 3}), 1e-12);
    EXPECT_LT(Distance(RecordPosition(f.Node(id)), {1, 2, 3}), 1e-12);
    f.kernel.UndoSteps(1);
    EXPECT_LT(Distance(f.Translation(id), {0.1, 0.2, 0.3}), 1e-12);

    // With the reconstructed flag, in the caller's group.
    f.kernel.Locators().BeginActionGroup(CztString("Outer"));
    // The last argument requests a reconstructed locator, which gives kind 3 instead of 2. The
    // step takes the name of the surrounding group, so no label of its own appears.
    const std::int32_t second = f.kernel.AddLocatorWithMarker(MarkerAt({3, 4}), ShotId(1), true);
    f.kernel.Locators().EndActionGroup();
    EXPECT_EQ(f.Node(second)->GetPointRecord()->m_nKind, 3);
    EXPECT_EQ(f.UndoLabels().back(), "Outer");
}

TEST(LocatorKernel, DeletingMarkers) {
    LocatorFixture f;
    const std::int32_t a = f.AddLocator(kTruth, {1, 2, 3});
    const std::int32_t b = f.AddLocator(kElsewhere, {2});
    const std::int32_t stitched = f.AddLocator(kTruth, {1, 3});
    // Origin 2 marks the locator as stitched, which sends its deletion down a separate path.
    f.Node(stitched)->GetPointRecord()->m_nOrigin = 2;
    // The point ids are read now because the nodes cannot be asked once they are deleted.
    const std::int32_t pointA = f.Node(a)->GetPointId();
    const std::int32_t pointB = f.Node(b)->GetPointId();
    // Three, one and two markers make 6, the number each undo has to bring back.
    const int markers = f.kernel.Database().GetMarkerDatabase().GetCount();

    // An empty collection opens no group.
    f.kernel.DeleteMarkers({});
    EXPECT_EQ(f.kernel.GetUndoCount(), 0);

    // In one photo: a's marker there goes; b's only marker is in another photo, yet b goes whole.
    f.kernel.DeleteMarkersCore({f.Node(a), f.Node(b)}, ShotId(1));
    EXPECT_EQ(f.kernel.FindMarker(ShotId(1), a), nullptr);
    EXPECT_NE(f.kernel.FindMarker(ShotId(2), a), nullptr);
    EXPECT_EQ(f.Node(b), nullptr);
    EXPECT_EQ(f.kernel.Database().GetLocator(pointB), nullptr);
    EXPECT_FALSE(f.kernel.Database().GetMarkerDatabase().Contains({4, 0, ShotId(2), pointB}));
    f.kernel.UndoSteps(1);
    // Undo must restore the node, its point record and the marker in photo 2, not only the node.
    EXPECT_NE(f.Node(b), nullptr);
    EXPECT_NE(f.kernel.Database().GetLocator(pointB), nullptr);
    EXPECT_EQ(f.kernel.Database().GetMarkerDatabase().GetCount(), markers);

    // Everywhere: every locator goes with all its markers, the stitched one in an action of its
    // own, and the whole step can be undone.
    CztCollection<CsgLocator*> all;
    // The nodes are fetched again by id, since b was deleted and brought back in between.
    for (const std::int32_t id : {a, b, stitched}) {
        all.Append(f.Node(id));
    }
    f.kernel.DeleteMarkers(all);
    EXPECT_EQ(f.UndoLabels().back(), "Delete Markers");
    EXPECT_EQ(f.kernel.Database().GetMarkerDatabase().GetCount(), 0);
    EXPECT_EQ(f.Node(a), nullptr);
    EXPECT_EQ(f.Node(stitched), nullptr);
    EXPECT_EQ(f.kernel.Database().GetLocator(pointA), nullptr);
    f.kernel.UndoSteps(1);
    EXPECT_EQ(f.kernel.Database().GetMarkerDatabase().GetCount(), markers);
    // An exact comparison: the marker returns with its stored pixel.
    EXPECT_EQ(f.kernel.FindMarker(ShotId(3), a)->m_dX, f.Project(3, kTruth).x);
    f.kernel.RedoSteps(1);
    EXPECT_EQ(f.kernel.Database().GetMarkerDatabase().GetCount(), 0);
}

TEST(LocatorKernel, ConstraintsEnterAndLeaveWithTheirNotifications) {
    LocatorFixture f;
    NotificationLog log;
    // Ownership passes to the kernel with the unique_ptr; from here on the constraint is reached
    // by its id.
    const std::int32_t id = f.kernel.AddGeometricConstraint(std::make_unique<CztPointConstraint>(1));
    ASSERT_NE(f.kernel.Database().GetGeometricConstraint(id), nullptr);
    EXPECT_EQ(f.UndoLabels(), std::vector<std::string>{"Add Geometric Constraint"});
    f.kernel.DeleteGeometricConstraint(id, true);
    EXPECT_EQ(f.kernel.Database().GetGeometricConstraint(id), nullptr);
    EXPECT_EQ(f.UndoLabels().back(), "Delete Geometric Constraint");
    f.kernel.UndoSteps(1);
    EXPECT_NE(f.kernel.Database().GetGeometricConstraint(id), nullptr);
    // The middle number tells the change: 1 for a constraint that appears, 2 for one that goes.
    // Undoing the deletion counts as an appearance, hence the sequence 1, 2, 1.
    const std::vector<NotificationLog::Entry> expected{
        {21000002, 1, {id}}, {21000002, 2, {id}}, {21000002, 1, {id}}};
    EXPECT_EQ(log.Take(), expected);
    // The property display follows each change.
    int refreshes = 0;
    for (const auto& [refreshed, flags] : f.server.refreshed) {
        // Counts the refreshes of the property display with flags 31. Adding, deleting and undoing
        // make exactly 3.
        refreshes += refreshed == 15000635 && flags == 31;
    }
    EXPECT_EQ(refreshes, 3);

    // Removing an id the database lacks gives nothing, and still announces the id.
    EXPECT_EQ(f.kernel.RemoveConstraint(ZtMakeElementId(kKindGeometricConstraint, 999)), nullptr);
    const std::vector<NotificationLog::Entry> removed{
        {21000002, 2, {ZtMakeElementId(kKindGeometricConstraint, 999)}}};
    EXPECT_EQ(log.Take(), removed);
}

TEST(LocatorKernel, ConstraintLabels) {
    struct Case {
        int kind;
        int axis;
        const char* label;
    };
    // Covers each labelled kind as well as the fallbacks: axes 4 and 0 for a shared coordinate,
    // and kinds 0 and 2, give "UNDEF".
    const Case cases[] = {{1, 0, "Right Angle"},    {3, 1, "Share X"},  {3, 2, "Share Y"},
                          {3, 3, "Share Z"},        {3, 4, "UNDEF"},    {3, 0, "UNDEF"},
                          {4, 0, "Survey (X,Y,Z)"}, {5, 0, "Distance"}, {0, 0, "UNDEF"},
                          {2, 1, "UNDEF"}};
    for (const Case& c : cases) {
        CztPointConstraint constraint(c.kind);
        // Axis 0 in the table means that no axis is set, so the constraint keeps the state its
        // constructor gave it.
        if (c.axis != 0) {
            constraint.SetAxisPlane(c.axis, 0.0);
        }
        EXPECT_EQ(CztLocatorKernel::GetConstraintLabel(constraint).ToUtf8(), c.label)
            << c.kind << " " << c.axis;
    }
}

TEST(LocatorKernel, MeanResidualInAPhotoCountsReconstructedLocatorsOnly) {
    LocatorFixture f;
    // Kinds 1 and 3 are reconstructed and count, while kind 2 does not. Its residual of 50 is
    // large enough to expose a mistake: included, it would raise the mean in photo 1 from 1.5 to
    // about 17.7.
    const std::int32_t a = f.AddLocator(kTruth, {1, 2}, 1);
    const std::int32_t b = f.AddLocator(kTruth, {1}, 3);
    const std::int32_t pending = f.AddLocator(kTruth, {1}, 2);
    f.kernel.FindMarker(ShotId(1), a)->m_dResidual = 1.0;
    f.kernel.FindMarker(ShotId(1), b)->m_dResidual = 2.0;
    f.kernel.FindMarker(ShotId(1), pending)->m_dResidual = 50.0;
    f.kernel.FindMarker(ShotId(2), a)->m_dResidual = 7.0;
    // A null database is accepted and gives the result for the kernel's own one, here (1 + 2) / 2.
    EXPECT_DOUBLE_EQ(f.kernel.MeanMarkerResidualInShot(ShotId(1), nullptr), 1.5);
    EXPECT_DOUBLE_EQ(f.kernel.MeanMarkerResidualInShot(ShotId(2), &f.kernel.Database()), 7.0);
    // No marker lies in photo 3, and the mean of nothing is defined as 0 rather than a division by
    // zero.
    EXPECT_DOUBLE_EQ(f.kernel.MeanMarkerResidualInShot(ShotId(3), nullptr), 0.0);
}

} // namespace
