/*
 * Adjusts a small set of shots and points handed over as plain maps. The constructor builds the
 * shots from camera records, then stores the observations, then creates the points; that order is
 * needed because point nodes are made from the ids the observation map already holds. Pixel values
 * are turned into the units of a scan device on the way in, and each shot keeps a pointer to its
 * entry in m_scanDevices. FixGaugeAndRun then sets locks for one adjustment, runs it and resets
 * the locks from the masks it recorded.
 */
#include "calibration/engine/ztCalibMiniBundle.h"

#include "calibration/engine/ztCalibEngineDebug.h"
#include "calibration/engine/ztGraphMinimization.h"

#include <algorithm>
#include <iostream>
#include <vector>

// Divides by the pixels per device unit and adds the origin. For an image 4000 wide, w = 36 and ox
// = -18, pixel 2000 becomes 18 - 18 = 0.
double CztMiniBundle_ScanDev::NormalizedX(double x) const {
    double w = 0.0;
    double h = 0.0;
    double ox = 0.0;
    double oy = 0.0;
    GetDimensions(w, h);
    GetOrigin(ox, oy);
    return x / (GetImageWidth() / w) + ox;
}

// The vertical counterpart has its own scale and origin: for an image 3000 high, h = 24 and oy =
// -12, pixel 1500 also becomes 0.
double CztMiniBundle_ScanDev::NormalizedY(double y) const {
    double w = 0.0;
    double h = 0.0;
    double ox = 0.0;
    double oy = 0.0;
    GetDimensions(w, h);
    GetOrigin(ox, oy);
    return y / (GetImageHeight() / h) + oy;
}

CztCalibMiniBundle::CztCalibMiniBundle(const CztMiniBundleDevices& devices,
                                       const CztMiniBundleCameras& cameras,
                                       const CztMiniBundleObservations& observations,
                                       const CztMiniBundlePoints& points, int verbosity)
    : m_nVerbosity(verbosity) {
    m_nIterationLimit = 8;
    // A stitch is placed by hand: one misplaced marker must not pull the photos off.
    m_bRobustByDefault = true;
    // Has to exist before the two Add calls below, which use it without a test.
    m_pObservations = std::make_unique<CztEObservationMap>();
    Build(devices, cameras, false, true);
    AddObservations(observations, true);
    AddPoints(points, true);
}

int CztCalibMiniBundle::Dump(const std::string& path) {
    return ZtWriteEngineDump(*m_pShotMap, *m_pPointMap, path);
}

// Adds the shots of each device as a group keyed by its lowest shot id. Ids already present are
// skipped, so a call without clear only adds new shots.
void CztCalibMiniBundle::Build(const CztMiniBundleDevices& devices, const CztMiniBundleCameras& cameras,
                               bool keepRecordFocal, bool clear) {
    if (clear) {
        ClearShots();
    }
    for (const auto& [device, shots] : devices) {
        if (device == nullptr || shots.empty()) {
            continue;
        }
        // These values hold if the device leaves them untouched. State 2 replaces the focal by 35,
        // and state 0 leads to the extra lock further down.
        int state = 1;
        int perShot = 0;
        double focal = 0.0;
        device->GetFocal(state, perShot, focal);
        if (state == 2) {
            focal = 35.0;
        }
        const double filmBack = device->GetFilmBackWidth();
        const int first = *shots.begin();
        for (int shot : shots) {
            auto camera = cameras.find(shot);
            // A record without an image size gives no pixel scale: the shot cannot be placed.
            if (camera == cameras.end() || m_pShotMap->GetSon(shot) != nullptr ||
                !(camera->second.width >= 1.0) || !(camera->second.height >= 1.0)) {
                continue;
            }
            CztCamParam record = camera->second;
            if (!keepRecordFocal && filmBack > 0.0) {
                // Turns a focal in film units into pixels: width 6000, focal 35 and film back 36
                // give 5833.3. Without a positive film back the focal of the record stays.
                record.focal = record.width * focal / filmBack;
            }
            // With perShot set, each shot passes its own id for the focal; otherwise the whole
            // group passes the id of its first shot. That id is just a key and is used even if the
            // first shot itself was skipped.
            const int focalId = perShot != 0 ? shot : first;
            // Shot nodes point at these entries, which are replaced in place and never erased.
            CztMiniBundle_ScanDev& scan = m_scanDevices[shot];
            scan = CztMiniBundle_ScanDev(record);
            if (!AddShot(49, shot, &scan, -1, -1, first, focalId, first, focalId)) {
                continue;
            }
            if (state == 0) {
                SetShotParamLock(shot, 0x040, true, true);
            }
            SetInitialValues(shot, scan, true);
        }
    }
}

