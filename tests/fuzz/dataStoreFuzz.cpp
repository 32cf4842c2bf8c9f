// Builds a small calibration problem in a driver data store from the input (sequences, frames,
// tracks with observations that may be not-a-number, infinite or huge, camera infos, camera and frame
// constraints, point relations, a coordinate system with dangling ids), then chooses the reference
// frames, runs the driver and reads the residuals. Sizes are kept small so that every input ends
// quickly; the values are what the input says.
#include "calibration/driver/ztjwapiDataStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Draws a double that is awkward in 5 of 16 cases: not-a-number, either infinity, a huge value of
// either sign, or any finite double; otherwise it lies in the given range. Once the input is used
// up, range draws return their minimum, so this returns not-a-number.
double Value(FuzzedDataProvider& in, double low, double high) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return std::numeric_limits<double>::infinity();
    case 2:
        return -std::numeric_limits<double>::infinity();
    case 3:
        return in.ConsumeBool() ? 1e300 : -1e300;
    case 4:
        return in.ConsumeFloatingPoint<double>();
    default:
        return in.ConsumeFloatingPointInRange<double>(low, high);
    }
}

// Tracks get ids from -2 to 60, but only some of them exist, so an id drawn here may name none.
int Id(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<int>(-2, 30); }

std::vector<double> Values(FuzzedDataProvider& in, double low, double high) {
    // The count, from none to three, is drawn without regard to what the receiver expects.
    std::vector<double> values(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (double& v : values) {
        v = Value(in, low, high);
    }
    return values;
}

// Adds to whatever the store already holds, so after FillScene it can overwrite the scene's
// records as well as add new ones. The order of the draws decides what an input means: moving one
// changes the meaning of saved inputs.
void Fill(CztjwapiDataStore& store, FuzzedDataProvider& in) {
    const int sequences = in.ConsumeIntegralInRange<int>(0, 6);
    int frame = in.ConsumeIntegralInRange<int>(-3, 3);
    for (int s = 0; s < sequences; ++s) {
        const int id = in.ConsumeIntegralInRange<int>(-1, 10);
        // A repeated id overwrites the earlier record, so there can be fewer sequences than the
        // count says.
        CztjwapiSequence& sequence = store.m_sequences[id];
        sequence.m_nFirstFrame = frame;
        sequence.m_nFrameCount = in.ConsumeIntegralInRange<int>(-1, 6);
        sequence.m_nCameraInfo = in.ConsumeIntegralInRange<int>(-1, 2);
        sequence.m_nWidth = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-10, 5000) : 4000;
        sequence.m_nHeight = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-10, 5000) : 3000;
        // One sequence in eight is not listed, which leaves a record whose id is missing from the
        // set.
        if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
            store.m_sequenceIds.insert(id);
        }
        // The next sequence may overlap the last one by a frame, follow it directly or leave a
        // gap. With first frame 0 and count 4 it starts between 3 and 6. A count of -1 is taken as
        // 0 here but stays in the record.
        frame += std::max(0, sequence.m_nFrameCount) + in.ConsumeIntegralInRange<int>(-1, 2);
    }
    const int lastFrame = frame;
    auto someFrame = [&] {
        // The range reaches below the first frame and past the last, so that some references
        // dangle. After six sequences the frame can be as low as -9; std::max keeps the upper
        // bound at 1 or more, since the provider aborts when the minimum exceeds the maximum.
        return in.ConsumeIntegralInRange<int>(-4, std::max(0, lastFrame) + 1);
    };
    for (int f = -4; f <= lastFrame; ++f) {
        if (in.ConsumeIntegralInRange<int>(0, 5) != 0) {
            store.m_usedFrames.insert(f);
            // Key frames are drawn only among frames just marked as used, so this loop adds no key
            // frame that is unused.
            if (in.ConsumeBool()) {
                store.m_keyFrames.insert(f);
            }
        }
    }
    store.m_nKeyFrameStep = in.ConsumeIntegralInRange<int>(-1, 5);
    store.m_nMaxAddedKeyFrames = in.ConsumeIntegralInRange<int>(-1, 10);
    store.m_nUpAxisCode = in.ConsumeIntegralInRange<int>(-1, 6);

    static const int kCodes[] = {49, 19, 65, 20, 81, 113, 17, 33, 1, 8, 25, 0, 255, -1};
    const int infos = in.ConsumeIntegralInRange<int>(0, 3);
    for (int k = 0; k < infos; ++k) {
        // Sequences and camera constraints draw their camera info from the same range, -1 to 2, so
        // some of them find a record and others do not.
        CztjwapiCameraRecord& info = store.m_cameraInfos[in.ConsumeIntegralInRange<int>(-1, 2)];
        info.m_nModelType = kCodes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCodes) - 1)];
        // Here and below, about half the draws take a plausible value, so that inputs get past the
        // first checks and reach deeper code.
        info.m_dFilmBackWidth = in.ConsumeBool() ? 36.0 : Value(in, -1.0, 50.0);
        info.SetImageSize(in.ConsumeIntegralInRange<int>(-10, 5000),
                          in.ConsumeIntegralInRange<int>(-10, 5000));
        info.SetPixelAspectRatio(in.ConsumeBool() ? 1.0 : Value(in, -1.0, 3.0));
        info.SetAspectState(in.ConsumeIntegralInRange<int>(-1, 3), in.ConsumeIntegralInRange<int>(-1, 2));
        // The plausible focal is one value and the plausible principal point two; Values can give
        // a count that does not fit.
        info.m_focal.Set(in.ConsumeIntegralInRange<int>(-1, 3), in.ConsumeIntegralInRange<int>(-1, 2),
                         in.ConsumeBool() ? std::vector<double>{27.0} : Values(in, -10.0, 200.0));
        info.m_principalPoint.Set(in.ConsumeIntegralInRange<int>(-1, 3),
                                  in.ConsumeIntegralInRange<int>(-1, 2),
                                  in.ConsumeBool() ? std::vector<double>{0.5, 0.5} : Values(in, -1.0, 2.0));
        info.m_distortion.Set(in.ConsumeIntegralInRange<int>(-1, 3), in.ConsumeIntegralInRange<int>(-1, 2),
                              Values(in, -0.5, 0.5));
    }

    const int tracks = in.ConsumeIntegralInRange<int>(0, 40);
    for (int t = 0; t < tracks; ++t) {
        // The same id can be drawn twice; the flags are then replaced, while the earlier
        // observations stay and new ones are added.
        CztjwapiTrack& track = store.m_tracks[in.ConsumeIntegralInRange<int>(-2, 60)];
        track.m_bPrimary = in.ConsumeIntegralInRange<int>(0, 3) != 0;
        track.m_bSecondary = in.ConsumeBool();
        track.m_bCandidate = in.ConsumeIntegralInRange<int>(0, 3) == 0;
        const int observations = in.ConsumeIntegralInRange<int>(0, 10);
        for (int o = 0; o < observations; ++o) {
            // The right side of an assignment is evaluated first, so both coordinates are drawn
            // before the frame. A frame drawn twice keeps the later position.
            track.m_observations[someFrame()] = {Value(in, -100.0, 4100.0), Value(in, -100.0, 3100.0)};
        }
    }

    const int constraints = in.ConsumeIntegralInRange<int>(0, 4);
    for (int c = 0; c < constraints; ++c) {
        CztjwapiCameraConstraintRecord& record =
            store.m_cameraConstraints[in.ConsumeIntegralInRange<int>(-1, 5)];
        record.m_nKind = in.ConsumeIntegralInRange<int>(-1, 13);
        record.m_value.Set(in.ConsumeIntegralInRange<int>(-1, 3), in.ConsumeIntegralInRange<int>(-1, 2),
                           Values(in, -10.0, 100.0));
        const int frames = in.ConsumeIntegralInRange<int>(0, 4);
        for (int f = 0; f < frames; ++f) {
            // A constraint id drawn again keeps the frames it had, so the set can grow beyond the
            // four of one round.
            record.m_frames.insert(someFrame());
        }
        record.m_nCameraInfo = in.ConsumeIntegralInRange<int>(-1, 2);
        record.m_bEnabled = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    }
    const int frameConstraints = in.ConsumeIntegralInRange<int>(0, 4);
    for (int c = 0; c < frameConstraints; ++c) {
        static const int kFlags[] = {1, 2, 4, 8, 64, 0, -1};
        // The loop index is the key, so these records never overwrite each other within one call,
        // unlike those with drawn ids.
        CztjwapiFrameConstraint& record = store.m_frameConstraints[c];
        record.m_nFrame = someFrame();
        record.m_nRangeType = in.ConsumeIntegralInRange<int>(-1, 5);
        record.m_nFlag = kFlags[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kFlags) - 1)];
        record.m_dValue = Value(in, -20.0, 20.0);
        // The limits are drawn independently, so the minimum can exceed the maximum and the value
        // can lie outside both.
        record.m_dMinimum = Value(in, -20.0, 20.0);
        record.m_dMaximum = Value(in, -20.0, 20.0);
    }

    const int relations = in.ConsumeIntegralInRange<int>(0, 6);
    for (int r = 0; r < relations; ++r) {
        CztjwapiPtRelationRecord& record = store.m_pointRelations[in.ConsumeIntegralInRange<int>(-1, 8)];
        record.m_nKind = in.ConsumeIntegralInRange<int>(-1, 8);
        record.m_nMode = in.ConsumeIntegralInRange<int>(-1, 3);
        record.m_dValue = Value(in, -10.0, 10.0);
        record.m_bEnabled = in.ConsumeIntegralInRange<int>(0, 3) != 0;
        const int ids = in.ConsumeIntegralInRange<int>(0, 4);
        for (int k = 0; k < ids; ++k) {
            // Ids 61 and 62 lie beyond any track made above, and a track may be listed twice. A
            // relation drawn again keeps its list, so six rounds of four can give one relation 24
            // entries.
            record.m_tracks.push_back(in.ConsumeIntegralInRange<int>(-2, 62));
        }
    }

    // About half the inputs leave the pointer as it was, so the driver also runs without a
    // coordinate system.
    if (in.ConsumeBool()) {
        store.m_pCoordSystem = std::make_unique<CztjwapiCoordSystemRecord>();
        CztjwapiCoordSystemRecord& system = *store.m_pCoordSystem;
        for (CztjwapiAxisRecord* axis : {&system.m_firstAxis, &system.m_secondAxis}) {
            axis->m_nKind = in.ConsumeIntegralInRange<int>(-1, 3);
            axis->m_nDirection = in.ConsumeIntegralInRange<int>(-1, 3);
            for (int& id : axis->m_nTracks) {
                id = Id(in);
            }
        }
        system.m_nOrigin = Id(in);
        system.m_nReferenceA = Id(in);
        system.m_nReferenceB = Id(in);
        system.m_dReferenceDistance = Value(in, -1.0, 100.0);
    }
    // Either the largest 32-bit value or any other, zero included.
    store.m_nMemoryBudget = in.ConsumeBool() ? 0xFFFFFFFFu : in.ConsumeIntegral<std::uint32_t>();
}

