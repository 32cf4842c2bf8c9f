/*
 * Stands in for the data store in tests of the calibration driver: plain public fields that a test
 * fills, behind the interfaces the driver asks. FakeDriverItf holds the whole problem, owns the
 * camera infos, constraints, relations and scan devices and hands out raw pointers to them, and it
 * keeps the results and counts the writes and progress reports. FillPhotoProblem loads it from a
 * synthetic scene, and PlantGrossErrors may then move some of the pixels. Both note the disturbed
 * tracks and observations in PhotoProblem, so that a test can compare them with what the
 * calibration rejects.
 */
#pragma once

#include "calibration/driver/ztCalibDriver.h"
#include "tests/calibration/engineTestSupport.h"
#include "tests/calibration/syntheticScene.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

// A camera info whose blocks are plain fields.
class FakeCameraInfo : public CztCameraInfo_Itf {
public:
    double filmBack = 36.0;
    // In the state fields of this class 0 goes with a known value and 1 with one to be estimated,
    // as FillStoreFromScene sets them for a store.
    int focalState = 1;
    int focalPerFrame = 0;
    // In the unit of filmBack: 27 on a width of 36 is 0.75 of the image width, or 3000 pixels for
    // an image 4000 wide.
    double focal = 27.0;
    int ppState = 0;
    double pp[2] = {0.5, 0.5};
    int aspectState = 0;
    double aspect = 4.0 / 3.0;
    int distortionState = 1;
    double distortion[3] = {0.0, 0.0, 0.0};
    int code = 49;

    double GetFilmBackWidth(int) const override { return filmBack; }
    // The focal length is the only block whose adjustable answer a test can change; the other
    // getters answer 0.
    void GetFocal(int& state, int& adjustable, double& value) const override {
        state = focalState;
        adjustable = focalPerFrame;
        value = focal;
    }
    void GetPrincipalPoint(int& state, int& adjustable, double& x, double& y) const override {
        state = ppState;
        adjustable = 0;
        x = pp[0];
        y = pp[1];
    }
    void GetAspectRatio(int& state, int& adjustable, double& ratio, int) const override {
        state = aspectState;
        adjustable = 0;
        ratio = aspect;
    }
    void GetDistortion(int& state, int& adjustable, double coefficients[3]) const override {
        state = distortionState;
        adjustable = 0;
        for (int k = 0; k < 3; ++k) {
            coefficients[k] = distortion[k];
        }
    }
    int GetModelType() const override { return code; }
};

class FakeCameraConstraint : public CztCameraConstraint_Itf {
public:
    int kind = 0;
    double value = 0.0;
    int state = 1;
    std::set<int> frames;
    int cameraInfo = 1;
    bool enabled = true;

    int GetKind() const override { return kind; }
    // Writes the one value to both outputs. With state 2 the answer is false, though the outputs
    // are set all the same.
    bool GetValue2(double& a, double& b) const override {
        a = b = value;
        return state != 2;
    }
    bool GetValue(double& a) const override {
        a = value;
        return state != 2;
    }
    int GetState() const override { return state; }
    void GetFrames(std::set<int>& out) const override { out = frames; }
    int GetCameraInfo() const override { return cameraInfo; }
    bool IsEnabled() const override { return enabled; }
};

class FakeRelation : public CztPtRelation_Itf {
public:
    // Kinds 0, 1 and 2 fix the x, y or z coordinate of the listed points at value; GetKnownPoints
    // builds positions from them.
    int kind = 6;
    std::vector<int> points;
    bool enabled = true;
    double value = 0.0;
    // For GetKnownPoints, mode 2 takes a relation out altogether, and any mode but 0 takes it out
    // when only fixed points are asked for.
    int mode = 0;

    int GetKind() const override { return kind; }
    void GetPoints(std::vector<int>& out) const override { out = points; }
    void SetPoints(const std::vector<int>& in) override { points = in; }
    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool on) override { enabled = on; }
    double GetValue() const override { return value; }
    int GetMode() const override { return mode; }
    double GetWeight() const override { return 1.0; }
};

