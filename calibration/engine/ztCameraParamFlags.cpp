/*
 * Turns the parameter records of a shot into allowed intervals and into a quadratic penalty for
 * straying from their middle. A flag bit selects a reference value, GetRange passes that value to
 * the flag's CztParamRange, and the two penalty functions compare a current value with the
 * resulting interval. The fixed, free and range-controlled queries only look up the range type and
 * leave the maps unchanged, whereas GetValue and GetRange may insert missing entries.
 */
#include "calibration/engine/ztCameraParamFlags.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;

// Value slot of each flag bit, bit 0 (1) first.
constexpr int kValueSlots[11] = {0, 1, 2, 3, 4, 5, 8, 10, 6, 7, 9};

// Bit order and slot order part after bit 5: flag 64 is bit 6 but sits in slot 8, while flag 256
// is bit 8 and sits in slot 6.
int ValueSlot(int flag) {
    for (int bit = 0; bit < 11; ++bit) {
        if (flag == (1 << bit)) {
            return kValueSlots[bit];
        }
    }
    return 0;
}

bool IsRotationFlag(int flag) { return flag == 8 || flag == 16 || flag == 32; }

void FreeBounds(double& lower, double& upper) {
    lower = -std::numeric_limits<double>::max();
    upper = std::numeric_limits<double>::max();
}

void MiddleAndHalfWidth(double value, int flag, CztCameraParamFlags& record, double& offset, double& h) {
    double lower = 0.0;
    double upper = 0.0;
    record.GetRange(flag, lower, upper);
    offset = value - (lower + upper) / 2.0;
    // A free range has middle 0 and a width that overflows to infinity, so both penalty functions
    // give 0 for a finite value. An empty range takes 1 to avoid a division by zero.
    h = upper == lower ? 1.0 : (upper - lower) / 2.0;
}

} // namespace

void CztParamRange::Bounds(double x, double& lower, double& upper) const {
    switch (m_nType) {
    case 1:
        lower = x;
        upper = x;
        return;
    case 2: {
        // An exponent above 0 makes the step's scale 0 and the bounds NaN: read it as free.
        const double b = std::trunc(std::pow(10.0, -static_cast<double>(m_nExponent)));
        if (!(b >= 1.0) || !std::isfinite(b)) {
            FreeBounds(lower, upper);
            return;
        }
        // The interval starts at x and runs one step upwards: exponent -2 gives b = 100, so x =
        // 1.23 allows 1.23 to just under 1.24.
        lower = x * b / b;
        upper = (x * b + 1.0) / b - 2.220446049250313e-16;
        return;
    }
    case 3:
        lower = m_dMinimum;
        upper = m_dMaximum;
        return;
    case 4:
        // A negative x swaps the two ends; the penalties come out the same because the half width
        // enters them squared.
        lower = x - x * m_nPercent / 100.0;
        upper = x + x * m_nPercent / 100.0;
        return;
    default:
        FreeBounds(lower, upper);
        return;
    }
}

CztCameraParamValues& CztCameraParamFlags::GetValueRecord(int flag) {
    auto it = m_mapValueIndex.find(flag);
    if (it == m_mapValueIndex.end() || it->second == 0) {
        return m_defaultValues;
    }
    return m_mapExtraValues[it->second - 1];
}

double* CztCameraParamFlags::GetValue(int flag) { return &GetValueRecord(flag).m_dValues[ValueSlot(flag)]; }

void CztCameraParamFlags::GetRange(int flag, double& lower, double& upper) {
    const bool rotation = IsRotationFlag(flag);
    double x = *GetValue(flag);
    if (rotation) {
        x *= kRadiansToDegrees;
    }
    m_mapRanges[flag].Bounds(x, lower, upper);
    if (rotation) {
        lower *= kDegreesToRadians;
        upper *= kDegreesToRadians;
    }
}

namespace {

int RangeType(const CztCameraParamFlags& record, int flag) {
    auto it = record.m_mapRanges.find(flag);
    return it != record.m_mapRanges.end() ? it->second.m_nType : 0;
}

} // namespace

bool CztCameraParamFlags::IsFixed(int flag) const {
    return (m_nFlags & flag) != 0 && RangeType(*this, flag) == 1;
}

bool CztCameraParamFlags::IsFree(int flag) const {
    return (m_nFlags & flag) != 0 && RangeType(*this, flag) == 0;
}

bool CztCameraParamFlags::IsRangeControlled(int flag) const {
    if ((m_nFlags & flag) == 0) {
        return false;
    }
    const int type = RangeType(*this, flag);
    return type != 0 && type != 1;
}

bool CztCameraParamFlags::HasRangeControlled() const {
    for (int bit = 0; bit < 11; ++bit) {
        if (IsRangeControlled(1 << bit)) {
            return true;
        }
    }
    return false;
}

// With a range of 10 to 20, the value 15 costs 0, the value 20 costs (5 / 5)^2 = 1 and the value
// 25 costs 4.
double ZtRangePenalty(double value, int flag, CztCameraParamFlags& record) {
    double offset = 0.0;
    double h = 1.0;
    MiddleAndHalfWidth(value, flag, record, offset, h);
    const double r = offset / h;
    return r * r;
}

double ZtRangePenaltyDerivative(double value, int flag, CztCameraParamFlags& record) {
    double offset = 0.0;
    double h = 1.0;
    MiddleAndHalfWidth(value, flag, record, offset, h);
    return 2.0 * offset / (h * h);
}
