#include "numerics/ztRotation.h"

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/ztQuaternion.h"

#include <cmath>
#include <cstring>

void ZtRotationVectorToMatrix(const double v[3], double m[9]) {
    const CztMatrix33 r = CztQuaternion::ToMatrix(ZtQuaternionFromRotationVector({v[0], v[1], v[2]}));
    std::memcpy(m, r.m, sizeof(r.m));
}

void ZtMatrixToRotationVector(const double m[9], double v[3]) {
    CztMatrix33 r;
    std::memcpy(r.m, m, sizeof(r.m));
    const CztVect3<double> w = ZtQuaternionToRotationVector(ZtMatrixToQuaternion(r));
    v[0] = w.x;
    v[1] = w.y;
    v[2] = w.z;
}

namespace {

constexpr double kGimbalLock = 1e-10;

enum Axis { X = 0, Y = 1, Z = 2 };

// The factors of each kind from left to right.
constexpr Axis kOrders[7][3] = {
    {X, Y, Z}, // kind 0 has no factors; unused
    {Z, Y, X}, {Y, Z, X}, {Z, X, Y}, {X, Z, Y}, {Y, X, Z}, {X, Y, Z},
};

// The elementary rotation about an axis by t, or its derivative with respect to t.
void Elementary(Axis axis, double t, bool derivative, double out[9]) {
    const double c = std::cos(t);
    const double s = std::sin(t);
    // Entries of the rotation's 2×2 block and of its one fixed axis.
    const double cc = derivative ? -s : c;
    const double ss = derivative ? c : s;
    const double one = derivative ? 0.0 : 1.0;
    switch (axis) {
    case X: {
        const double r[9] = {one, 0.0, 0.0, 0.0, cc, -ss, 0.0, ss, cc};
        std::memcpy(out, r, sizeof(r));
        break;
    }
    case Y: {
        const double r[9] = {cc, 0.0, ss, 0.0, one, 0.0, -ss, 0.0, cc};
        std::memcpy(out, r, sizeof(r));
        break;
    }
    case Z: {
        const double r[9] = {cc, -ss, 0.0, ss, cc, 0.0, 0.0, 0.0, one};
        std::memcpy(out, r, sizeof(r));
        break;
    }
    }
}

void Multiply3(const double a[9], const double b[9], double out[9]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
        }
    }
}

// The product of the kind's three factors; the factor about axis `differentiated` (when 0…2) is
// replaced by its derivative.
void Compose(int kind, const double angles[3], int differentiated, double out[9]) {
    double f[3][9];
    for (int i = 0; i < 3; ++i) {
        const Axis axis = kOrders[kind][i];
        Elementary(axis, angles[axis], axis == differentiated, f[i]);
    }
    double left[9];
    Multiply3(f[0], f[1], left);
    Multiply3(left, f[2], out);
}

void EulerToMatrix(int kind, double m[9], double x, double y, double z) {
    const double angles[3] = {x, y, z};
    Compose(kind, angles, -1, m);
}

void EulerJacobian(int kind, double x, double y, double z, double jacobian[27]) {
    const double angles[3] = {x, y, z};
    for (int p = 0; p < 3; ++p) {
        double column[9];
        Compose(kind, angles, p, column);
        for (int e = 0; e < 9; ++e) {
            jacobian[3 * e + p] = column[e];
        }
    }
}

double Hypot(double a, double b) { return std::sqrt(a * a + b * b); }

// Element m_rc of a row-major 3×3 matrix.
double Elt(const double m[9], int r, int c) { return m[3 * r + c]; }

} // namespace

void ZtEulerToMatrix(double m[9], double x, double y, double z) { EulerToMatrix(1, m, x, y, z); }
void ZtEulerToMatrixType2(double m[9], double x, double y, double z) { EulerToMatrix(2, m, x, y, z); }
void ZtEulerToMatrixType3(double m[9], double x, double y, double z) { EulerToMatrix(3, m, x, y, z); }
void ZtEulerToMatrixType4(double m[9], double x, double y, double z) { EulerToMatrix(4, m, x, y, z); }
void ZtEulerToMatrixType5(double m[9], double x, double y, double z) { EulerToMatrix(5, m, x, y, z); }
void ZtEulerToMatrixType6(double m[9], double x, double y, double z) { EulerToMatrix(6, m, x, y, z); }

void ZtEulerJacobianType1(double x, double y, double z, double jacobian[27]) {
    EulerJacobian(1, x, y, z, jacobian);
}
void ZtEulerJacobianType2(double x, double y, double z, double jacobian[27]) {
    EulerJacobian(2, x, y, z, jacobian);
}
void ZtEulerJacobianType3(double x, double y, double z, double jacobian[27]) {
    EulerJacobian(3, x, y, z, jacobian);
}
void ZtEulerJacobianType4(double x, double y, double z, double jacobian[27]) {
    EulerJacobian(4, x, y, z, jacobian);
}
void ZtEulerJacobianType5(double x, double y, double z, double jacobian[27]) {
    EulerJacobian(5, x, y, z, jacobian);
}
void ZtEulerJacobianType6(double x, double y, double z, double jacobian[27]) {
    EulerJacobian(6, x, y, z, jacobian);
}

