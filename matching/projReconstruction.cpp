/*
 * Derives two 3×4 cameras from a fundamental matrix, reconstructs a homogeneous space point from a
 * pair of image points, and splits a camera into its intrinsic part and rigid frame. The residual
 * callback chains the first two, turning a parameter vector into a matrix, then cameras, then four
 * reprojection errors per point pair. Output matrices and vectors with null values are allocated
 * on demand and otherwise reused. Numerical failures show as values that are not numbers rather
 * than in a return code.
 */
#include "matching/projReconstruction.h"

#include "matching/fundMatrix.h"
#include "matching/matchingLog.h"
#include "matching/ztRobustModels.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/mth/mthSolvers.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using V3 = CztVect3<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Ready(mthMatrix* m, int rows, int cols) {
    if (!m->values) {
        *m = mthMatAlloc(rows, cols, 1);
    }
    return m->values != nullptr;
}

double RowDot(const mthMatrix& P, int row, const double* X) {
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) {
        sum += mthMatElt(P, row, j) * X[j];
    }
    return sum;
}

V3 Row3(const mthMatrix& P, int row) {
    return {mthMatElt(P, row, 0), mthMatElt(P, row, 1), mthMatElt(P, row, 2)};
}

V3 Unit(const V3& v) { return (1.0 / V3::Length(v)) * v; }

// The right singular vector of the smallest singular value, its largest component made positive so
// that successive passes over nearly the same system agree in sign.
bool NullVector(double a[16], double x[4]) {
    // LAPACK's SVD may not return on entries that are not numbers.
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(a[i])) {
            return false;
        }
    }
    mthMatrix V = MTH_MAT_NIL;
    mthVector S = MTH_VECT_NIL;
    const bool ok = mthSVD(MTH_SVD_NONE, MTH_SVD_ALL, mthMatInit(a, 4, 4), &S, nullptr, &V) == 0;
    if (ok) {
        int largest = 0;
        for (int i = 0; i < 4; ++i) {
            // LAPACK orders singular values descending, so the last column of V belongs to the
            // smallest. x is written only on success, which lets the caller keep the previous
            // pass's solution.
            x[i] = mthMatElt(V, i, 3);
            if (std::fabs(x[i]) > std::fabs(x[largest])) {
                largest = i;
            }
        }
        if (x[largest] < 0.0) {
            for (int i = 0; i < 4; ++i) {
                x[i] = -x[i];
            }
        }
    }
    mthMatFree(&V);
    mthVectFree(&S);
    return ok;
}

} // namespace

// Builds P1 = [I | 0] and P2 = [[e]×F + e·shiftᵀ | e]. For an epipole with eᵀF = 0, adding
// e·shiftᵀ leaves the pair's fundamental matrix unchanged up to scale, which frees shift to steer
// the columns of P2.
int projCamerasFromFundamental(mthMatrix F, mthMatrix* P1, mthMatrix* P2) {
    mthVector e2 = MTH_VECT_NIL;
    fundEpipoles(F, nullptr, &e2);
    double e[3] = {0, 0, 0};
    if (e2.values) {
        for (int i = 0; i < 3; ++i) {
            e[i] = e2.values[i];
        }
    }
    mthVectFree(&e2);
    const double norm2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double cross[9] = {0, -e[2], e[1], e[2], 0, -e[0], -e[1], e[0], 0};
    double m[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[3 * i + j] = cross[3 * i] * mthMatElt(F, 0, j) + cross[3 * i + 1] * mthMatElt(F, 1, j) +
                           cross[3 * i + 2] * mthMatElt(F, 2, j);
        }
    }
    auto columnDot = [&](int a, int b) {
        return m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
    };
    const double m01 = columnDot(0, 1);
    const double m02 = columnDot(0, 2);
    const double m12 = columnDot(1, 2);
    std::printf("mij=%g %g %g\n", m01, m02, m12);
    // The columns of m are orthogonal to e, so the shift adds norm2·shift_i·shift_j to the dot
    // product of columns i and j. With norm2 = 1, m01 = 2, m02 = 3 and m12 = −6 this gives a = 1,
    // b = −2, c = 3, and shift = (1, −2, −3) brings all three products to 0.
    const double a = std::sqrt(std::fabs(m02 * m01 / (m12 * norm2)));
    const double b = -std::sqrt(std::fabs(m12 * m01 / (m02 * norm2)));
    const double c = std::sqrt(std::fabs(m12 * m02 / (m01 * norm2)));
    const double shift[3] = {a, b, -c};
    if (Ready(P1, 3, 4)) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                mthMatElt(*P1, i, j) = i == j ? 1.0 : 0.0;
            }
        }
        mthMatDisplay(*P1);
    }
    if (Ready(P2, 3, 4)) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                mthMatElt(*P2, i, j) = m[3 * i + j] + e[i] * shift[j];
            }
            mthMatElt(*P2, i, 3) = e[i];
        }
        mthMatDisplay(*P2);
    }
    return 0;
}

