/*
 * Fills camera parameters that have no value yet by interpolating them along the shot ids. For
 * each parameter block, one function object collects keys from the key shots into a spline, and a
 * second one evaluates that spline at the target shots and writes the result into their leaves.
 * InterpolateShotParameters runs this pair block by block, with rotations going through
 * quaternions and the other blocks through linear splines. Keys must be collected before targets
 * are visited, and the shot map is recomputed after each block that changed something.
 */
#include "calibration/engine/ztCameraPathSplines.h"

#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztNodeShot.h"
#include "calibration/minimiser/ztENodeCamera.h"

namespace {

// The values of a block as doubles: 3, 2 or 1 of them.
template <typename T>
constexpr int kComponents = 1;
template <>
constexpr int kComponents<CztVect3<double>> = 3;
template <>
constexpr int kComponents<CztVect2<double>> = 2;

template <typename T>
void ToArray(const T& value, double* out) {
    // The branch is chosen at compile time because a plain double cannot be indexed.
    if constexpr (kComponents<T> == 1) {
        out[0] = value;
    } else {
        for (int i = 0; i < kComponents<T>; ++i) {
            out[i] = value[i];
        }
    }
}

CztENode* SonOf(CztENode* shot, int son) {
    auto* camera = dynamic_cast<CztENodeCamera*>(shot);
    return camera != nullptr ? camera->GetSon(son) : nullptr;
}

CztENodeGeneral3Rotation* RotationOf(CztENode* shot) {
    return dynamic_cast<CztENodeGeneral3Rotation*>(SonOf(shot, CztENodeCamera::kRotation));
}

} // namespace

bool ApplyToShots(const CztENodeCompositeMap* shots, CztMapFuncObject& function, const std::set<int>& ids) {
    bool any = false;
    for (int id : ids) {
        CztENode* node = shots->GetSon(id);
        if (dynamic_cast<CztNodeShot*>(node) != nullptr) {
            // The call stands before the || so that it still runs for the remaining shots once one
            // of them has answered true.
            any = function(id, node) || any;
        }
    }
    return any;
}

void SetLeafValues(int count, CztENodeLeaf<double>* const* leaves, const double* values) {
    for (int i = 0; i < count; ++i) {
        leaves[i]->SetValue(values[i]);
    }
}

bool SetNodeLeaves(CztENode* node, int count, const double* values) {
    auto* composite = dynamic_cast<CztENodeCompositeVector*>(node);
    if (composite == nullptr) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(composite->GetSon(i));
        if (leaf == nullptr) {
            return false;
        }
        leaf->SetValue(values[i]);
    }
    return true;
}

template <typename T>
bool CztFuncObjInitShotParamSpline<T>::operator()(int id, CztENode* shot) {
    CztENode* son = SonOf(shot, m_nSon);
    // A shot without a value for this block adds no key, so the curve simply spans the gap between
    // the keys around it.
    if (son == nullptr || !son->IsInit()) {
        return false;
    }
    son->Compute();
    typename CztSplineLinear<T>::Key key;
    if constexpr (kComponents<T> == 1) {
        auto* leaf = dynamic_cast<CztEDataHolder<double>*>(son);
        if (leaf == nullptr) {
            return false;
        }
        key.value = leaf->GetValue();
    } else {
        auto* block = dynamic_cast<CztEDataHolder<T>*>(son);
        if (block == nullptr) {
            return false;
        }
        key.value = block->GetValue();
    }
    m_pSpline->SetKey(static_cast<double>(id), key);
    return true;
}

template <typename T>
bool CztFuncObjInterpolateNode_sSpline<T>::operator()(int id, CztENode* shot) {
    const T value = m_pSpline->Evaluate(static_cast<double>(id));
    CztENode* son = SonOf(shot, m_nSon);
    // Only empty sons are written, so a target that already holds a value keeps it. This test also
    // turns away a missing son.
    if (!m_filter(son)) {
        return false;
    }
    double values[kComponents<T>];
    ToArray(value, values);
    return SetNodeLeaves(son, kComponents<T>, values);
}

bool CztFuncObjInterpolateLeafSpline::operator()(int id, CztENode* shot) {
    const double value = m_pSpline->Evaluate(static_cast<double>(id));
    auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(SonOf(shot, m_nSon));
    // A son that is missing or is not a double leaf becomes null in the cast, and the filter
    // rejects null before the write below.
    if (!m_filter(leaf)) {
        return false;
    }
    leaf->SetValue(value);
    return true;
}

