/*
 * Runs a camera calibration from loading the problem to writing cameras and points back through
 * the driver interface. Run admits one calibration at a time and cleans up around RunStages, which
 * seeds the nodes, places cameras, then the remaining frames and points, sets the coordinate frame
 * and writes results only if they pass the credibility test. Stages pass state through the shot
 * and point maps, the observations and the progress record; each returns a status, and anything
 * but done ends the run. A refused progress report sets a flag that the stages look at between
 * steps. Moving objects are reconstructed last, with the scene's maps put aside meanwhile.
 */
#include "calibration/driver/ztCalibDriver.h"

#include "calibration/calibrationLog.h"
#include "calibration/engine/ztObservationGraph.h"
#include "calibration/nodes/ztEVisitor.h"
#include "foundation/ztCacheManager.h"
#include "numerics/camera/ztReprojection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// What a credible result keeps: two cameras and at least half of them that see this many kept points
// (and no camera with most of its points behind it), at least kZtCredibleMinPoints points and this
// share of the tracks seen twice, and the rms error of the kept observations within this multiple of
// the robust scale.
constexpr int kZtCredibleCameraPoints = 6;
constexpr int kZtCredibleMinPoints = 8;
// With 200 tracks seen twice at least 20 points must be kept; with 50 tracks the share asks for
// only 5, so the minimum of 8 decides.
constexpr double kZtCredibleTrackShare = 0.1;
constexpr double kZtCredibleRmsMultiple = 4.0;

// The minimiser and the graph set-up keep process-wide state: one calibration at a time.
std::atomic<bool> g_calibrationRunning{false};

// Claims the flag by an atomic exchange: the first caller gets the old value false and owns the
// run, a second one gets true and does not. It refuses rather than waits, so the caller must ask
// Owned() before going on. Only the owner clears the flag, so a refused attempt cannot release the
// run still in progress.
class CztRunGuard {
public:
    CztRunGuard() : m_bOwned(!g_calibrationRunning.exchange(true)) {}
    ~CztRunGuard() {
        if (m_bOwned) {
            g_calibrationRunning.store(false);
        }
    }
    CztRunGuard(const CztRunGuard&) = delete;
    CztRunGuard& operator=(const CztRunGuard&) = delete;
    bool Owned() const { return m_bOwned; }

private:
    bool m_bOwned;
};

// A negative level means an empty stack, so level 0 still holds an entry to discard.
void EmptyLockStack(CztLockStateStack& stack) {
    while (stack.GetLevel() >= 0) {
        stack.Discard(stack.GetLevel());
    }
}

// The new map is entered as its own parent. ReleaseRootMap is the counterpart that takes this link
// away again, so every map made here has to end there.
CztENodeCompositeMap* NewRootMap() {
    auto* map = new CztENodeCompositeMap;
    map->AddParent(map);
    return map;
}

// The sons go first, then the link of the map to itself. The caller must treat the pointer as gone
// afterwards; MovingObjectPass replaces it each time.
void ReleaseRootMap(CztENodeCompositeMap* map) {
    map->RemoveAllSons();
    map->RemoveParent(map);
}

// The reference distances a run disabled are enabled again on every way out.
class CztReEnableRelations {
public:
    CztReEnableRelations(CztCalibDriver_Itf* itf, const std::set<int>& ids) : m_pItf(itf), m_ids(ids) {}
    ~CztReEnableRelations() {
        for (int id : m_ids) {
            // Looked up again by id instead of keeping pointers, so a relation that no longer
            // exists is simply passed over.
            if (CztPtRelation_Itf* relation = m_pItf->GetPointRelation(id)) {
                relation->SetEnabled(true);
            }
        }
    }
    CztReEnableRelations(const CztReEnableRelations&) = delete;
    CztReEnableRelations& operator=(const CztReEnableRelations&) = delete;

private:
    CztCalibDriver_Itf* m_pItf;
    // A reference, not a copy: the set must outlive this object. RunStages declares the set first,
    // so it is destroyed after the guard has read it.
    const std::set<int>& m_ids;
};

} // namespace

CztCalibDriver::CztCalibDriver(CztCalibDriver_Itf* driverInterface) {
    m_pDriver = driverInterface;
    // Tracks hold wrong matches: a gross error must not pull the scene off.
    m_bRobustByDefault = true;
    // Both start as done, and CoordinateFrameStage later overwrites them with what
    // SetCoordinateFrame reports.
    m_progress.m_nAxesStatus = kZtCalibDone;
    m_progress.m_nScaleStatus = kZtCalibDone;
}

CztCalibDriver::~CztCalibDriver() {
    m_pObservations.reset();
    m_progress.m_FramesLeft.clear();
    m_progress.m_Counters.clear();
}

// ---------------------------------------------------------------------------------------------------
// Slots

bool CztCalibDriver::ReportProgress(double value) {
    // The value stays in the shared record, so later step reports carry it too until the run marks
    // it as no longer valid.
    m_progress.m_dValue = value;
    m_progress.m_bValueValid = true;
    return Report();
}

// Step 3 of 10 is reported as 3 done and 7 remaining, so index counts finished steps, not the one
// about to start.
bool CztCalibDriver::ReportStep(int index, int count) {
    m_progress.m_nDone = index;
    m_progress.m_nRemaining = count - index;
    return Report();
}

