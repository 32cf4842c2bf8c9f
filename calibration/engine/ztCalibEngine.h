#pragma once

#include "calibration/engine/ztCalibDriverItf.h"
#include "calibration/engine/ztCameraParamFlags.h"
#include "calibration/engine/ztConstraintResiduals.h"
#include "calibration/engine/ztInitialGeometry.h"
#include "calibration/engine/ztNodeShot.h"
#include "calibration/engine/ztObservationGraph.h"
#include "calibration/minimiser/ztEMinimizer.h"
#include "calibration/nodes/ztENodeComposite.h"
#include "calibration/nodes/ztEVisitor.h"
#include "calibration/nodes/ztMapMap.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/mth/mthMatrix.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The relative pose of two views found from their ray pairs: R and t of the second view ([R | t],
// the first at the origin), and whether it was found and ambiguous.
struct CztPairPose {
    ZtPointDeque raysA;
    ZtPointDeque raysB;
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0.0, 0.0, 0.0};
    bool ambiguous = false;
    bool found = false;
};

// Fills the pose from its rays, with the robust fundamental matrix.
void ZtSolvePairPose(CztPairPose& pose);

// Status values of the engine's operations.
inline constexpr int kZtCalibDone = 17;
inline constexpr int kZtCalibCancelled = 0;
inline constexpr int kZtCalibDegenerate = 12;
inline constexpr int kZtCalibNoAlignment = 13;
inline constexpr int kZtCalibTooFewResiduals = 14;
inline constexpr int kZtCalibFailed = 23;

// The Huber threshold in pixels of the engines that fit robustly when no projection parameter is set.
inline constexpr double kZtDefaultRobustScale = 1.0;

// After an adjustment an observation is set aside as a gross error when its reprojection error
// exceeds both these multiples of the robust scale and of the median errors around it (see
// SetAsideBadObservations); the scene is adjusted again at most kZtRejectionRounds times.
inline constexpr double kZtRejectScaleMultiple = 4.0;
inline constexpr double kZtRejectMedianMultiple = 4.0;
inline constexpr int kZtRejectionRounds = 3;

// Lock mask of a shot's camera parameters (bits 0x001 to 0x400, see ztCameraParamFlags.h).
inline constexpr int kZtLockExtrinsics = 0x03F;
inline constexpr int kZtLockAll = 0x7FF;

// Saved lock states, as nested levels. Nodes in the permanent set keep their lock through every
// restore.
class CztLockStateStack {
public:
    struct Level {
        std::vector<CztENodeCompositeMap*> maps;
        CztENodeFlagMap flags;
    };

    // With newLevel the current level is raised first; without it the map joins the current level
    // (level 0 is opened when the stack is empty). Records the flag word of every node reachable
    // from the map and returns the current level.
    int Push(CztENodeCompositeMap* map, bool newLevel);
    // Writes back the recorded locked bits of a level (-1: the current one); with pop the current
    // level is then dropped. A level outside the stack does nothing.
    void Restore(int level, bool pop);
    // Drops the current level without restoring it.
    void Discard(int level);

    int GetLevel() const { return m_nLevel; }
    void AddPermanent(const CztENode* node) { m_permanent.insert(ZtNodeFlagKey(node)); }
    bool IsPermanent(const CztENode* node) const { return m_permanent.count(ZtNodeFlagKey(node)) != 0; }

private:
    int m_nLevel = -1;
    std::vector<Level> m_levels;
    std::set<CztENodeFlagKey> m_permanent;
};

// Reads 3D points by id.
class CztCalibBasicPointAccessor {
public:
    virtual ~CztCalibBasicPointAccessor() = default;
    virtual int GetPoint(int id, CztVect3<double>& xyz) = 0;
};

class CztCalibEngine;

// Reads the computed point nodes of an engine (not owned).
class CztCalibEnginePointAccessor : public CztCalibBasicPointAccessor {
public:
    explicit CztCalibEnginePointAccessor(CztCalibEngine* engine) : m_pEngine(engine) {}
    int GetPoint(int id, CztVect3<double>& xyz) override;

private:
    CztCalibEngine* m_pEngine;
};

// A frame given by explicit vectors: the origin, and two vectors with the axes (0 x, 1 y, 2 z) they
// become.
struct CztCalibFrame {
    CztVect3<double> origin;
    CztVect3<double> first;
    int firstAxis = 0;
    CztVect3<double> second;
    int secondAxis = 1;
};

using CztEPointRelationMap = std::map<int, CztPtRelation_Itf*>;

// What the point check knew of a point at its last evaluation.
struct CztPointCheckRecord {
    // Mean reprojection residual in pixels; -1 when no observation entered it.
    double residual = 0.0;
    bool valid = false;
    // False after triangulation, true once the point check has seen the point.
    bool seen = false;
    CztVect3<double> position;
    // The first initialised shot observing the point.
    CztCamParam referenceCamera;
    // The points over which the residual is evaluated: the point itself.
    std::set<int> pointSet;
};

