/*
 * Keeps a calibration problem as two node maps, one of shots and one of points, and sets, reads,
 * locks, shares, resets and minimises their parameters by id. Sharing means that several parents
 * hold the same child node, so a value or lock written through one of them shows in the others.
 * Observations drive the points: syncing a point creates or removes its node and, when the
 * residual store is in use, its residuals. A residual needs its shot and point nodes first, and it
 * refers to the observation and covariance tables, so those must outlive it.
 */
#include "calibration/engine/ztCalibEngine.h"

#include "calibration/engine/ztGraphMinimization.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "calibration/nodes/ztENodeTransfo3d.h"
#include "numerics/camera/ztReprojection.h"
#include "numerics/ztRotation.h"

#include <cmath>

namespace {

using CztEPointNode = CztENode_s<CztVect3<double>>;
using ObservationCell = CztENode_ext<CztEExtMapMapAccessor<CztVect2<double>, int>>;
using CovarianceCell = CztENode_ext<CztEExtMapMapAccessor<CztECovariance*, int>>;

// A null node, or one without the editing interface, gives null, so callers test the result before
// they ask for the lock.
CztEEditable* AsEditable(CztENode* node) { return dynamic_cast<CztEEditable*>(node); }

// The editable leaves below a node, in walk order.
std::vector<CztENode*> LeavesOf(CztENode* node) {
    std::vector<CztENode*> leaves;
    if (node != nullptr) {
        CztLeafCollector collector(leaves);
        collector.Visit(node);
    }
    return leaves;
}

// A null node is ignored, which lets callers pass a missing son or an unmatched parameter bit
// straight in.
void SetLock(CztENode* node, bool lock) {
    if (node != nullptr) {
        CztEVisitorLockSetter setter(lock, true);
        setter.Visit(node);
    }
}

// The first leaf stands for the whole block: leaves locked as no, yes, yes read as unlocked. A
// block with no leaves, or whose first leaf is not editable, also reads as unlocked.
bool FirstLeafLocked(CztENode* node) {
    const std::vector<CztENode*> leaves = LeavesOf(node);
    const CztEEditable* editable = leaves.empty() ? nullptr : AsEditable(leaves.front());
    return editable != nullptr && editable->IsLocked();
}

CztENode* SonOf(CztENode* node, int index) {
    auto* composite = dynamic_cast<CztENodeCompositeVector*>(node);
    return composite != nullptr ? composite->GetSon(index) : nullptr;
}

// The node that a single lock bit addresses.
CztENode* ParameterNode(CztNodeShot* shot, int bit) {
    switch (bit) {
    case 0x001:
        return SonOf(shot->GetSon(CztENodeCamera::kOpticalCenter), 0);
    case 0x002:
        return SonOf(shot->GetSon(CztENodeCamera::kOpticalCenter), 1);
    case 0x004:
        return SonOf(shot->GetSon(CztENodeCamera::kOpticalCenter), 2);
    case 0x008:
        return SonOf(shot->GetSon(CztENodeCamera::kRotation), 0);
    case 0x010:
        return SonOf(shot->GetSon(CztENodeCamera::kRotation), 1);
    case 0x020:
        return SonOf(shot->GetSon(CztENodeCamera::kRotation), 2);
    case 0x040:
        return shot->GetSon(CztENodeCamera::kFocalLength);
    case 0x080:
        return shot->GetSon(CztENodeCamera::kAspectRatio);
    case 0x100:
        return SonOf(shot->GetSon(CztENodeCamera::kPrincipalPoint), 0);
    case 0x200:
        return SonOf(shot->GetSon(CztENodeCamera::kPrincipalPoint), 1);
    // Unlike the optical centre, rotation and principal point, the distortion has one bit for the
    // whole block, so its coefficients cannot be addressed singly through a mask.
    case 0x400:
        return shot->GetSon(CztENodeCamera::kDistortion);
    default:
        return nullptr;
    }
}

// The distortion coefficients a camera model leaves unused: from this index on.
int FirstUnusedCoefficient(int modelType) {
    // Models 65 and 81 keep coefficients 0 and 1, and models 33 and 49 keep only coefficient 0.
    // The default 3 is one past the last coefficient, so the caller's loop then has nothing to
    // lock.
    switch (modelType) {
    case 65:
    case 81:
        return 2;
    case 33:
    case 49:
        return 1;
    default:
        return 3;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Lock-state stack

int CztLockStateStack::Push(CztENodeCompositeMap* map, bool newLevel) {
    // Joining the current level of an empty stack opens level 0.
    if (newLevel || m_nLevel < 0) {
        ++m_nLevel;
    }
    // Joining a level leaves the size as it is, while a new level adds one empty entry. With
    // m_nLevel at -1 the push makes it 0 and the vector one entry long.
    m_levels.resize(static_cast<std::size_t>(m_nLevel) + 1);
    Level& level = m_levels[static_cast<std::size_t>(m_nLevel)];
    // A null map still opens or joins a level; it just records nothing, so the level number
    // returned can be restored or discarded as usual.
    if (map != nullptr) {
        level.maps.push_back(map);
        // All maps pushed on one level record into the same flag table, and Restore runs that
        // table over each of them.
        CztEVisitorMapFlagCollector collector(true, level.flags);
        collector.Visit(map);
    }
    return m_nLevel;
}

void CztLockStateStack::Restore(int level, bool pop) {
    // -1 stands for the current level. On an empty stack the result is still negative and the
    // range check below returns without doing anything.
    if (level == -1) {
        level = m_nLevel;
    }
    if (level < 0 || level >= static_cast<int>(m_levels.size())) {
        return;
    }
    Level& entry = m_levels[static_cast<std::size_t>(level)];
    // Nodes locked permanently are taken out of the snapshot before it is written back, so that a
    // state recorded before the permanent lock is not what gets restored for them. The keys are
    // erased from the stored level itself, not from a copy.
    for (const CztENodeFlagKey& key : m_permanent) {
        entry.flags.erase(key);
    }
    for (CztENodeCompositeMap* map : entry.maps) {
        CztEVisitorMapFlagSetter setter(true, entry.flags, kZtENodeLocked);
        setter.Visit(map);
    }
    // Only the top level can be popped. Restoring level 0 with pop while the stack is at level 2
    // writes the flags back but keeps all three levels.
    if (pop && level == m_nLevel) {
        m_levels.pop_back();
        --m_nLevel;
    }
}

// Drops the top level without writing its flags back, which keeps the locks as they are now. A
// lower level is ignored, and -1 is not a shorthand here as it is in Restore.
void CztLockStateStack::Discard(int level) {
    if (level == m_nLevel && level >= 0) {
        m_levels.pop_back();
        --m_nLevel;
    }
}

int CztCalibEnginePointAccessor::GetPoint(int id, CztVect3<double>& xyz) {
    return m_pEngine != nullptr ? m_pEngine->ReadPoint(id, xyz) : kZtCalibFailed;
}

// Duplicates collapse in the set, and a count of zero or less leaves it empty without reading the
// array.
void ZtFillIdSet(std::set<int>& ids, const int* values, int count) {
    ids.clear();
    for (int i = 0; i < count; ++i) {
        ids.insert(values[i]);
    }
}

// ---------------------------------------------------------------------------------------------------
// Construction

CztCalibEngine::CztCalibEngine() {
    // Each map is registered as its own parent, because no other node holds it. The destructor
    // takes that reference back instead of deleting the map directly.
    m_pShotMap = new CztENodeCompositeMap;
    m_pShotMap->AddParent(m_pShotMap);
    m_pPointMap = new CztENodeCompositeMap;
    m_pPointMap->AddParent(m_pPointMap);
}

CztCalibEngine::~CztCalibEngine() {
    // The residuals go first because they refer to the shots, the points and the covariance table.
    // The covariance objects go last, when no stored residual can still reach them.
    ClearResiduals();
    m_pPointMap->RemoveAllSons();
    m_pPointMap->RemoveParent(m_pPointMap);
    m_pShotMap->RemoveAllSons();
    m_pShotMap->RemoveParent(m_pShotMap);
    DeleteCovariances();
}

void CztCalibEngine::OnIteration(int, const double*, int m, const double* f) {
    // Quiet mode returns before ReportProgress, so no cancel request is picked up from this
    // callback either while it is on.
    if (m_bQuiet) {
        return;
    }
    double squares = 0.0;
    for (int i = 0; i < m; ++i) {
        squares += f[i] * f[i];
    }
    // Root mean square over the m residual components: components 3 and 4 give sqrt(25 / 2), about
    // 3.54. With m at zero the value is 0, which avoids the division.
    const double rms = m > 0 ? std::sqrt(squares / m) : 0.0;
    // A false answer from ReportProgress is the cancel request. It only asks the running minimiser
    // to stop, and the cancelled status comes back later through MinimizeSubset.
    if (!ReportProgress(rms) && m_pCurrentMinimizer != nullptr) {
        m_pCurrentMinimizer->RequestStop();
    }
}

void CztCalibEngine::OnCovariance(const double* values, int count) {
    // The values are copied over the previous ones, so the caller's array need not outlive the
    // call. A negative count is taken as zero and leaves the copy empty.
    m_covariance.assign(values, values + std::max(count, 0));
}

void CztCalibEngine::AddExtraResiduals(CztEPointRelationMap&) {}

// ---------------------------------------------------------------------------------------------------
// Locks

CztNodeShot* CztCalibEngine::FindShot(int shot) const {
    // Null answers both an unknown id and a son that is not a shot, so one test covers both cases.
    return dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(shot));
}

// The lock is set on nodes, so a block shared between shots is locked or unlocked for all of them.
// An unlock request first loses the bits that the shot's flag set holds fixed, and a request on
// the distortion ends by locking the coefficients the model does not use.
int CztCalibEngine::SetShotParamLock(int shotId, int mask, bool lock, bool permanent) {
    CztNodeShot* shot = FindShot(shotId);
    if (shot == nullptr) {
        return kZtCalibFailed;
    }
    // Parameters that the shot's flag set holds fixed stay locked.
    if (!lock && m_flagSetShots.count(shotId) != 0) {
        auto flags = m_flagSets.find(shotId);
        if (flags != m_flagSets.end()) {
            // With mask 0x047 and bit 0x040 held fixed, the mask becomes 0x007 and only the
            // optical centre is unlocked.
            for (int bit : {0x001, 0x002, 0x004, 0x040, 0x080, 0x400, 0x100, 0x200}) {
                if (flags->second.IsFixed(bit)) {
                    mask &= ~bit;
                }
            }
            // The rotation bits are filtered only for rotation kind 1. ApplyParameterRanges makes
            // the same split and limits the angles of other kinds through the modifier node.
            if (m_nRotationKind == 1) {
                for (int bit : {0x008, 0x010, 0x020}) {
                    if (flags->second.IsFixed(bit)) {
                        mask &= ~bit;
                    }
                }
            }
        }
    }
    std::vector<CztENode*> touched;
    for (int bit : {0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x100, 0x200, 0x080, 0x040, 0x400}) {
        if ((mask & bit) == 0) {
            continue;
        }
        CztENode* node = ParameterNode(shot, bit);
        SetLock(node, lock);
        // Both the node and its leaves are remembered, because the permanent list is matched node
        // by node against the recorded flags in Restore.
        if (node != nullptr) {
            touched.push_back(node);
            for (CztENode* leaf : LeavesOf(node)) {
                touched.push_back(leaf);
            }
        }
    }
    // The loop above has just set all coefficients to the requested state, so after an unlock the
    // unused ones have to be locked again. For model 33 these are coefficients 1 and 2, for model
    // 65 only coefficient 2.
    if ((mask & 0x400) != 0) {
        auto* distortion = dynamic_cast<CztENodeCompositeVector*>(shot->GetSon(CztENodeCamera::kDistortion));
        if (distortion != nullptr) {
            for (int i = FirstUnusedCoefficient(shot->GetModelType()); i < 3; ++i) {
                SetLock(distortion->GetSon(i), true);
            }
        }
    }
    // Only a lock can be made permanent. An unlock with the option set records nothing, and it
    // does not take nodes off the permanent list.
    if (permanent && lock) {
        for (CztENode* node : touched) {
            m_lockStack.AddPermanent(node);
        }
    }
    return kZtCalibDone;
}

// Builds the mask from one answer per block, that of its first leaf, so the bits of a block are
// set or cleared together. An unknown shot gives 0 in either mode.
int CztCalibEngine::GetShotLockMask(int shotId, bool asLocked) {
    CztNodeShot* shot = FindShot(shotId);
    if (shot == nullptr) {
        return 0;
    }
    const bool focal = FirstLeafLocked(shot->GetSon(CztENodeCamera::kFocalLength));
    const bool distortion = FirstLeafLocked(shot->GetSon(CztENodeCamera::kDistortion));
    const bool principal = FirstLeafLocked(shot->GetSon(CztENodeCamera::kPrincipalPoint));
    const bool position = FirstLeafLocked(shot->GetSon(CztENodeCamera::kOpticalCenter));
    const bool rotation = FirstLeafLocked(shot->GetSon(CztENodeCamera::kRotation));
    // Starts from all eleven bits, less 0x040 when the focal length is free, and clears the blocks
    // found unlocked. The aspect ratio is not examined and its bit 0x080 stays set, so a shot with
    // just the focal length locked gives 0x0C0.
    int mask = focal ? 0x7FF : 0x7BF;
    if (!distortion) {
        mask &= ~0x400;
    }
    if (!principal) {
        mask &= ~0x300;
    }
    if (!position) {
        mask &= ~0x007;
    }
    if (!rotation) {
        mask &= ~0x038;
    }
    return asLocked ? mask : (~mask & kZtLockAll);
}

void CztCalibEngine::SetSharedCameraBlockLocks(bool lock) {
    for (const auto& [id, node] : m_pShotMap->GetSons()) {
        auto* shot = dynamic_cast<CztNodeShot*>(node);
        if (shot == nullptr) {
            continue;
        }
        // The set keeps a block from being handled twice within one shot. A block shared by
        // several shots is still reached once through each of them, which only repeats the same
        // lock value.
        std::set<CztENode*> shared;
        shot->CollectSharedSons(shared);
        for (CztENode* son : shared) {
            SetLock(son, lock);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Minimisation and residuals

double CztCalibEngine::GetRobustScale() const {
    // A positive projection parameter wins over the default; zero or a negative value counts as
    // not given. AddResidual passes the result on as the Huber threshold when it creates a
    // projection residual.
    if (m_dProjectionParameter > 0.0) {
        return m_dProjectionParameter;
    }
    return m_bRobustByDefault ? kZtDefaultRobustScale : 0.0;
}

int CztCalibEngine::Minimize(const std::set<int>& shots, const std::set<int>& points, int) {
    // The same sets serve as the problem and as its free part, so each listed shot and point is
    // also in the free sets. The last argument is not used.
    return MinimizeSubset(shots, points, shots, points);
}

int CztCalibEngine::MinimizeSubset(const std::set<int>& shots, const std::set<int>& points,
                                   const std::set<int>& freeShots, const std::set<int>& freePoints) {
    CztEGraphMinimization setup(m_pObservations.get(), m_bUseResidualStore ? &m_residuals : nullptr,
                                &m_covariances, m_pShotMap, m_pPointMap, this);
    // Only the results 0, 1 and 5 have a status of their own; any other value is reported as a
    // plain failure.
    switch (setup.Run(shots, points, freeShots, freePoints, m_dTolerance)) {
    case 0:
        return kZtCalibDone;
    case 1:
        return kZtCalibCancelled;
    case 5:
        return kZtCalibTooFewResiduals;
    default:
        return kZtCalibFailed;
    }
}

int CztCalibEngine::ComputeMeanResidual(const std::set<int>& shots, const std::set<int>& points, bool option,
                                        double& mean) {
    // From 50 points on, the mean is computed directly from camera records and point positions,
    // without going through residual nodes; option has no effect on this path. Smaller sets use
    // the node-based function below.
    if (points.size() > 49) {
        std::map<int, CztVect3<double>> positions;
        for (int id : points) {
            CztVect3<double> p;
            // Points and shots whose values are not initialised fail here and are left out, so the
            // mean covers only pairs with both ends known.
            if (GetPoint(id, p) == kZtCalibDone) {
                positions.emplace(id, p);
            }
        }
        std::map<int, CztCamParam> cameras;
        for (int id : shots) {
            CztCamParam record;
            record.Reset();
            if (GetShotCamParam(id, record) == kZtCalibDone) {
                cameras.emplace(id, record);
            }
        }
        double sum = 0.0;
        long long count = 0;
        if (m_pObservations != nullptr) {
            const auto& byPoint = m_pObservations->GetSecondHalf();
            for (const auto& [pointId, position] : positions) {
                auto observed = byPoint.find(pointId);
                if (observed == byPoint.end()) {
                    continue;
                }
                // Both maps are ordered by shot id, so one parallel walk finds the common shots.
                // Observations in shots 2, 5, 7 against cameras 5, 6, 7 give the pairs at 5 and 7.
                auto a = observed->second.begin();
                auto b = cameras.begin();
                while (a != observed->second.end() && b != cameras.end()) {
                    if (a->first < b->first) {
                        ++a;
                    } else if (b->first < a->first) {
                        ++b;
                    } else {
                        CztVect3<double> r;
                        ZtReprojectionResidual(r, b->second, a->second, position);
                        // This averages residual lengths, unlike the root mean square in
                        // OnIteration: a residual of (3, 4, 0) adds 5 to the sum.
                        sum += std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
                        ++count;
                        ++a;
                        ++b;
                    }
                }
            }
        }
        // Nothing measured is a failure, not a mean of zero pairs.
        mean = count > 0 ? sum / static_cast<double>(count) : -1.0;
    } else {
        mean = ZtMeanProjectionResidual(m_pObservations.get(), m_bUseResidualStore ? &m_residuals : nullptr,
                                        &m_covariances, m_pShotMap, m_pPointMap, shots, points, option);
    }
    // A negative or NaN mean is turned into a failure status, but the caller's variable has
    // already been overwritten by then.
    return mean < 0.0 || std::isnan(mean) ? kZtCalibFailed : kZtCalibDone;
}

int CztCalibEngine::ScaleToDistance(int pointA, int pointB, double distance) {
    double factor = 1.0;
    const int status = ComputeScaleFactor(pointA, pointB, distance, factor);
    // The factor is applied only after it was computed successfully, so a failure at this step
    // leaves the scene at its old scale.
    if (status != kZtCalibDone) {
        return status;
    }
    return ApplyScale(factor);
}

// ---------------------------------------------------------------------------------------------------
// Points

int CztCalibEngine::SetPointCoordinate(int point, int k, double value) {
    CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(m_pPointMap->GetSon(point), k);
    if (leaf == nullptr) {
        return kZtCalibFailed;
    }
    leaf->SetValue(value);
    return kZtCalibDone;
}

int CztCalibEngine::GetPointCoordinate(int point, int k, double& value) {
    // Computes the whole point map on each call, so reading many coordinates one at a time costs a
    // full pass for each.
    m_pPointMap->Compute();
    const CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(m_pPointMap->GetSon(point), k);
    if (leaf == nullptr || !leaf->IsInit()) {
        return kZtCalibFailed;
    }
    value = leaf->GetValue();
    return kZtCalibDone;
}

int CztCalibEngine::UndefinePointCoordinate(int point, int k) {
    CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(m_pPointMap->GetSon(point), k);
    if (leaf == nullptr) {
        return kZtCalibFailed;
    }
    // From here on GetPointCoordinate and GetPoint fail for this point, because both refuse a leaf
    // that is not initialised.
    leaf->ResetInit();
    return kZtCalibDone;
}

int CztCalibEngine::SetPoint(int point, const CztVect3<double>& position) {
    // The node is looked up once for its three coordinates.
    CztENode* node = m_pPointMap->GetSon(point);
    // The coordinates are written one by one, so a leaf missing at k = 1 returns a failure with
    // coordinate 0 already changed. The compute step after the loop is reached only when all three
    // were written.
    for (int k = 0; k < 3; ++k) {
        CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(node, k);
        if (leaf == nullptr) {
            return kZtCalibFailed;
        }
        leaf->SetValue(position[k]);
    }
    node->Compute();
    return kZtCalibDone;
}

int CztCalibEngine::GetPoint(int point, CztVect3<double>& position) {
    m_pPointMap->Compute();
    CztENode* node = m_pPointMap->GetSon(point);
    // The coordinates are gathered in a local vector, so the caller's position stays unchanged
    // unless all three are initialised.
    CztVect3<double> p;
    for (int k = 0; k < 3; ++k) {
        const CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(node, k);
        if (leaf == nullptr || !leaf->IsInit()) {
            return kZtCalibFailed;
        }
        p[k] = leaf->GetValue();
    }
    position = p;
    return kZtCalibDone;
}

// Gives the same all-or-nothing result as GetPoint but reads through GetPointCoordinate, which
// computes the point map three times for one point. The point accessor uses this path.
int CztCalibEngine::ReadPoint(int point, CztVect3<double>& position) {
    CztVect3<double> p;
    for (int k = 0; k < 3; ++k) {
        if (GetPointCoordinate(point, k, p[k]) != kZtCalibDone) {
            return kZtCalibFailed;
        }
    }
    position = p;
    return kZtCalibDone;
}

int CztCalibEngine::LockPointCoordinate(int point, int k, bool lock) {
    CztENodeLeaf<double>* leaf = ZtPointCoordinateLeaf(m_pPointMap->GetSon(point), k);
    if (leaf == nullptr) {
        return kZtCalibFailed;
    }
    SetLock(leaf, lock);
    return kZtCalibDone;
}

// Makes the points share the master's leaf for coordinate k, so a later write or lock through one
// of them acts on all. With points 4 and 7, master 4 and k = 2, point 7 takes over the z leaf of
// point 4 and loses its own z value.
int CztCalibEngine::LinkPointCoordinate(const std::vector<int>& points, int master, int k) {
    auto* masterNode = dynamic_cast<CztEPointNode*>(m_pPointMap->GetSon(master));
    if (masterNode == nullptr || k < 0 || k > 2) {
        return kZtCalibFailed;
    }
    // All ids are checked before a link is made, so an unknown point leaves the graph unchanged.
    std::vector<CztEPointNode*> nodes;
    for (int id : points) {
        auto* node = dynamic_cast<CztEPointNode*>(m_pPointMap->GetSon(id));
        if (node == nullptr) {
            return kZtCalibFailed;
        }
        nodes.push_back(node);
    }
    CztENode* leaf = masterNode->GetSon(k);
    for (CztEPointNode* node : nodes) {
        if (node != masterNode) {
            node->SetSon(k, leaf);
        }
    }
    return kZtCalibDone;
}

// Only the nodes leave the map; observations and stored residuals are not touched here.
void CztCalibEngine::ClearPoints() { m_pPointMap->RemoveAllSons(); }

void CztCalibEngine::ClearShots() { m_pShotMap->RemoveAllSons(); }

// ---------------------------------------------------------------------------------------------------
// Factories

CztNodeShot* CztCalibEngine::NewShotNode(int modelType, int coordinateType, int shotId) {
    return new CztNodeShot(modelType, coordinateType, shotId);
}

CztNodePanoramicShot* CztCalibEngine::NewPanoramicShotNode(int modelType, int coordinateType, int shotId) {
    return new CztNodePanoramicShot(modelType, coordinateType, shotId);
}

CztENode_s<CztVect3<double>>* CztCalibEngine::NewPointNode(bool editable) {
    return new CztENode_s<CztVect3<double>>(editable);
}

CztENode_s<CztVect2<double>>* CztCalibEngine::NewVect2Node(bool editable) {
    return new CztENode_s<CztVect2<double>>(editable);
}

CztENodeLeaf<double>* CztCalibEngine::NewDoubleLeaf(bool editable) {
    return new CztENodeLeaf<double>(editable);
}

CztENodeLeaf<double>* CztCalibEngine::NewDoubleLeaf(double value, bool editable) {
    return new CztENodeLeaf<double>(value, editable);
}

CztENodeGeneral3Rotation* CztCalibEngine::NewRotationNode(int kind, bool option) {
    return new CztENodeGeneral3Rotation(kind, option);
}

// ---------------------------------------------------------------------------------------------------
// Shots

bool CztCalibEngine::AttachBlock(CztNodeShot* shot, int son, int owner) {
    // An owner found in the shot map shares its block; otherwise the shot gets a new one. Owners
    // must therefore be added first, and a shot that names itself as owner gets its own block,
    // since it enters the map only after its blocks are attached.
    auto* ownerShot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(owner));
    // The rotation has its own path because the kind and option decide which node is built. Its
    // result is the only one here that can be false.
    if (son == CztENodeCamera::kRotation) {
        return ZtSetShotRotationSon(shot, m_pShotMap, owner, ZtCameraSonName(son), m_nRotationKind,
                                    m_bRotationOption);
    }
    if (ownerShot != nullptr) {
        shot->SetSon(son, ownerShot->GetSon(son));
        return true;
    }
    CztENode* block = nullptr;
    switch (son) {
    case CztENodeCamera::kOpticalCenter:
    case CztENodeCamera::kDistortion:
        block = NewPointNode(true);
        break;
    case CztENodeCamera::kPrincipalPoint:
        block = NewVect2Node(true);
        break;
    default:
        block = NewDoubleLeaf(true);
        break;
    }
    block->SetName(ZtCameraSonName(son));
    shot->SetSon(son, block);
    return true;
}

bool CztCalibEngine::AddShot(int modelType, int shotId, const CztScanDevice_Itf* scanDevice,
                             int positionOwner, int rotationOwner, int principalPointOwner, int focalOwner,
                             int aspectOwner, int distortionOwner) {
    // An id already in use is refused before anything is built, so the existing shot keeps its
    // blocks.
    if (m_pShotMap->GetSon(shotId) != nullptr) {
        return false;
    }
    CztNodeShot* shot = NewShotNode(modelType, m_nCoordinateType, shotId);
    // The shot is its own parent while its blocks are attached. On success the map takes it over
    // before this reference is dropped, so it is at no moment without a parent; on failure
    // dropping the reference gives the shot up.
    shot->AddParent(shot);
    shot->SetScanDevice(scanDevice);
    const bool ok = AttachBlock(shot, CztENodeCamera::kOpticalCenter, positionOwner) &&
                    AttachBlock(shot, CztENodeCamera::kRotation, rotationOwner) &&
                    AttachBlock(shot, CztENodeCamera::kPrincipalPoint, principalPointOwner) &&
                    AttachBlock(shot, CztENodeCamera::kFocalLength, focalOwner) &&
                    AttachBlock(shot, CztENodeCamera::kAspectRatio, aspectOwner) &&
                    AttachBlock(shot, CztENodeCamera::kDistortion, distortionOwner);
    if (!ok) {
        shot->RemoveParent(shot);
        return false;
    }
    m_pShotMap->SetSon(shotId, shot);
    shot->RemoveParent(shot);
    return true;
}

bool CztCalibEngine::AddPanoramicShot(int modelType, int shotId, const CztScanDevice_Itf* scanDevice,
                                      int positionOwner, int rotationOwner) {
    if (m_pShotMap->GetSon(shotId) != nullptr) {
        return false;
    }
    CztNodePanoramicShot* shot = NewPanoramicShotNode(modelType, m_nCoordinateType, shotId);
    shot->AddParent(shot);
    shot->SetScanDevice(scanDevice);
    // Position and rotation may be shared with another shot, but the owner -1 asks for a separate
    // principal point and distortion. The locks set further down then do not reach blocks of other
    // shots.
    const bool ok = AttachBlock(shot, CztENodeCamera::kOpticalCenter, positionOwner) &&
                    AttachBlock(shot, CztENodeCamera::kRotation, rotationOwner) &&
                    AttachBlock(shot, CztENodeCamera::kPrincipalPoint, -1) &&
                    AttachBlock(shot, CztENodeCamera::kDistortion, -1);
    if (!ok) {
        shot->RemoveParent(shot);
        return false;
    }
    auto* distortion = dynamic_cast<CztEPointNode*>(shot->GetSon(CztENodeCamera::kDistortion));
    for (int i = 0; i < 3; ++i) {
        dynamic_cast<CztENodeLeaf<double>*>(distortion->GetSon(i))->SetValue(0.0);
    }
    // No focal length block was attached above, so the son is tested here, unlike the two blocks
    // this method attached itself.
    if (auto* focal = dynamic_cast<CztENodeLeaf<double>*>(shot->GetSon(CztENodeCamera::kFocalLength))) {
        focal->SetValue(1.0);
    }
    auto* principal =
        dynamic_cast<CztENode_s<CztVect2<double>>*>(shot->GetSon(CztENodeCamera::kPrincipalPoint));
    for (int i = 0; i < 2; ++i) {
        dynamic_cast<CztENodeLeaf<double>*>(principal->GetSon(i))->SetValue(0.5);
    }
    // The centred principal point and the zero distortion are constants for this kind of shot, so
    // both are locked against the minimiser.
    SetLock(principal, true);
    SetLock(distortion, true);
    m_pShotMap->SetSon(shotId, shot);
    shot->RemoveParent(shot);
    return true;
}

int CztCalibEngine::SetShotSon(int shotId, int son, const double* values, bool force) {
    CztNodeShot* shot = FindShot(shotId);
    if (shot == nullptr || son < 0 || son >= shot->GetSonCount()) {
        return kZtCalibFailed;
    }
    // The three values are Euler angles here, not node values, and are turned into a matrix that
    // replaces the whole rotation. This path looks neither at the locks nor at force.
    if (son == CztENodeCamera::kRotation) {
        CztEMatrixRot3 rotation;
        ZtEulerToMatrixByOrder(0, values[0], values[1], values[2], rotation.m);
        // SetRotationMatrix transposes for the coordinate type.
        shot->SetRotationMatrix(rotation, m_nRotationKind, m_bRotationOption);
        return kZtCalibDone;
    }
    int offset = 0;
    for (CztENode* leaf : LeavesOf(shot->GetSon(son))) {
        auto* data = dynamic_cast<CztEDataArrayInterface*>(leaf);
        const CztEEditable* editable = AsEditable(leaf);
        if (data == nullptr) {
            continue;
        }
        if (force || editable == nullptr || !editable->IsLocked()) {
            data->ReadFromArray(values, offset);
        }
        // The offset moves on past a locked leaf as well, so values is laid out for the full
        // block. With the second coordinate of the centre locked and force off, values[0] and
        // values[2] are written and values[1] is skipped.
        offset += data->GetDimension();
    }
    return kZtCalibDone;
}

int CztCalibEngine::GetShotSon(int shotId, int son, double* values) {
    CztNodeShot* shot = FindShot(shotId);
    if (shot == nullptr || son < 0 || son >= shot->GetSonCount()) {
        return kZtCalibFailed;
    }
    // The angles are derived from the full camera record, so reading the rotation fails until the
    // whole shot is initialised. The other blocks are read from their leaves without that
    // condition.
    if (son == CztENodeCamera::kRotation) {
        CztCamParam record;
        if (GetShotCamParam(shotId, record) != kZtCalibDone) {
            return kZtCalibFailed;
        }
        CztMatrix33 transposed;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The transpose puts the record's matrix into the layout that SetShotSon builds
                // from its angles, with the same order code 0. Element 1 takes element 3 of the
                // record, for instance.
                transposed.m[3 * i + j] = record.rotation.m[3 * j + i];
            }
        }
        ZtMatrixToEulerByOrder(0, transposed.m, values);
        return kZtCalibDone;
    }
    shot->GetSon(son)->Compute();
    int offset = 0;
    for (CztENode* leaf : LeavesOf(shot->GetSon(son))) {
        if (const auto* data = dynamic_cast<const CztEDataArrayInterface*>(leaf)) {
            data->WriteToArray(values, offset);
            offset += data->GetDimension();
        }
    }
    return kZtCalibDone;
}

int CztCalibEngine::SetShotPose(int shot, const CztMatrix34& pose) {
    // The pose takes world points to camera space, so the camera centre is the translation column
    // of its inverse. With an identity rotation and translation (1, 2, 3) the centre is (-1, -2,
    // -3).
    CztMatrix34 inverse;
    InvertAffine3x4(pose, inverse);
    const double centre[3] = {inverse.m[3], inverse.m[7], inverse.m[11]};
    const double rotation[9] = {pose.m[0], pose.m[1], pose.m[2], pose.m[4], pose.m[5],
                                pose.m[6], pose.m[8], pose.m[9], pose.m[10]};
    double angles[3] = {0.0, 0.0, 0.0};
    ZtMatrixToEulerByOrder(0, rotation, angles);
    // Centre and rotation are both attempted even if the first fails, and force overwrites a
    // locked centre.
    const int a = SetShotSon(shot, CztENodeCamera::kOpticalCenter, centre, true);
    const int b = SetShotSon(shot, CztENodeCamera::kRotation, angles, true);
    return a == kZtCalibDone && b == kZtCalibDone ? kZtCalibDone : kZtCalibFailed;
}

int CztCalibEngine::IsSonLocked(int shotId, int son, bool& locked) {
    CztNodeShot* shot = FindShot(shotId);
    if (shot == nullptr || son < 0 || son >= shot->GetSonCount()) {
        return kZtCalibFailed;
    }
    const std::vector<CztENode*> leaves = LeavesOf(shot->GetSon(son));
    // The first leaf answers for the block as in FirstLeafLocked, but a block without an editable
    // first leaf is a failure here, not an unlocked block, and locked is then left unwritten.
    const CztEEditable* editable = leaves.empty() ? nullptr : AsEditable(leaves.front());
    if (editable == nullptr) {
        return kZtCalibFailed;
    }
    locked = editable->IsLocked();
    return kZtCalibDone;
}

int CztCalibEngine::ResetShotParameters(int shotId, int flags) {
    CztNodeShot* shot = FindShot(shotId);
    if (shot == nullptr) {
        return kZtCalibFailed;
    }
    std::set<CztENode*> shared;
    shot->CollectSharedSons(shared);
    auto reset = [&](int son, int index) {
        CztENode* block = shot->GetSon(son);
        // A shared block is passed over, because resetting it would also wipe the value of the
        // other shots that use it. An index of -1 resets the whole block instead of one son.
        if (block == nullptr || shared.count(block) != 0) {
            return;
        }
        CztENode* target = index < 0 ? block : SonOf(block, index);
        if (target != nullptr) {
            target->ResetInit();
        }
    };
    const int positionBits[3] = {0x001, 0x002, 0x004};
    const int rotationBits[3] = {0x008, 0x010, 0x020};
    for (int i = 0; i < 3; ++i) {
        if ((flags & positionBits[i]) != 0) {
            reset(CztENodeCamera::kOpticalCenter, i);
        }
        if ((flags & rotationBits[i]) != 0) {
            reset(CztENodeCamera::kRotation, i);
        }
    }
    if ((flags & 0x100) != 0) {
        reset(CztENodeCamera::kPrincipalPoint, 0);
    }
    if ((flags & 0x200) != 0) {
        reset(CztENodeCamera::kPrincipalPoint, 1);
    }
    if ((flags & 0x080) != 0) {
        reset(CztENodeCamera::kAspectRatio, -1);
    }
    if ((flags & 0x040) != 0) {
        reset(CztENodeCamera::kFocalLength, -1);
    }
    if ((flags & 0x400) != 0) {
        // The coefficients themselves: the block's state follows them.
        for (int i = 0; i < 3; ++i) {
            reset(CztENodeCamera::kDistortion, i);
        }
    }
    // This bookkeeping is done whatever the flags select. Leaving m_flagSetShots means that
    // SetShotParamLock no longer filters unlocks for the shot and ApplyParameterRanges skips it,
    // although its entry in m_flagSets stays.
    m_computedShots.erase(shotId);
    m_initialisedShots[shotId] = false;
    m_flagSetShots.erase(shotId);
    return kZtCalibDone;
}

int CztCalibEngine::GetShotCamParam(int shotId, CztCamParam& record) {
    CztNodeShot* shot = FindShot(shotId);
    // Without a complete set of initialised values the record is not touched, so a caller must not
    // read it after a failure.
    if (shot == nullptr || !shot->IsInit()) {
        return kZtCalibFailed;
    }
    shot->Compute();
    shot->GetCameraRecord(record);
    return kZtCalibDone;
}

// ---------------------------------------------------------------------------------------------------
// Observations and residuals

int CztCalibEngine::SyncPoint(int point) {
    // Brings the node and residuals of a point in line with its observations. A point with no
    // observation left loses its residuals, its table entry and then its node, while an observed
    // point gets whatever is missing.
    bool observed = false;
    if (m_pObservations != nullptr) {
        const auto cells = m_pObservations->GetSecondHalf().find(point);
        observed = cells != m_pObservations->GetSecondHalf().end() && !cells->second.empty();
    }
    if (!observed) {
        if (m_bUseResidualStore) {
            RemovePointResiduals(point);
        }
        if (m_pObservations != nullptr) {
            m_pObservations->RemoveKey2(point);
        }
        m_pPointMap->RemoveSon(point);
        return kZtCalibDone;
    }
    // An existing node is kept, so a point that is synced again does not lose its coordinates or
    // links. The node has to be in the map before the residuals are added.
    if (dynamic_cast<CztEPointNode*>(m_pPointMap->GetSon(point)) == nullptr) {
        m_pPointMap->SetSon(point, NewPointNode(true));
    }
    if (m_bUseResidualStore) {
        AddPointResiduals(point);
    }
    return kZtCalibDone;
}

void CztCalibEngine::SyncAllPoints() {
    if (m_pObservations == nullptr) {
        return;
    }
    // The ids are copied first because SyncPoint can remove a key from the table, which would
    // invalidate an iteration over it. Points absent from the table are not visited, so their
    // nodes remain.
    std::vector<int> ids;
    for (const auto& [id, cells] : m_pObservations->GetSecondHalf()) {
        ids.push_back(id);
    }
    for (int id : ids) {
        SyncPoint(id);
    }
}

void CztCalibEngine::AddPointResiduals(int point) {
    if (m_pObservations == nullptr) {
        return;
    }
    auto observed = m_pObservations->GetSecondHalf().find(point);
    if (observed == m_pObservations->GetSecondHalf().end()) {
        return;
    }
    for (const auto& [shot, position] : observed->second) {
        AddResidual(point, shot);
    }
}

void CztCalibEngine::AddResidual(int point, int shotId) {
    CztENode* existing = nullptr;
    // An existing residual is kept, which makes it harmless to call this again for a point that
    // gained new observations.
    if (m_residuals.Find(shotId, point, existing) || m_pObservations == nullptr) {
        return;
    }
    CztNodeShot* shot = FindShot(shotId);
    CztENode* pointNode = m_pPointMap->GetSon(point);
    // An observation in a shot that has not been added yet is passed over, and its residual is
    // created only by a later call once the shot exists.
    if (shot == nullptr || pointNode == nullptr) {
        return;
    }
    // The cells refer to the tables by address and key pair instead of copying a value, which is
    // why the tables must outlive the residual. The point id comes first in this half, whereas the
    // residual store takes the shot id first.
    auto* observation = new ObservationCell({&m_pObservations->GetSecondHalf(), point, shotId});
    auto* covariance = new CovarianceCell({&m_covariances.GetSecondHalf(), point, shotId});
    CztENode* residual = nullptr;
    // A panoramic shot also passes as an ordinary shot, so its type has to be tested explicitly.
    // Its residual has a three-component weight and gets no Huber threshold, against two
    // components for the ordinary projection.
    if (dynamic_cast<CztNodePanoramicShot*>(shot) != nullptr) {
        auto* weight = new CztENodeResidualWeight<CztVect3<double>>(covariance);
        residual = new CztENodeResidualPanoramicProj(shot, observation, pointNode, weight);
    } else {
        auto* weight = new CztENodeResidualWeight<CztVect2<double>>(covariance);
        auto* projection = new CztENodeResidualProj(shot, observation, pointNode, weight);
        projection->SetHuberThreshold(GetRobustScale());
        residual = projection;
    }
    // The residual is its own parent while it is in the store; RemovePointResiduals takes this
    // reference back.
    residual->AddParent(residual);
    m_residuals.Set(shotId, point, residual);
}

void CztCalibEngine::RemovePointResiduals(int point) {
    auto cells = m_residuals.GetSecondHalf().find(point);
    if (cells == m_residuals.GetSecondHalf().end()) {
        return;
    }
    // The self-references are dropped before the table entry is erased, because afterwards the
    // pointers could no longer be found. The two types tested are the ones AddResidual creates.
    for (const auto& [shot, residual] : cells->second) {
        if (dynamic_cast<CztENodeResidualProj*>(residual) != nullptr ||
            dynamic_cast<CztENodeResidualPanoramicProj*>(residual) != nullptr) {
            residual->RemoveParent(residual);
        }
    }
    m_residuals.RemoveKey2(point);
}

void CztCalibEngine::ClearResiduals() {
    // The ids are copied because RemovePointResiduals erases keys from the table that would
    // otherwise be iterated.
    std::vector<int> ids;
    for (const auto& [id, cells] : m_residuals.GetSecondHalf()) {
        ids.push_back(id);
    }
    for (int id : ids) {
        RemovePointResiduals(id);
    }
    m_residuals.Clear();
}

void CztCalibEngine::DeleteCovariances() {
    // The engine owns the covariance objects. Both halves index the same pointers, so deleting
    // through one half frees each object once, and the clear then removes the dangling entries
    // from both.
    for (const auto& [shot, cells] : m_covariances.GetFirstHalf()) {
        for (const auto& [point, covariance] : cells) {
            delete covariance;
        }
    }
    m_covariances.Clear();
}

// ---------------------------------------------------------------------------------------------------
// Collection

void CztCalibEngine::CollectPointIds(std::set<int>& ids) const {
    // Like the collectors below, this adds to the container without clearing it, so a caller that
    // wants only the current state must pass an empty one.
    for (const auto& [id, node] : m_pPointMap->GetSons()) {
        if (node != nullptr) {
            ids.insert(id);
        }
    }
}

void CztCalibEngine::CollectInitPointIds(std::set<int>& ids) const {
    for (const auto& [id, node] : m_pPointMap->GetSons()) {
        if (node != nullptr && node->IsInit()) {
            ids.insert(id);
        }
    }
}

void CztCalibEngine::CollectInitShotIds(std::set<int>& ids) const {
    for (const auto& [id, node] : m_pShotMap->GetSons()) {
        if (node != nullptr && node->IsInit()) {
            ids.insert(id);
        }
    }
}

void CztCalibEngine::CollectInitPointNodes(std::map<int, CztENode_s<CztVect3<double>>*>& nodes) const {
    for (const auto& [id, node] : m_pPointMap->GetSons()) {
        auto* point = dynamic_cast<CztEPointNode*>(node);
        if (point != nullptr && point->IsInit()) {
            // The pointers are borrowed from the point map and must not be used after the point
            // has been removed or the map cleared.
            nodes[id] = point;
        }
    }
}

void CztCalibEngine::CollectPoints(std::map<int, CztVect3<double>>& points) {
    for (const auto& [id, node] : m_pPointMap->GetSons()) {
        auto* point = dynamic_cast<CztEPointNode*>(node);
        if (point != nullptr && point->IsInit()) {
            // The node is computed before it is read, so that its value reflects coordinates
            // written directly to the leaves.
            point->Compute();
            points[id] = point->GetValue();
        }
    }
}

void CztCalibEngine::CollectCameras(std::map<int, CztCamParam>& cameras) {
    for (const auto& [id, node] : m_pShotMap->GetSons()) {
        auto* shot = dynamic_cast<CztNodeShot*>(node);
        // Shots that are only partly initialised are left out, so a missing id means that no
        // complete camera is available.
        if (shot != nullptr && shot->IsInit()) {
            shot->Compute();
            CztCamParam record;
            shot->GetCameraRecord(record);
            cameras[id] = record;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Parameter ranges

void CztCalibEngine::ApplyParameterRanges() {
    // The table is emptied even when flag sets are off, so no range from an earlier call survives.
    m_parameterRanges.clear();
    if (!m_bUseFlagSets) {
        return;
    }
    for (auto& entry : m_flagSets) {
        // Named apart from the entry: clang 14 cannot capture a structured binding.
        const int shotId = entry.first;
        CztCameraParamFlags& record = entry.second;
        // Having a flag set is not enough: the shot must also be listed in m_flagSetShots, from
        // which ResetShotParameters removes it.
        if (m_flagSetShots.count(shotId) == 0) {
            continue;
        }
        CztNodeShot* shot = FindShot(shotId);
        if (shot == nullptr) {
            continue;
        }
        auto store = [&](int bit, CztENode* node) {
            if (node == nullptr || !record.IsRangeControlled(bit)) {
                return;
            }
            double lower = 0.0;
            double upper = 0.0;
            record.GetRange(bit, lower, upper);
            // Ranges are stored per node, so shots that share a block write to the same entry and
            // the one visited later replaces the earlier range.
            m_parameterRanges[node] = {lower, upper};
        };
        if ((record.m_nFlags & 0x007) != 0) {
            for (int bit : {0x001, 0x002, 0x004}) {
                store(bit, ParameterNode(shot, bit));
            }
        }
        if ((record.m_nFlags & 0x038) != 0) {
            // Only kind 1 keeps its angles as sons that can each carry a range. For other kinds
            // the limits go to the shot's modifier node as clamps on the three angles.
            if (m_nRotationKind == 1) {
                for (int bit : {0x008, 0x010, 0x020}) {
                    store(bit, ParameterNode(shot, bit));
                }
            } else {
                auto* modifier =
                    dynamic_cast<CztENodeTransfo3dDefault*>(shot->GetSon(CztENodeCamera::kModifier));
                if (modifier == nullptr) {
                    continue;
                }
                const int bits[3] = {0x008, 0x010, 0x020};
                for (int angle = 0; angle < 3; ++angle) {
                    // An angle gets a clamp only if its bit is flagged and it is not free; with
                    // flags 0x018 the third angle, bit 0x020, is left alone.
                    if ((record.m_nFlags & bits[angle]) != 0 && !record.IsFree(bits[angle])) {
                        double lower = 0.0;
                        double upper = 0.0;
                        record.GetRange(bits[angle], lower, upper);
                        modifier->SetAngleClamp(angle, lower, upper);
                    }
                }
            }
        }
        store(0x040, shot->GetSon(CztENodeCamera::kFocalLength));
        store(0x080, shot->GetSon(CztENodeCamera::kAspectRatio));
        // The range is stored under the distortion block itself, so one pair of limits stands for
        // all its coefficients, matching the single bit 0x400.
        store(0x400, shot->GetSon(CztENodeCamera::kDistortion));
        if (auto* principal =
                dynamic_cast<CztENode_s<CztVect2<double>>*>(shot->GetSon(CztENodeCamera::kPrincipalPoint))) {
            store(0x100, principal->GetSon(0));
            store(0x200, principal->GetSon(1));
        }
    }
}
