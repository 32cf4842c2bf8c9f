/*
 * Tests FindSequenceOfFrame, which the interface class itself provides on top of its virtual
 * queries. SequenceDriver overrides those queries with constant or empty answers, except that the
 * sequence list and the first and last frames come from a map. A test fills that map and compares
 * the sequence found for single frames.
 */
#include "calibration/engine/ztCalibDriverItf.h"

#include <gtest/gtest.h>

namespace {

// Sequences id -> (first frame, frame count); every other answer is empty.
class SequenceDriver : public CztCalibDriver_Itf {
public:
    // The second number is a count, so {10, 5} covers frames 10 to 14.
    std::map<int, std::pair<int, int>> sequences;

    // Appends the ids in ascending order, as the map is sorted, and leaves earlier contents of out
    // in place.
    void GetSequences(std::vector<int>& out) const override {
        for (const auto& [id, range] : sequences) {
            out.push_back(id);
        }
    }
    void GetSequenceImageSize(int, int& width, int& height) const override { width = height = -1; }
    // An unknown id gives -1 and not an exception, as in GetSequenceLastFrame.
    int GetSequenceFirstFrame(int sequence) const override {
        auto it = sequences.find(sequence);
        return it != sequences.end() ? it->second.first : -1;
    }
    // The last frame is inclusive: first + count - 1, so {20, 1} starts and ends at 20.
    int GetSequenceLastFrame(int sequence) const override {
        auto it = sequences.find(sequence);
        return it != sequences.end() ? it->second.first + it->second.second - 1 : -1;
    }
    int GetSequenceCameraInfo(int) const override { return -1; }
    void GetCameraInfoFrames(int, std::set<int>&) const override {}
    void GetCameraInfoSequences(int, std::set<int>&) const override {}
    void GetUsedFrames(std::set<int>& frames) const override { frames.clear(); }
    void GetKeyFrames(std::set<int>& frames) const override { frames.clear(); }
    void GetReferenceFrames(int& first, int& second) const override { first = second = -1; }
    void FilterTracks(std::set<int>&, int, int) const override {}
    int GetKeyFrameStep() const override { return -1; }
    int GetMaxAddedKeyFrames() const override { return -1; }
    int GetFirstUsedFrame() const override { return 0; }
    int GetUsedFrameEnd() const override { return 0; }
    CztCameraInfo_Itf* GetCameraInfo(int) const override { return nullptr; }
    void GetCameraInfos(std::map<int, CztCameraInfo_Itf*>&) const override {}
    CztScanDevice_Itf* GetScanDevice(int) const override { return nullptr; }
    CztCameraConstraint_Itf* GetCameraConstraint(int) const override { return nullptr; }
    void GetCameraConstraints(std::map<int, CztCameraConstraint_Itf*>&) const override {}
    void FindCameraConstraints(bool, int, bool, int, bool, const std::set<int>&,
                               std::set<int>&) const override {}
    bool IsTrackRemovable(int) const override { return false; }
    CztPtRelation_Itf* GetPointRelation(int) const override { return nullptr; }
    void GetPointRelations(std::map<int, CztPtRelation_Itf*>&) const override {}
    void FindPointRelations(bool, int, bool, const std::vector<int>&, std::set<int>&) const override {}
    void GetKnownPoints(std::map<int, CztVect3<double>>& points, bool) const override { points.clear(); }
    CztCoordSystem_Itf* GetCoordinateSystem() const override { return nullptr; }
    int GetUpAxisCode() const override { return 1; }
    void GetObservations(std::map<int, std::map<int, CztVect2<double>>>&, int, bool, int,
                         int) const override {}
    void ClearCameraResults() override {}
    void SetCameraResult(int, const CztCamParam&) override {}
    void ClearPointResults() override {}
    void SetPointResult(int, const CztVect3<double>&, int) override {}
    bool ReportProgress(const CztCalibProgress&) override { return true; }
    void GetCameras(std::map<int, CztCamParam>&) const override {}
    void GetPoints(std::map<int, CztVect3<double>>& points) const override { points.clear(); }
};

} // namespace

TEST(CalibDriverItf, FindSequenceOfFrame) {
    SequenceDriver driver;
    driver.sequences[3] = {10, 5}; // 10..14
    driver.sequences[7] = {20, 1}; // 20
    driver.sequences[9] = {12, 4}; // 12..15, overlapping sequence 3
    struct Case {
        int frame;
        int sequence;
    };
    // Both ends of a range count as inside. Frames 12 and 14 lie in sequences 3 and 9 and go to 3,
    // the first in id order; 15 is past the end of 3 and goes to 9. Frames 9, 17 and 21 lie
    // before, between and after the ranges and give -1.
    for (const Case& c : {Case{10, 3}, Case{14, 3}, Case{15, 9}, Case{12, 3}, Case{17, -1}, Case{20, 7},
                          Case{21, -1}, Case{9, -1}}) {
        EXPECT_EQ(driver.FindSequenceOfFrame(c.frame), c.sequence) << c.frame;
    }
    // Without a single sequence the answer is -1, even for frame 0.
    EXPECT_EQ(SequenceDriver{}.FindSequenceOfFrame(0), -1);
}
