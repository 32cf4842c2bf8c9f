#pragma once

#include "calibration/engine/ztCalibDriverItf.h"
#include "calibration/engine/ztCalibEngine.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Status values of the driver beyond the engine's.
inline constexpr int kZtCalibNoIntrinsics = 1;
inline constexpr int kZtCalibNoRelativePose = 2;
inline constexpr int kZtCalibEqualReferenceFrames = 3;
inline constexpr int kZtCalibReferenceFrameNotUsed = 4;
inline constexpr int kZtCalibContinue = 6;
inline constexpr int kZtCalibStageDone = 7;
inline constexpr int kZtCalibFramesLeft = 8;
inline constexpr int kZtCalibNotNormalised = 10;
inline constexpr int kZtCalibNoOrientation = 11;
// The run ended with a result that is not credible: too few points or cameras kept, the error of the
// kept observations far above the robust scale, or a camera behind most of its points. Nothing is
// written back.
inline constexpr int kZtCalibNotCredible = 24;

// The full calibration of a photo scene: reads the problem through the driver interface, grows a
// reconstruction from a reference pair of frames on the engine's node graph, fixes gauge and scale,
// and writes cameras and points back through the interface. Not re-entrant; one calibration runs
// at a time in the process.
class CztCalibDriver : public CztCalibEngine {
public:
    // The interface is not owned and must outlive the driver.
    explicit CztCalibDriver(CztCalibDriver_Itf* driverInterface);
    ~CztCalibDriver() override;

    // 17 on success, else the status of the first failing stage (0 when cancelled). Keep given
    // cameras implies use given cameras. Refuses with 23 while another calibration runs.
    int Run(bool removeOutliers, bool useGivenCameras, bool keepGivenCameras,
            const CztEParameterFlagSets& motionControl);

    // Engine slots.
    bool ReportProgress(double value) override;
    int Dump(const std::string& path) override;
    bool ReportStep(int index, int count) override;

    // Driver slots.
    virtual bool ChooseReferenceFrames(std::set<int>& keyFrames, int& first, int& second);
    virtual bool IsFrameUsed(int frame) const;
    virtual int GetFirstFrame() const;
    virtual int GetLastFrame() const;
    virtual void WriteCameras();
    virtual void OutputCameras();
    virtual void WritePoints();
    virtual void OutputPoints();
    virtual int RefineFrameRange(int first, int last, int mask);
    virtual int ComputeCameras(bool useGivenCameras, bool keepGivenCameras);
    virtual int AddFrames(std::set<int>& computed, std::set<int>& pending, int largestBatch, int lockLevel,
                          int rangeFirst, int rangeLast);
    virtual int InitFrameCamera(int frame);
    virtual int ComputeRemainingFrames(const std::set<int>& excluded);
    virtual void AddToLastCounter(int n, bool add);

    // Node set-up.
    void PrepareRun();
    void LoadObservations();
    void BuildShotNodes();
    void BuildDeviceShotNodes(int cameraInfo, int modelType, bool objectFilterSet);
    int SetShotFromCamera(int frame, const CztCamParam& record, int mask);
    int SetCameras(const std::map<int, CztCamParam>& cameras, bool lock);
    int SetPoints(const std::map<int, CztVect3<double>>& points, bool applyRelations, bool lock);

    // Reference frames.
    int InitReferenceFrames();
    int ResectReferenceFrames();
    int InitReferencePair();
    int AdjustReferencePair();
    void GetLinkedFrames(int frame, std::set<int>& out) const;

    // Camera stage.
    void PrepareCameraComputation(std::set<int>& candidates, std::set<int>& computed, bool useGivenCameras,
                                  bool keepGivenCameras);
    void GetReferenceRange(int& first, int& last) const;
    void GetSequenceRange(int frame, int& sequence, int& first, int& last) const;
    int AdjustWithFallback(const std::set<int>& frames, const std::set<int>& points);