class FakeAxis : public CztCoordAxis_Itf {
public:
    int kind = 0;
    int direction = 0;
    int ids[3] = {-1, -1, -1};
    int GetKind() const override { return kind; }
    int GetDirection() const override { return direction; }
    // Appends all three ids, unset ones as -1, and keeps what the list already holds.
    void AppendPointIds(std::vector<int>& out) const override { out.insert(out.end(), ids, ids + 3); }
};

class FakeCoordSystem : public CztCoordSystem_Itf {
public:
    FakeAxis first;
    FakeAxis second;
    int origin = -1;
    int referenceA = -1;
    int referenceB = -1;
    double distance = 0.0;
    // The method is const but has to return a non-const pointer. It points into this object and is
    // valid only as long as the object lives.
    CztCoordAxis_Itf* GetFirstAxis() const override { return const_cast<FakeAxis*>(&first); }
    CztCoordAxis_Itf* GetSecondAxis() const override { return const_cast<FakeAxis*>(&second); }
    int GetOrigin() const override { return origin; }
    void GetReferencePoints(int& a, int& b) const override {
        a = referenceA;
        b = referenceB;
    }
    double GetReferenceDistance() const override { return distance; }
};

// A calibration problem held in plain containers, answering the driver interface the way the
// data store does. Every frame is one sequence of its own unless sequences are given.
class FakeDriverItf : public CztCalibDriver_Itf {
public:
    // Sequence id -> (first frame, last frame), camera info.
    std::map<int, std::pair<int, int>> sequences;
    // Filled apart from sequences under the same ids. A sequence without an entry here answers -1
    // as its camera info.
    std::map<int, int> sequenceInfo;
    int width = 4000;
    int height = 3000;
    std::map<int, std::unique_ptr<FakeCameraInfo>> infos;
    std::map<int, std::unique_ptr<UnitScanDevice>> devices;
    std::set<int> used;
    std::set<int> keyFrames;
    int reference1 = -1;
    int reference2 = -1;
    int keyFrameStep = -1;
    int maxAddedKeyFrames = -1;
    // Track -> object (-1: the scene).
    std::map<int, int> tracks;
    // Frame, then track, then pixel. A track also needs an entry in tracks, or GetObservations
    // leaves it out.
    std::map<int, std::map<int, CztVect2<double>>> observations;
    std::map<int, std::unique_ptr<FakeCameraConstraint>> constraints;
    std::map<int, std::unique_ptr<FakeRelation>> relations;
    std::unique_ptr<FakeCoordSystem> coordinateSystem;
    int upAxis = 1;
    std::set<int> movingObjects;
    std::map<int, CztCamParam> initialCameras;
    std::map<int, CztVect3<double>> initialPoints;

    // Results.
    std::map<int, CztCamParam> cameraResults;
    std::map<int, CztVect3<double>> pointResults;
    // Keyed by (track, frame), since a point on a moving object has a position of its own in each
    // frame.
    std::map<std::pair<int, int>, CztVect3<double>> objectPointResults;
    // Counts camera and point results together; clearing results doesn't set it back.
    int writes = 0;

    // Progress: the number of reports so far; the report with this number (from 1) answers false.
    int reports = 0;
    // With 3, the third report answers false and the fourth true again. The default -1 is never
    // reached, because reports is at least 1 when compared.
    int cancelAt = -1;
    std::function<void()> onReport;

    // Calling this again with the same id replaces the info, which ends the life of the earlier
    // one and of references to it.
    FakeCameraInfo& AddCameraInfo(int id) {
        auto& info = infos[id];
        info = std::make_unique<FakeCameraInfo>();
        return *info;
    }
    // One sequence per frame, all of camera info 1.
    void AddPhoto(int frame) {
        // Marks the frame as used but not as a key frame, and doesn't create camera info 1; that
        // takes a call of AddCameraInfo.
        sequences[frame] = {frame, frame};
        sequenceInfo[frame] = 1;
        used.insert(frame);
    }