// Alternates between solving a homogeneous 4×4 system for the point and rescaling its rows by the
// depths just found. Returns the sum of the four squared reprojection errors; iterations below 1
// give +∞ and leave X and residuals untouched.
double projReconsIterative(mthMatrix P1, mthMatrix P2, mthVector m1, mthVector m2, int iterations,
                           mthVector* X, double* residuals) {
    if (iterations < 1) {
        qCCritical(lcMatching, "projReconsIterative: `iter' should be > 0.");
        return std::numeric_limits<double>::infinity();
    }
    double xi1 = m1.values[0];
    double eta1 = m1.values[1];
    double xi2 = m2.values[0];
    double eta2 = m2.values[1];
    if (m1.values[2] != 1.0) {
        xi1 /= m1.values[2];
        eta1 /= m1.values[2];
    }
    if (m2.values[2] != 1.0) {
        xi2 /= m2.values[2];
        eta2 /= m2.values[2];
    }
    double omega1 = 1.0;
    double omega2 = 1.0;
    double delta1 = 1.0;
    double delta2 = 1.0;
    // Not a number until a pass solves the system.
    double x[4] = {kNaN, kNaN, kNaN, kNaN};
    double lambda1 = 1.0;
    double lambda2 = 1.0;
    for (int pass = 0; pass < iterations; ++pass) {
        double a[16];
        for (int j = 0; j < 4; ++j) {
            // Each equation is divided by the depth from the previous pass. Once that depth
            // settles, the row times the point equals the image error itself rather than an error
            // scaled by depth.
            a[j] = (mthMatElt(P1, 0, j) - xi1 * mthMatElt(P1, 2, j)) / omega1;
            a[4 + j] = (mthMatElt(P1, 1, j) - eta1 * mthMatElt(P1, 2, j)) / omega1;
            a[8 + j] = (mthMatElt(P2, 0, j) - xi2 * mthMatElt(P2, 2, j)) / omega2;
            a[12 + j] = (mthMatElt(P2, 1, j) - eta2 * mthMatElt(P2, 2, j)) / omega2;
        }
        if (!NullVector(a, x)) {
            // x and the depths still match the last solved pass; on the first pass x is not a
            // number, and so are the results.
            break;
        }
        lambda1 = RowDot(P1, 2, x);
        lambda2 = RowDot(P2, 2, x);
        // Stops when both depths moved by less than 1%: 2.00 followed by 2.01 gives about 0.005. A
        // sign flip between passes would defeat the test, hence the fixed sign from NullVector.
        if (std::fabs(1.0 - delta1 / lambda1) < 0.01 && std::fabs(1.0 - delta2 / lambda2) < 0.01) {
            break;
        }
        delta1 = omega1 = lambda1;
        delta2 = omega2 = lambda2;
    }
    const double r[4] = {RowDot(P1, 0, x) / lambda1 - xi1, RowDot(P1, 1, x) / lambda1 - eta1,
                         RowDot(P2, 0, x) / lambda2 - xi2, RowDot(P2, 1, x) / lambda2 - eta2};
    if (X) {
        if (!X->values) {
            *X = mthVectorAlloc(4, 0);
        }
        if (X->values) {
            for (int i = 0; i < 4; ++i) {
                X->values[i] = x[i];
            }
        }
    }
    if (residuals) {
        for (int i = 0; i < 4; ++i) {
            residuals[i] = r[i];
        }
    }
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
}

