/*
 * Exercises the calibration data store from three sides: the interface the driver uses to query
 * it, the records with the interface objects bound to them, and the work done on stored results,
 * which covers projection, triangulation, residuals, track selection and complete driver runs.
 * Each test builds its own store, mostly by writing its public members through small helpers, then
 * acts through the interface or the store's methods and checks what was returned or what the
 * members now hold. Progress reports arrive at a plain function, so they are recorded in file-wide
 * variables that outlive a test and have to be set or restored around each use. The copy checks
 * share one test body, instantiated for a small case struct per record type.
 */
#include "calibration/driver/ztjwapiDataStore.h"
#include "tests/calibration/dataStoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Enters the sequence in both the record map and the id set, because the store keeps the two
// separately. The range covers first to first + count - 1, so first 20 and count 5 mean frames 20
// to 24. Calling it again with the same id overwrites the five fields.
CztjwapiSequence& AddSequence(CztjwapiDataStore& store, int id, int first, int count, int info,
                              int width = 800, int height = 800) {
    CztjwapiSequence& sequence = store.m_sequences[id];
    sequence.m_nFirstFrame = first;
    sequence.m_nFrameCount = count;
    sequence.m_nCameraInfo = info;
    sequence.m_nWidth = width;
    sequence.m_nHeight = height;
    store.m_sequenceIds.insert(id);
    return sequence;
}

// The three flags are independent of each other. Observations are left alone, so callers assign
// them through the returned reference.
CztjwapiTrack& AddTrack(CztjwapiDataStore& store, int id, bool primary, bool secondary, bool candidate) {
    CztjwapiTrack& track = store.m_tracks[id];
    track.m_bPrimary = primary;
    track.m_bSecondary = secondary;
    track.m_bCandidate = candidate;
    return track;
}

// Leaves the enabled flag at its default, which is on; callers that need a disabled relation
// switch it off through the returned reference. The track list is taken by value and moved into
// the record.
CztjwapiPtRelationRecord& AddRelation(CztjwapiDataStore& store, int id, int kind, int mode, double value,
                                      std::vector<int> tracks) {
    CztjwapiPtRelationRecord& relation = store.m_pointRelations[id];
    relation.m_nKind = kind;
    relation.m_nMode = mode;
    relation.m_dValue = value;
    relation.m_tracks = std::move(tracks);
    return relation;
}

CztCalibProgressInfo g_lastInfo;
int g_callbackCalls = 0;
// What RecordProgress answers; false makes a driver run end as cancelled. The value survives from
// test to test, so a test that sets it to false must set it back, or a later run in the same
// process would be cancelled at its first report.
bool g_callbackAnswer = true;

// Copies the structure instead of keeping the pointer, so that the checks can read it after the
// reporting call has returned.
bool RecordProgress(const CztCalibProgressInfo* info) {
    g_lastInfo = *info;
    ++g_callbackCalls;
    return g_callbackAnswer;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Interface answers

TEST(DataStoreInterface, FilterTracksBySelector) {
    CztjwapiDataStore store;
    AddTrack(store, 1, true, false, false);
    AddTrack(store, 2, false, true, false);
    AddTrack(store, 3, true, true, false);
    AddTrack(store, 4, false, false, true);
    // 99 is no track and always stays.
    const struct {
        // Going by the flags set above, 0 keeps primary tracks, 1 secondary ones, 2 those that are
        // both, 3 those that are either, and 4 candidates. The values 5 and -1 match no track, so
        // just the unknown id 99 is left.
        int selector;
        std::set<int> kept;
    } cases[] = {
        {0, {1, 3, 99}}, {1, {2, 3, 99}}, {2, {3, 99}}, {3, {1, 2, 3, 99}},
        {4, {4, 99}},    {5, {99}},       {-1, {99}},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case because FilterTracks erases from the set it is given.
        std::set<int> ids{1, 2, 3, 4, 99};
        store.GetInterface().FilterTracks(ids, c.selector, -1);
        EXPECT_EQ(ids, c.kept) << "selector " << c.selector;
    }
    // Track 4 is neither primary nor secondary and may be removed. Track 1 is primary and may not,
    // and an id without a track answers false as well.
    EXPECT_TRUE(store.GetInterface().IsTrackRemovable(4));
    EXPECT_FALSE(store.GetInterface().IsTrackRemovable(1));
    EXPECT_FALSE(store.GetInterface().IsTrackRemovable(99));
}

// Each filter has a switch and a value, and the value is ignored while its switch is off. Filters
// that are on must all match. The frame filter asks for one shared frame, not for equal sets: {2,
// 9} finds constraint 3, which holds just frame 2. An empty frame set with its filter on therefore
// finds nothing, while the same set with the filter off excludes nothing.
TEST(DataStoreInterface, FindCameraConstraintsByFilters) {
    CztjwapiDataStore store;
    auto add = [&](int id, int kind, int info, std::set<int> frames) {
        CztjwapiCameraConstraintRecord& c = store.m_cameraConstraints[id];
        c.m_nKind = kind;
        c.m_nCameraInfo = info;
        c.m_frames = std::move(frames);
    };
    add(1, 0, 7, {1, 2});
    add(2, 4, 7, {3, 7});
    add(3, 4, 8, {2});
    const struct {
        bool byKind;
        int kind;
        bool byInfo;
        int info;
        bool byFrames;
        std::set<int> frames;
        std::set<int> found;
    } cases[] = {
        {false, 0, false, 0, false, {}, {1, 2, 3}}, {true, 4, false, 0, false, {}, {2, 3}},
        {false, 0, true, 7, false, {}, {1, 2}},     {false, 0, false, 0, true, {2}, {1, 3}},
        {true, 4, true, 8, true, {2, 9}, {3}},      {false, 0, false, 0, true, {}, {}},
    };
    for (const auto& c : cases) {
        // Starts with a foreign id so that a call that clears the output set would be noticed.
        std::set<int> out{42};
        store.GetInterface().FindCameraConstraints(c.byKind, c.kind, c.byInfo, c.info, c.byFrames, c.frames,
                                                   out);
        std::set<int> expected = c.found;
        expected.insert(42); // added to, never cleared
        EXPECT_EQ(out, expected);
    }
}

TEST(DataStoreInterface, KnownPointsNeedAllThreeCoordinates) {
    CztjwapiDataStore store;
    CztjwapiCalibDriverItf_Impl& itf = store.GetInterface();
    // The kind selects the coordinate: 0 sets x, 1 sets y and 2 sets z, for each listed track.
    // After the first two relations points 5 and 6 both have x and y but no z, so neither is
    // reported. The entry 77 that the caller passed in is dropped too.
    AddRelation(store, 1, 0, 0, 1.0, {5, 6});
    AddRelation(store, 2, 1, 0, 2.0, {5, 6});
    std::map<int, CztVect3<double>> points{{77, {}}};
    itf.GetKnownPoints(points, true);
    EXPECT_TRUE(points.empty());

    AddRelation(store, 3, 2, 0, 3.0, {5});
    // A later relation overwrites an earlier one; mode 1 counts only when not fixed only.
    AddRelation(store, 4, 0, 1, 9.0, {5, 6});
    AddRelation(store, 5, 2, 1, 4.0, {6});
    // Disabled and mode-2 relations never count.
    AddRelation(store, 6, 1, 0, 50.0, {5}).m_bEnabled = false;
    AddRelation(store, 7, 1, 2, 60.0, {5});
    // Point 5 now gets z = 3 from relation 3 and is complete. Point 6 gets its z from relation 5
    // alone, which has mode 1 and does not count here, so it stays out. The x of point 5 is still
    // 1 because relation 4 also has mode 1.
    itf.GetKnownPoints(points, true);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[5].x, 1.0);
    EXPECT_EQ(points[5].y, 2.0);
    EXPECT_EQ(points[5].z, 3.0);

    // With mode 1 admitted, relation 4 replaces x by 9 for both points, since relations are
    // applied in id order, and relation 5 supplies the missing z = 4 of point 6.
    itf.GetKnownPoints(points, false);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[5].x, 9.0);
    EXPECT_EQ(points[6].x, 9.0);
    EXPECT_EQ(points[6].z, 4.0);
}