    void GetSequences(std::vector<int>& out) const override {
        // Appends in ascending order of id without clearing the list first.
        for (const auto& entry : sequences) {
            out.push_back(entry.first);
        }
    }
    void GetSequenceImageSize(int, int& w, int& h) const override {
        w = width;
        h = height;
    }
    int GetSequenceFirstFrame(int s) const override {
        auto it = sequences.find(s);
        return it == sequences.end() ? -1 : it->second.first;
    }
    int GetSequenceLastFrame(int s) const override {
        auto it = sequences.find(s);
        return it == sequences.end() ? -1 : it->second.second;
    }
    int GetSequenceCameraInfo(int s) const override {
        auto it = sequenceInfo.find(s);
        return it == sequenceInfo.end() ? -1 : it->second;
    }
    void GetCameraInfoFrames(int info, std::set<int>& frames) const override {
        for (const auto& [s, range] : sequences) {
            if (GetSequenceCameraInfo(s) == info) {
                // The last frame of a range belongs to it, so {4, 6} gives 4, 5 and 6. Frames are
                // added to the set, whatever it held before.
                for (int f = range.first; f <= range.second; ++f) {
                    frames.insert(f);
                }
            }
        }
    }
    void GetCameraInfoSequences(int info, std::set<int>& out) const override {
        for (const auto& [s, i] : sequenceInfo) {
            if (i == info) {
                out.insert(s);
            }
        }
    }
    void GetUsedFrames(std::set<int>& frames) const override { frames = used; }
    void GetKeyFrames(std::set<int>& frames) const override { frames = keyFrames; }
    void GetReferenceFrames(int& a, int& b) const override {
        a = reference1;
        b = reference2;
    }
    // Drops ids whose track belongs to another object, or all known tracks if the selector isn't
    // 0, 2 or 3. Ids missing from tracks stay. With tracks {1: -1, 2: 5}, selector 0 and object
    // -1, the ids {1, 2, 9} become {1, 9}.
    void FilterTracks(std::set<int>& ids, int selector, int object) const override {
        for (auto it = ids.begin(); it != ids.end();) {
            auto track = tracks.find(*it);
            bool keep = true;
            if (track != tracks.end()) {
                keep = track->second == object && (selector == 0 || selector == 2 || selector == 3);
            }
            // erase returns the element after the removed one, so the loop goes on without
            // touching an invalid iterator.
            it = keep ? std::next(it) : ids.erase(it);
        }
    }
    int GetKeyFrameStep() const override { return keyFrameStep; }
    int GetMaxAddedKeyFrames() const override { return maxAddedKeyFrames; }
    int GetFirstUsedFrame() const override { return used.empty() ? 0 : *used.begin(); }
    // One past the last used frame: for used frames {0, 1, 4} the first is 0 and the end 5. With
    // none used both are 0, an empty range.
    int GetUsedFrameEnd() const override { return used.empty() ? 0 : *used.rbegin() + 1; }
    CztCameraInfo_Itf* GetCameraInfo(int id) const override {
        auto it = infos.find(id);
        return it == infos.end() ? nullptr : it->second.get();
    }
    void GetCameraInfos(std::map<int, CztCameraInfo_Itf*>& out) const override {
        for (const auto& [id, info] : infos) {
            out[id] = info.get();
        }
    }
    CztScanDevice_Itf* GetScanDevice(int frame) const override {
        // Devices are made when a frame is first asked for, hence the cast in a const method. Each
        // keeps the image size of that moment, so width and height must be set before the first
        // call.
        auto& device = const_cast<FakeDriverItf*>(this)->devices[frame];
        if (!device) {
            device = std::make_unique<UnitScanDevice>(width, height);
        }
        return device.get();
    }
    CztCameraConstraint_Itf* GetCameraConstraint(int id) const override {
        auto it = constraints.find(id);
        return it == constraints.end() ? nullptr : it->second.get();
    }
    void GetCameraConstraints(std::map<int, CztCameraConstraint_Itf*>& out) const override {
        for (const auto& [id, c] : constraints) {
            out[id] = c.get();
        }
    }
    // Each by... flag switches its condition on, and those switched on must all hold. For frames,
    // one in common is enough; with byFrames set and an empty set of frames nothing is found.
    void FindCameraConstraints(bool byKind, int kind, bool byInfo, int info, bool byFrames,
                               const std::set<int>& frames, std::set<int>& out) const override {
        for (const auto& [id, c] : constraints) {
            if ((byKind && c->kind != kind) || (byInfo && c->cameraInfo != info)) {
                continue;
            }
            bool meets = !byFrames;
            for (int f : frames) {
                meets = meets || c->frames.count(f) != 0;
            }
            if (meets) {
                out.insert(id);
            }
        }
    }
    bool IsTrackRemovable(int) const override { return true; }
    CztPtRelation_Itf* GetPointRelation(int id) const override {
        auto it = relations.find(id);
        return it == relations.end() ? nullptr : it->second.get();
    }
    void GetPointRelations(std::map<int, CztPtRelation_Itf*>& out) const override {
        for (const auto& [id, r] : relations) {
            // Disabled relations are left out only here; GetPointRelation and FindPointRelations
            // still return them.
            if (r->enabled) {
                out[id] = r.get();
            }
        }
    }
    // A relation matches by points when it contains at least one of those given, not all of them.
    void FindPointRelations(bool byKind, int kind, bool byPoints, const std::vector<int>& points,
                            std::set<int>& out) const override {
        for (const auto& [id, r] : relations) {
            if (byKind && r->kind != kind) {
                continue;
            }
            bool meets = !byPoints;
            for (int p : points) {
                meets = meets || std::find(r->points.begin(), r->points.end(), p) != r->points.end();
            }
            if (meets) {
                out.insert(id);
            }
        }
    }
    void GetKnownPoints(std::map<int, CztVect3<double>>& out, bool fixedOnly) const override {
        out.clear();
        // Collects coordinates per point, with the kind as the axis. Values 1, 2 and 3 from
        // relations of kinds 0, 1 and 2 on point 4 make it known at (1, 2, 3). If two relations
        // set the same axis, the one with the higher id wins, as the map is walked in ascending
        // order.
        std::map<int, std::map<int, double>> coordinates;
        for (const auto& [id, r] : relations) {
            if (!r->enabled || r->kind < 0 || r->kind > 2 || r->mode == 2 || (fixedOnly && r->mode != 0)) {
                continue;
            }
            for (int p : r->points) {
                coordinates[p][r->kind] = r->value;
            }
        }
        for (const auto& [p, values] : coordinates) {
            // A point with only one or two fixed coordinates isn't known and is left out.
            if (values.size() == 3) {
                out[p] = CztVect3<double>{values.at(0), values.at(1), values.at(2)};
            }
        }
    }
    CztCoordSystem_Itf* GetCoordinateSystem() const override { return coordinateSystem.get(); }
    int GetUpAxisCode() const override { return upAxis; }
    // Adds to out without clearing it. A track missing from tracks is skipped, whereas
    // FilterTracks keeps it, and a frame with no matching track gets no entry of its own.
    void GetObservations(std::map<int, std::map<int, CztVect2<double>>>& out, int, bool usedOnly, int object,
                         int) const override {
        for (const auto& [frame, byTrack] : observations) {
            if (usedOnly && used.count(frame) == 0) {
                continue;
            }
            for (const auto& [track, p] : byTrack) {
                auto t = tracks.find(track);
                if (t != tracks.end() && t->second == object) {
                    out[frame][track] = p;
                }
            }
        }
    }
    void GetMovingObjects(std::set<int>& out) const override {
        out.insert(movingObjects.begin(), movingObjects.end());
    }
    void ClearCameraResults() override { cameraResults.clear(); }
    void SetCameraResult(int frame, const CztCamParam& camera) override {
        cameraResults[frame] = camera;
        ++writes;
    }
    void ClearPointResults() override { pointResults.clear(); }
    void SetPointResult(int track, const CztVect3<double>& p, int frame) override {
        ++writes;
        // Frame -1 marks a point of the scene, which has one position for all frames; other frames
        // go to the results of moving objects.
        if (frame == -1) {
            pointResults[track] = p;
        } else {
            objectPointResults[{track, frame}] = p;
        }
    }
    bool ReportProgress(const CztCalibProgress&) override {
        ++reports;
        if (onReport) {
            // Runs after the count and before the answer, so the callback sees the current number
            // and can still set cancelAt to stop at this very report.
            onReport();
        }
        return reports != cancelAt;
    }
    void GetCameras(std::map<int, CztCamParam>& out) const override {
        // insert keeps cameras already in out, whereas GetPoints replaces the whole map.
        out.insert(initialCameras.begin(), initialCameras.end());
    }
    void GetPoints(std::map<int, CztVect3<double>>& out) const override { out = initialPoints; }
};