    // Coordinate frame, scale and normalisation.
    int ApplyPointRelations();
    void ApplyPointRelation(CztPtRelation_Itf* relation, int k);
    void SetCoordinateFrame(int& axesStatus, int& scaleStatus, bool& coordSystemUsed);
    int AlignToKnownPoints(bool fixedOnly);
    int ApplyCoordinateSystemAxes();
    int ApplyCoordinateSystemScale();
    void ApplyDistanceConstraints();
    void ApplyReferenceDistances(const std::set<int>& remembered);
    int NormaliseFrame(double target, bool axesFixed);
    void RepairNegativeFocals();
    void OrientFromUpAxis();

    // Remaining frames and points.
    void InterpolateSequences();
    int ComputePoints(int selector);

    // Options and state.
    CztCalibProgress m_progress;
    bool m_bStopWhenFramesRemain = true;
    bool m_bSinglePass = false;
    bool m_bUseLockLevels = true;
    double m_dDriverTolerance = 0.001;
    bool m_bRemoveOutliers = false;
    bool m_bMidpointMode = false;
    bool m_bScaleFixed = false;
    bool m_bAxesFixed = false;
    bool m_bCancelled = false;

    // Number of minimisations run by this driver (for benchmarks and diagnostics).
    long long m_nMinimizations = 0;

private:
    // The ids the interface keeps for a selector and the object filter.
    std::set<int> Kept(std::set<int> ids, int selector) const;
    std::set<int> KeptInitPoints() const;
    bool Report();
    double MeanProjection(const std::set<int>& shots, const std::set<int>& points);
    // Minimises over the shots and points, leaving out the observations between a held shot and a
    // held point.
    int CountedMinimize(const std::set<int>& shots, const std::set<int>& points);
    // A run from a given scene in which every used frame has its camera: the points an edit added
    // (tracks seen twice without a position). False when the edit is too large to adjust where it
    // touched, or frames are to be placed.
    bool FindEdit(std::set<int>& points);
    // Sets aside the observations the given scene does not explain, places the edited points and
    // adjusts them with the frames that see them, those frames held by all their other points.
    int AdjustEdit(const std::set<int>& points);
    int RunStages(bool useGivenCameras, bool keepGivenCameras, const CztEParameterFlagSets& motionControl);

    // The steps of RunStages; a stage answers 17 to go on, else the run's status.
    void LoadProblem();
    void ResetRunState();
    std::map<int, CztCamParam> TakeGivenCameras(bool useGivenCameras, bool keepGivenCameras);
    void SetUpMotionControl(const CztEParameterFlagSets& motionControl);
    int SeedNodes(bool useGivenCameras, bool keepGivenCameras, const std::map<int, CztCamParam>& given);
    std::set<int> DisableReferenceDistances();
    int ReferencePairStage();
    int CameraStage(bool useGivenCameras, bool keepGivenCameras, const std::set<int>& remembered);
    int RemainingFramesStage(bool keepGivenCameras);
    int PointStage();
    void CoordinateFrameStage(bool keepGivenCameras);
    // Whether the result may be written; says why not in the log.
    bool IsCredible();
    void WriteResults();

    // The steps of ChooseReferenceFrames. A candidate is a pair's parallax and its two frames.
    using CztPairCandidates = std::vector<std::tuple<double, int, int>>;
    double PrepareCandidateTrials(CztPairCandidates& candidates, double largestParallax);
    bool TryCandidatePairs(const CztPairCandidates& candidates, double threshold,
                           std::optional<std::pair<int, int>>& best);
    int TryReferencePair(int a, int b, bool& ambiguous, double& residual);
    void FindCandidatePoses(const CztPairCandidates& candidates, double threshold);

    void ConvertFlagSets();
    void MovingObjectPass();
    int ScaleFromRelation(int kind, const std::set<int>* remembered, bool addSphere);

    std::set<int> m_usedFrames;
    std::set<int> m_givenFrames;
    // The run adjusts an edit of a given scene where it touched (see FindEdit).
    bool m_bEditRun = false;
    // Lock levels of the camera stage; -1 when not pushed.
    int m_nLevelE = -1;
    int m_nLevelH = -1;
};

// Merges groups that share an id until no two groups overlap; empty groups are dropped.
void ZtMergeOverlappingGroups(std::vector<std::set<int>>& groups);