// Each report is also the point where the user can cancel. The refusal is remembered in a flag as
// well as returned, because callers deep in a stage may not pass the result on; ResetRunState
// clears it for the next run.
bool CztCalibDriver::Report() {
    if (m_pDriver->ReportProgress(m_progress)) {
        return true;
    }
    m_bCancelled = true;
    return false;
}

// An existing file at the path is replaced.
int CztCalibDriver::Dump(const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        return kZtCalibFailed;
    }
    out << "================CAMERAS================\n";
    m_pShotMap->Print(out, 0);
    out << "\n================FEATURES===============\n";
    m_pPointMap->Print(out, 0);
    out << "\n";
    return kZtCalibDone;
}

// Asks the interface each time instead of using the set stored at the start of the run, so the
// answer follows its current state.
bool CztCalibDriver::IsFrameUsed(int frame) const {
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    return used.count(frame) != 0;
}

// Together with GetLastFrame this gives 0 and -1 when no frame is used, so a loop from first to
// last runs zero times.
int CztCalibDriver::GetFirstFrame() const {
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    return used.empty() ? 0 : *used.begin();
}

int CztCalibDriver::GetLastFrame() const {
    std::set<int> used;
    m_pDriver->GetUsedFrames(used);
    return used.empty() ? -1 : *used.rbegin();
}

// Overwrites or adds camera by camera and leaves other results alone; OutputCameras clears them
// first.
void CztCalibDriver::WriteCameras() {
    std::map<int, CztCamParam> cameras;
    CollectCameras(cameras);
    for (const auto& [frame, camera] : cameras) {
        m_pDriver->SetCameraResult(frame, camera);
    }
}

void CztCalibDriver::OutputCameras() {
    m_pDriver->ClearCameraResults();
    WriteCameras();
}

void CztCalibDriver::WritePoints() {
    std::map<int, CztVect3<double>> points;
    CollectPoints(points);
    for (const auto& [id, point] : points) {
        // The -1 stands where MovingObjectPass passes a frame number: a scene point has one
        // position for all frames.
        m_pDriver->SetPointResult(id, point, -1);
    }
}

void CztCalibDriver::OutputPoints() {
    m_pDriver->ClearPointResults();
    WritePoints();
}

// With a last counter of 5 and n = 3 it becomes 8 when adding and 3 otherwise. Without any counter
// the call does nothing.
void CztCalibDriver::AddToLastCounter(int n, bool add) {
    if (m_progress.m_Counters.empty()) {
        return;
    }
    auto& last = m_progress.m_Counters.back().first;
    last = add ? last + n : n;
}

// ---------------------------------------------------------------------------------------------------
// Helpers

std::set<int> CztCalibDriver::Kept(std::set<int> ids, int selector) const {
    // The ids were taken by value, so the filter edits this copy and the caller's set stays whole.
    // The object filter is -1 for the scene and an object's id during MovingObjectPass, which
    // makes the same call serve both.
    m_pDriver->FilterTracks(ids, selector, m_nObjectFilter);
    return ids;
}

std::set<int> CztCalibDriver::KeptInitPoints() const {
    std::set<int> ids;
    CollectInitPointIds(ids);
    return Kept(std::move(ids), 0);
}

double CztCalibDriver::MeanProjection(const std::set<int>& shots, const std::set<int>& points) {
    // The residual store is handed over only when it is in use; a null pointer stands for none.
    return ZtMeanProjectionResidual(m_pObservations.get(), m_bUseResidualStore ? &m_residuals : nullptr,
                                    &m_covariances, m_pShotMap, m_pPointMap, shots, points, false);
}

int CztCalibDriver::CountedMinimize(const std::set<int>& shots, const std::set<int>& points) {
    ++m_nMinimizations;
    // An observation between a held shot and a held point has no derivative: it only adds a constant
    // to the cost. Without them an adjustment of a few free frames in a held scene (frames added one
    // at a time) costs what their neighbourhood costs, not what the scene does.
    const auto hasFree = [](CztENode* node) {
        // Both collectors append to the same list, so a node is free if either its own or its
        // shared parameters turn up. An id without a node counts as held.
        std::vector<CztENode*> leaves;
        CztESharedMiniParamCollector own(leaves, false);
        CztESharedMiniParamCollector shared(leaves, true);
        if (node != nullptr) {
            own.Visit(node);
            shared.Visit(node);
        }
        return !leaves.empty();
    };
    std::set<int> freeShots;
    std::set<int> freePoints;
    for (int shot : shots) {
        if (hasFree(m_pShotMap->GetSon(shot))) {
            freeShots.insert(shot);
        }
    }
    for (int point : points) {
        if (hasFree(m_pPointMap->GetSon(point))) {
            freePoints.insert(point);
        }
    }
    // Motion control couples a free shot to its held neighbours: that set-up stays whole.
    if (m_pObservations == nullptr || m_bUseFlagSets || (freeShots.empty() && freePoints.empty()) ||
        (freeShots.size() == shots.size() && freePoints.size() == points.size())) {
        // With nothing free or everything free there is nothing to gain from a reduced set, so the
        // sets go in as given. The same holds when no observations are loaded to find neighbours
        // with.
        return Minimize(shots, points, 0);
    }
    // Held shots and points come in only as direct neighbours of something free. If free shot 12
    // sees points 1, 2 and 3 and the caller passed only 1 and 2, those two are added, but not the
    // other shots that see them: such pairs would be held on both sides. Points and shots outside
    // the caller's sets are never brought in.
    std::set<int> usedShots = freeShots;
    std::set<int> usedPoints = freePoints;
    const auto& byShot = m_pObservations->GetFirstHalf();
    for (int shot : freeShots) {
        if (auto observed = byShot.find(shot); observed != byShot.end()) {
            for (const auto& [point, pixel] : observed->second) {
                if (points.count(point) != 0) {
                    usedPoints.insert(point);
                }
            }
        }
    }
    // The same from the other side. The loop runs over the free points, not over usedPoints, since
    // the held points added above must not pull in further shots.
    const auto& byPoint = m_pObservations->GetSecondHalf();
    for (int point : freePoints) {
        if (auto observed = byPoint.find(point); observed != byPoint.end()) {
            for (const auto& [shot, pixel] : observed->second) {
                if (shots.count(shot) != 0) {
                    usedShots.insert(shot);
                }
            }
        }
    }
    return Minimize(usedShots, usedPoints, 0);
}