// A photo set: frame c observes track p at the synthetic pixel; each frame its own sequence.
struct PhotoProblem {
    // Keeps the true cameras and points for comparison; the driver only gets to see itf.
    SyntheticScene scene;
    FakeDriverItf itf;
    std::set<int> outlierTracks;
    // The moved observations: (frame, track).
    std::set<std::pair<int, int>> movedObservations;
};

// Expects an empty problem: sequences, tracks and observations are added to what itf holds, and
// only the scene and camera info 1 are replaced.
inline void FillPhotoProblem(PhotoProblem& problem, const SyntheticSceneOptions& options) {
    problem.scene = MakeSyntheticScene(options);
    FakeCameraInfo& info = problem.itf.AddCameraInfo(1);
    info.code = options.code;
    // The cast avoids integer division, which would turn 4000 / 3000 into 1.
    info.aspect = static_cast<double>(options.width) / options.height;
    problem.itf.width = options.width;
    problem.itf.height = options.height;
    for (std::size_t c = 0; c < problem.scene.cameras.size(); ++c) {
        problem.itf.AddPhoto(static_cast<int>(c));
    }
    for (std::size_t p = 0; p < problem.scene.points.size(); ++p) {
        // Also entered for points that no camera sees; -1 assigns the track to the scene, without
        // which GetObservations would not deliver it.
        problem.itf.tracks[static_cast<int>(p)] = -1;
    }
    for (const SyntheticObservation& o : problem.scene.observations) {
        problem.itf.observations[o.camera][o.point] = o.pixel;
        if (o.outlier) {
            problem.outlierTracks.insert(o.point);
            problem.movedObservations.emplace(o.camera, o.point);
        }
    }
}