// The common base of the calibration engines: the bundle-adjustment graph of one calibration (shot
// map, point map, observation, residual and covariance tables), the lock state of every camera
// parameter, and the operations that every engine pass shares. Operations answer 17 when done and
// 23 when a shot, point or son they need is missing (changing nothing then).
class CztCalibEngine : public CztCoordType, public CztEMinimizerCallback {
public:
    CztCalibEngine();
    CztCalibEngine(const CztCalibEngine&) = delete;
    CztCalibEngine& operator=(const CztCalibEngine&) = delete;
    ~CztCalibEngine() override;

    // The minimiser's client interface: the iteration report asks ReportProgress whether to go on.
    void OnIteration(int n, const double* x, int m, const double* f) override;
    // Keeps a copy of the n x n covariance of the free parameters.
    void OnCovariance(const double* values, int count) override;
    const CztEParameterRangeMap* GetParameterRanges() const override { return &m_parameterRanges; }
    void SetCurrentMinimizer(CztEMinimizer* minimizer) override { m_pCurrentMinimizer = minimizer; }

    // The root mean square of the residuals; true lets the minimisation go on.
    virtual bool ReportProgress(double rms) = 0;
    // Writes the text dump of the node graph: 17, or 23 when the file cannot be written.
    virtual int Dump(const std::string& path) = 0;
    // The point relations of engines that have no driver; none by default.
    virtual void AddExtraResiduals(CztEPointRelationMap& relations);
    // Progress of passes that handle one shot after the other; false cancels.
    virtual bool ReportStep(int index, int count) = 0;

    // Locks.
    int SetShotParamLock(int shot, int mask, bool lock, bool permanent);
    // The locked parameters (asLocked) or the free ones; the aspect ratio always counts as locked.
    int GetShotLockMask(int shot, bool asLocked);
    void SetSharedCameraBlockLocks(bool lock);
    CztLockStateStack& GetLockStateStack() { return m_lockStack; }

    // The Huber threshold of the projection residuals: the projection parameter when it is set (> 0),
    // else kZtDefaultRobustScale for an engine that fits robustly by default, else 0 (a plain
    // squared loss).
    double GetRobustScale() const;

    // Minimisation over the shots and points given, all of them free: 17, 0 when cancelled, 14 with
    // fewer residual values than parameters, 23 otherwise. The option has no effect on the graph
    // set-up.
    int Minimize(const std::set<int>& shots, const std::set<int>& points, int option);
    // The same over the observations between shots and points with only the free ones moving.
    int MinimizeSubset(const std::set<int>& shots, const std::set<int>& points,
                       const std::set<int>& freeShots, const std::set<int>& freePoints);
    // The mean reprojection residual in pixels of the observations between the shots and points;
    // option keeps the covariance weights. 23 when there is no observation to measure.
    int ComputeMeanResidual(const std::set<int>& shots, const std::set<int>& points, bool option,
                            double& mean);
    int ScaleToDistance(int pointA, int pointB, double distance);

    // Coordinate k (0 x, 1 y, 2 z) of a point node.
    int SetPointCoordinate(int point, int k, double value);
    int GetPointCoordinate(int point, int k, double& value);
    int UndefinePointCoordinate(int point, int k);
    // The camera record of an initialised shot, in pixels.
    int GetShotCamParam(int shot, CztCamParam& record);
    void ClearPoints();
    void ClearShots();

    // Node factories.
    CztNodeShot* NewShotNode(int modelType, int coordinateType, int shotId);
    CztNodePanoramicShot* NewPanoramicShotNode(int modelType, int coordinateType, int shotId);
    CztENode_s<CztVect3<double>>* NewPointNode(bool editable);
    CztENode_s<CztVect2<double>>* NewVect2Node(bool editable);
    CztENodeLeaf<double>* NewDoubleLeaf(bool editable);
    CztENodeLeaf<double>* NewDoubleLeaf(double value, bool editable);
    CztENodeGeneral3Rotation* NewRotationNode(int kind, bool option);

    // Shots. Each block is shared with the shot under its owner id when the shot map holds one,
    // else new; false when the id is taken.
    bool AddShot(int modelType, int shotId, const CztScanDevice_Itf* scanDevice, int positionOwner,
                 int rotationOwner, int principalPointOwner, int focalOwner, int aspectOwner,
                 int distortionOwner);
    bool AddPanoramicShot(int modelType, int shotId, const CztScanDevice_Itf* scanDevice, int positionOwner,
                          int rotationOwner);
    // Son 1 takes three angles; other sons their leaves' values, locked leaves only with force.
    int SetShotSon(int shot, int son, const double* values, bool force);
    int GetShotSon(int shot, int son, double* values);
    // pose = [R | t], world to camera.
    int SetShotPose(int shot, const CztMatrix34& pose);
    int IsSonLocked(int shot, int son, bool& locked);
    int ResetShotParameters(int shot, int flags);