void ZtMatrixToEuler(const double m[9], double& x, double& y, double& z) {
    const double c = Hypot(Elt(m, 0, 0), Elt(m, 1, 0));
    y = std::atan2(-Elt(m, 2, 0), c);
    if (c > kGimbalLock) {
        x = std::atan2(Elt(m, 2, 1), Elt(m, 2, 2));
        z = std::atan2(Elt(m, 1, 0), Elt(m, 0, 0));
    } else {
        x = std::atan2(-Elt(m, 1, 2), Elt(m, 1, 1));
        z = 0.0;
    }
}

void ZtMatrixToEulerType2(const double m[9], double& x, double& y, double& z) {
    const double c = Hypot(Elt(m, 1, 1), Elt(m, 1, 2));
    z = std::atan2(Elt(m, 1, 0), c);
    if (c > kGimbalLock) {
        x = std::atan2(-Elt(m, 1, 2), Elt(m, 1, 1));
        y = std::atan2(-Elt(m, 2, 0), Elt(m, 0, 0));
    } else {
        x = 0.0;
        y = std::atan2(Elt(m, 0, 2), Elt(m, 2, 2));
    }
}

void ZtMatrixToEulerType3(const double m[9], double& x, double& y, double& z) {
    const double c = Hypot(Elt(m, 0, 1), Elt(m, 1, 1));
    x = std::atan2(Elt(m, 2, 1), c);
    if (c > kGimbalLock) {
        y = std::atan2(-Elt(m, 2, 0), Elt(m, 2, 2));
        z = std::atan2(-Elt(m, 0, 1), Elt(m, 1, 1));
    } else {
        y = 0.0;
        z = std::atan2(Elt(m, 1, 0), Elt(m, 0, 0));
    }
}

void ZtMatrixToEulerType4(const double m[9], double& x, double& y, double& z) {
    const double c = Hypot(Elt(m, 1, 1), Elt(m, 2, 1));
    z = std::atan2(-Elt(m, 0, 1), c);
    if (c > kGimbalLock) {
        x = std::atan2(Elt(m, 2, 1), Elt(m, 1, 1));
        y = std::atan2(Elt(m, 0, 2), Elt(m, 0, 0));
    } else {
        x = 0.0;
        y = std::atan2(-Elt(m, 2, 0), Elt(m, 2, 2));
    }
}

void ZtMatrixToEulerType5(const double m[9], double& x, double& y, double& z) {
    const double c = Hypot(Elt(m, 1, 0), Elt(m, 1, 1));
    x = std::atan2(-Elt(m, 1, 2), c);
    if (c > kGimbalLock) {
        y = std::atan2(Elt(m, 0, 2), Elt(m, 2, 2));
        z = std::atan2(Elt(m, 1, 0), Elt(m, 1, 1));
    } else {
        y = 0.0;
        z = -std::atan2(Elt(m, 0, 1), Elt(m, 0, 0));
    }
}

void ZtMatrixToEulerType6(const double m[9], double& x, double& y, double& z) {
    const double c = Hypot(Elt(m, 0, 0), Elt(m, 0, 1));
    y = std::atan2(Elt(m, 0, 2), c);
    if (c > kGimbalLock) {
        x = std::atan2(-Elt(m, 1, 2), Elt(m, 2, 2));
        z = std::atan2(-Elt(m, 0, 1), Elt(m, 0, 0));
    } else {
        x = std::atan2(Elt(m, 2, 1), Elt(m, 1, 1));
        z = 0.0;
    }
}

void ZtEulerToMatrix33(double m[9], double x, double y, double z) { EulerToMatrix(6, m, x, y, z); }

void ZtMatrix33ToEuler(const double m[9], double& x, double& y, double& z) {
    x = std::atan2(-Elt(m, 2, 1), Elt(m, 2, 2));
    y = std::atan2(Elt(m, 2, 0), Hypot(Elt(m, 0, 0), Elt(m, 1, 0)));
    z = std::atan2(-Elt(m, 1, 0), Elt(m, 0, 0));
}

void ZtMatrix33ToEulerAlt(const double m[9], double& x, double& y, double& z) {
    x = std::atan2(Elt(m, 1, 2), Elt(m, 2, 2));
    y = std::atan2(-Elt(m, 0, 2), Hypot(Elt(m, 0, 0), Elt(m, 0, 1)));
    z = std::atan2(Elt(m, 0, 1), Elt(m, 0, 0));
}

