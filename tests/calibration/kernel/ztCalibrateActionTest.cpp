/*
 * Checks that a computed calibration goes into the database, comes out again and goes back in as
 * one action. ActionScene fills a document and the three result maps; the tests build a
 * CztCalibrateAction from them and then read the document's shots and locators directly. The
 * action has to be built before Do, while the database still holds the old values, because Undo
 * must bring those back to the last bit. The maps leave out some shots and markers, so the tests
 * also cover what happens to elements without a result.
 */
#include "calibration/kernel/ztCalibrateAction.h"
#include "scenegraph/sgNotifier.h"
#include "tests/calibration/kernel/calibrationKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// Every field the same, bit for bit (records have padding, so no memcmp of the whole).
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

testing::AssertionResult SameRecord(const CztCamParam& a, const CztCamParam& b) {
    bool same = a.calibrated == b.calibrated && a.type == b.type;
    const double left[] = {a.position.x, a.position.y, a.position.z,   a.focal,    a.cx,
                           a.cy,         a.disto[0],   a.disto[1],     a.disto[2], a.aspect,
                           a.width,      a.height,     a.fisheyeRadius};
    const double right[] = {b.position.x, b.position.y, b.position.z,   b.focal,    b.cx,
                            b.cy,         b.disto[0],   b.disto[1],     b.disto[2], b.aspect,
                            b.width,      b.height,     b.fisheyeRadius};
    // The count 13 is the length of both arrays above. A field added to the record needs an entry
    // at the same index in both, and a higher count here, or it goes uncompared.
    for (int i = 0; i < 13; ++i) {
        same = same && SameBits(left[i], right[i]);
    }
    for (int i = 0; i < 9; ++i) {
        same = same && SameBits(a.rotation.m[i], b.rotation.m[i]);
    }
    return same ? testing::AssertionSuccess() : testing::AssertionFailure() << "camera records differ";
}

// Reads through the same frame index, -1, that ActionScene writes its odd record with, so both
// touch the same record.
CztCamParam FirstRecord(CztDatabase& db, std::int32_t shot) {
    CztCamParam record;
    db.GetShot(shot)->m_camera.GetFrameParams(record, -1);
    return record;
}

// Three enabled shots (the first calibrated, with odd values in every field), one disabled shot,
// a locator with a position and one without, each seen in the first two shots.
struct ActionScene {
    ActionScene() {
        const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
        for (int i = 0; i < 3; ++i) {
            shots.push_back(doc.AddShot(device, kWidth, kHeight));
        }
        disabled = doc.AddShot(device, kWidth, kHeight, CztShot::kKindPlanar, false);
        CztCamParam odd = FirstRecord(doc.Db(), shots[0]);
        // These values expose an inexact restore: 0.30000000000000004 is the double just above
        // 0.3, -1e-17 vanishes when added to a number near 1, and -0.0 equals 0.0 under == but
        // differs in its sign bit.
        odd.position = {0.1, -0.2, 0.30000000000000004};
        odd.focal = 1234.5678;
        odd.disto[0] = -1e-17;
        odd.rotation.m[1] = -0.0;
        odd.calibrated = true;
        doc.Db().GetShot(shots[0])->m_camera.SetFrameParams(odd, -1);
        const CztVect3<double> at{1.0, 2.0, 3.0};
        placed = doc.AddLocator(1, &at);
        fresh = doc.AddLocator(1);
        for (std::int32_t l : {placed, fresh}) {
            doc.AddMarker(shots[0], l, 10.0, 10.0, 0.75);
            doc.AddMarker(shots[1], l, 20.0, 20.0, 0.5);
        }
        CztCamParam computed;
        computed.type = 49;
        computed.position = {5.0, 6.0, 7.0};
        computed.focal = 1190.0;
        computed.cx = 801.0;
        computed.width = 4000.0; // what the driver's record says, not the shot's size
        computed.height = 3000.0;
        // The third enabled shot gets no computed camera, while the disabled shot does get one.
        // The first must lose its position, and the second must stay as it was.
        cameras[shots[0]] = computed;
        cameras[shots[1]] = computed;
        cameras[disabled] = computed;
        points[placed] = {-1.0, -2.0, -3.0};
        points[fresh] = {4.0, 5.0, 6.0};
        // Two of the four markers get a new residual. The other two, such as the placed locator in
        // the second shot with 0.5, must keep their old one.
        residuals[placed][shots[0]] = 0.25;
        residuals[fresh][shots[1]] = 1.25;
    }

    double Residual(std::int32_t shot, std::int32_t locator) {
        return doc.Locator(locator).GetMarkerInShot(shot)->m_dResidual;
    }

    CalibrationDocument doc;
    std::vector<std::int32_t> shots;
    std::int32_t disabled = -1;
    std::int32_t placed = -1;
    std::int32_t fresh = -1;
    CztCalibPointMap points;
    CztCalibCameraMap cameras;
    CztCalibResidualMap residuals;
};

} // namespace

