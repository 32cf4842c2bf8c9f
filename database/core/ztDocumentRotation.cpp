#include "database/core/ztDocumentRotation.h"

#include "numerics/ztRotation.h"

#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

} // namespace

void ZtEulerDegreesToRotation(double a, double b, double c, double m[9]) {
    double e[9];
    ZtEulerToMatrix33(e, -a * kRadiansPerDegree, -b * kRadiansPerDegree, -c * kRadiansPerDegree);
    for (int col = 0; col < 3; ++col) {
        e[3 + col] = -e[3 + col];
        e[6 + col] = -e[6 + col];
    }
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            m[3 * row + col] = e[3 * col + row];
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
