/*
 * Moves the whole scene by a 4x4 transform and builds the transforms that need it: a frame from
 * axes, a uniform scale and a mirror. The callers first make their matrix and return early if that
 * fails, then hand it to ApplyTransform. That method works out new points, centres and rotations
 * from the old scene and only then writes them, so the order of its two passes matters.
 * FixMirroring decides by a vote over the observations whether the mirror is needed.
 */
#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztSceneTransforms.h"
#include "numerics/mth/mthBlocks.h"

#include <cmath>

namespace {

using CztEPointNode = CztENode_s<CztVect3<double>>;

// Writes all sixteen entries, so earlier contents do not matter. A matrix without storage is
// reported as false and left alone.
bool SetDiagonal(mthMatrix* m, double a, double b, double c, double d) {
    if (m->values == nullptr) {
        return false;
    }
    const double diagonal[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            mthMatElt(*m, i, j) = i == j ? diagonal[i] : 0.0;
        }
    }
    return true;
}

} // namespace

// Only fills the matrix; the accessor lets the geometry function read point positions from this
// engine by id.
int CztCalibEngine::ComputeCoordinateSystem(int origin, const CztCoordAxis_Itf* first,
                                            const CztCoordAxis_Itf* second, mthMatrix* transform) {
    CztCalibEnginePointAccessor accessor(this);
    return ZtCoordinateSystemFromAxes(origin, first, second, accessor, transform);
}

// Returns the factor that brings the present distance of two points to the wanted one: points 2
// apart that should be 5 apart give 2.5. The scene is not changed; ApplyScale takes the factor.
int CztCalibEngine::ComputeScaleFactor(int pointA, int pointB, double distance, double& factor) {
    // Written as a negated comparison so that a NaN distance is refused along with one near zero.
    // The length below is tested the same way, which also catches coincident points before the
    // division.
    if (pointA == pointB || !(std::fabs(distance) >= 1e-10)) {
        return kZtCalibFailed;
    }
    CztVect3<double> a;
    CztVect3<double> b;
    if (ReadPoint(pointA, a) != kZtCalibDone || ReadPoint(pointB, b) != kZtCalibDone) {
        return kZtCalibFailed;
    }
    const double length =
        std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    if (!(length >= 1e-10)) {
        return kZtCalibFailed;
    }
    factor = distance / length;
    return kZtCalibDone;
}

// Expects a similarity: one uniform scale with a rotation and a shift. Points and shots that are
// not initialised are left out. The force flag is passed on only for the camera centres.
int CztCalibEngine::ApplyTransform(const mthMatrix& transform, bool force) {
    // Everything is transformed before anything is written, so that a point or a camera centre sent
    // to infinity leaves the scene as it was.
    m_pPointMap->Compute();
    std::map<int, CztEPointNode*> points;
    CollectInitPointNodes(points);
    std::vector<std::pair<CztEPointNode*, CztVect3<double>>> newPoints;
    newPoints.reserve(points.size());
    for (const auto& [id, node] : points) {
        CztVect3<double> moved;
        const int status = ZtTransformPoint(transform, node->GetValue(), moved);
        if (status != kZtCalibDone) {
            return status;
        }
        newPoints.emplace_back(node, moved);
    }

    CztMatrix33 r3;
    if (!mthGetMatrix33(transform, r3)) {
        return kZtCalibDegenerate;
    }
    // The Frobenius norm of s R is s times the square root of 3, so the division recovers s. For
    // diag(2, 2, 2) the norm is 3.464 and the scale 2.
    const double scale = mthMatNormFrobenius(mthMatInit(r3.m, 3, 3)) / std::sqrt(3.0);
    if (!(scale >= 1e-10)) {
        return kZtCalibDegenerate;
    }
    m_pShotMap->Compute();
    struct CameraMove {
        int shot;
        bool movePosition;
        CztVect3<double> centre;
        bool moveRotation;
        CztEMatrixRot3 rotation;
    };
    std::vector<CameraMove> moves;
    // Shots can share a position or rotation block. The sets remember blocks already met, so that
    // each gets one new value, planned by the first shot that holds it.
    std::set<const CztENode*> positionBlocks;
    std::set<const CztENode*> rotationBlocks;
    for (const auto& [id, node] : m_pShotMap->GetSons()) {
        auto* shot = dynamic_cast<CztNodeShot*>(node);
        if (shot == nullptr || !shot->IsInit()) {
            continue;
        }
        CameraMove move{id, false, {}, false, {}};
        if (positionBlocks.insert(shot->GetSon(CztENodeCamera::kOpticalCenter)).second) {
            // A shared coordinate leaf moves with its first block; every block starts from the
            // values before this transform, which all of them still hold here.
            const int status = ZtTransformPoint(transform, shot->GetOpticalCenter(), move.centre);
            if (status != kZtCalibDone) {
                return status;
            }
            move.movePosition = true;
        }
        if (rotationBlocks.insert(shot->GetSon(CztENodeCamera::kRotation)).second) {
            // World to camera: x = Rc (X - C). With X' = s R X + t the camera keeps its view when
            // Rc' = Rc R^T.
            const CztEMatrixRot3 rc = shot->GetRotation();
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    double sum = 0.0;
                    for (int k = 0; k < 3; ++k) {
                        // The index 3 * j + k reads row j of R, which makes this the product with
                        // the transpose. Dividing by the scale leaves a pure rotation, as a camera
                        // rotation must carry no scale.
                        sum += rc.m[3 * i + k] * r3.m[3 * j + k] / scale;
                    }
                    move.rotation.m[3 * i + j] = sum;
                }
            }
            move.moveRotation = true;
        }
        // Recorded even when both blocks were claimed by an earlier shot, because the write pass
        // must still recompute this shot.
        moves.push_back(move);
    }

    // From here on the scene changes; the failures returned above all come before this point.
    for (const auto& [node, position] : newPoints) {
        for (int k = 0; k < 3; ++k) {
            if (auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(node->GetSon(k))) {
                leaf->SetValue(position[k]);
            }
        }
    }
    m_pPointMap->Compute();
    for (const CameraMove& move : moves) {
        CztNodeShot* shot = dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(move.shot));
        if (move.movePosition) {
            const double centre[3] = {move.centre.x, move.centre.y, move.centre.z};
            SetShotSon(move.shot, CztENodeCamera::kOpticalCenter, centre, force);
        }
        if (move.moveRotation) {
            shot->SetRotationMatrix(move.rotation, m_nRotationKind, m_bRotationOption);
        }
        shot->Compute();
    }
    return kZtCalibDone;
}