// ---------------------------------------------------------------------------------------------------
// Run

int CztCalibDriver::Run(bool removeOutliers, bool useGivenCameras, bool keepGivenCameras,
                        const CztEParameterFlagSets& motionControl) {
    // Lives until Run returns, so the flag stays taken during the clean-up at the end as well.
    CztRunGuard guard;
    if (!guard.Owned()) {
        qCWarning(lcCalibration, "**Warning**: a calibration is already running");
        return kZtCalibFailed;
    }
    // A failed reference-pair adjustment keeps its level, and the kernel's attempts reuse one
    // driver: every run starts from an empty stack.
    EmptyLockStack(m_lockStack);
    CztCacheManager::Instance().Purge();
    m_bRemoveOutliers = removeOutliers;
    // Keeping the given cameras implies using them, so the stages can test useGiven alone for
    // whether a given scene exists.
    const int status = RunStages(useGivenCameras || keepGivenCameras, keepGivenCameras, motionControl);
    // Done for every status, so a cancelled or failed run leaves neither lock levels nor an object
    // filter to whoever uses the driver next.
    EmptyLockStack(m_lockStack);
    m_nObjectFilter = -1;
    return status;
}

// The order is fixed by what each stage needs: cameras are placed from the reference pair or the
// given scene, points from the cameras, and the coordinate frame is set when all of them stand.
// Every status other than done is returned at once, before anything reaches WriteResults.
int CztCalibDriver::RunStages(bool useGiven, bool keepGiven, const CztEParameterFlagSets& motionControl) {
    LoadProblem();
    ResetRunState();
    if (!Report()) {
        return kZtCalibCancelled;
    }
    const std::map<int, CztCamParam> given = TakeGivenCameras(useGiven, keepGiven);
    SetUpMotionControl(motionControl);
    int status = SeedNodes(useGiven, keepGiven, given);
    if (status != kZtCalibDone) {
        return status;
    }
    if (m_bUseFlagSets) {
        ConvertFlagSets();
    }

    const std::set<int> remembered = DisableReferenceDistances();
    const CztReEnableRelations reEnable(m_pDriver, remembered);
    // A given scene already has cameras to start from, so the reference pair is only worked out
    // for a new reconstruction.
    status = useGiven ? kZtCalibDone : ReferencePairStage();
    if (status == kZtCalibDone) {
        status = CameraStage(useGiven, keepGiven, remembered);
    }
    if (status == kZtCalibDone) {
        // An edit placed no frame: every frame kept its given camera, and those the edit touched
        // were adjusted with it.
        status = RemainingFramesStage(keepGiven || m_bEditRun);
    }
    if (status == kZtCalibDone) {
        status = PointStage();
    }
    if (status != kZtCalibDone) {
        return status;
    }
    CoordinateFrameStage(keepGiven);
    if (!Report()) {
        return kZtCalibCancelled;
    }
    m_progress.m_bValueValid = false;
    // PointStage has placed points since the removal in CameraStage, so the removal is repeated
    // before the result is judged and written.
    std::set<int> removed;
    RemoveBadPoints(removed, true);
    // Leaving here skips WriteResults, which would begin by clearing the results the interface
    // holds.
    if (!IsCredible()) {
        m_progress.m_nPhase = 0;
        m_progress.m_bCountsValid = false;
        return kZtCalibNotCredible;
    }
    WriteResults();
    return kZtCalibDone;
}

void CztCalibDriver::LoadProblem() {
    m_pDriver->GetUsedFrames(m_usedFrames);
    PrepareRun();
    m_pDriver->GetReferenceFrames(m_nReferenceFrame1, m_nReferenceFrame2);
    m_pDriver->GetKeyFrames(m_keyFrames);
    LoadObservations();
}

void CztCalibDriver::ResetRunState() {
    m_bEditRun = false;
    // Set back from the driver's own value, so a tolerance changed during an earlier run does not
    // carry over.
    m_dTolerance = m_dDriverTolerance;
    m_progress.m_nPhase = 1;
    m_progress.m_bCountsValid = false;
    m_progress.m_bValueValid = false;
    m_progress.m_nFramesLeftStatus = 0;
    m_progress.m_FramesLeft.clear();
    m_bCancelled = false;
    m_initialisedFrames.clear();
}