TEST(DataStoreInterface, PointRelationsByKindAndPoints) {
    CztjwapiDataStore store;
    AddRelation(store, 1, 6, 2, 5.0, {1, 2});
    AddRelation(store, 2, 7, 2, 5.0, {3, 4}).m_bEnabled = false;
    std::map<int, CztPtRelation_Itf*> enabled;
    // This call returns enabled relations, whereas the search below also finds disabled ones:
    // relation 2 is switched off and is still found by its kind and by its points.
    store.GetInterface().GetPointRelations(enabled);
    EXPECT_EQ(enabled.size(), 1u);
    std::set<int> found;
    store.GetInterface().FindPointRelations(true, 7, false, {}, found);
    EXPECT_EQ(found, (std::set<int>{2}));
    found.clear();
    // One shared point is enough for a match: relation 2 holds {3, 4} and the filter asks for {4,
    // 9}.
    store.GetInterface().FindPointRelations(false, 0, true, {4, 9}, found);
    EXPECT_EQ(found, (std::set<int>{2}));

    CztPtRelation_Itf* relation = store.GetInterface().GetPointRelation(1);
    ASSERT_NE(relation, nullptr);
    // The interface object writes straight through to the record in the store, which is what the
    // checks on m_pointRelations show. SetPoints replaces the list {1, 2} instead of adding to it.
    relation->SetPoints({8});
    relation->SetEnabled(false);
    EXPECT_EQ(store.m_pointRelations[1].m_tracks, (std::vector<int>{8}));
    EXPECT_FALSE(store.m_pointRelations[1].m_bEnabled);
    EXPECT_EQ(relation->GetWeight(), 1.0);
}

TEST(DataStoreInterface, ResultsAndProgress) {
    CztjwapiDataStore store;
    CztjwapiCalibDriverItf_Impl& itf = store.GetInterface();
    // With 4 as the last argument the result is discarded; with -1, as in the next call, it is
    // stored.
    itf.SetPointResult(3, {1.0, 2.0, 3.0}, 4);
    EXPECT_TRUE(store.m_pointResults.empty());
    itf.SetPointResult(3, {1.0, 2.0, 3.0}, -1);
    ASSERT_EQ(store.m_pointResults.size(), 1u);
    // The entry 9 must be gone afterwards: GetPoints replaces the content of the map, unlike the
    // calls in this file that add to their output.
    std::map<int, CztVect3<double>> points{{9, {}}};
    itf.GetPoints(points);
    EXPECT_EQ(points.size(), 1u);
    EXPECT_EQ(points[3].z, 3.0);
    itf.ClearPointResults();
    EXPECT_TRUE(store.m_pointResults.empty());

    CztCalibProgress progress;
    EXPECT_TRUE(itf.ReportProgress(progress)); // no callback
    itf.SetProgressCallback(&RecordProgress);
    // Pairs of driver phase and reported phase. The driver's phases 1, 2 and 3 are reported as the
    // single phase 1, and the later ones move down by two, so 6 is reported as 4.
    const int phases[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 4}};
    for (const auto& phase : phases) {
        progress.m_nPhase = phase[0];
        // Status 17 makes the axes flag true while 13 makes the scale flag false, so swapping the
        // two flags would fail the checks.
        progress.m_nAxesStatus = 17;
        progress.m_nScaleStatus = 13;
        progress.m_dValue = 0.25;
        progress.m_nDone = 3;
        progress.m_nRemaining = 5;
        // The callback refuses at phase 6 alone, which shows that ReportProgress hands its answer
        // back unchanged.
        g_callbackAnswer = phase[0] != 6;
        EXPECT_EQ(itf.ReportProgress(progress), phase[0] != 6);
        EXPECT_EQ(g_lastInfo.m_nPhase, phase[1]) << "driver phase " << phase[0];
        EXPECT_TRUE(g_lastInfo.m_bAxesOk);
        EXPECT_FALSE(g_lastInfo.m_bScaleOk);
        EXPECT_EQ(g_lastInfo.m_dValue, 0.25);
        EXPECT_EQ(g_lastInfo.m_nRemaining, 5);
    }
    // The last phase left the answer at false, and later driver runs use the same callback.
    g_callbackAnswer = true;
}

