#include "database/core/ztDocumentRotation.h"

#include "numerics/ztRotation.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// True when the angle is an exact whole number of quarter turns (below 2^52 degrees, where every
// double still tells such numbers apart).
bool IsQuarterTurn(double degrees) {
    const double quarters = std::round(degrees / 90.0);
    return std::fabs(degrees) < 4503599627370496.0 && quarters * 90.0 == degrees;
}

} // namespace

void ZtEulerDegreesToRotation(double a, double b, double c, double m[9]) {
    double e[9];
    ZtEulerToMatrix33(e, -a * kRadiansPerDegree, -b * kRadiansPerDegree, -c * kRadiansPerDegree);
    for (int col = 0; col < 3; ++col) {
        e[3 + col] = -e[3 + col];
        e[6 + col] = -e[6 + col];
    }
    // Quarter turns give a matrix of 0 and ±1 whose sines come out as 1e-16 in radians: made exact,
    // the identity (written as -180 0 0) reads back as the identity.
    const bool quarterTurns = IsQuarterTurn(a) && IsQuarterTurn(b) && IsQuarterTurn(c);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double value = e[3 * col + row];
            m[3 * row + col] = quarterTurns ? std::round(value) + 0.0 : value;
        }
    }
}

void ZtRotationToEulerDegrees(const double m[9], double& a, double& b, double& c) {
    double n[9];
    for (int row = 0; row < 3; ++row) {
        n[3 * row] = m[3 * row];
        n[3 * row + 1] = -m[3 * row + 1];
        n[3 * row + 2] = -m[3 * row + 2];
    }
    // The decomposition's first angle is the document's a: handing it to c instead would swap a
    // and c, so a rotation written and read back would come back turned.
    ZtMatrix33ToEuler(n, a, b, c);
    a = -a / kRadiansPerDegree;
    b = -b / kRadiansPerDegree;
    c = -c / kRadiansPerDegree;
}

void ZtMatrix33Subtract(const double a[9], const double b[9], double out[9]) {
    for (int i = 0; i < 9; ++i) {
        out[i] = a[i] - b[i];
    }
}