// The interface's cameras that the run starts from: all of them when kept, else those of the
// reference and key frames when used; their frames are remembered as given.
std::map<int, CztCamParam> CztCalibDriver::TakeGivenCameras(bool useGiven, bool keepGiven) {
    std::map<int, CztCamParam> initial;
    m_pDriver->GetCameras(initial);
    std::map<int, CztCamParam> given;
    // With reference frames 1 and 40 and key frame 20, using the given cameras takes 1, 20 and 40,
    // while keeping them takes every camera the interface has. With neither the map stays empty.
    if (keepGiven) {
        given = initial;
    } else if (useGiven) {
        for (const auto& [frame, camera] : initial) {
            if (frame == m_nReferenceFrame1 || frame == m_nReferenceFrame2 || m_keyFrames.count(frame) != 0) {
                given.emplace(frame, camera);
            }
        }
    }
    // Rewritten on every run, also when nothing is given: FindEdit compares it with the used
    // frames, and RemainingFramesStage passes it on when the cameras are kept.
    m_givenFrames.clear();
    for (const auto& entry : given) {
        m_givenFrames.insert(entry.first);
    }
    return given;
}

// The flag sets are used when the first motion-control constraint is enabled and names frames.
void CztCalibDriver::SetUpMotionControl(const CztEParameterFlagSets& motionControl) {
    m_flagSets = motionControl;
    m_flagSetShots.clear();
    m_bUseFlagSets = false;
    std::set<int> ids;
    m_pDriver->FindCameraConstraints(true, 11, false, -1, false, {}, ids);
    if (!ids.empty()) {
        // The set is ordered, so the first constraint is the one with the lowest id. The others
        // are not consulted, even if this one is disabled.
        const CztCameraConstraint_Itf* first = m_pDriver->GetCameraConstraint(*ids.begin());
        std::set<int> frames;
        if (first != nullptr) {
            first->GetFrames(frames);
        }
        m_bUseFlagSets = first != nullptr && first->IsEnabled() && !frames.empty();
    }
    if (m_bUseFlagSets) {
        // One flag set that includes rotation is enough to change the coordinate type for the
        // whole run.
        for (const auto& [frame, flags] : m_flagSets) {
            if ((flags.m_nFlags & kZtCamParamRotation) != 0) {
                m_nCoordinateType = 1;
            }
        }
    }
}

// Shot nodes and known points for a new reconstruction, or the given cameras and points.
int CztCalibDriver::SeedNodes(bool useGiven, bool keepGiven, const std::map<int, CztCamParam>& given) {
    if (useGiven) {
        SetCameras(given, keepGiven);
        std::map<int, CztVect3<double>> points;
        m_pDriver->GetPoints(points);
        SetPoints(points, true, keepGiven);
        return kZtCalibDone;
    }
    BuildShotNodes();
    if (!Report()) {
        return kZtCalibCancelled;
    }
    std::map<int, CztVect3<double>> known;
    m_pDriver->GetKnownPoints(known, true);
    SetPoints(known, true, true);
    // SetPoints gives no status here, so a cancel during it is only visible in the flag.
    return m_bCancelled ? kZtCalibCancelled : kZtCalibDone;
}

// The enabled reference distances are left out of the reconstruction; their ids are returned.
std::set<int> CztCalibDriver::DisableReferenceDistances() {
    std::set<int> remembered;
    std::set<int> ids;
    m_pDriver->FindPointRelations(true, 7, false, {}, ids);
    for (int id : ids) {
        CztPtRelation_Itf* relation = m_pDriver->GetPointRelation(id);
        // Only relations that were enabled are remembered. One that the user had switched off must
        // not come back on when the run ends.
        if (relation != nullptr && relation->IsEnabled()) {
            relation->SetEnabled(false);
            remembered.insert(id);
        }
    }
    return remembered;
}

int CztCalibDriver::ReferencePairStage() {
    int status = InitReferenceFrames();
    if (status != kZtCalibDone) {
        return status;
    }
    // A step can end with status done although a report inside it was refused, so the flag is
    // tested besides the status.
    if (m_bCancelled) {
        return kZtCalibCancelled;
    }
    status = AdjustReferencePair();
    if (status != kZtCalibDone) {
        return status;
    }
    if (m_bCancelled) {
        return kZtCalibCancelled;
    }
    FixMirroring();
    return kZtCalibDone;
}

