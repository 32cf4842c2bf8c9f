/*
 * Turns stored rotations, focal lengths and positions into the numbers a document holds. Each
 * writer computes the plain inverse as an estimate and passes it, with the load's own formula as a
 * lambda, to ZtValueReadingBack or ZtTripleReadingBack, which look for a nearby number that reads
 * back to the same bits. A lambda must therefore compute exactly what the load computes, in the
 * same order of operations.
 */
#include "docio/ztDocumentNumbers.h"

#include "database/core/ztDocumentRotation.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"
#include "ztml/elements/ztmlTransform.h"

std::string ZtNoFiniteValueFrom(const char* tag, const char* attribute) {
    return std::string("element \"") + tag + "\" attribute \"" + attribute +
           "\" gives a value beyond the range of a double";
}

// ZtWrittenKeyDegrees calls this same function to test its candidates, so a change here changes
// loading and saving together.
CztQuaternion ZtKeyOrientationFromDegrees(double x, double y, double z) {
    CztMatrix33 rotation;
    ZtEulerToMatrix(rotation.m, x * kZtRadiansPerDegree, y * kZtRadiansPerDegree, z * kZtRadiansPerDegree);
    return ZtMatrixToQuaternion(rotation);
}

CztVect3<double> ZtWrittenShotRotation(const double rotation[9]) {
    std::array<double, 9> stored{};
    std::copy(rotation, rotation + 9, stored.begin());
    std::array<double, 3> angles{};
    ZtRotationToEulerDegrees(rotation, angles[0], angles[1], angles[2]);
    // The nine matrix values depend on all three angles at once, so the angles are searched
    // together, over at most 7 x 7 x 7 = 343 triples.
    angles = ZtTripleReadingBack(stored, angles, [](double a, double b, double c) {
        std::array<double, 9> m{};
        ZtEulerDegreesToRotation(a, b, c, m.data());
        return m;
    });
    return {angles[0], angles[1], angles[2]};
}

void ZtWriteShotRotation(const double rotation[9], CztmlRotation& element) {
    const CztVect3<double> angles = ZtWrittenShotRotation(rotation);
    element.SetX(angles.x);
    element.SetY(angles.y);
    element.SetZ(angles.z);
    element.SetWrittenAtDefaults(true);
}

// Each angle is read back by itself, so each gets its own search, up to 8 steps either way. Half a
// turn, pi radians, is written as 180.
CztVect3<double> ZtWrittenDegrees(const CztVect3<double>& radians) {
    const auto degrees = [](double value) {
        return ZtValueReadingBack(value, value * kZtDegreesPerRadian,
                                  [](double written) { return written * kZtRadiansPerDegree; });
    };
    return {degrees(radians.x), degrees(radians.y), degrees(radians.z)};
}

CztVect3<double> ZtWrittenKeyDegrees(const CztQuaternion& orientation) {
    const std::array<double, 4> stored = {orientation.x, orientation.y, orientation.z, orientation.w};
    const CztMatrix33 matrix = CztQuaternion::ToMatrix(orientation);
    std::array<double, 3> angles{};
    ZtMatrixToEuler(matrix.m, angles[0], angles[1], angles[2]);
    for (double& angle : angles) {
        angle *= kZtDegreesPerRadian;
    }
    // All four components must match to the bit, so a quaternion with every sign flipped counts as
    // different although it is the same rotation.
    angles = ZtTripleReadingBack(stored, angles, [](double x, double y, double z) {
        const CztQuaternion q = ZtKeyOrientationFromDegrees(x, y, z);
        return std::array<double, 4>{q.x, q.y, q.z, q.w};
    });
    return {angles[0], angles[1], angles[2]};
}

CztVect3<double> ZtWrittenMatrixDegrees(const double rotation[9]) {
    std::array<double, 9> stored{};
    std::copy(rotation, rotation + 9, stored.begin());
    std::array<double, 3> angles{};
    ZtMatrixToEuler(rotation, angles[0], angles[1], angles[2]);
    for (double& angle : angles) {
        angle *= kZtDegreesPerRadian;
    }
    angles = ZtTripleReadingBack(stored, angles, [](double x, double y, double z) {
        std::array<double, 9> m{};
        ZtEulerToMatrix(m.data(), x * kZtRadiansPerDegree, y * kZtRadiansPerDegree, z * kZtRadiansPerDegree);
        return m;
    });
    return {angles[0], angles[1], angles[2]};
}

// For a width of 2000 and a focal length of 1000 the estimate is 2 * atan(1), 90 degrees, and
// reading gives 1000 / tan(45 degrees), about 1000 again.
double ZtWrittenFieldOfView(double width, double focal) {
    return ZtValueReadingBack(focal, ZtFieldOfViewFromFocal(width, focal),
                              [width](double degrees) { return ZtFocalFromFieldOfView(width, degrees); });
}

// 480 pixels of 1920 give 25 percent, which reads back as 25 * 1920 / 100 = 480.
double ZtWrittenPercent(double pixels, double size) {
    return ZtValueReadingBack(pixels, ZtPercentFromPixels(pixels, size),
                              [size](double percent) { return ZtPixelsFromPercent(percent, size); });
}