int CztCalibEngine::ApplyCoordinateSystem(int origin, const CztCoordAxis_Itf* first,
                                          const CztCoordAxis_Itf* second) {
    mthMatWrap transform(4, 4);
    const int status = ComputeCoordinateSystem(origin, first, second, &transform);
    if (status != kZtCalibDone) {
        return status;
    }
    return ApplyTransform(transform, true);
}

// The frame holds its axes as directions, while the transform is built from points, so each
// direction is added to the origin: origin (1, 0, 0) and first (0, 2, 0) give the point (1, 2, 0).
int CztCalibEngine::ApplyFrame(const CztCalibFrame& frame) {
    const CztVect3<double>& o = frame.origin;
    const CztVect3<double> a{o.x + frame.first.x, o.y + frame.first.y, o.z + frame.first.z};
    const CztVect3<double> b{o.x + frame.second.x, o.y + frame.second.y, o.z + frame.second.z};
    mthMatWrap transform(4, 4);
    const int status = ZtCoordinateSystemTransform(o, a, frame.firstAxis, b, frame.secondAxis, &transform);
    if (status != kZtCalibDone) {
        return status;
    }
    return ApplyTransform(transform, true);
}

// Scales about the world origin. A factor below 1e-10 in size fails the scale test in
// ApplyTransform before anything is written.
int CztCalibEngine::ApplyScale(double factor) {
    mthMatWrap transform(4, 4);
    if (!SetDiagonal(&transform, factor, factor, factor, 1.0)) {
        return kZtCalibFailed;
    }
    return ApplyTransform(transform, true);
}

int CztCalibEngine::MirrorZ() {
    mthMatWrap transform(4, 4);
    // In homogeneous coordinates this equals diag(1, 1, -1, 1): (1, 2, 3) becomes (-1, -2, 3, -1),
    // which is (1, 2, -3). The signs are chosen so that the upper 3x3 block, diag(-1, -1, 1), has
    // determinant +1 and is a proper rotation. Used as R in Rc R^T it turns x into -x in the
    // camera: the same pixel, with the depth sign reversed.
    if (!SetDiagonal(&transform, -1.0, -1.0, 1.0, -1.0)) {
        return kZtCalibFailed;
    }
    return ApplyTransform(transform, true);
}

// Mirrors the scene when more observed points lie behind their cameras than ahead. With flag sets
// in use, a single shot flagged for position or rotation ends the method early and the scene stays
// as it is.
int CztCalibEngine::FixMirroring() {
    if (m_bUseFlagSets) {
        for (const auto& [shot, record] : m_flagSets) {
            if ((record.m_nFlags & (kZtCamParamPosition | kZtCamParamRotation)) != 0) {
                return kZtCalibDone;
            }
        }
    }
    std::map<int, CztVect3<double>> points;
    std::map<int, CztCamParam> cameras;
    CollectPoints(points);
    CollectCameras(cameras);
    long long front = 0;
    long long behind = 0;
    if (m_pObservations != nullptr) {
        const auto& byShot = m_pObservations->GetFirstHalf();
        for (const auto& [shotId, camera] : cameras) {
            auto observed = byShot.find(shotId);
            if (observed == byShot.end()) {
                continue;
            }
            for (const auto& [pointId, pixel] : observed->second) {
                auto point = points.find(pointId);
                if (point == points.end()) {
                    continue;
                }
                if (camera.IsAhead(point->second, camera.PixelToWorldRay(pixel))) {
                    ++front;
                } else {
                    ++behind;
                }
            }
        }
    }
    // A tie keeps the scene, and so does a scene without usable observations, where both counts
    // are zero. With 40 ahead and 60 behind it is mirrored.
    if (front < behind) {
        return MirrorZ();
    }
    return kZtCalibDone;
}