    // Points.
    int SetPoint(int point, const CztVect3<double>& position);
    int GetPoint(int point, CztVect3<double>& position);
    int ReadPoint(int point, CztVect3<double>& position);
    int LockPointCoordinate(int point, int k, bool lock);
    // Every listed point takes the master's coordinate leaf k.
    int LinkPointCoordinate(const std::vector<int>& points, int master, int k);

    // Observations and residuals.
    int SyncPoint(int point);
    void SyncAllPoints();
    void AddPointResiduals(int point);
    void AddResidual(int point, int shot);
    void RemovePointResiduals(int point);
    void ClearResiduals();
    void DeleteCovariances();

    // Collection.
    void CollectPointIds(std::set<int>& ids) const;
    void CollectInitPointIds(std::set<int>& ids) const;
    void CollectInitShotIds(std::set<int>& ids) const;
    void CollectInitPointNodes(std::map<int, CztENode_s<CztVect3<double>>*>& nodes) const;
    void CollectPoints(std::map<int, CztVect3<double>>& points);
    void CollectCameras(std::map<int, CztCamParam>& cameras);

    // Refills the parameter range map from the flag sets of the shots in the flag-set shot list.
    void ApplyParameterRanges();

    // Camera-path splines: every uninitialised parameter of the targets interpolated along the keys
    // (times: shot ids). 17 when a target changed, 23 otherwise (no key, nothing to fill).
    int InterpolateShotParameters(const std::set<int>& targets, const std::set<int>& keys);

    // Resection and two-view initialisation. ResectShot places the first shot of the set from its
    // observations of the initialised points of the set: 17, 23 for an empty set, 2 when the solver
    // fails or the result cannot be written.
    int ResectShot(const std::set<int>& shots, const std::set<int>& points);
    int ResectShotFromDefinedPoints(const std::set<int>& shots);
    int ResectUndefinedShots(const std::set<int>& shots);
    // The first shot of the first group at the origin, the first of the second placed relative to it
    // from the tracks both groups observe: 17, 23 (a group empty, a shot without its parameter
    // sons), 1 (intrinsics not initialised), 2 (no relative pose).
    int InitialisePair(const std::set<int>& first, const std::set<int>& second, const std::set<int>& tracks,
                       bool sharedCentre, bool& ambiguous);
    // The rays of the tracks both groups observe and tracks holds, through the first shot of each,
    // in track order; none when a shot is missing.
    void CollectPairRays(const std::set<int>& first, const std::set<int>& second, const std::set<int>& tracks,
                         ZtPointDeque& raysA, ZtPointDeque& raysB);
    // Finds the relative poses of these pairs of groups ahead, on several threads, into m_pairPoses;
    // InitialisePair takes one when it meets the same rays again.
    void FindPairPoses(const std::vector<std::pair<std::set<int>, std::set<int>>>& pairs,
                       const std::set<int>& tracks);
    // The initialised points refined against fixed shots: 17, 0 cancelled, 23 otherwise.
    int RefinePoint(int point, const std::set<int>& shots);
    int RefinePoints(const std::set<int>& points, const std::set<int>& shots);
    // Point id -> observed position over the shots (a later shot wins).
    void CollectShotObservations(std::map<int, CztVect2<double>>& observations,
                                 const std::set<int>& shots) const;

    // Rejection of gross errors after an adjustment over the shots and points. An observation between
    // them moves to m_setAside when its reprojection error exceeds kZtRejectScaleMultiple robust
    // scales and kZtRejectMedianMultiple times the median error of the adjustment, of its shot and of
    // its point; a point seen by two of the shots is left to the point checks. A free point (in
    // freePoints, no coordinate locked) that lost an observation is triangulated again from the rest.
    // A point that would keep no more observations than it has aside is the wrong one: they all come
    // back and, when free, it loses its value. Observations aside that fit the adjusted scene come
    // back too. Returns the number of changes.
    int SetAsideBadObservations(const std::set<int>& shots, const std::set<int>& points,
                                const std::set<int>& freePoints);
    // Every observation set aside comes back.
    void TakeBackSetAside();
    // Runs adjust, then while SetAsideBadObservations changes anything (at most kZtRejectionRounds
    // times) runs it again; adjust's last status.
    int AdjustWithRejection(const std::set<int>& shots, const std::set<int>& points,
                            const std::set<int>& freePoints, const std::function<int()>& adjust);

