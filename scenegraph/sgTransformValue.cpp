/*
 * Builds a node's local matrix from its components, and edits them so that the node stays put when
 * a pivot moves. Setters store a component and mark the cached matrix dirty; GetMatrix rebuilds it
 * on the next request. Changes to the scaling stage first note where the rotation pivot sits on
 * the node, then store the new value, then hand that point to SetRotationPivot. Rotate works
 * through quaternions and turns the result back into Euler angles.
 */
#include "scenegraph/sgTransformValue.h"

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"

#include <cmath>
#include <numbers>

using Vect = CsgTransformValue::Vect;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kGimbalEpsilon = 1e-10;

CztMatrix33 EulerMatrix(const Vect& angles) {
    CztMatrix33 m;
    ZtEulerToMatrix(m.m, angles.x, angles.y, angles.z);
    return m;
}

// Shifts a by whole turns towards the target g.
double NearestTurn(double a, double g) { return a + 2.0 * kPi * std::floor((g - a + kPi) / (2.0 * kPi)); }

double Distance(const Vect& a, const Vect& g) {
    return std::fabs(a.x - g.x) + std::fabs(a.y - g.y) + std::fabs(a.z - g.z);
}

// Matrices are stored column by column, so elements 12 to 14 are the translation.
Vect Translation(const CsgMatrix4& m) { return {m.m[12], m.m[13], m.m[14]}; }

} // namespace

CztVect3<double> ZtTransformPoint(const CsgMatrix4& m, const CztVect3<double>& p) {
    const CztVect4<double> q = CsgMatrix4::Transform(m, {p.x, p.y, p.z, 1.0});
    return {q.x, q.y, q.z};
}

CztVect3<double> ZtTransformVector(const CsgMatrix4& m, const CztVect3<double>& v) {
    const CztVect4<double> q = CsgMatrix4::Transform(m, {v.x, v.y, v.z, 0.0});
    return {q.x, q.y, q.z};
}

CsgMatrix4 ZtMatrixProduct(const CsgMatrix4& a, const CsgMatrix4& b) {
    CsgMatrix4 result;
    // The operands go in swapped: this order gives a·b, which applies b first to a column vector.
    return CsgMatrix4::Multiply(result, b, a);
}

// The dirty flag and the matrix travel together, so a valid cache stays valid in the copy. A new
// component has to be added here as well as in Reset, operator!= and ComposeMatrix.
CsgTransformValue& CsgTransformValue::operator=(const CsgTransformValue& other) {
    m_translation = other.m_translation;
    m_rotation = other.m_rotation;
    m_scaling = other.m_scaling;
    m_rotationPivotOffset = other.m_rotationPivotOffset;
    m_rotationAxis = other.m_rotationAxis;
    m_scalingPivotOffset = other.m_scalingPivotOffset;
    m_rotationPivotCompensation = other.m_rotationPivotCompensation;
    m_scalingPivotCompensation = other.m_scalingPivotCompensation;
    m_bDirty = other.m_bDirty;
    m_matrix = other.m_matrix;
    return *this;
}

CsgMatrix4 CsgTransformValue::ComposeMatrix(const Vect& t, const Vect& s, const Vect& r, const Vect& ra,
                                            const Vect& rpo, const Vect& spo, const Vect& rpc,
                                            const Vect& spc) {
    // Closed form of the ten factors: x' = t + rpc - rpo + R·Ra·(S·(x + spo) + spc - spo + rpo).
    CztMatrix33 rotation;
    EulerMatrix(r).Multiply(rotation, EulerMatrix(ra));
    // The part of the bracket that does not depend on x. With s.x = 2, spo.x = -1 and the other
    // offsets 0 it is -2 + 1 = -1, so x = 1 maps to 2 - 1 = 1 and the scaling pivot stays fixed.
    const Vect inner{s.x * spo.x + spc.x - spo.x + rpo.x, s.y * spo.y + spc.y - spo.y + rpo.y,
                     s.z * spo.z + spc.z - spo.z + rpo.z};
    const Vect rotated = Matrix33TimesVector(rotation, inner);
    CsgMatrix4 m;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Scaling acts before rotation, so each factor multiplies a whole column. The bottom
            // row is not written and has to come from the default matrix as 0, 0, 0, 1.
            m.m[4 * col + row] = rotation.m[3 * row + col] * s[col];
        }
        m.m[12 + row] = t[row] + rpc[row] - rpo[row] + rotated[row];
    }
    return m;
}