// A plausible start: four photos on an arc around 24 points, each photo a sequence of its own, so
// that the driver gets as far as its reference pair and adjustments before the input's changes bite.
void FillScene(CztjwapiDataStore& store, FuzzedDataProvider& in) {
    // All four sequences share this record. Its numbers agree with the camera used for projecting
    // below: 27 / 36 * 4000 = 3000, the focal length in pixels.
    CztjwapiCameraRecord& info = store.m_cameraInfos[0];
    info.m_nModelType = 49;
    info.m_dFilmBackWidth = 36.0;
    info.SetImageSize(4000, 3000);
    info.SetPixelAspectRatio(1.0);
    info.m_focal.Set(1, 0, {27.0});
    info.m_distortion.Set(0, 0, {0.0, 0.0, 0.0});
    std::vector<CztVect3<double>> points;
    for (int p = 0; p < 24; ++p) {
        // A 3 by 3 grid in layers of nine, with small shifts that break its regularity. Point 13
        // has p % 3 = 1, p / 3 % 3 = 1 and p / 9 = 1, which gives (0.3, 0, 0.65).
        points.push_back({(p % 3) - 1.0 + 0.1 * (p % 5), (p / 3 % 3) - 1.0, (p / 9) - 1.0 + 0.05 * p});
    }
    for (int f = 0; f < 4; ++f) {
        CztjwapiSequence& sequence = store.m_sequences[f];
        sequence.m_nFirstFrame = f;
        sequence.m_nFrameCount = 1;
        sequence.m_nCameraInfo = 0;
        sequence.m_nWidth = 4000;
        sequence.m_nHeight = 3000;
        store.m_sequenceIds.insert(f);
        store.m_usedFrames.insert(f);
        store.m_keyFrames.insert(f);
        CztCamParam camera;
        ZtLensInit(camera, 49, 4000, 3000);
        camera.focal = 3000.0;
        // The four angles are -0.4, -0.15, 0.1 and 0.35 radians, and the position lies on a circle
        // of radius 10 around the origin.
        const double angle = -0.4 + 0.25 * f;
        camera.position = {10.0 * std::sin(angle), 0.0, -10.0 * std::cos(angle)};
        // Looking at the origin, image y down.
        const CztVect3<double> z{-camera.position.x / 10.0, 0.0, -camera.position.z / 10.0};
        // Horizontal and at right angles to z. With y pointing to (0, -1, 0), the cross product of
        // x and y is z, so the axes form a proper rotation.
        const CztVect3<double> x{-z.z, 0.0, z.x};
        // Of the nine numbers, the first, fourth and seventh are the x axis, the next three in the
        // same steps y, and the last three z.
        camera.rotation = CztMatrix33{{x.x, 0.0, z.x, 0.0, -1.0, 0.0, x.z, 0.0, z.z}};
        for (int p = 0; p < 24; ++p) {
            CztVect2<double> pixel;
            // A point that cannot be projected gets no observation in this frame.
            if (camera.ProjectPoint(points[static_cast<std::size_t>(p)], pixel)) {
                store.m_tracks[p].m_observations[f] = pixel;
            }
        }
    }
    store.m_nKeyFrameStep = 1;
    store.m_nMaxAddedKeyFrames = 4;
    // A few of the observations become what the input says.
    const int changes = in.ConsumeIntegralInRange<int>(0, 8);
    // Tracks 0 to 23 are those of the scene, while frames -1 and 4 lie just outside its four
    // photos. A frame inside the scene has its exact position replaced.
    for (int c = 0; c < changes; ++c) {
        CztjwapiTrack& track = store.m_tracks[in.ConsumeIntegralInRange<int>(0, 23)];
        track.m_observations[in.ConsumeIntegralInRange<int>(-1, 4)] = {Value(in, -100.0, 4100.0),
                                                                       Value(in, -100.0, 3100.0)};
        track.m_bCandidate = in.ConsumeBool();
    }
}

} // namespace

// Runs the whole path in the order it needs: options, optional scene, random records, reference
// frames, driver, results. No result is judged here, since bad data may well fail to calibrate;
// what counts is that each step ends without a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    CztjwapiDataStore store;
    store.SetApplicationOptions(in.ConsumeBool());
    if (in.ConsumeBool()) {
        FillScene(store, in);
    }
    Fill(store, in);
    // Drawn after Fill has taken its share, so a short input gives false here.
    const bool promote = in.ConsumeBool();
    store.PrepareReferenceFrames(promote);
    store.RunDriver(nullptr);
    store.ReadResults();
    return 0;
}