    // Set-up passes between adjustments.
    int TriangulatePoint(int point, bool refine);
    // Triangulates the uninitialised points of the set and rejects those far above the median
    // residual; newPoints (may be null) receives the new points when the check removed any.
    int TriangulateNewPoints(const std::set<int>& points, bool removeOutliers, std::set<int>* newPoints);
    void RemoveBadPoints(std::set<int>& removed, bool all);
    CztNodeShot* FirstDefinedObservingShot(int point) const;
    int RefineShotsFromPoints(const std::set<int>& shots, const std::set<int>& points, int mask,
                              std::set<int>& failed, bool report, int option);
    int RefineShotsFromPointsAll(const std::set<int>& shots, const std::set<int>& points,
                                 std::set<int>& failed, bool report, int option);
    // Applies the known camera values of flag sets not applied yet; true when anything changed.
    bool ApplyMotionControl();

    // Scene transforms: T is a 4 x 4 mth matrix over homogeneous columns (x, y, z, 1).
    int ComputeCoordinateSystem(int origin, const CztCoordAxis_Itf* first, const CztCoordAxis_Itf* second,
                                mthMatrix* transform);
    int ComputeScaleFactor(int pointA, int pointB, double distance, double& factor);
    // Every point first (all or nothing), then every camera; shared blocks move once.
    int ApplyTransform(const mthMatrix& transform, bool force);
    int ApplyCoordinateSystem(int origin, const CztCoordAxis_Itf* first, const CztCoordAxis_Itf* second);
    int ApplyFrame(const CztCalibFrame& frame);
    int ApplyScale(double factor);
    int MirrorZ();
    // Mirrors the scene when most observed points lie behind their cameras.
    int FixMirroring();

    // Members read by the passes, the graph set-up and the driver.
    CztENodeCompositeMap* m_pShotMap = nullptr;
    CztENodeCompositeMap* m_pPointMap = nullptr;
    CztEPointStatisticsMap m_pointStatistics;
    // Created by the derived engine.
    std::unique_ptr<CztEObservationMap> m_pObservations;
    // The observations set aside as gross errors: shot, point -> position.
    CztEObservationMap m_setAside;
    // Poses found ahead by FindPairPoses, by the first shots of the two groups.
    std::map<std::pair<int, int>, CztPairPose> m_pairPoses;
    CztEResidualMap m_residuals;
    CztECovarianceMap m_covariances;
    bool m_bUseResidualStore = false;
    bool m_bGraphSetup = true;
    double m_dTolerance = 0.001;
    int m_nIterationLimit = 200;
    double m_dProjectionParameter = 0.0;
    bool m_bRobustByDefault = false;
    int m_nRotationKind = 0;
    bool m_bRotationOption = true;
    int m_nCoordinateType = 0;
    bool m_bQuiet = false;
    bool m_bUseFlagSets = false;
    CztEParameterFlagSets m_flagSets;
    std::set<int> m_flagSetShots;
    bool m_bScaleSet = false;
    CztEParameterRangeMap m_parameterRanges;
    std::map<int, bool> m_initialisedShots;
    CztLockStateStack m_lockStack;
    std::set<int> m_computedShots;
    std::set<int> m_computedPoints;
    std::map<int, CztPointCheckRecord> m_pointChecks;
    std::vector<double> m_covariance;

    // Driver members: the driver interface (not owned; null for engines without a driver), the
    // reference frames, the key frames, the object filter (-1: all objects) and the initialised
    // frames.
    CztCalibDriver_Itf* m_pDriver = nullptr;
    int m_nReferenceFrame1 = -1;
    int m_nReferenceFrame2 = -1;
    std::set<int> m_keyFrames;
    int m_nObjectFilter = -1;
    std::set<int> m_initialisedFrames;

protected:
    CztEMinimizer* m_pCurrentMinimizer = nullptr;

private:
    CztNodeShot* FindShot(int shot) const;
    bool AttachBlock(CztNodeShot* shot, int son, int owner);

    // The steps of ApplyMotionControl.
    struct CztMotionControlState;
    bool CurrentShotPosition(int frame, CztVect3<double>& position);
    CztMotionControlState CollectAppliedMotionControl() const;
    bool AlignToGivenPositions();
    void ApplyGivenRotation(int frame, CztCameraParamFlags& flags, int mask, CztNodeShot& shot,
                            CztMotionControlState& state);
    void ApplyGivenPosition(int frame, CztCameraParamFlags& flags, int mask, CztNodeShot& shot,
                            CztMotionControlState& state);
    void ApplyGivenIntrinsics(int frame, CztCameraParamFlags& flags, int mask, CztNodeShot& shot);
};

// Refills an ordered set from an array of ids.
void ZtFillIdSet(std::set<int>& ids, const int* values, int count);