const CsgMatrix4& CsgTransformValue::GetMatrix() const {
    if (m_bDirty) {
        m_matrix =
            ComposeMatrix(m_translation, m_scaling, m_rotation, m_rotationAxis, m_rotationPivotOffset,
                          m_scalingPivotOffset, m_rotationPivotCompensation, m_scalingPivotCompensation);
        m_bDirty = false;
    }
    return m_matrix;
}

CsgMatrix4 CsgTransformValue::GetInverseMatrix() const {
    CsgMatrix4 inverse;
    return GetMatrix().Inverse(inverse);
}

CsgMatrix4 CsgTransformValue::GetScalingMatrix() const {
    const Vect zero;
    return ComposeMatrix(zero, m_scaling, zero, zero, zero, m_scalingPivotOffset, zero,
                         m_scalingPivotCompensation);
}

Vect CsgTransformValue::GetPivotPosition() const {
    CsgMatrix4 inverse;
    GetScalingMatrix().Inverse(inverse);
    return ZtTransformPoint(inverse, -m_rotationPivotOffset);
}

Vect CsgTransformValue::TransformPoint(const Vect& p) const { return ZtTransformPoint(GetMatrix(), p); }

Vect CsgTransformValue::InverseTransformPoint(const Vect& p) const {
    return ZtTransformPoint(GetInverseMatrix(), p);
}

Vect CsgTransformValue::TransformVector(const Vect& v) const { return ZtTransformVector(GetMatrix(), v); }

void CsgTransformValue::SetTranslation(const Vect& v) {
    m_translation = v;
    m_bDirty = true;
}

void CsgTransformValue::SetRotation(const Vect& angles) {
    m_rotation = angles;
    m_bDirty = true;
}

void CsgTransformValue::SetRotationAxis(const Vect& angles) {
    m_rotationAxis = angles;
    m_bDirty = true;
}

void CsgTransformValue::SetRotationPivotCompensation(const Vect& v) {
    m_rotationPivotCompensation = v;
    m_bDirty = true;
}

void CsgTransformValue::Translate(const Vect& v) {
    m_translation += v;
    m_bDirty = true;
}

void CsgTransformValue::SetScaling(const Vect& v) {
    // The pivot has to be read while the old scaling is in force. A pivot at x = 2 has rpo.x = -2
    // at scaling 1 and gets -6 at scaling 3.
    const Vect pivot = GetPivotPosition();
    m_scaling = v;
    m_bDirty = true;
    SetRotationPivot(pivot);
}

void CsgTransformValue::Scale(const Vect& v) {
    const Vect pivot = GetPivotPosition();
    m_scaling = {m_scaling.x * v.x, m_scaling.y * v.y, m_scaling.z * v.z};
    m_bDirty = true;
    SetRotationPivot(pivot);
}

void CsgTransformValue::SetScalingPivotCompensation(const Vect& v) {
    const Vect pivot = GetPivotPosition();
    m_scalingPivotCompensation = v;
    m_bDirty = true;
    SetRotationPivot(pivot);
}

void CsgTransformValue::SetRotationPivot(const Vect& p) {
    const Vect zero;
    const Vect unit{1.0, 1.0, 1.0};
    const Vect newOffset = -ZtTransformPoint(GetScalingMatrix(), p);
    // a and b are the rotation stage with the old and the new offset. They share one rotation, so
    // a·b⁻¹ is a pure translation: the new compensation. For a half turn about z and a pivot moved
    // from 0 to x = 1, a gives -x, b gives 2 - x, and the compensation is -2.
    const CsgMatrix4 a = ComposeMatrix(zero, unit, m_rotation, m_rotationAxis, m_rotationPivotOffset, zero,
                                       m_rotationPivotCompensation, zero);
    const CsgMatrix4 b = ComposeMatrix(zero, unit, m_rotation, m_rotationAxis, newOffset, zero, zero, zero);
    CsgMatrix4 bInverse;
    b.Inverse(bInverse);
    m_rotationPivotCompensation = Translation(ZtMatrixProduct(a, bInverse));
    m_rotationPivotOffset = newOffset;
    m_bDirty = true;
}

