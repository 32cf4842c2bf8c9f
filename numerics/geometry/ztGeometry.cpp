/*
 * Provides small stateless routines for matching and calibration: peak refinement, triangle tests,
 * a rotation built from a direction, and least-squares intersection of rays. The triangle test
 * chains three edge tests that share one flag word. The ray solver sums one term per ray into a
 * 3x3 system, pins the known coordinates and inverts it; the unconstrained form is a wrapper
 * around it.
 */
#include "numerics/geometry/ztGeometry.h"

#include <algorithm>
#include <cmath>

void TransposeMatrix33(CztMatrix33& out, const CztMatrix33& in) {
    // Without the copy an in-place call would overwrite m[1] with m[3] before m[3] is filled from
    // m[1].
    const CztMatrix33 copy = in;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[3 * r + c] = copy.m[3 * c + r];
        }
    }
}

namespace {

// The vertex of the parabola through (−1, a), (0, c), (1, b), kept in single precision.
float ParabolaVertex(float a, float c, float b) {
    // Equal neighbours put the vertex at the centre; returning early also avoids 0 / 0 on a flat
    // row.
    if (a == b) {
        return 0.0f;
    }
    // For a = 1, c = 3, b = 2 this is 0.5 * (-1) / (-3), about 0.17, towards the larger neighbour.
    return static_cast<float>(0.5 * (static_cast<double>(a) - b) / (static_cast<double>(a) - 2.0 * c + b));
}

double Cross2(const CztVect2<double>& a, const CztVect2<double>& b) { return a.x * b.y - a.y * b.x; }

} // namespace

void ZtSubPixelPeak(const float s[9], float& dx, float& dy) {
    const float h = ParabolaVertex(s[3], s[4], s[5]);
    const float w = ParabolaVertex(s[1], s[4], s[7]);
    const float p = ParabolaVertex(s[0], s[4], s[8]); // top-left to bottom-right
    const float n = ParabolaVertex(s[6], s[4], s[2]); // bottom-left to top-right
    // For a round quadratic peak at (0.2, 0.1), p = 0.15 and n = 0.05, so p + n gives 0.2 and p -
    // n gives 0.1, agreeing with h and w.
    dx = (2.0f * (p + n) + h) / 3.0f;
    dy = (2.0f * (p - n) + w) / 3.0f;
}

bool ZtSameSideOfEdge(const CztVect2<double>& p0, const CztVect2<double>& p1, const CztVect2<double>& q,
                      const CztVect2<double>& v, int* flags, int bit) {
    const CztVect2<double> edge = p1 - p0;
    const double h = Cross2(edge, q - p0);
    const double e = Cross2(edge, v - p0);
    if (h == 0.0) {
        *flags |= bit;
    }
    // With v on the line there is no side to compare, so only a q on the line passes; otherwise
    // the zero product would accept every q.
    if (e == 0.0) {
        return h == 0.0;
    }
    return h * e >= 0.0;
}

bool ZtPointInTriangle(const CztVect2<double> t[3], const CztVect2<double>& q, int& flags) {
    flags = 0;
    // Comparing with the opposite vertex makes the test independent of the triangle's winding.
    return ZtSameSideOfEdge(t[0], t[1], q, t[2], &flags, 1) &&
           ZtSameSideOfEdge(t[1], t[2], q, t[0], &flags, 2) &&
           ZtSameSideOfEdge(t[2], t[0], q, t[1], &flags, 4);
}

void ZtRotationFromDirection(CztMatrix33& out, const CztVect3<double>& v) {
    out.SetIdentity();
    const double c = std::sqrt(v.x * v.x + v.z * v.z);
    if (c <= 1e-6) {
        return;
    }
    // Stored by rows. The third column is the cross product of the first two, which keeps the
    // determinant at +1 for a unit v; v is not normalized here. For v = (0, 0, 1) the columns are
    // (-1, 0, 0), (0, 0, 1) and (0, 1, 0).
    out = CztMatrix33{{-v.z / c, v.x, -v.x * v.y / c, 0.0, v.y, c, v.x / c, v.z, -v.y * v.z / c}};
}

bool ZtSolveConstrainedPoint(const std::vector<CztVect3<double>>& origins,
                             const std::vector<CztVect3<double>>& directions, mthVector out,
                             const bool known[3], const CztVect3<double>& knownPoint, double* value) {
    if (!out.values || out.n < 3) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Written before the rays are checked, so a later failure leaves the known coordinates and
        // zeros in out.
        out.values[i] = known[i] ? knownPoint[i] : 0.0;
    }
    if (known[0] && known[1] && known[2]) {
        return true;
    }
    if (origins.size() < 2 || directions.size() < 2) {
        return false;
    }
    // Normal equations N x = b of the sum of squared distances, with N = Σ 2 (I − d̂ d̂ᵀ).
    CztMatrix33 n;
    CztVect3<double> b;
    // Surplus entries of the longer list are ignored.
    const std::size_t count = std::min(origins.size(), directions.size());
    for (std::size_t k = 0; k < count; ++k) {
        const CztVect3<double>& c = origins[k];
        const CztVect3<double>& d = directions[k];
        const double h = CztVect3<double>::Dot(d, d);
        // Dividing by the squared length removes the direction's scale: d = (0, 0, 2) gives h = 4,
        // w = 0.5 and adds diag(2, 2, 0) to N, so the ray constrains only x and y.
        const double w = 2.0 / h;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                n.m[3 * i + j] += w * ((i == j ? h : 0.0) - d[i] * d[j]);
            }
        }
        b += w * (h * c - CztVect3<double>::Dot(d, c) * d);
    }
    // A known coordinate replaces its equation by x_i = known_i, so the other equations solve for the
    // free coordinates with the known ones held; the determinant is that of the free block.
    for (int i = 0; i < 3; ++i) {
        if (known[i]) {
            for (int j = 0; j < 3; ++j) {
                n.m[3 * i + j] = i == j ? 1.0 : 0.0;
            }
            b[i] = knownPoint[i];
        }
    }
    // A zero direction makes the sums NaN, which the determinant test would let through.
    if (!std::all_of(std::begin(n.m), std::end(n.m), [](double x) { return std::isfinite(x); })) {
        return false;
    }
    CztMatrix33 inverse;
    // Parallel rays leave N singular along their common direction, unless a known coordinate fixes
    // the position along it.
    if (!ZtMatrix33Inverse(n, inverse, 1e-10)) {
        return false;
    }
    const CztVect3<double> x = Matrix33TimesVector(inverse, b);
    for (int i = 0; i < 3; ++i) {
        // Known coordinates are copied from the input, so they carry no rounding from the inverse.
        out.values[i] = known[i] ? knownPoint[i] : x[i];
    }
    if (value) {
        *value = -1.0;
    }
    return true;
}

bool ZtSolvePointFromObservations(const std::vector<CztVect3<double>>& origins,
                                  const std::vector<CztVect3<double>>& directions, CztVect3<double>& point,
                                  double* value) {
    // The solver writes through this scratch vector, so point is assigned only after success; the
    // fourth component is not read.
    const mthVectWrap work(mthVectorAlloc(4, 0));
    const bool known[3] = {false, false, false};
    if (!ZtSolveConstrainedPoint(origins, directions, work, known, {}, value)) {
        return false;
    }
    point = {work.values[0], work.values[1], work.values[2]};
    return true;
}
