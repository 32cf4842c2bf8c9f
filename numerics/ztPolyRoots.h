#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Roots of polynomials up to degree four, and the Huber cost.
//
// Two families. The closed forms (ZtSolveQuadratic, ZtSolveCubic, ZtSolveQuartic) evaluate fixed
// symbolic formulas in real arithmetic and return a fixed number of candidates, some of them NaN
// where the formula takes the root of a negative number; callers pick the admissible candidate.
// The roots family (ZtQuadraticRoots, ZtCubicRoots, ZtQuarticRoots) uses Cardano's and Ferrari's
// methods and returns complex roots with their multiplicities, or only the real ones.

// A root found twice by different steps is stored twice. Real-only results have imaginary parts 0.
struct ZtPolyRoots {
    std::int32_t count;
    double (*roots)[2]; // (real part, imaginary part) of each root
    std::int32_t* multiplicities;
};

// Real roots of a·x² + b·x + c (a ≠ 0) into out[0..1], ascending; returns 0, 1 or 2.
int ZtSolveQuadratic(double a, double b, double c, double out[2]);
// Candidates for a·x³ + b·x² + c·x + d into out[0..2]: 3, or the quadratic's count when a = 0.
// Only out[0] can be a number. The cubic and quartic closed forms, and ZtCubicRoots, first scale the
// coefficients and the roots to order one by powers of two, so any size the coefficients hold serves.
int ZtSolveCubic(double a, double b, double c, double d, double out[3]);
// Candidates for a·x⁴ + b·x³ + c·x² + d·x + e into out[0..3]: 4, or the cubic's count when a = 0.
// A quartic with four real roots yields four NaN candidates.
int ZtSolveQuartic(double a, double b, double c, double d, double e, double out[4]);

// New records owned by the caller (ZtPolyRootsFree). When memory runs out the record comes back
// empty (count 0), or null when not even the record could be had. ZtQuarticRoots works on the
// quartic scaled to roots of order one and finishes each root with Newton steps on it, so that
// roots of any size the coefficients can hold keep their relative accuracy.
ZtPolyRoots* ZtQuadraticRoots(double a, double b, double c, bool realOnly);
ZtPolyRoots* ZtCubicRoots(double a, double b, double c, double d, bool realOnly);
ZtPolyRoots* ZtQuarticRoots(double a, double b, double c, double d, double e, bool realOnly);

// The real roots that ZtQuarticRoots finds in real-only mode, each once whatever its multiplicity,
// into out[0..3] without allocating; returns how many. Leading coefficients of 0 lower the degree.
int ZtQuarticRealRoots(double a, double b, double c, double d, double e, double out[4]);

// Newton steps x ← x − f(x)/f′(x) from x, at most maxSteps and each kept only when it reduces |f|;
// they end at a zero value or slope. valueAndSlope(x, slope) returns f(x) and sets slope to f′(x).
// For real and complex x: a root found by a closed form gets back the digits it lost.
template <typename T, typename F>
T ZtNewtonPolish(T x, int maxSteps, F valueAndSlope) {
    using std::abs;
    T slope{};
    T f = valueAndSlope(x, slope);
    for (int step = 0; step < maxSteps && abs(f) != 0.0 && abs(slope) != 0.0; ++step) {
        const T delta = f / slope;
        if (abs(delta) < 0x1p-54 * abs(x)) {
            break; // below half a unit in the last place: x would stay as it is
        }
        const T next = x - delta;
        T nextSlope{};
        const T fNext = valueAndSlope(next, nextSlope);
        if (!(abs(fNext) < abs(f))) {
            break;
        }
        x = next;
        f = fNext;
        slope = nextSlope;
    }
    return x;
}

// −(−x)^(1/3) for negative x, x^(1/3) otherwise: real for every x.
double ZtCubeRootSigned(double x);

ZtPolyRoots* ZtPolyRootsAlloc(int n);
void ZtPolyRootsFree(ZtPolyRoots* roots);
void ZtPolyRootsPrint(const ZtPolyRoots* roots);

// A heap block; null after a line in the log naming the system error when the heap refuses.
void* ZtCheckedAlloc(std::size_t size);

// r²/2 inside [−k, k], linear outside.
double ZtHuberCost(double r, double k);
// The influence function of the Huber cost: x clamped to [−k, k].
double ZtClampSymmetric(double x, double k);