TEST(CalibrateAction, RecordingChangesNothing) {
    ActionScene s;
    const CztCamParam before = FirstRecord(s.doc.Db(), s.shots[0]);
    CztCalibrateAction action(&s.doc.calibration, s.points, s.cameras, s.residuals, &s.doc.Db());
    EXPECT_TRUE(SameRecord(FirstRecord(s.doc.Db(), s.shots[0]), before));
    EXPECT_FALSE(s.doc.Locator(s.fresh).GetPointRecord()->m_bHasPosition);
    EXPECT_EQ(s.Residual(s.shots[0], s.placed), 0.75);
    // The disabled shot is dropped when the action is built, although the camera map has an entry
    // for it, so neither Do nor Undo has a change to apply to it.
    EXPECT_EQ(action.GetCameraChanges().count(s.disabled), 0u);
    EXPECT_EQ(action.GetLabel(), CztString(u"Calibrate"));
}

TEST(CalibrateAction, DoUndoRedoRoundTrip) {
    ActionScene s;
    CztDatabase& db = s.doc.Db();
    std::vector<CztCamParam> before;
    for (std::int32_t shot : s.shots) {
        before.push_back(FirstRecord(db, shot));
    }
    const CztCamParam disabledBefore = FirstRecord(db, s.disabled);
    // Subscribed before Do, so the count runs 1, 2, 3 over Do, Undo and Redo: one notification for
    // a whole step, however many elements it changes.
    CountingSubscriber notified(kSceneGraphNotification, CsgCalibrationNotifier::kCode);
    CztCalibrateAction action(&s.doc.calibration, s.points, s.cameras, s.residuals, &db);

    action.Do();
    EXPECT_EQ(notified.count, 1);
    for (std::int32_t shot : {s.shots[0], s.shots[1]}) {
        const CztCamParam after = FirstRecord(db, shot);
        EXPECT_TRUE(after.calibrated);
        EXPECT_EQ(after.position.y, 6.0);
        EXPECT_EQ(after.focal, 1190.0);
        // The computed camera keeps the shot's own image size.
        EXPECT_EQ(after.width, kWidth);
        EXPECT_EQ(after.height, kHeight);
    }
    // An enabled shot the calibration did not compute loses its position and its calibration,
    // and keeps the rest.
    const CztCamParam lost = FirstRecord(db, s.shots[2]);
    EXPECT_FALSE(lost.calibrated);
    EXPECT_EQ(lost.position, (CztVect3<double>{0.0, 0.0, 0.0}));
    // The expected record is the old one with just the position zeroed. Since the flag is compared
    // too, this also needs the third shot to have been uncalibrated before.
    CztCamParam expected = before[2];
    expected.position = {};
    EXPECT_TRUE(SameRecord(lost, expected));
    EXPECT_TRUE(SameRecord(FirstRecord(db, s.disabled), disabledBefore));

    // This reference is used again after Undo and Redo, so the action must change the locator in
    // place. Replacing the entity would leave the reference dangling.
    CsgLocator& fresh = s.doc.Locator(s.fresh);
    EXPECT_TRUE(fresh.GetPointRecord()->m_bHasPosition);
    EXPECT_EQ(fresh.GetPointRecord()->m_dPosition[2], 6.0);
    EXPECT_EQ(fresh.GetTransform().GetTranslation(), (CztVect3<double>{4.0, 5.0, 6.0}));
    EXPECT_EQ(s.Residual(s.shots[0], s.placed), 0.25);
    EXPECT_EQ(s.Residual(s.shots[1], s.fresh), 1.25);
    EXPECT_EQ(s.Residual(s.shots[1], s.placed), 0.5);

    action.Undo();
    EXPECT_EQ(notified.count, 2);
    // The first shot is the hard case here: it was calibrated and holds the odd values, which Do
    // overwrote.
    for (std::size_t i = 0; i < s.shots.size(); ++i) {
        EXPECT_TRUE(SameRecord(FirstRecord(db, s.shots[i]), before[i])) << i;
    }
    EXPECT_FALSE(fresh.GetPointRecord()->m_bHasPosition);
    // Bound after Undo and read again after Redo, where the first coordinate must go from 1.0 back
    // to -1.0 in the same record.
    const CztLocator& placed = *s.doc.Locator(s.placed).GetPointRecord();
    EXPECT_TRUE(placed.m_bHasPosition);
    EXPECT_EQ(placed.m_dPosition[0], 1.0);
    EXPECT_EQ(placed.m_dPosition[2], 3.0);
    EXPECT_EQ(s.doc.Locator(s.placed).GetTransform().GetTranslation(), (CztVect3<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(s.Residual(s.shots[0], s.placed), 0.75);
    EXPECT_EQ(s.Residual(s.shots[1], s.fresh), 0.5);

    action.Redo();
    EXPECT_EQ(notified.count, 3);
    EXPECT_TRUE(fresh.GetPointRecord()->m_bHasPosition);
    EXPECT_TRUE(FirstRecord(db, s.shots[1]).calibrated);
    EXPECT_FALSE(FirstRecord(db, s.shots[2]).calibrated);
    EXPECT_EQ(placed.m_dPosition[0], -1.0);
    EXPECT_EQ(s.Residual(s.shots[1], s.fresh), 1.25);
}