TEST(DataStoreInterface, SequencesFramesAndUnknownIds) {
    CztjwapiDataStore store;
    CztjwapiCalibDriverItf_Impl& itf = store.GetInterface();
    // Without used frames the first one is -1 and the end is 0. The end is exclusive: further down
    // the last used frame is 31 and the end is 32.
    EXPECT_EQ(itf.GetFirstUsedFrame(), -1);
    EXPECT_EQ(itf.GetUsedFrameEnd(), 0);

    // Added out of id order on purpose, with gaps between the ranges. The sequences hold frames
    // 0-9, 20-24 and 30-32, and the answers below come back in ascending id order.
    AddSequence(store, 5, 0, 10, 1, 640, 480);
    AddSequence(store, 2, 20, 5, 1);
    AddSequence(store, 9, 30, 3, 2);
    store.m_usedFrames = {3, 21, 31};
    // The value -4 stays in front, so GetSequences appends to the caller's vector.
    std::vector<int> sequences{-4};
    itf.GetSequences(sequences);
    EXPECT_EQ(sequences, (std::vector<int>{-4, 2, 5, 9}));
    EXPECT_EQ(itf.GetSequenceLastFrame(2), 24);
    EXPECT_EQ(itf.FindSequenceOfFrame(22), 2);
    EXPECT_EQ(itf.FindSequenceOfFrame(12), -1); // between two ranges
    EXPECT_EQ(itf.GetFirstUsedFrame(), 3);
    EXPECT_EQ(itf.GetUsedFrameEnd(), 32);

    std::set<int> frames;
    // Collects the frames of both sequences with camera info 1, 10 + 5 = 15 of them, whether used
    // or not; the used set holds just three frames.
    itf.GetCameraInfoFrames(1, frames);
    EXPECT_EQ(frames.size(), 15u);
    std::set<int> ofInfo;
    itf.GetCameraInfoSequences(1, ofInfo);
    EXPECT_EQ(ofInfo, (std::set<int>{2, 5}));

    // Scan devices count the frames from 0 over the sequences in id order: sequence 2 holds 0-4,
    // sequence 5 holds 5-14, sequence 9 holds 15-17.
    ASSERT_NE(itf.GetScanDevice(0), nullptr);
    EXPECT_EQ(itf.GetScanDevice(4)->GetImageWidth(), 800);
    EXPECT_EQ(itf.GetScanDevice(5)->GetImageWidth(), 640);
    EXPECT_EQ(itf.GetScanDevice(14)->GetImageHeight(), 480);
    EXPECT_EQ(itf.GetScanDevice(18), nullptr);
    EXPECT_EQ(itf.GetScanDevice(-1), nullptr);

    int w = 0;
    int h = 0;
    // An unknown sequence overwrites both sizes with -1, so a caller cannot mistake the 0 it
    // passed in for an answer.
    itf.GetSequenceImageSize(77, w, h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(itf.GetSequenceFirstFrame(77), -1);
    EXPECT_EQ(itf.GetSequenceLastFrame(77), -1);
    EXPECT_EQ(itf.GetSequenceCameraInfo(77), -1);
    EXPECT_EQ(itf.GetCameraInfo(77), nullptr);
    EXPECT_EQ(itf.GetCameraConstraint(77), nullptr);
    EXPECT_EQ(itf.GetPointRelation(77), nullptr);
    EXPECT_EQ(itf.GetCoordinateSystem(), nullptr);
    EXPECT_EQ(itf.GetUpAxisCode(), 1);

    // Frame numbers at the end of the int range do not wrap.
    AddSequence(store, 11, std::numeric_limits<int>::max() - 1, 5, 3);
    EXPECT_EQ(itf.GetSequenceLastFrame(11), std::numeric_limits<int>::max());
    // One past the largest int cannot be represented, so here the end equals the last used frame
    // instead of lying behind it.
    store.m_usedFrames.insert(std::numeric_limits<int>::max());
    EXPECT_EQ(itf.GetUsedFrameEnd(), std::numeric_limits<int>::max());
}

TEST(DataStoreInterface, ObservationsOfUsedFramesOnly) {
    CztjwapiDataStore store;
    AddTrack(store, 1, true, true, false).m_observations = {{0, {1, 1}}, {1, {2, 2}}, {2, {3, 3}}};
    AddTrack(store, 2, false, true, true).m_observations = {{1, {4, 4}}};
    store.m_usedFrames = {1, 2};
    // Frame 5 was in the caller's map; it is not used, so it goes too.
    std::map<int, std::map<int, CztVect2<double>>> observations{{5, {{9, {0, 0}}}}};
    // Selector 0 takes primary tracks, which leaves track 1. Its observation in frame 0 is dropped
    // because that frame is not used, so frames 1 and 2 remain. The outer key of the result is the
    // frame and the inner one the track.
    store.GetInterface().GetObservations(observations, 0, true, -1, 0);
    ASSERT_EQ(observations.size(), 2u);
    EXPECT_EQ(observations[1].size(), 1u);
    EXPECT_EQ(observations[2][1].x, 3.0);
    observations.clear();
    // Selector 4 takes candidates, which is track 2 alone, seen in frame 1.
    store.GetInterface().GetObservations(observations, 4, false, -1, 0);
    ASSERT_EQ(observations.size(), 1u);
    EXPECT_EQ(observations[1][2].y, 4.0);
}

TEST(DataStoreRecords, CameraInfoBlocksAndDerivedAspect) {
    CztjwapiCameraRecord record;
    const CztjwapiParamBlock& aspect = record.GetAspectBlock();
    EXPECT_EQ(aspect.m_nState, 2);
    EXPECT_TRUE(aspect.m_values.empty());
    // Height 0 leaves the block alone.
    record.SetImageSize(4000, 0);
    record.SetPixelAspectRatio(1.5);
    EXPECT_EQ(aspect.m_nState, 2);
    // With both sizes known the block holds width / height * pixel aspect, here 4000 / 3000 * 1.5
    // = 2.
    record.SetImageSize(4000, 3000);
    // State and per-frame flag are given separately from the ratio, and the derived block takes
    // them over as well.
    record.SetAspectState(0, 0);
    EXPECT_EQ(aspect.m_nState, 0);
    EXPECT_EQ(aspect.m_nPerFrame, 0);
    EXPECT_DOUBLE_EQ(aspect.Value(0), 2.0);

    CztCameraInfo_Itf* info = record.GetInterface();
    int state = -1;
    int perFrame = -1;
    double ratio = 0.0;
    info->GetAspectRatio(state, perFrame, ratio, 0);
    EXPECT_DOUBLE_EQ(ratio, 2.0);
    double focal = 0.0;
    info->GetFocal(state, perFrame, focal);
    // A fresh record answers a focal of 50, and below a principal point of (0.5, 0.5).
    EXPECT_EQ(focal, 50.0);
    EXPECT_EQ(state, 0);
    double x = 0.0;
    double y = 0.0;
    info->GetPrincipalPoint(state, perFrame, x, y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 0.5);
    // A block holding fewer values than asked for answers 0 for the rest.
    record.m_distortion.Set(1, 0, {0.1});
    double k[3] = {7, 7, 7};
    info->GetDistortion(state, perFrame, k);
    EXPECT_EQ(k[0], 0.1);
    EXPECT_EQ(k[2], 0.0);
    EXPECT_EQ(info->GetModelType(), 81);

    CztjwapiParamBlock block;
    EXPECT_FALSE(block.Set(2, 1, {0.0, 0.0, 0.0}));
    EXPECT_TRUE(block.Set(2, 1, {0.0, 1.0, 0.0}));
    EXPECT_TRUE(block.Set(1, 1, {0.0, 1.0, 0.0}));
    EXPECT_TRUE(block.Set(1, 0, {0.0, 1.0, 0.0}));
    EXPECT_TRUE(block.Set(1, 0, {0.0, 1.0}));
}

// Each record owns an interface object that reads that record. If a copy took over the link of its
// source, the copy's interface would go on answering for the original, so each pair below is
// changed on one side and read on both.
TEST(DataStoreRecords, CopiesGetInterfaceObjectsOfTheirOwn) {
    CztjwapiCameraRecord camera;
    camera.m_nModelType = 49;
    CztjwapiCameraRecord cameraCopy(camera);
    EXPECT_NE(cameraCopy.GetInterface(), camera.GetInterface());
    cameraCopy.m_nModelType = 65;
    EXPECT_EQ(camera.GetInterface()->GetModelType(), 49);
    EXPECT_EQ(cameraCopy.GetInterface()->GetModelType(), 65);
    // Assignment transfers the fields, and the interface object the target already had then
    // reports the new model type.
    camera = cameraCopy;
    EXPECT_EQ(camera.GetInterface()->GetModelType(), 65);

    CztjwapiCameraConstraintRecord constraint;
    constraint.m_nKind = 4;
    CztjwapiCameraConstraintRecord constraintCopy(constraint);
    constraintCopy.m_nKind = 12;
    EXPECT_EQ(constraint.GetInterface()->GetKind(), 4);
    EXPECT_EQ(constraintCopy.GetInterface()->GetKind(), 12);
    double a = 5.0;
    // A value block in state 2 means no value is given: the call answers false and leaves the
    // caller's variable as it was.
    EXPECT_FALSE(constraint.GetInterface()->GetValue(a)); // state 2
    EXPECT_EQ(a, 5.0);
    constraint.m_value.Set(0, 0, {3.0, 4.0});
    double b = 0.0;
    EXPECT_TRUE(constraint.GetInterface()->GetValue2(a, b));
    EXPECT_EQ(b, 4.0);

    CztjwapiPtRelationRecord relation;
    CztjwapiPtRelationRecord relationCopy(relation);
    relationCopy.GetInterface()->SetEnabled(false);
    EXPECT_TRUE(relation.m_bEnabled);
    EXPECT_FALSE(relationCopy.m_bEnabled);

    CztjwapiCoordSystemRecord system;
    system.m_firstAxis.m_nTracks[0] = 8;
    CztjwapiCoordSystemRecord systemCopy(system);
    systemCopy.m_firstAxis.m_nTracks[0] = 9;
    std::vector<int> ids;
    system.GetInterface()->GetFirstAxis()->AppendPointIds(ids);
    systemCopy.GetInterface()->GetFirstAxis()->AppendPointIds(ids);
    // All three track slots of an axis are appended, including unset ones, which hold -1. The
    // second call adds to the same vector, so the ids of both systems stand one after the other.
    EXPECT_EQ(ids, (std::vector<int>{8, -1, -1, 9, -1, -1}));
    EXPECT_EQ(system.GetInterface()->GetReferenceDistance(), 100.0);

    CztjwapiSequence sequence;
    sequence.m_nWidth = 10;
    CztjwapiSequence sequenceCopy(sequence);
    sequenceCopy.m_nWidth = 20;
    EXPECT_EQ(sequence.GetInterface()->GetImageWidth(), 10);
    EXPECT_EQ(sequenceCopy.GetInterface()->GetImageWidth(), 20);
}

// Per record: Fill sets every field to something other than its default, Fields lists every field as
// the record holds it, Read lists what its interface object answers.
namespace {

// The interface object answers just the image size, so Read covers two of the five fields and
// Fields has to show the others.
struct SequenceCase {
    using Record = CztjwapiSequence;
    static void Fill(Record& r) {
        r.m_nFirstFrame = 3;
        r.m_nFrameCount = 4;
        r.m_nCameraInfo = 5;
        r.m_nWidth = 640;
        r.m_nHeight = 480;
    }
    static auto Fields(Record& r) {
        return std::tuple(r.m_nFirstFrame, r.m_nFrameCount, r.m_nCameraInfo, r.m_nWidth, r.m_nHeight);
    }
    static auto Read(const Record& r) {
        const CztScanDevice_Itf* device = r.GetInterface();
        return std::tuple(device->GetImageWidth(), device->GetImageHeight());
    }
};

// The tuple holds copies, the value vector included, so a snapshot stays valid after the record it
// came from has been reset or destroyed.
auto BlockFields(const CztjwapiParamBlock& block) {
    return std::tuple(block.m_nState, block.m_nPerFrame, block.m_values);
}

struct CameraCase {
    using Record = CztjwapiCameraRecord;
    static void Fill(Record& r) {
        r.m_nModelType = 49;
        r.m_dFilmBackWidth = 36.0;
        r.m_focal.Set(1, 1, {35.0});
        r.m_principalPoint.Set(1, 1, {0.4, 0.6});
        r.m_distortion.Set(1, 1, {0.1, 0.2, 0.3});
        r.SetImageSize(4000, 3000);
        r.SetPixelAspectRatio(1.5);
        r.SetAspectState(1, 1);
    }
    // Takes a non-const reference, unlike Read, because deriving the aspect block again calls a
    // setter. The setter is given the ratio the record already holds, so just the derived block
    // can change.
    static auto Fields(Record& r) {
        // Derives the aspect block again, so that the hidden aspect state and flag show in it.
        r.SetPixelAspectRatio(r.GetPixelAspectRatio());
        return std::tuple(r.m_nModelType, r.m_dFilmBackWidth, BlockFields(r.m_focal),
                          BlockFields(r.m_principalPoint), BlockFields(r.m_distortion), r.GetImageWidth(),
                          r.GetImageHeight(), r.GetPixelAspectRatio(), BlockFields(r.GetAspectBlock()));
    }
    static auto Read(const Record& r) {
        const CztCameraInfo_Itf* info = r.GetInterface();
        // Integers and flags are widened to double so that all answers fit one vector and can be
        // compared in a single step.
        std::vector<double> read{info->GetFilmBackWidth(0), static_cast<double>(info->GetModelType())};
        int state = -1;
        int perFrame = -1;
        double values[3] = {};
        info->GetFocal(state, perFrame, values[0]);
        read.insert(read.end(), {double(state), double(perFrame), values[0]});
        info->GetPrincipalPoint(state, perFrame, values[0], values[1]);
        read.insert(read.end(), {double(state), double(perFrame), values[0], values[1]});
        info->GetAspectRatio(state, perFrame, values[0], 0);
        read.insert(read.end(), {double(state), double(perFrame), values[0]});
        info->GetDistortion(state, perFrame, values);
        read.insert(read.end(), {double(state), double(perFrame), values[0], values[1], values[2]});
        return read;
    }
};

struct CameraConstraintCase {
    using Record = CztjwapiCameraConstraintRecord;
    static void Fill(Record& r) {
        r.m_nKind = 12;
        r.m_value.Set(1, 0, {3.0, 4.0});
        r.m_frames = {2, 7};
        r.m_nCameraInfo = 3;
        r.m_bEnabled = false;
    }
    static auto Fields(Record& r) {
        return std::tuple(r.m_nKind, BlockFields(r.m_value), r.m_frames, r.m_nCameraInfo, r.m_bEnabled);
    }
    // GetValue2 leaves a and b alone when no value is given, so a default record reads as false,
    // 0, 0, which differs from the filled 3 and 4.
    static auto Read(const Record& r) {
        const CztCameraConstraint_Itf* constraint = r.GetInterface();
        double a = 0.0;
        double b = 0.0;
        const bool given = constraint->GetValue2(a, b);
        std::set<int> frames;
        constraint->GetFrames(frames);
        return std::tuple(constraint->GetKind(), given, a, b, constraint->GetState(), frames,
                          constraint->GetCameraInfo(), constraint->IsEnabled());
    }
};

// Mode 0 and a disabled relation are set here because both differ from the defaults, which the
// test demands of each field.
struct PtRelationCase {
    using Record = CztjwapiPtRelationRecord;
    static void Fill(Record& r) {
        r.m_nKind = 7;
        r.m_dValue = 2.5;
        r.m_nMode = 0;
        r.m_bEnabled = false;
        r.m_tracks = {4, 9};
    }
    static auto Fields(Record& r) {
        return std::tuple(r.m_nKind, r.m_dValue, r.m_nMode, r.m_bEnabled, r.m_tracks);
    }
    static auto Read(const Record& r) {
        const CztPtRelation_Itf* relation = r.GetInterface();
        std::vector<int> points;
        relation->GetPoints(points);
        return std::tuple(relation->GetKind(), relation->GetValue(), relation->GetMode(),
                          relation->IsEnabled(), points);
    }
};

struct AxisCase {
    using Record = CztjwapiAxisRecord;
    static void Fill(Record& r) {
        r.m_nKind = 2;
        r.m_nDirection = 1;
        std::ranges::copy(std::array{5, 6, 7}, r.m_nTracks);
    }
    static auto Fields(Record& r) {
        // The array is turned into a vector because a tuple deduced from a plain array would hold
        // a pointer, and comparing two such tuples would compare addresses instead of track ids.
        return std::tuple(r.m_nKind, r.m_nDirection,
                          std::vector<int>(std::begin(r.m_nTracks), std::end(r.m_nTracks)));
    }
    // Separate from Read so that the coordinate system case can read its two axes through the
    // pointers its own interface hands out.
    static auto ReadAxis(const CztCoordAxis_Itf* axis) {
        std::vector<int> ids;
        axis->AppendPointIds(ids);
        return std::tuple(axis->GetKind(), axis->GetDirection(), ids);
    }
    static auto Read(const Record& r) { return ReadAxis(r.GetInterface()); }
};

// The axes are records inside a record, so copying a system must also leave each nested axis with
// an interface object that reads the copy. Reading through GetFirstAxis and GetSecondAxis covers
// that.
struct CoordSystemCase {
    using Record = CztjwapiCoordSystemRecord;
    static void Fill(Record& r) {
        AxisCase::Fill(r.m_firstAxis);
        // The second axis gets other values than the first, so that mixing up the two would show.
        r.m_secondAxis.m_nKind = 1;
        r.m_secondAxis.m_nDirection = 2;
        std::ranges::copy(std::array{1, 2, 3}, r.m_secondAxis.m_nTracks);
        r.m_nOrigin = 8;
        r.m_nReferenceA = 9;
        r.m_nReferenceB = 10;
        r.m_dReferenceDistance = 2.5;
    }
    static auto Fields(Record& r) {
        return std::tuple(AxisCase::Fields(r.m_firstAxis), AxisCase::Fields(r.m_secondAxis), r.m_nOrigin,
                          r.m_nReferenceA, r.m_nReferenceB, r.m_dReferenceDistance);
    }
    static auto Read(const Record& r) {
        const CztCoordSystem_Itf* system = r.GetInterface();
        int a = 0;
        int b = 0;
        system->GetReferencePoints(a, b);
        return std::tuple(AxisCase::ReadAxis(system->GetFirstAxis()),
                          AxisCase::ReadAxis(system->GetSecondAxis()), system->GetOrigin(), a, b,
                          system->GetReferenceDistance());
    }
};

// Counts the positions at which two tuples agree: (1, 2, 3) against (1, 5, 3) gives 2, and empty
// tuples give 0 through the fold's start value. A nested tuple counts as one element and is equal
// only as a whole, so a single unset field inside a parameter block or axis is not noticed here.
template <class Tuple, std::size_t... I>
int CountEqualElements(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
    return ((std::get<I>(a) == std::get<I>(b) ? 1 : 0) + ... + 0);
}

// Supplies the index pack for the overload above. Both arguments must have the same tuple type,
// which holds because both come from the same case's Fields.
template <class Tuple>
int CountEqualElements(const Tuple& a, const Tuple& b) {
    return CountEqualElements(a, b, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

} // namespace

// Adding a record to this suite takes a struct with a Record type and static Fill, Fields and
// Read, plus an entry in RecordCases. A new field of an existing record has to be added to Fill
// and Fields, or its loss in a copy goes unnoticed.
template <class Case>
class DataStoreRecordCopies : public testing::Test {};

using RecordCases =
    testing::Types<SequenceCase, CameraCase, CameraConstraintCase, PtRelationCase, AxisCase, CoordSystemCase>;
TYPED_TEST_SUITE(DataStoreRecordCopies, RecordCases);

// Copies made every way carry every field, and each reads its own fields through its own interface
// object after the record it came from is gone.
TYPED_TEST(DataStoreRecordCopies, CarryEveryFieldAndReadTheirOwn) {
    using Case = TypeParam;
    using Record = typename Case::Record;
    Record defaults;
    auto original = std::make_unique<Record>();
    Case::Fill(*original);
    // Both snapshots are taken by value before anything is copied, because the original is reset
    // and freed before the final comparison.
    const auto fields = Case::Fields(*original);
    const auto read = Case::Read(*original);
    // A field left behind by a copy would show as its default.
    EXPECT_EQ(CountEqualElements(fields, Case::Fields(defaults)), 0);
    EXPECT_NE(read, Case::Read(defaults));

    Record copied(*original);
    Record assigned;
    // Assignment must keep the target's own interface object, so that a pointer handed out earlier
    // remains valid and now reads the new fields.
    const void* assignedInterface = assigned.GetInterface();
    assigned = *original;
    EXPECT_EQ(assigned.GetInterface(), assignedInterface);
    // The source is moved from twice, and moveAssigned is still expected to hold the full set of
    // fields, so a move has to leave its source intact, as a copy does.
    auto source = std::make_unique<Record>(*original);
    Record moved(std::move(*source));
    Record moveAssigned;
    moveAssigned = std::move(*source);

    // All six records are alive at this point, so six different addresses prove that no two of
    // them share an interface object. A set of untyped pointers serves all record types.
    const std::set<const void*> interfaces{original->GetInterface(), source->GetInterface(),
                                           copied.GetInterface(),    assigned.GetInterface(),
                                           moved.GetInterface(),     moveAssigned.GetInterface()};
    EXPECT_EQ(interfaces.size(), 6u);

    // An interface object still reading the original would read defaults, then freed memory.
    *original = defaults;
    *source = defaults;
    original.reset();
    source.reset();
    // The list holds pointers, because putting the records themselves into it would copy them once
    // more and the checks would then look at those copies.
    for (auto [how, record] : {std::pair{"copied", &copied}, std::pair{"assigned", &assigned},
                               std::pair{"moved", &moved}, std::pair{"move-assigned", &moveAssigned}}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(Case::Fields(*record), fields);
        EXPECT_EQ(Case::Read(*record), read);
    }
}

// ---------------------------------------------------------------------------------------------------
// Stored cameras, projection and triangulation

TEST(DataStoreCameras, FishEyeRadiusKeptOnlyForFishEyeProjections) {
    CztjwapiDataStore store;
    const struct {
        int type;
        double kept;
    } cases[] = {{8, 321.0}, {9, 321.0}, {24, 321.0}, {49, 0.0}, {19, 0.0}};
    // All cases write to the same id, and the order matters: the two types that keep no radius
    // come after three that stored 321, so the 0 shows that the old value is replaced and not left
    // behind.
    for (const auto& c : cases) {
        CztCamParam camera;
        camera.type = c.type;
        camera.fisheyeRadius = 321.0;
        camera.focal = 1234.0;
        camera.width = 2000.0;
        camera.height = 1000.0;
        camera.calibrated = true;
        store.GetInterface().SetCameraResult(5, camera);
        EXPECT_EQ(store.m_cameraResults[5].fisheyeRadius, c.kept) << "type " << c.type;
        EXPECT_EQ(store.m_cameraResults[5].focal, 1234.0);
    }

    // Back to a camera record: pinhole focal and aspect are copied, other projections keep the lens
    // model's own.
    CztjwapiStoredCamera stored;
    stored.type = 49;
    stored.focal = 1500.0;
    stored.aspect = 1.1;
    // The fraction is dropped on the way back: 4000.5 becomes a width of 4000.
    stored.width = 4000.5;
    stored.height = 3000.0;
    stored.cx = 2001.0;
    stored.disto[0] = -0.02;
    CztCamParam pinhole = stored.ToCamParam();
    EXPECT_EQ(pinhole.focal, 1500.0);
    EXPECT_EQ(pinhole.aspect, 1.1);
    EXPECT_EQ(pinhole.width, 4000.0);
    EXPECT_EQ(pinhole.cx, 2001.0);
    EXPECT_EQ(pinhole.disto[0], -0.02);
    EXPECT_FALSE(pinhole.calibrated);
    // For type 19 the stored focal of 1500 is not used. The expected focal comes from initialising
    // a lens of the same type and size, while the principal point is still copied from the stored
    // camera.
    stored.type = 19;
    CztCamParam panorama = stored.ToCamParam();
    CztCamParam defaults;
    ZtLensInit(defaults, 19, 4000, 3000);
    EXPECT_EQ(panorama.focal, defaults.focal);
    EXPECT_EQ(panorama.cx, 2001.0);

    // Sizes that are not numbers convert to 0 instead of overflowing.
    stored.type = 49;
    stored.width = std::numeric_limits<double>::quiet_NaN();
    stored.height = 1e300;
    EXPECT_EQ(stored.ToCamParam().width, 0.0);
}

TEST(DataStoreCameras, InitAndProjectThroughEquirectangularCamera) {
    CztjwapiStoredCamera camera;
    camera.position = {1, 2, 3};
    // The height of -1 is replaced by half the width for this type, 2000 / 2 = 1000. Initialising
    // also discards the position set before it and leaves the rotation at identity.
    CztjwapiDataStore::InitStoredCamera(camera, 19, 2000, -1);
    EXPECT_EQ(camera.type, 19);
    EXPECT_EQ(camera.width, 2000.0);
    EXPECT_EQ(camera.height, 1000.0);
    EXPECT_EQ(camera.position.x, 0.0);
    EXPECT_EQ(camera.rotation.m[4], 1.0);
    // The principal point is set by hand to the middle of the image, so a point straight ahead has
    // to land on exactly this pixel.
    camera.cx = 1000.0;
    camera.cy = 500.0;
    const CztVect2<double> ahead = CztjwapiDataStore::ProjectPointThroughCamera(camera, {0.0, 0.0, 1.0});
    EXPECT_NEAR(ahead.x, 1000.0, 1e-9);
    EXPECT_NEAR(ahead.y, 500.0, 1e-9);
}

TEST(DataStoreCameras, ProjectionReportsSuccess) {
    CztjwapiStoredCamera camera;
    CztjwapiDataStore::InitStoredCamera(camera, 65, 1000, 800);
    // The -7 marks the pixel as unwritten, so that success and failure can be told apart by the
    // value as well as by the returned flag.
    CztVect2<double> pixel{-7.0, -7.0};
    EXPECT_TRUE(CztjwapiDataStore::ProjectPointThroughCamera(camera, {0.0, 0.0, 1.0}, pixel));
    EXPECT_NEAR(pixel.x, camera.cx, 1e-9);
    // Code 65 has no image for a direction behind the camera: the pixel is untouched, and the plain
    // form answers (0, 0).
    pixel = {-7.0, -7.0};
    EXPECT_FALSE(CztjwapiDataStore::ProjectPointThroughCamera(camera, {0.1, 0.0, -1.0}, pixel));
    EXPECT_EQ(pixel.x, -7.0);
    const CztVect2<double> plain = CztjwapiDataStore::ProjectPointThroughCamera(camera, {0.1, 0.0, -1.0});
    EXPECT_EQ(plain.x, 0.0);
    EXPECT_EQ(plain.y, 0.0);
}

namespace {

// Two pinhole cameras looking down +z from (-baseline / 2, 0, 0) and (baseline / 2, 0, 0), and the
// pixels of a point in both.
void TwoViews(double baseline, const CztVect3<double>& point, std::map<int, CztjwapiStoredCamera>& cameras,
              std::map<int, CztVect2<double>>& pixels) {
    // The views get the keys 10 and 11. The maps are added to and not cleared, so callers reusing
    // them empty them first. A failed ASSERT in here leaves just this function, and the calling
    // test carries on with incomplete maps.
    for (int k = 0; k < 2; ++k) {
        CztCamParam camera;
        ZtLensInit(camera, 49, 1000, 800);
        camera.focal = 1000.0;
        camera.position = {(k == 0 ? -0.5 : 0.5) * baseline, 0.0, 0.0};
        CztVect2<double> pixel;
        ASSERT_TRUE(camera.ProjectPoint(point, pixel));
        cameras[10 + k] = CztjwapiStoredCamera::FromCamParam(camera);
        pixels[10 + k] = pixel;
    }
}

} // namespace

TEST(DataStoreCameras, TriangulatePoint) {
    CztjwapiDataStore store;
    const CztVect3<double> truth{0.3, -0.2, 10.0};
    std::map<int, CztjwapiStoredCamera> cameras;
    std::map<int, CztVect2<double>> pixels;
    // 0.01 units at 10: rays about 0.057 degrees apart.
    TwoViews(0.01, truth, cameras, pixels);

    CztVect3<double> point{-1.0, -1.0, -1.0};
    // The rays meet at about 0.057 degrees, below the required 0.1, so the call is refused and the
    // point keeps its old value.
    EXPECT_FALSE(store.TriangulatePoint(cameras, pixels, point, 0.1));
    EXPECT_EQ(point.x, -1.0);
    // A minimum angle of 0 skips the test.
    ASSERT_TRUE(store.TriangulatePoint(cameras, pixels, point, 0.0));
    // The tolerance is far wider than in the case below, because with nearly parallel rays a tiny
    // pixel error moves the intersection a long way in depth.
    EXPECT_NEAR(point.z, 10.0, 1e-3);

    cameras.clear();
    pixels.clear();
    // With cameras 2 units apart at a distance of 10 the rays meet at roughly 11 degrees, well
    // over the required 5.
    TwoViews(2.0, truth, cameras, pixels);
    point = {};
    ASSERT_TRUE(store.TriangulatePoint(cameras, pixels, point, 5.0));
    EXPECT_NEAR(point.x, truth.x, 1e-9);
    EXPECT_NEAR(point.y, truth.y, 1e-9);
    EXPECT_NEAR(point.z, truth.z, 1e-9);

    // Different keys in the two maps, or a single ray.
    std::map<int, CztVect2<double>> shifted{{10, pixels[10]}, {12, pixels[11]}};
    point = {-1.0, -1.0, -1.0};
    EXPECT_FALSE(store.TriangulatePoint(cameras, shifted, point, 0.0));
    shifted.erase(12);
    EXPECT_FALSE(store.TriangulatePoint(cameras, shifted, point, 0.0));
    cameras.erase(11);
    EXPECT_FALSE(store.TriangulatePoint(cameras, shifted, point, 0.0));
    EXPECT_EQ(point.x, -1.0);
}

TEST(DataStoreCameras, ReadResultsMeasuresEveryObservation) {
    CztjwapiDataStore store;
    CztCamParam camera;
    ZtLensInit(camera, 49, 1000, 800);
    camera.focal = 900.0;
    store.GetInterface().SetCameraResult(0, camera);
    camera.position = {1.0, 0.0, 0.0};
    store.GetInterface().SetCameraResult(1, camera);
    const CztVect3<double> point{0.5, 0.25, 8.0};
    CztVect2<double> pixel;
    ASSERT_TRUE(camera.ProjectPoint(point, pixel));
    CztjwapiTrack& track = AddTrack(store, 3, true, true, false);
    // The pixel was computed with the camera at x = 1, which is stored for frame 1, so the
    // residual there must be zero.
    track.m_observations[1] = pixel;
    track.m_observations[0] = {pixel.x + 3.0, pixel.y}; // camera 0 sees it elsewhere
    track.m_observations[2] = pixel;                    // no camera
    store.m_pointResults[3] = point;
    store.m_pointResults[4] = point; // no track
    // A residual left from before, for a track that does not exist. ReadResults has to rebuild the
    // table, so this entry must disappear.
    store.m_residuals[99][0] = 1.0;
    store.ReadResults();
    ASSERT_EQ(store.m_residuals.size(), 1u);
    // Two of the three observations remain, since frame 2 has no camera result to measure against.
    ASSERT_EQ(store.m_residuals[3].size(), 2u);
    EXPECT_NEAR(store.m_residuals[3][1], 0.0, 1e-9);
    CztCamParam first = store.m_cameraResults[0].ToCamParam();
    CztVect2<double> seen;
    ASSERT_TRUE(first.ProjectPoint(point, seen));
    // A residual is the straight pixel distance between the observation and the projected point.
    // The expected value is worked out here from the stored camera, independently of ReadResults.
    EXPECT_NEAR(store.m_residuals[3][0], std::hypot(pixel.x + 3.0 - seen.x, pixel.y - seen.y), 1e-9);
}

// ---------------------------------------------------------------------------------------------------
// Track selection

namespace {

// One 800 x 800 sequence (cells of 100 pixels), frames 0-3 used and key frames.
void SelectionStore(CztjwapiDataStore& store, int width = 800, int height = 800) {
    AddSequence(store, 0, 0, 4, 1, width, height);
    store.m_usedFrames = {0, 1, 2, 3};
    store.m_keyFrames = {0, 1, 2, 3};
}

// Candidates start out as primary, so a test that finds one missing from the primary set knows
// that SelectTracks took the flag away and not that it was never set.
CztjwapiTrack& Candidate(CztjwapiDataStore& store, int id, std::map<int, CztVect2<double>> observations) {
    CztjwapiTrack& track = AddTrack(store, id, true, true, true);
    track.m_observations = std::move(observations);
    return track;
}

std::set<int> Primary(const CztjwapiDataStore& store) {
    std::set<int> ids;
    for (const auto& [id, track] : store.m_tracks) {
        if (track.m_bPrimary) {
            ids.insert(id);
        }
    }
    return ids;
}

} // namespace

TEST(DataStoreSelectTracks, NoCandidateChangesNothing) {
    CztjwapiDataStore store;
    SelectionStore(store);
    // Neither track is a candidate, so the secondary one is not promoted and the primary one is
    // not demoted, although both lie in the same cell.
    AddTrack(store, 1, false, true, false).m_observations = {{0, {50, 50}}};
    AddTrack(store, 2, true, false, false).m_observations = {{0, {50, 50}}};
    store.SelectTracks(true);
    EXPECT_FALSE(store.m_tracks[1].m_bPrimary);
    EXPECT_TRUE(store.m_tracks[2].m_bPrimary);
}

TEST(DataStoreSelectTracks, TwoPerCellUnlessTakenBefore) {
    CztjwapiDataStore store;
    SelectionStore(store);
    // Frame 0: three new tracks in cell 0; the lowest id is visited last and finds the cell full.
    Candidate(store, 1, {{0, {10, 10}}});
    Candidate(store, 2, {{0, {20, 20}}});
    Candidate(store, 3, {{0, {30, 30}}});
    // Track 22 is taken in frame 0 (cell 3); in frame 1 it is visited after 21 and 20 filled cell 0
    // and still counts, while 23 finds the cell full.
    Candidate(store, 22, {{0, {350, 50}}, {1, {50, 50}}});
    // Tracks 20 and 21 are seen in two frames and go ahead of 23, which has the higher id but a
    // single observation. That fills cell 0 of frame 1 before 23 is reached.
    Candidate(store, 20, {{1, {60, 60}}, {2, {60, 60}}});
    Candidate(store, 21, {{1, {70, 70}}, {2, {70, 70}}});
    Candidate(store, 23, {{1, {80, 80}}});
    store.SelectTracks(true);
    EXPECT_EQ(Primary(store), (std::set<int>{2, 3, 20, 21, 22}));
    // Promotion afterwards makes every candidate primary.
    store.SetCandidatesPrimary(true);
    EXPECT_EQ(Primary(store).size(), 7u);
}

TEST(DataStoreSelectTracks, FiftyOneHitsEndAFrame) {
    // The two runs sit on either side of the limit: 50 pairs leave room for track 5, and the 51st
    // ends the frame before it is visited.
    for (const int pairs : {50, 51}) {
        CztjwapiDataStore store;
        SelectionStore(store);
        // Pairs of tracks 26 and up fill cells 13 and up of frame 0, one hit per cell; track 5 (cell 0,
        // visited last) is reached only when fewer than 51 hits came before it.
        for (int k = 0; k < 2 * pairs; ++k) {
            // Two successive tracks share a cell: k = 0 and 1 both give cell 13, which is column
            // 5, row 1, at x = 505 and 506 and y = 105. With 51 pairs the last cell is 13 + 50 =
            // 63, the final one of the 8 x 8 grid.
            const int cell = 13 + k / 2;
            Candidate(store, 26 + k, {{0, {100.0 * (cell % 8) + 5 + k % 2, 100.0 * (cell / 8) + 5}}});
        }
        Candidate(store, 5, {{0, {10, 10}}});
        // Later frames are still visited.
        Candidate(store, 6, {{1, {10, 10}}});
        store.SelectTracks(true);
        EXPECT_EQ(store.m_tracks[5].m_bPrimary, pairs == 50) << pairs << " pairs";
        EXPECT_TRUE(store.m_tracks[6].m_bPrimary);
    }
}

TEST(DataStoreSelectTracks, PositionsOutsideTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        // 803 pixels: cells of 100, the last three pixels counted in the last row and column.
        CztjwapiDataStore store;
        SelectionStore(store, 803, 803);
        Candidate(store, 3, {{0, {801, 801}}});
        Candidate(store, 2, {{0, {802.9, 802.9}}});
        // This one lies in the regular part of the last cell, columns 700 to 799. It is turned
        // away because tracks 3 and 2 already fill that cell, which shows that pixels 800 to 802
        // are counted there and do not form a ninth cell.
        Candidate(store, 1, {{0, {750, 750}}});
        // Outside the image, negative, not a number, huge: never taken.
        const CztVect2<double> outside[] = {{-0.5, 3}, {3, -0.5}, {803, 10}, {10, 803},      {nan, 1},
                                            {1, nan},  {inf, 1},  {-inf, 1}, {1e300, 1e300}, {-1e300, 5}};
        int id = 100;
        for (const CztVect2<double>& p : outside) {
            Candidate(store, id++, {{0, p}});
        }
        store.SelectTracks(true);
        EXPECT_EQ(Primary(store), (std::set<int>{2, 3}));
    }
    {
        // Narrower than 8 pixels: one-pixel cells.
        CztjwapiDataStore store;
        // Dividing 5 or 3 pixels by 8 gives a cell size of 0, which has to be raised to 1 before
        // positions can be divided by it.
        SelectionStore(store, 5, 3);
        Candidate(store, 1, {{0, {4.5, 2.5}}});
        Candidate(store, 2, {{0, {0.0, 0.0}}});
        // Exactly at the width counts as outside: with a width of 5, x = 4.5 is still taken and x
        // = 5.0 is not.
        Candidate(store, 3, {{0, {5.0, 1.0}}});
        store.SelectTracks(true);
        EXPECT_EQ(Primary(store), (std::set<int>{1, 2}));
    }
    {
        // No sequence holds the first used frame: the size is unknown and nothing is taken.
        CztjwapiDataStore store;
        SelectionStore(store);
        // Frame -5 sorts first and belongs to no sequence. The size is not looked up from frame 0
        // instead, even though that frame has one.
        store.m_usedFrames = {-5, 0};
        Candidate(store, 1, {{0, {10, 10}}});
        store.SelectTracks(true);
        EXPECT_TRUE(Primary(store).empty());
    }
}

TEST(DataStoreSelectTracks, MemoryBudgetLimitsCellsToOne) {
    {
        CztjwapiDataStore store;
        SelectionStore(store);
        Candidate(store, 2, {{0, {10, 10}}});
        Candidate(store, 3, {{0, {20, 20}}});
        // No plan fits a budget of 1, so each cell takes one track instead of two, and the higher
        // id wins.
        store.m_nMemoryBudget = 1;
        store.SelectTracks(false);
        EXPECT_EQ(Primary(store), (std::set<int>{3}));
        // The selection starts afresh on each call: track 2 lost its primary flag a moment ago and
        // regains it, because the choice goes by the candidate flag and not by the earlier result.
        store.m_nMemoryBudget = 0xFFFFFFFFu;
        store.SelectTracks(false);
        EXPECT_EQ(Primary(store), (std::set<int>{2, 3}));
    }
    {
        // 100000 key frames and a track seen in 1000 of them plan 35.2e9 bytes: over the default
        // budget, though the product wraps to 0.84e9 in 32 bits.
        CztjwapiDataStore store;
        AddSequence(store, 0, 0, 100000, 1);
        store.m_usedFrames = {0};
        for (int f = 0; f < 100000; ++f) {
            // Inserting with the end as hint keeps each of the 100000 insertions cheap, since the
            // frames come in ascending order.
            store.m_keyFrames.insert(store.m_keyFrames.end(), f);
        }
        CztjwapiTrack& longTrack = Candidate(store, 3, {});
        for (int f = 0; f < 1000; ++f) {
            // In frame 0, the single used frame, this track shares cell 0 with track 2. Just one
            // of them may stay when the budget is exceeded, and both would stay if the product
            // wrapped.
            longTrack.m_observations[f] = {10, 10};
        }
        Candidate(store, 2, {{0, {20, 20}}});
        store.SelectTracks(false);
        EXPECT_EQ(Primary(store), (std::set<int>{3}));
    }
}

// ---------------------------------------------------------------------------------------------------
// Driver runs through the store

TEST(DataStoreRun, OptionsAndFrameConstraints) {
    CztjwapiDataStore store;
    // The one option sets three driver switches, and one of them, the single pass, goes the
    // opposite way to the other two. Both values are tried on the same driver, so each switch has
    // to be written in both directions.
    store.SetApplicationOptions(true);
    EXPECT_FALSE(store.GetDriver().m_bStopWhenFramesRemain);
    EXPECT_TRUE(store.GetDriver().m_bSinglePass);
    EXPECT_FALSE(store.GetDriver().m_bUseLockLevels);
    store.SetApplicationOptions(false);
    EXPECT_TRUE(store.GetDriver().m_bStopWhenFramesRemain);
    EXPECT_FALSE(store.GetDriver().m_bSinglePass);
    EXPECT_TRUE(store.GetDriver().m_bUseLockLevels);

    // The first number is the key the flags are grouped by, followed by the type, the flag bit,
    // the value and the two limits. The first two entries share key 3 and are merged, giving flags
    // 1 | 4 = 5, while each bit keeps its own value, type and range.
    store.m_frameConstraints[0] = {3, 1, 1, 5.0, 0.0, 0.0};
    store.m_frameConstraints[1] = {3, 3, 4, 7.0, 6.5, 7.5};
    store.m_frameConstraints[2] = {8, 3, 2, -1.0, -2.0, 0.0};
    // Nothing to calibrate: the run fails, but the driver has been handed the flags.
    EXPECT_NE(store.RunDriver(nullptr), kZtCalibDone);
    const CztEParameterFlagSets& sets = store.GetDriver().m_flagSets;
    ASSERT_EQ(sets.size(), 2u);
    CztCameraParamFlags three = sets.at(3);
    EXPECT_EQ(three.m_nFlags, 5);
    EXPECT_EQ(*three.GetValue(1), 5.0);
    EXPECT_EQ(*three.GetValue(4), 7.0);
    EXPECT_EQ(three.m_mapRanges.at(1).m_nType, 1);
    EXPECT_EQ(three.m_mapRanges.at(4).m_nType, 3);
    EXPECT_EQ(three.m_mapRanges.at(4).m_dMinimum, 6.5);
    EXPECT_EQ(three.m_mapRanges.at(4).m_dMaximum, 7.5);
    EXPECT_EQ(sets.at(8).m_nFlags, 2);
}

TEST(DataStoreRun, CancelAtTheFirstReportWritesNothing) {
    SyntheticSceneOptions o;
    o.seed = 3;
    o.cameraCount = 4;
    o.pointCount = 20;
    CztjwapiDataStore store;
    const SyntheticScene scene = MakeSyntheticScene(o);
    FillStoreFromScene(store, scene, o, true);
    // Set by hand because this test does not call PrepareReferenceFrames.
    store.m_nFirstReferenceFrame = 0;
    store.m_nSecondReferenceFrame = 1;
    g_callbackAnswer = false;
    g_callbackCalls = 0;
    EXPECT_EQ(store.RunDriver(&RecordProgress), kZtCalibCancelled);
    g_callbackAnswer = true;
    // One refusal is enough: the driver does not report again, and it leaves both result maps
    // empty.
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_TRUE(store.m_cameraResults.empty());
    EXPECT_TRUE(store.m_pointResults.empty());
}

namespace {

// A small photo set: five photos on a 60° arc around 24 points, k1 -0.02 and 0.5 px noise.
SyntheticSceneOptions FivePhotos() {
    SyntheticSceneOptions o;
    o.seed = 7;
    o.cameraCount = 5;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 24;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.code = 49;
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.noiseSigma = 0.5;
    return o;
}

} // namespace

TEST(DataStoreRun, PhotoSetEndToEnd) {
    const SyntheticSceneOptions o = FivePhotos();
    const SyntheticScene scene = MakeSyntheticScene(o);
    CztjwapiDataStore store;
    FillStoreFromScene(store, scene, o, true);
    store.SetApplicationOptions(true);

    // Has to come before the run, since it chooses the two reference frames and fills the key
    // frames. An ASSERT is used because nothing after it would make sense without them.
    ASSERT_TRUE(store.PrepareReferenceFrames(false));
    EXPECT_NE(store.m_nFirstReferenceFrame, store.m_nSecondReferenceFrame);
    EXPECT_FALSE(store.m_keyFrames.empty());
    g_callbackCalls = 0;
    ASSERT_EQ(store.RunDriver(&RecordProgress), kZtCalibDone);
    EXPECT_GT(g_callbackCalls, 1);
    EXPECT_EQ(store.m_cameraResults.size(), 5u);
    EXPECT_EQ(store.m_pointResults.size(), scene.points.size());

    const StoreAccuracy a = MeasureStore(store, scene.cameras, o.arcRadius);
    EXPECT_LT(a.centre, 0.005);
    EXPECT_LT(a.rotation, 0.2);
    EXPECT_LT(a.focal, 0.005);

    // The residuals are not read from the run itself; this call measures them from the stored
    // cameras and points.
    store.ReadResults();
    double sum = 0.0;
    int count = 0;
    for (const auto& [track, byFrame] : store.m_residuals) {
        for (const auto& [frame, residual] : byFrame) {
            sum += residual * residual;
            ++count;
        }
    }
    // An equal count means that no observation was left without a residual, so a good mean cannot
    // come from skipped ones.
    EXPECT_EQ(count, static_cast<int>(scene.observations.size()));
    // The root mean square of the pixel distances, to be held against the noise of 0.5 pixels in
    // the scene. With no residuals at all the quotient would not be a number, and the comparison
    // would fail as it should.
    EXPECT_LE(std::sqrt(sum / count), 0.75);
}

TEST(DataStoreRun, ReferenceFramesWithObservationsFarOutsideTheImage) {
    const SyntheticSceneOptions o = FivePhotos();
    const SyntheticScene scene = MakeSyntheticScene(o);
    CztjwapiDataStore store;
    FillStoreFromScene(store, scene, o, true);
    // Values no image cell can hold; they would not even convert to int.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Four tracks each get one unusable position, in four different frames. The remaining
    // observations are untouched, so two distinct reference frames can still be found.
    store.m_tracks[0].m_observations[0] = {1e300, 5.0};
    store.m_tracks[1].m_observations[1] = {5.0, -1e300};
    store.m_tracks[2].m_observations[2] = {nan, 5.0};
    // Finite and far smaller than 1e300, but still beyond the range of a 32-bit int on both sides.
    store.m_tracks[3].m_observations[3] = {-3e9, 3e9};
    EXPECT_TRUE(store.PrepareReferenceFrames(false));
    EXPECT_NE(store.m_nFirstReferenceFrame, store.m_nSecondReferenceFrame);
}