double projReconsIterativePoint(mthMatrix P1, mthMatrix P2, mthVector m1, mthVector m2, int iterations,
                                mthVector* X) {
    return projReconsIterative(P1, P2, m1, m2, iterations, X, nullptr);
}

// Least-squares objective with four residuals per point pair, so m must be a multiple of 4 and m/4
// may not exceed the pairs held in the refinement state. X is allocated by the first pair and
// reused by the rest.
void fundResidualsReprojection(int m, int /*n*/, const double* parameters, double* residuals) {
    const CztFundRefinementState& s = fundRefinementState();
    mthMatrix F = fundMatrixFromParameters(s.code, parameters);
    mthMatrix P1 = MTH_MAT_NIL;
    mthMatrix P2 = MTH_MAT_NIL;
    mthVector X = MTH_VECT_NIL;
    if (F.values) {
        projCamerasFromFundamental(F, &P1, &P2);
    }
    const int pairs = m / 4;
    for (int i = 0; i < pairs; ++i) {
        if (P1.values && P2.values) {
            projReconsIterative(P1, P2, s.p1[i], s.p2[i], 2, &X, residuals + 4 * i);
        } else {
            for (int k = 0; k < 4; ++k) {
                residuals[4 * i + k] = std::numeric_limits<double>::quiet_NaN();
            }
        }
    }
    mthFreeAll(mthMatFree, &F, &P1, &P2, nullptr);
    mthVectFree(&X);
}

int projCameraFrame(mthMatrix P, mthMatrix* T) {
    CztMatrix33 M;
    double p[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            M.m[3 * i + j] = mthMatElt(P, i, j);
        }
        p[i] = mthMatElt(P, i, 3);
    }
    CztMatrix33 inverse;
    if (!ZtMatrix33Inverse(M, inverse, 0.0)) {
        for (double& v : inverse.m) {
            v = std::numeric_limits<double>::quiet_NaN();
        }
    }
    const V3 centre = -1.0 * Matrix33TimesVector(inverse, {p[0], p[1], p[2]});
    const V3 m1 = Row3(P, 1);
    const V3 m2 = Row3(P, 2);
    const V3 z = Unit(m2);
    // m2 × (m1 × m2) is, up to scale, m1 without its part along m2: m1 = (0, 800, 240) and m2 =
    // (0, 0, 1) give y = (0, 1, 0). Then x = y × z completes a right-handed frame.
    const V3 y = Unit(V3::Cross(m2, V3::Cross(m1, m2)));
    const V3 x = V3::Cross(y, z);
    if (!Ready(T, 4, 4)) {
        return 0;
    }
    const V3 rows[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            mthMatElt(*T, i, j) = rows[i][j];
        }
        mthMatElt(*T, i, 3) = -V3::Dot(rows[i], centre);
        mthMatElt(*T, 3, i) = 0.0;
    }
    mthMatElt(*T, 3, 3) = 1.0;
    return 0;
}

int projDecomposeCamera(mthMatrix P, mthMatrix* K, mthMatrix* T) {
    CztMatrix33 M;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            M.m[3 * i + j] = mthMatElt(P, i, j);
        }
    }
    // P and −P project alike, but only a positive determinant gives K a positive diagonal with a
    // right-handed frame. The elements are negated in place, so the caller's matrix changes too.
    if (ZtMatrix33Determinant(M) < 0.0) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                mthMatElt(P, i, j) = -mthMatElt(P, i, j);
            }
        }
        for (double& v : M.m) {
            v = -v;
        }
    }
    projCameraFrame(P, T);
    if (!T->values || !Ready(K, 3, 4)) {
        return 0;
    }
    double k[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int t = 0; t < 3; ++t) {
                sum += M.m[3 * i + t] * mthMatElt(*T, j, t);
            }
            // Multiplies M by the transposed rotation in T. Since z lies along M's third row and y
            // in the plane of its last two, the product is upper triangular.
            k[3 * i + j] = sum;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Below the diagonal only rounding noise remains, so it is forced to 0; dividing by
            // k[8], the length of M's third row, makes the last diagonal entry 1.
            mthMatElt(*K, i, j) = j < 3 && i <= j ? k[3 * i + j] / k[8] : 0.0;
        }
    }
    return 0;
}