// Writes the pose and then the intrinsics, converted from pixels to device units, and sets the
// locks last.
void CztCalibMiniBundle::SetInitialValues(int shot, const CztMiniBundle_ScanDev& device, bool setFocal) {
    const CztCamParam& record = device.GetRecord();
    SetShotPose(shot, record.GetPoseMatrix());
    if (setFocal && device.GetImageWidth() > 0) {
        double w = 0.0;
        double h = 0.0;
        device.GetDimensions(w, h);
        // The inverse of the conversion in Build when the device width equals the film back:
        // 5833.3 / (6000 / 36) is 35 again.
        const double focal = record.focal / (device.GetImageWidth() / w);
        SetShotSon(shot, CztENodeCamera::kFocalLength, &focal, true);
    }
    SetShotSon(shot, CztENodeCamera::kDistortion, record.disto, true);
    const double principal[2] = {device.NormalizedX(record.cx), device.NormalizedY(record.cy)};
    SetShotSon(shot, CztENodeCamera::kPrincipalPoint, principal, true);
    // The image proportions are folded in: 6000 by 3000 with a record aspect of 1 gives 2. A zero
    // height would divide by zero, so the record value is then used alone.
    const double aspect = record.height != 0.0 ? record.width / record.height * record.aspect : record.aspect;
    SetShotSon(shot, CztENodeCamera::kAspectRatio, &aspect, true);
    SetShotParamLock(shot, 0x100 | 0x200 | 0x080, true, false);
    m_initialisedShots[shot] = true;
}

void CztCalibMiniBundle::AddObservations(const CztMiniBundleObservations& observations, bool clear) {
    if (clear) {
        m_pObservations->Clear();
    }
    for (const auto& [shot, byPoint] : observations) {
        for (const auto& [point, position] : byPoint) {
            m_pObservations->Set(shot, point, position);
        }
    }
}

// Creates a node for each observed id that has none yet. A given position whose id has no node is
// ignored, so observations must be added first.
void CztCalibMiniBundle::AddPoints(const CztMiniBundlePoints& points, bool clear) {
    if (clear) {
        ClearPoints();
    }
    for (const auto& [id, cells] : m_pObservations->GetSecondHalf()) {
        if (!cells.empty() && m_pPointMap->GetSon(id) == nullptr) {
            m_pPointMap->SetSon(id, NewPointNode(true));
        }
    }
    for (const auto& [id, position] : points) {
        if (m_pPointMap->GetSon(id) == nullptr) {
            continue;
        }
        SetPoint(id, position);
        for (int k = 0; k < 3; ++k) {
            // Leaves all three coordinates free, so a given position is a start value and not a
            // constraint.
            LockPointCoordinate(id, k, false);
        }
    }
}