int CztCalibDriver::CameraStage(bool useGiven, bool keepGiven, const std::set<int>& remembered) {
    // A small edit of a given scene is adjusted where it touched, not as a whole.
    std::set<int> edited;
    // FindEdit is asked only for a given scene; a new reconstruction always takes the whole path
    // through ComputeCameras.
    const bool edit = useGiven && FindEdit(edited);
    // Kept beyond this stage because RunStages reads it to decide how the remaining frames are
    // treated.
    m_bEditRun = edit;
    const int status = edit ? kZtCalibDone : ComputeCameras(useGiven, keepGiven);
    if (status != kZtCalibDone) {
        return status;
    }
    if (m_bCancelled) {
        return kZtCalibCancelled;
    }

    FixMirroring();
    ApplyDistanceConstraints();
    // The ids are passed in because these relations are still disabled at this point; they are
    // enabled again only when RunStages returns.
    ApplyReferenceDistances(remembered);

    RepairNegativeFocals();
    // Both maps are computed afresh after the corrections above, before any point is judged bad.
    m_pPointMap->Compute();
    m_pShotMap->Compute();

    // Bad points go before the adjustment of the whole block, not only before writing: the
    // cameras written are then the ones fitted without them.
    std::set<int> removed;
    RemoveBadPoints(removed, true);
    if (edit) {
        // Only a cancel ends the run here. Any other status of the adjustment is passed over and
        // the outcome is left to IsCredible; the whole-block adjustment below is treated the same
        // way.
        return AdjustEdit(edited) == kZtCalibCancelled ? kZtCalibCancelled : kZtCalibDone;
    }
    std::set<int> shots;
    std::set<int> points;
    CollectInitShotIds(shots);
    CollectInitPointIds(points);
    // The lambda minimises over the same two sets that are passed in by name, so changes made to
    // them between attempts would be seen by the next one.
    if (AdjustWithRejection(shots, points, points, [&] { return CountedMinimize(shots, points); }) ==
        kZtCalibCancelled) {
        return kZtCalibCancelled;
    }
    return kZtCalibDone;
}

bool CztCalibDriver::FindEdit(std::set<int>& points) {
    // Collects the tracks that the given scene has not placed but could, and answers whether they
    // are few enough for AdjustEdit. With 50 placed points and 20 computed shots, up to 5 new
    // tracks seen in up to 10 frames count as an edit; below 20 placed points the limit is one
    // track. No new track at all is also an edit, of which AdjustEdit only does the first part.
    // When the answer is false the set may still be filled and must not be used.
    points.clear();
    // Every used frame needs a given camera; a single frame without one makes the whole path
    // necessary. std::includes relies on both ranges being sorted, which std::set provides.
    if (!std::includes(m_givenFrames.begin(), m_givenFrames.end(), m_usedFrames.begin(),
                       m_usedFrames.end())) {
        return false;
    }
    std::set<int> computed;
    CollectInitShotIds(computed);
    std::set<int> placed;
    CollectInitPointIds(placed);
    const auto& byPoint = m_pObservations->GetSecondHalf();
    std::set<int> tracks;
    for (const auto& [track, observed] : byPoint) {
        tracks.insert(track);
    }
    std::set<int> frames;
    for (int track : Kept(std::move(tracks), 0)) {
        if (placed.count(track) != 0) {
            continue;
        }
        const auto& observed = byPoint.at(track);
        // Only observations in computed shots count, since a position needs rays from at least two
        // known cameras. A track seen in one computed shot is no obstacle to an edit; it is just
        // not part of it.
        const auto views = std::count_if(observed.begin(), observed.end(),
                                         [&](const auto& entry) { return computed.count(entry.first) != 0; });
        if (views >= 2) {
            points.insert(track);
            for (const auto& [shot, pixel] : observed) {
                frames.insert(shot);
            }
        }
    }
    // Past these shares a local adjustment would be most of a whole one, and less accurate.
    return points.size() <= std::max<std::size_t>(1, placed.size() / 10) &&
           frames.size() * 2 <= computed.size();
}

// Takes the tracks found by FindEdit, triangulates them and adjusts only them and the frames that
// see them.
int CztCalibDriver::AdjustEdit(const std::set<int>& points) {
    std::set<int> computed;
    CollectInitShotIds(computed);
    const std::set<int> given = KeptInitPoints();
    // What the given scene does not explain goes aside as the whole path would set it aside; the
    // given points stay where they are.
    SetAsideBadObservations(computed, given, {});
    if (points.empty()) {
        return kZtCalibDone;
    }
    TriangulateNewPoints(points, m_bRemoveOutliers, nullptr);
    // Read again because triangulation may have failed for some tracks or filtering may exclude
    // them; only new points that now have a position are allowed to move.
    const std::set<int> kept = KeptInitPoints();
    std::set<int> moving;
    std::set_intersection(points.begin(), points.end(), kept.begin(), kept.end(),
                          std::inserter(moving, moving.end()));
    // The frames to adjust are the computed ones that see at least one moving point. Frames
    // without a new point keep their given camera exactly.
    std::set<int> shots;
    const auto& byPoint = m_pObservations->GetSecondHalf();
    for (int point : moving) {
        for (const auto& [shot, pixel] : byPoint.at(point)) {
            if (computed.count(shot) != 0) {
                shots.insert(shot);
            }
        }
    }
    // Every other point of those frames holds them where the given scene has them.
    std::set<int> all = moving;
    const auto& byShot = m_pObservations->GetFirstHalf();
    for (int shot : shots) {
        auto observed = byShot.find(shot);
        if (observed == byShot.end()) {
            continue;
        }
        for (const auto& [point, pixel] : observed->second) {
            if (kept.count(point) != 0) {
                all.insert(point);
            }
        }
    }
    // If no new track could be placed, the given scene stands as it is and that counts as success.
    if (moving.empty() || shots.empty()) {
        return kZtCalibDone;
    }
    return AdjustWithRejection(shots, all, moving, [&] {
        // Counted by hand, because this path goes to MinimizeSubset directly and not through
        // CountedMinimize.
        ++m_nMinimizations;
        // The first two sets say what takes part, the last two what may change: the other points
        // in all have their say in the error but stay in place.
        return MinimizeSubset(shots, all, shots, moving);
    });
}

