#pragma once

#include "numerics/geometry/ztVect.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>

struct CztQuaternion;
class CztmlRotation;

// Numbers that a document holds and the values the database makes of them, both ways. The load
// computes a value from the document's number (a focal length from "fovx", a rotation matrix
// from three angles); the plain inverse of that computation is often a unit in the last place
// off, so that a save writes a number that reads back as another value, and every further save
// moves it again. The writers therefore write the number whose reading gives the stored value
// back to the bit: the inverse when it does, else the nearest double to it that does.

inline constexpr double kZtDegreesPerRadian = 57.29577951308232;
inline constexpr double kZtRadiansPerDegree = std::numbers::pi / 180.0;

// Pixels from the horizontal field of view in degrees over the width, and back.
inline double ZtFocalFromFieldOfView(double width, double degrees) {
    return (width / 2.0) / std::tan(degrees * std::numbers::pi / 360.0);
}
inline double ZtFieldOfViewFromFocal(double width, double focal) {
    return 2.0 * std::atan(width / (2.0 * focal)) * kZtDegreesPerRadian;
}

// Pixels from a percentage of the image size, and back.
inline double ZtPixelsFromPercent(double percent, double size) { return percent * size / 100.0; }
inline double ZtPercentFromPixels(double pixels, double size) { return 100.0 * pixels / size; }

// A shot camera's rotation into a frame's "R" element. Its zero angles are the axis change
// diag(1, -1, -1), while a frame without "R" reads as the identity: the element is kept then.
void ZtWriteShotRotation(const double rotation[9], CztmlRotation& element);

// What a load says of a value it computes from a number of the document (a percentage times the
// image size, a double made a float) that is too large to be stored: the element and attribute.
std::string ZtNoFiniteValueFrom(const char* tag, const char* attribute);

// The document's angles (degrees, Z·Y·X) of a key frame as the stored quaternion.
CztQuaternion ZtKeyOrientationFromDegrees(double x, double y, double z);

// How far from the inverse the writers look, in units in the last place of each number.
inline constexpr int kZtReadBackSteps = 8;
inline constexpr int kZtReadBackStepsPerAngle = 3;

// A number as the writer writes it: a zero without its sign, as the reader reads it back.
inline double ZtAsWritten(double value) { return value == 0.0 ? 0.0 : value; }

inline bool ZtSameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The number to write for a stored value that read(number) computes: the estimate (the inverse)
// when it reads back, else the nearest double to it within kZtReadBackSteps that does; the
// estimate when none does (a value that never came from a document).
template <typename Read>
double ZtValueReadingBack(double stored, double estimate, Read read) {
    estimate = ZtAsWritten(estimate);
    if (!std::isfinite(estimate) || ZtSameBits(read(estimate), stored)) {
        return estimate;
    }
    double up = estimate;
    double down = estimate;
    for (int step = 0; step < kZtReadBackSteps; ++step) {
        up = ZtAsWritten(std::nextafter(up, HUGE_VAL));
        if (ZtSameBits(read(up), stored)) {
            return up;
        }
        down = ZtAsWritten(std::nextafter(down, -HUGE_VAL));
        if (ZtSameBits(read(down), stored)) {
            return down;
        }
    }
    return estimate;
}

// The same for stored values that read computes together from three numbers (a rotation from its
// angles): the estimate, then its neighbours up to kZtReadBackStepsPerAngle in each number, the
// nearest first. read returns a std::array of N values.
template <std::size_t N, typename Read>
std::array<double, 3> ZtTripleReadingBack(const std::array<double, N>& stored, std::array<double, 3> estimate,
                                          Read read) {
    constexpr int kSide = 2 * kZtReadBackStepsPerAngle + 1;
    const auto readsBack = [&](const std::array<double, 3>& numbers) {
        const std::array<double, N> values = read(numbers[0], numbers[1], numbers[2]);
        for (std::size_t i = 0; i < N; ++i) {
            if (!ZtSameBits(values[i], stored[i])) {
                return false;
            }
        }
        return true;
    };
    for (double& number : estimate) {
        number = ZtAsWritten(number);
        if (!std::isfinite(number)) {
            return estimate;
        }
    }
    // The neighbours of each number, from kZtReadBackStepsPerAngle below to as many above.
    double candidates[3][kSide];
    for (int axis = 0; axis < 3; ++axis) {
        candidates[axis][kZtReadBackStepsPerAngle] = estimate[static_cast<std::size_t>(axis)];
        for (int step = 1; step <= kZtReadBackStepsPerAngle; ++step) {
            candidates[axis][kZtReadBackStepsPerAngle + step] =
                ZtAsWritten(std::nextafter(candidates[axis][kZtReadBackStepsPerAngle + step - 1], HUGE_VAL));
            candidates[axis][kZtReadBackStepsPerAngle - step] =
                ZtAsWritten(std::nextafter(candidates[axis][kZtReadBackStepsPerAngle - step + 1], -HUGE_VAL));
        }
    }
    // Shell by shell: every triple whose farthest number is `shell` steps from the estimate.
    for (int shell = 0; shell <= kZtReadBackStepsPerAngle; ++shell) {
        for (int i = -shell; i <= shell; ++i) {
            for (int j = -shell; j <= shell; ++j) {
                for (int k = -shell; k <= shell; ++k) {
                    if (std::max({std::abs(i), std::abs(j), std::abs(k)}) != shell) {
                        continue;
                    }
                    const std::array<double, 3> numbers = {candidates[0][kZtReadBackStepsPerAngle + i],
                                                           candidates[1][kZtReadBackStepsPerAngle + j],
                                                           candidates[2][kZtReadBackStepsPerAngle + k]};
                    if (readsBack(numbers)) {
                        return numbers;
                    }
                }
            }
        }
    }
    return estimate;
}

// The angles to write for a shot camera's rotation (the document's convention,
// ZtEulerDegreesToRotation), reading back as the matrix.
CztVect3<double> ZtWrittenShotRotation(const double rotation[9]);

// The angles in degrees to write for a node's or free camera's angles in radians.
CztVect3<double> ZtWrittenDegrees(const CztVect3<double>& radians);

// The angles to write for a key frame's orientation, reading back as the quaternion.
CztVect3<double> ZtWrittenKeyDegrees(const CztQuaternion& orientation);

// The angles to write for a Z·Y·X rotation matrix read through ZtEulerToMatrix from radians (the
// horizon of a stitch), reading back as the matrix.
CztVect3<double> ZtWrittenMatrixDegrees(const double rotation[9]);

// The "fovx" to write for a focal length over the width.
double ZtWrittenFieldOfView(double width, double focal);

// The percentage to write for a position in pixels over the image size.
double ZtWrittenPercent(double pixels, double size);