// The mask names the shot parameters that may change. Parameters outside it are locked for the
// run, and shots outside movingShots are locked completely.
void CztCalibMiniBundle::FixGaugeAndRun(int mask, const std::set<int>& movingShots,
                                        const std::set<int>& allShots, const std::set<int>& movingPoints,
                                        const std::set<int>& allPoints) {
    // If all shots and points move, the whole scene can shift, turn and scale without changing the
    // residual. Something must then be held, which takes at least two cameras. The points are
    // compared by count only.
    const bool gauge =
        movingShots == allShots && movingPoints.size() == allPoints.size() && movingShots.size() > 1;
    int anchor = -1;
    int scaleShot = -1;
    int axisBit = 0;
    if (gauge) {
        std::map<int, CztCamParam> cameras;
        CollectCameras(cameras);
        std::vector<std::pair<int, CztVect3<double>>> centres;
        CztVect3<double> mean{0.0, 0.0, 0.0};
        for (int id : movingShots) {
            auto camera = cameras.find(id);
            if (camera != cameras.end()) {
                centres.emplace_back(id, camera->second.position);
                mean = mean + camera->second.position;
            }
        }
        if (centres.size() > 1) {
            mean = mean * (1.0 / static_cast<double>(centres.size()));
            double spread[3] = {0.0, 0.0, 0.0};
            for (const auto& [id, c] : centres) {
                for (int k = 0; k < 3; ++k) {
                    spread[k] += (c[k] - mean[k]) * (c[k] - mean[k]);
                }
            }
            int axis = 0;
            // Picks the axis along which the centres spread most, as the sum of squares about the
            // mean. The comparisons are strict, so a tie for the largest keeps axis 0.
            if (spread[0] > spread[1] && spread[0] > spread[2]) {
                axis = 0;
            } else if (spread[1] > spread[0] && spread[1] > spread[2]) {
                axis = 1;
            } else if (spread[2] > spread[0] && spread[2] > spread[1]) {
                axis = 2;
            }
            std::stable_sort(centres.begin(), centres.end(), [axis](const auto& a, const auto& b) {
                return a.second[axis] < b.second[axis];
            });
            // The lower median, chosen so that a next element exists: two centres give 0 and 1,
            // five give 2 and 3.
            const std::size_t median = (centres.size() - 1) / 2;
            anchor = centres[median].first;
            scaleShot = centres[median + 1].first;
            axisBit = 1 << axis;
            if (m_nVerbosity > 1) {
                std::cout << "All the cameras are moving. Forcing gauge : camera " << anchor
                          << " won't move (locked EXTR). Camera " << scaleShot
                          << " won't move too (only OC/scale fix). Axis : " << axis << std::endl;
            }
            // Holding the pose of the anchor removes shift and rotation. One centre coordinate of
            // its neighbour along the widest axis then removes the scale.
            SetShotParamLock(anchor, kZtLockExtrinsics, true, false);
            SetShotParamLock(scaleShot, axisBit, true, false);
        }
    }
    // Taken after the gauge locks, so these masks contain them; the last step of the method has to
    // release them separately.
    std::map<int, int> recorded;
    for (int shot : allShots) {
        recorded[shot] = GetShotLockMask(shot, true);
    }
    for (int shot : allShots) {
        // Frees only what the mask allows and was not locked before: mask 7 with recorded 2 frees
        // 5. The next call locks what lies outside the mask.
        SetShotParamLock(shot, mask & ~recorded[shot], false, false);
        SetShotParamLock(shot, kZtLockAll & ~mask, true, false);
    }
    // The recorded mask reads one leaf per block: the gauge's single axis is locked again.
    if (anchor >= 0) {
        SetShotParamLock(anchor, kZtLockExtrinsics, true, false);
        SetShotParamLock(scaleShot, axisBit, true, false);
    }
    for (int shot : allShots) {
        if (movingShots.count(shot) == 0) {
            SetShotParamLock(shot, mask, true, false);
        }
    }
    ApplyParameterRanges();
    // The outcome is read through the cameras, the points and the residual: the status is not.
    AdjustWithRejection(allShots, allPoints, movingPoints, [&] {
        // Built inside the callback, so each call sets up its problem from the observations and
        // values as they are at that moment.
        CztEGraphMinimization setup(m_pObservations.get(), m_bUseResidualStore ? &m_residuals : nullptr,
                                    &m_covariances, m_pShotMap, m_pPointMap, this);
        setup.Run(allShots, allPoints, movingShots, movingPoints, 1e-5);
        return kZtCalibDone;
    });
    for (int shot : allShots) {
        // Puts each shot back to its recorded mask by locking the recorded bits and freeing the
        // others.
        SetShotParamLock(shot, recorded[shot], true, false);
        SetShotParamLock(shot, kZtLockAll & ~recorded[shot], false, false);
    }
    if (anchor >= 0) {
        // The step above has just locked the gauge again from the recorded masks, so it is
        // released here.
        SetShotParamLock(anchor, kZtLockExtrinsics, false, false);
        SetShotParamLock(scaleShot, axisBit, false, false);
    }
}