int CztCalibDriver::RemainingFramesStage(bool keepGiven) {
    if (m_bSinglePass) {
        return kZtCalibDone;
    }
    const int status = ComputeRemainingFrames(keepGiven ? m_givenFrames : std::set<int>{});
    if (status != kZtCalibDone) {
        return status;
    }
    FixMirroring();
    return m_bCancelled ? kZtCalibCancelled : kZtCalibDone;
}

int CztCalibDriver::PointStage() {
    const int status = ComputePoints(3);
    if (status != kZtCalibDone) {
        return status;
    }
    // Checked before FixMirroring so that a cancelled run does no further work on the scene.
    if (m_bCancelled) {
        return kZtCalibCancelled;
    }
    FixMirroring();
    return kZtCalibDone;
}

// The axes and scale the problem names; without any (and without given or motion-controlled
// cameras) the scene is oriented by the up axis and normalised.
void CztCalibDriver::CoordinateFrameStage(bool keepGiven) {
    SetCoordinateFrame(m_progress.m_nAxesStatus, m_progress.m_nScaleStatus, m_progress.m_bCoordSystemUsed);
    // A fixed scale, motion control or kept cameras already tie the scene to a frame that
    // normalising would change. When only the axes are fixed, the orientation step is skipped and
    // NormaliseFrame is told so through its second argument.
    if (!m_bScaleFixed && !m_bUseFlagSets && !keepGiven) {
        if (!m_bAxesFixed) {
            OrientFromUpAxis();
        }
        NormaliseFrame(10.0, m_bAxesFixed);
    }
}

// Judges the finished scene in one pass over the tracks, then tests cameras, number of points and
// error in that order. The first test that fails supplies the reason in the log; a camera with
// more points behind it than in front ends the check on its own.
bool CztCalibDriver::IsCredible() {
    std::map<int, CztCamParam> cameras;
    CollectCameras(cameras);
    std::map<int, CztVect3<double>> points;
    CollectPoints(points);

    // The kept observations between the cameras and the points: their error, and per camera the
    // points in front of it and behind it.
    double squares = 0.0;
    long long count = 0;
    std::map<int, int> ahead;
    std::map<int, int> behind;
    std::set<int> seenTwice;
    for (const auto& [point, byShot] : m_pObservations->GetSecondHalf()) {
        auto position = points.find(point);
        int views = 0;
        for (const auto& [shot, pixel] : byShot) {
            auto camera = cameras.find(shot);
            if (camera == cameras.end()) {
                continue;
            }
            // Counted before asking whether the track has a point, so seenTwice holds every track
            // that two cameras see, placed or not. That is the total against which the share of
            // kept points is measured.
            ++views;
            if (position == points.end()) {
                continue;
            }
            const CztCamParam& c = camera->second;
            if ((c.type & 15) == 1) {
                // The third column of the camera-to-world rotation is the viewing axis in the
                // world, and the sign of the dot product tells the side. For a camera at the
                // origin with identity rotation, (0, 0, 5) is ahead and (0, 0, -5) behind; a point
                // exactly in the camera plane counts as behind. Cameras of other types have no
                // such test and count each point as ahead.
                const CztVect3<double> axis{c.rotation.m[2], c.rotation.m[5], c.rotation.m[8]};
                ++(CztVect3<double>::Dot(position->second - c.position, axis) > 0.0 ? ahead : behind)[shot];
            } else {
                ++ahead[shot];
            }
            CztVect3<double> r;
            ZtReprojectionResidual(r, c, pixel, position->second);
            const double e = r.x * r.x + r.y * r.y + r.z * r.z;
            // A single residual that is not finite would make the whole sum useless, so it enters
            // neither the sum nor the count.
            if (std::isfinite(e)) {
                squares += e;
                ++count;
            }
        }
        if (views >= 2) {
            seenTwice.insert(point);
        }
    }
    int supported = 0;
    for (const auto& [shot, camera] : cameras) {
        // Indexing creates a zero for a camera without any point. Such a camera passes the next
        // test, since 0 is not more than 0, but it does not count as supported.
        const int front = ahead[shot];
        const int back = behind[shot];
        if (back > front) {
            qCWarning(lcCalibration,
                      "**Warning**: the calibration is not credible: camera %d has %d of its %d points "
                      "behind it; nothing is written",
                      shot, back, front + back);
            return false;
        }
        supported += front >= kZtCredibleCameraPoints ? 1 : 0;
    }
    const int kept = static_cast<int>(points.size());
    // Without any usable observation the error is taken as 0, which avoids a division by zero; the
    // tests on cameras and points still apply.
    const double rms = count > 0 ? std::sqrt(squares / static_cast<double>(count)) : 0.0;
    // A robust scale of 0.5 allows an rms error of 2. A scale of 0 gives no limit to compare with,
    // and the error test below is then left out.
    const double rmsLimit = kZtCredibleRmsMultiple * GetRobustScale();
    const char* reason = nullptr;
    // Doubling avoids the rounding of an integer half: of 5 cameras 3 must be supported, since 2 *
    // 2 is less than 5 while 2 * 3 is not.
    if (supported < 2 || 2 * supported < static_cast<int>(cameras.size())) {
        reason = "too few cameras see enough points";
    } else if (kept < kZtCredibleMinPoints ||
               static_cast<double>(kept) < kZtCredibleTrackShare * static_cast<double>(seenTwice.size())) {
        reason = "too few points kept";
    } else if (rmsLimit > 0.0 && rms > rmsLimit) {
        reason = "the kept observations are far off";
    }
    if (reason != nullptr) {
        qCWarning(lcCalibration,
                  "**Warning**: the calibration is not credible (%s: %d of %d cameras with %d points or "
                  "more, %d points of %d tracks seen twice, error %.3g px rms); nothing is written",
                  reason, supported, static_cast<int>(cameras.size()), kZtCredibleCameraPoints, kept,
                  static_cast<int>(seenTwice.size()), rms);
        return false;
    }
    return true;
}