void CsgTransformValue::SetScalingPivot(const Vect& p) {
    const Vect zero;
    const Vect pivot = GetPivotPosition();
    const Vect newOffset = -p;
    // The same comparison for the scaling stage: with s.x = 2 and the pivot moved from 0 to 1, a
    // gives 2x, b gives 2x - 1, so the compensation is 1.
    const CsgMatrix4 a = ComposeMatrix(zero, m_scaling, zero, zero, zero, m_scalingPivotOffset, zero,
                                       m_scalingPivotCompensation);
    const CsgMatrix4 b = ComposeMatrix(zero, m_scaling, zero, zero, zero, newOffset, zero, zero);
    CsgMatrix4 bInverse;
    b.Inverse(bInverse);
    m_scalingPivotCompensation = Translation(ZtMatrixProduct(a, bInverse));
    m_scalingPivotOffset = newOffset;
    m_bDirty = true;
    SetRotationPivot(pivot);
}

void CsgTransformValue::Rotate(const Vect& d) {
    const CztQuaternion q = CztQuaternion::Multiply(ZtMatrixToQuaternion(EulerMatrix(d)),
                                                    ZtMatrixToQuaternion(EulerMatrix(m_rotation)));
    const CztMatrix33 rm = CztQuaternion::ToMatrix(q);
    // (row, column) counted from 1.
    auto m = [&rm](int r, int c) {
        return rm.m[3 * (r - 1) + (c - 1)];
    };
    // For RotZ·RotY·RotX this is the absolute cosine of y, so the first solution has y between
    // -pi/2 and pi/2.
    const double c = std::sqrt(m(2, 1) * m(2, 1) + m(1, 1) * m(1, 1));
    const Vect target = m_rotation + d;
    Vect first;
    Vect second;
    bool hasSecond = false;
    if (c > kGimbalEpsilon) {
        first = {std::atan2(m(3, 2), m(3, 3)), std::atan2(-m(3, 1), c), std::atan2(m(2, 1), m(1, 1))};
        // Half a turn more in x and z with y mirrored to pi - y describes the same rotation.
        second.x = first.x <= kPi - kGimbalEpsilon ? first.x + kPi : first.x - kPi;
        second.y = first.y >= -(kPi - kGimbalEpsilon) ? kPi - first.y : -kPi - first.y;
        second.z = first.z <= kPi - kGimbalEpsilon ? first.z + kPi : first.z - kPi;
        hasSecond = true;
    } else {
        // With the cosine near 0, x and z turn about the same axis, so z is set to 0 and x carries
        // the whole turn.
        first = {std::atan2(-m(2, 3), m(2, 2)), std::atan2(-m(3, 1), c), 0.0};
    }
    for (int i = 0; i < 3; ++i) {
        first[i] = NearestTurn(first[i], target[i]);
        second[i] = NearestTurn(second[i], target[i]);
    }
    // Turning y from 1.5 by 0.2 with x = z = 0 yields about (pi, 1.44, pi) first and (0, 1.7, 0)
    // second; the second lies nearer the target and is kept.
    m_rotation = hasSecond && Distance(first, target) > Distance(second, target) ? second : first;
    m_bDirty = true;
}

void CsgTransformValue::Reset() {
    m_translation = m_rotation = m_rotationAxis = Vect{};
    m_rotationPivotOffset = m_scalingPivotOffset = Vect{};
    m_rotationPivotCompensation = m_scalingPivotCompensation = Vect{};
    m_firstEditPivot = m_secondEditPivot = Vect{};
    m_scaling = {1.0, 1.0, 1.0};
    m_bDirty = true;
}

bool CsgTransformValue::operator!=(const CsgTransformValue& other) const {
    return m_translation != other.m_translation || m_rotation != other.m_rotation ||
           m_scaling != other.m_scaling || m_rotationPivotOffset != other.m_rotationPivotOffset ||
           m_rotationAxis != other.m_rotationAxis || m_scalingPivotOffset != other.m_scalingPivotOffset ||
           m_rotationPivotCompensation != other.m_rotationPivotCompensation ||
           m_scalingPivotCompensation != other.m_scalingPivotCompensation;
}