// Moves about a share of the observations of the tracks seen at least minTrack times (gross errors
// where rejection can keep the point) by a distance uniform in [minPixels, maxPixels] in a random
// direction. The same seed moves the same observations.
inline void PlantGrossErrors(PhotoProblem& problem, double share, double minPixels, double maxPixels,
                             int minTrack, std::uint32_t seed) {
    // Counted in full before anything is moved, as the length of a track is only known after all
    // frames.
    std::map<int, int> views;
    for (const auto& [frame, tracks] : problem.itf.observations) {
        for (const auto& [track, pixel] : tracks) {
            ++views[track];
        }
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto& [frame, tracks] : problem.itf.observations) {
        for (auto& [track, pixel] : tracks) {
            // A number is drawn only for tracks that are long enough, and two more for each one
            // moved. Changing the order or number of draws changes which observations a seed
            // selects.
            if (views[track] < minTrack || unit(random) >= share) {
                continue;
            }
            const double angle = 2.0 * std::numbers::pi * unit(random);
            // With limits 20 and 60, a draw of 0.25 gives a distance of 30 pixels.
            const double distance = minPixels + (maxPixels - minPixels) * unit(random);
            // pixel refers into itf.observations, so the driver sees the moved value while
            // scene.observations keeps the earlier one.
            pixel += CztVect2<double>{std::cos(angle), std::sin(angle)} * distance;
            problem.outlierTracks.insert(track);
            problem.movedObservations.emplace(frame, track);
        }
    }
}