void CztCalibDriver::WriteResults() {
    m_progress.m_nPhase = 0;
    m_progress.m_bCountsValid = false;
    // The scene is written before the moving objects because OutputPoints clears all point results
    // first; run afterwards, it would drop the positions that MovingObjectPass adds.
    OutputCameras();
    OutputPoints();

    MovingObjectPass();
    m_nObjectFilter = -1;
}

void CztCalibDriver::ConvertFlagSets() {
    for (auto& entry : m_flagSets) {
        // Named apart from the entry: clang 14 cannot capture a structured binding.
        const int frame = entry.first;
        // A reference into m_flagSets, so the conversion changes the stored sets in place. It must
        // therefore run once per run, on the fresh copy made by SetUpMotionControl; a second pass
        // would scale the values again.
        CztCameraParamFlags& flags = entry.second;
        if ((flags.m_nFlags & kZtCamParamIntrinsics) == 0) {
            continue;
        }
        // Stays -1 for a frame outside every sequence, which leads to the warning below instead of
        // a lookup with a bad index.
        int sequence = -1;
        int first = 0;
        int last = 0;
        GetSequenceRange(frame, sequence, first, last);
        const CztCameraInfo_Itf* info =
            sequence < 0 ? nullptr : m_pDriver->GetCameraInfo(m_pDriver->GetSequenceCameraInfo(sequence));
        if (info == nullptr) {
            qCWarning(lcCalibration,
                      "**Warning**: frame %d of a motion-control set lies in no image sequence; "
                      "its intrinsic values are left unconverted",
                      frame);
            continue;
        }
        auto convert = [&flags](int bit, double factor) {
            // A value that the set does not name is left alone, together with its range.
            if ((flags.m_nFlags & bit) == 0) {
                return;
            }
            *flags.GetValue(bit) *= factor;
            auto range = flags.m_mapRanges.find(bit);
            if (range != flags.m_mapRanges.end() && range->second.m_nType != 0) {
                double lower = 0.0;
                double upper = 0.0;
                flags.GetRange(bit, lower, upper);
                range->second.m_nType = 3;
                range->second.m_dMinimum = lower * factor;
                range->second.m_dMaximum = upper * factor;
            }
        };
        // Dividing by the film back width makes the value relative to it: 18 on a width of 36
        // becomes 0.5. A width of 0 or less leaves the value unconverted instead of dividing by
        // it.
        const double filmBack = info->GetFilmBackWidth(0);
        if (filmBack > 0.0) {
            convert(0x040, 1.0 / filmBack);
        }
        int width = 0;
        int height = 0;
        m_pDriver->GetSequenceImageSize(sequence, width, height);
        if (width > 0 && height > 0) {
            // The cast comes before the division, so 1920 by 1080 gives about 1.78 and not the
            // integer 1.
            convert(0x080, static_cast<double>(width) / height);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Moving objects

void CztCalibDriver::MovingObjectPass() {
    // Reconstructs each moving object as if it stood still and the camera moved around it, then
    // carries its points into the scene frame by frame. The members that the helpers work on are
    // put aside in locals at the top of the loop and put back at its end, so the body must not be
    // left early.
    std::set<int> objects;
    m_pDriver->GetMovingObjects(objects);
    for (int object : objects) {
        // Set before anything is filtered: Kept passes it to FilterTracks, so the sets built from
        // here on belong to this object.
        m_nObjectFilter = object;
        m_progress.m_nObject = object;

        // Ownership of the scene's observations moves to this local, leaving the member empty
        // until LoadObservations fills it for the object. The two maps are raw pointers that are
        // merely remembered.
        std::unique_ptr<CztEObservationMap> sceneObservations = std::move(m_pObservations);
        CztEObservationMap sceneSetAside = m_setAside;
        CztENodeCompositeMap* sceneShots = m_pShotMap;
        CztENodeCompositeMap* scenePoints = m_pPointMap;
        const std::set<int> sceneComputed = m_computedShots;
        m_pShotMap = NewRootMap();
        m_pPointMap = NewRootMap();
        LoadObservations();
        m_initialisedFrames.clear();
        m_computedShots.clear();
        m_computedPoints.clear();
        m_pointChecks.clear();

        // Overwrites the scene's reference frames with a choice for the object. The scene is
        // already written by now, and LoadProblem asks for them again at the next run.
        ChooseReferenceFrames(m_keyFrames, m_nReferenceFrame1, m_nReferenceFrame2);

        const auto& byFrame = m_pObservations->GetFirstHalf();
        // An object without observations skips the reconstruction but still goes through the
        // restoring steps below.
        if (!byFrame.empty()) {
            const int first = byFrame.begin()->first;
            const int last = byFrame.rbegin()->first;
            ReleaseRootMap(m_pShotMap);
            m_pShotMap = NewRootMap();
            BuildShotNodes();
            std::set<int> sceneInit;
            {
                // CollectInitShotIds and GetShotCamParam read whatever m_pShotMap points to, so
                // the scene's map is swapped in for the reading. The cameras are copied into
                // records before swapping back, and only then written to the object's shots.
                std::swap(m_pShotMap, sceneShots);
                CollectInitShotIds(sceneInit);
                std::map<int, CztCamParam> cameras;
                for (int frame : sceneInit) {
                    CztCamParam record;
                    record.Reset();
                    if (GetShotCamParam(frame, record) == kZtCalibDone) {
                        cameras.emplace(frame, record);
                    }
                }
                std::swap(m_pShotMap, sceneShots);
                for (const auto& [frame, record] : cameras) {
                    if (SetShotFromCamera(frame, record, kZtCamParamIntrinsics) == kZtCalibDone) {
                        // Locks everything and then frees the pose: the lens values found with the
                        // scene are held while the position and rotation relative to the object
                        // are still to be found. The reverse order would lock the pose again.
                        SetShotParamLock(frame, kZtLockAll, true, false);
                        SetShotParamLock(frame, kZtLockExtrinsics, false, false);
                    }
                }
            }

            // What the scene's problem fixes about axes and scale does not apply to the object,
            // whose reconstruction has a frame of its own.
            m_bMidpointMode = false;
            m_bAxesFixed = false;
            m_bScaleFixed = false;
            m_initialisedFrames.clear();
            ClearPoints();
            SyncAllPoints();
            InitReferencePair();
            AdjustReferencePair();
            // Neither using nor keeping given cameras: the object's poses are computed from its
            // own reference pair, whatever the scene was started from.
            ComputeCameras(false, false);
            ComputeRemainingFrames({});
            FixMirroring();
            ComputePoints(3);
            NormaliseFrame(10.0, false);

            std::map<int, CztVect3<double>> objectPoints;
            CollectPoints(objectPoints);
            std::map<int, CztCamParam> objectCameras;
            CollectCameras(objectCameras);
            std::map<int, CztCamParam> sceneCameras;
            // Swapped once more to read the final scene cameras, while objectCameras was taken
            // from the object's map just above.
            std::swap(m_pShotMap, sceneShots);
            CollectCameras(sceneCameras);
            std::swap(m_pShotMap, sceneShots);
            for (const auto& [frame, scene] : sceneCameras) {
                auto own = objectCameras.find(frame);
                // A position can be written only for a frame that has a camera in both
                // reconstructions and lies in the range where the object is observed.
                if (frame < first || frame > last || own == objectCameras.end()) {
                    continue;
                }
                const CztMatrix33& rs = scene.rotation;
                const CztMatrix33& ro = own->second.rotation;
                for (const auto& [id, p] : objectPoints) {
                    // The same photo has one camera in each reconstruction, so a point's place
                    // relative to the object camera is also its place relative to the scene
                    // camera. With both rotations the identity, object camera at (0, 0, 0) and
                    // scene camera at (10, 0, 0), the point (1, 2, 5) becomes (11, 2, 5). Repeated
                    // per frame, this turns a fixed object point into a moving scene point.
                    const double d[3] = {p.x - own->second.position.x, p.y - own->second.position.y,
                                         p.z - own->second.position.z};
                    // Into the object camera's frame (transpose of Ro), then out through the scene camera.
                    double c[3];
                    for (int i = 0; i < 3; ++i) {
                        c[i] = ro.m[i] * d[0] + ro.m[3 + i] * d[1] + ro.m[6 + i] * d[2];
                    }
                    CztVect3<double> out;
                    out.x = rs.m[0] * c[0] + rs.m[1] * c[1] + rs.m[2] * c[2] + scene.position.x;
                    out.y = rs.m[3] * c[0] + rs.m[4] * c[1] + rs.m[5] * c[2] + scene.position.y;
                    out.z = rs.m[6] * c[0] + rs.m[7] * c[1] + rs.m[8] * c[2] + scene.position.z;
                    m_pDriver->SetPointResult(id, out, frame);
                }
            }
        }

        // The object's residuals and maps are released while the members still point to them;
        // after the assignments below nothing would refer to these maps any more.
        ClearResiduals();
        ReleaseRootMap(m_pShotMap);
        ReleaseRootMap(m_pPointMap);
        m_pShotMap = sceneShots;
        m_pPointMap = scenePoints;
        m_pObservations = std::move(sceneObservations);
        m_setAside = sceneSetAside;
        m_computedShots = sceneComputed;
    }
    // Back to -1, so later progress reports speak of the scene again.
    m_progress.m_nObject = -1;
}