bool CztFuncObjInitShotRotQuaternionSpline::operator()(int id, CztENode* shot) {
    CztENodeGeneral3Rotation* rotation = RotationOf(shot);
    if (rotation == nullptr || !rotation->IsInit()) {
        return false;
    }
    rotation->Compute();
    CztMatrix33 m;
    for (int k = 0; k < 9; ++k) {
        m.m[k] = rotation->GetValue().m[k];
    }
    CztQuaternion q = ZtMatrixToQuaternion(m);
    // q and -q describe the same rotation, so the sign can be chosen freely. A negative dot
    // product with the previous key means the two lie in opposite hemispheres: after (0, 0, 0, 1),
    // the key (0, 0, 0, -1) is stored as (0, 0, 0, 1). The first key has nothing to be compared
    // with and is taken as it is.
    if (!m_bFirstKey && CztQuaternion::Dot(q, m_previous) < 0.0) {
        q = {-q.x, -q.y, -q.z, -q.w};
    }
    CztQuaternionSpline::Key key;
    key.value = q;
    m_pSpline->SetKey(static_cast<double>(id), key);
    // The key is remembered after the sign choice, so each new key is aligned with what the spline
    // really holds. This relies on ids arriving in ascending order, as ApplyToShots delivers them.
    m_previous = q;
    m_bFirstKey = false;
    return true;
}

bool CztFuncObjInterpolateShotRotQuaternionSpline::operator()(int id, CztENode* shot) {
    CztENodeGeneral3Rotation* rotation = RotationOf(shot);
    if (rotation == nullptr || !m_filter(rotation)) {
        return false;
    }
    const CztMatrix33 m = CztQuaternion::ToMatrix(m_pSpline->Evaluate(static_cast<double>(id)));
    CztEMatrixRot3 value;
    for (int k = 0; k < 9; ++k) {
        value.m[k] = m.m[k];
    }
    // The matrix is converted back to the rotation parameters that the given kind and option
    // select, so the node's own sons receive the values.
    rotation->SetFromMatrix(value, m_nKind, m_bOption);
    return true;
}

// The member templates are defined in this source file, so the types in use must be instantiated
// here. Single values are written by CztFuncObjInterpolateLeafSpline, hence no double version of
// the node interpolator.
template class CztFuncObjInitShotParamSpline<CztVect3<double>>;
template class CztFuncObjInitShotParamSpline<CztVect2<double>>;
template class CztFuncObjInitShotParamSpline<double>;
template class CztFuncObjInterpolateNode_sSpline<CztVect3<double>>;
template class CztFuncObjInterpolateNode_sSpline<CztVect2<double>>;

namespace {

// One vector or scalar block: keys from the key shots, values into the targets' empty sons.
template <typename T, typename Interpolate>
bool InterpolateBlock(CztENodeCompositeMap* shots, int son, const std::set<int>& targets,
                      const std::set<int>& keys) {
    // The spline lives only for this call; both function objects just point to it and must not
    // outlive it.
    CztSplineLinear<T> spline;
    CztFuncObjInitShotParamSpline<T> init(son, &spline);
    ApplyToShots(shots, init, keys);
    Interpolate interpolate(son, &spline);
    return ApplyToShots(shots, interpolate, targets);
}

} // namespace

// An id may be in both sets: for each block it then acts as a key if it holds a value and as a
// target if it does not.
int CztCalibEngine::InterpolateShotParameters(const std::set<int>& targets, const std::set<int>& keys) {
    if (keys.empty()) {
        return kZtCalibFailed;
    }
    m_pShotMap->Compute();
    bool changed = false;
    // Recomputing right after a change lets the following blocks work on an up-to-date map; a
    // block that wrote nothing skips that cost.
    auto block = [&](bool blockChanged) {
        if (blockChanged) {
            m_pShotMap->Compute();
            changed = true;
        }
    };
    block(InterpolateBlock<CztVect3<double>, CztFuncObjInterpolateNode_sSpline<CztVect3<double>>>(
        m_pShotMap, CztENodeCamera::kOpticalCenter, targets, keys));
    {
        CztQuaternionSpline spline;
        CztFuncObjInitShotRotQuaternionSpline init(&spline);
        // Without a key rotation the targets' rotations stay uninitialised.
        if (ApplyToShots(m_pShotMap, init, keys)) {
            CztFuncObjInterpolateShotRotQuaternionSpline interpolate(&spline, m_nRotationKind,
                                                                     m_bRotationOption);
            block(ApplyToShots(m_pShotMap, interpolate, targets));
        }
    }
    block(InterpolateBlock<CztVect2<double>, CztFuncObjInterpolateNode_sSpline<CztVect2<double>>>(
        m_pShotMap, CztENodeCamera::kPrincipalPoint, targets, keys));
    block(InterpolateBlock<double, CztFuncObjInterpolateLeafSpline>(m_pShotMap, CztENodeCamera::kAspectRatio,
                                                                    targets, keys));
    block(InterpolateBlock<double, CztFuncObjInterpolateLeafSpline>(m_pShotMap, CztENodeCamera::kFocalLength,
                                                                    targets, keys));
    block(InterpolateBlock<CztVect3<double>, CztFuncObjInterpolateNode_sSpline<CztVect3<double>>>(
        m_pShotMap, CztENodeCamera::kDistortion, targets, keys));
    // Failure is also the answer when there was nothing to fill, for example when every target
    // already had all its values.
    return changed ? kZtCalibDone : kZtCalibFailed;
}