namespace {

// Below this θ² the kind-0 Jacobian takes its coefficients from their series, where the closed
// forms lose more digits to cancellation than the series leaves out.
constexpr double kSeriesAngle2 = 0.25;

// The coefficients of the kind-0 Jacobian as series in t = θ²:
//   a  = sin θ/θ          = Σ (−t)ⁿ/(2n+1)!
//   b  = (1 − cos θ)/θ²   = Σ (−t)ⁿ/(2n+2)!
//   da = (cos θ − a)/θ²   = Σ (−t)ⁿ·(−(2n+2))/(2n+3)!
//   db = (a − 2b)/θ²      = Σ (−t)ⁿ·(−(2n+2))/(2n+4)!
// Eight terms reach double precision for t < 0.25.
void RotationVectorSeries(double t, double& a, double& b, double& da, double& db) {
    a = b = da = db = 0.0;
    double power = 1.0;     // (−t)ⁿ
    double factorial = 1.0; // (2n+1)!
    for (int n = 0; n < 8; ++n) {
        const double f1 = factorial;        // (2n+1)!
        const double f2 = f1 * (2 * n + 2); // (2n+2)!
        const double f3 = f2 * (2 * n + 3); // (2n+3)!
        const double f4 = f3 * (2 * n + 4); // (2n+4)!
        a += power / f1;
        b += power / f2;
        da -= power * (2 * n + 2) / f3;
        db -= power * (2 * n + 2) / f4;
        power *= -t;
        factorial = f3;
    }
}

} // namespace

void ZtRotationVectorJacobian(double x, double y, double z, double jacobian[27]) {
    // R = cos θ·I + b·v·vᵀ + a·[v]× with a = sin θ/θ and b = (1 − cos θ)/θ². Differentiating the
    // coefficients through θ gives da/dvᵢ = vᵢ·da with da = (cos θ − a)/θ², and db/dvᵢ = vᵢ·db with
    // db = (a − 2b)/θ². Those differences cancel for small angles (b and db lose every digit below
    // θ ≈ 1e-8), so there the four coefficients come from their power series in θ², which at
    // θ = 0 leave the skew matrices of the axes.
    const double v[3] = {x, y, z};
    const double theta2 = x * x + y * y + z * z;
    double a = 0.0;
    double b = 0.0;
    double da = 0.0;
    double db = 0.0;
    if (theta2 < kSeriesAngle2) {
        RotationVectorSeries(theta2, a, b, da, db);
    } else {
        const double theta = std::sqrt(theta2);
        const double cosine = std::cos(theta);
        a = std::sin(theta) / theta;
        b = (1.0 - cosine) / theta2;
        da = (cosine - a) / theta2;
        db = (a - 2.0 * b) / theta2;
    }
    const double skew[9] = {0.0, -z, y, z, 0.0, -x, -y, x, 0.0};
    for (int i = 0; i < 3; ++i) {
        // [eᵢ]×: the derivative of [v]× with respect to vᵢ.
        double axis[3] = {0.0, 0.0, 0.0};
        axis[i] = 1.0;
        const double unitSkew[9] = {0.0, -axis[2], axis[1], axis[2], 0.0, -axis[0], -axis[1], axis[0], 0.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const int e = 3 * r + c;
                double d = -a * v[i] * (r == c ? 1.0 : 0.0); // d cos θ / dvᵢ = −a·vᵢ
                d += db * v[i] * v[r] * v[c];
                d += b * ((r == i ? v[c] : 0.0) + (c == i ? v[r] : 0.0));
                d += da * v[i] * skew[e] + a * unitSkew[e];
                jacobian[3 * e + i] = d;
            }
        }
    }
}

void ZtEulerToMatrixByOrder(int kind, double x, double y, double z, double m[9]) {
    if (kind == 0) {
        const double v[3] = {x, y, z};
        ZtRotationVectorToMatrix(v, m);
    } else if (kind >= 1 && kind <= 6) {
        EulerToMatrix(kind, m, x, y, z);
    }
}

void ZtMatrixToEulerByOrder(int kind, const double m[9], double parameters[3]) {
    using Extract = void (*)(const double*, double&, double&, double&);
    static constexpr Extract kExtract[7] = {nullptr,
                                            ZtMatrixToEuler,
                                            ZtMatrixToEulerType2,
                                            ZtMatrixToEulerType3,
                                            ZtMatrixToEulerType4,
                                            ZtMatrixToEulerType5,
                                            ZtMatrixToEulerType6};
    if (kind == 0) {
        ZtMatrixToRotationVector(m, parameters);
    } else if (kind >= 1 && kind <= 6) {
        kExtract[kind](m, parameters[0], parameters[1], parameters[2]);
    }
}

void ZtEulerDerivativeByOrder(int kind, double x, double y, double z, double jacobian[27]) {
    if (kind == 0) {
        ZtRotationVectorJacobian(x, y, z, jacobian);
    } else if (kind >= 1 && kind <= 6) {
        EulerJacobian(kind, x, y, z, jacobian);
    }
}
