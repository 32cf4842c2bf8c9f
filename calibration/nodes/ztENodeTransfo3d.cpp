/*
 * Limits the Euler angles of a rotation to per-angle bounds. The matrix is split into three
 * angles, the enabled ones are clamped and the matrix is rebuilt; positions pass through
 * unchanged.
 */
#include "calibration/nodes/ztENodeTransfo3d.h"

#include "numerics/ztRotation.h"

#include <algorithm>

namespace {

// The upper bound is tested first, so it wins when the bounds cross, and a NaN angle also becomes
// upper. With bounds -0.1 and 0.1, 0.3 gives 0.1 and -0.5 gives -0.1.
double ClampAngle(double a, double lower, double upper) {
    if (!(std::max(a, lower) < upper)) {
        return upper;
    }
    if (!(a > lower)) {
        return lower;
    }
    return a;
}

} // namespace

bool CztEDataModifierTransfo3d::Modify(const CztEMatrixRot3& input, CztEMatrixRot3& output) const {
    if (!m_bClampEnabled[0] && !m_bClampEnabled[1] && !m_bClampEnabled[2]) {
        output = input;
        return false;
    }
    double angles[3];
    ZtMatrixToEuler(input.m, angles[0], angles[1], angles[2]);
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (m_bClampEnabled[i]) {
            const double clamped = ClampAngle(angles[i], m_dLower[i], m_dUpper[i]);
            changed = changed || clamped != angles[i];
            angles[i] = clamped;
        }
    }
    // Rebuilt even when no angle moved, so output can differ from input by rounding although false
    // is returned.
    ZtEulerToMatrix(output.m, angles[0], angles[1], angles[2]);
    return changed;
}

bool CztEDataModifierTransfo3d::Modify(const CztVect3<double>& input, CztVect3<double>& output) const {
    output = input;
    return false;
}

void CztEDataModifierTransfo3d::SetAngleClamp(int angle, double lower, double upper) {
    if (angle < 0 || angle > 2) {
        return;
    }
    m_bClampEnabled[angle] = true;
    m_dLower[angle] = lower;
    m_dUpper[angle] = upper;
}

bool CztEDataModifierTransfo3d::IsAngleClamped(int angle) const {
    return angle >= 0 && angle <= 2 && m_bClampEnabled[angle];
}
