#include "numerics/ztPolyRoots.h"

#include "numerics/numericsLog.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSqrt3 = std::sqrt(3.0);

// The real power x^(1/3): NaN for negative x. The closed forms rely on it.
double RealCubeRoot(double x) { return std::pow(x, 1.0 / 3.0); }

// The binary exponent of a normal, non-zero x (that of ilogb), read from its bits; subnormal numbers
// go to ilogb.
int BinaryExponent(double x) {
    const int biased = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF);
    return biased == 0 ? std::ilogb(x) : biased - 1023;
}

// 2^n for |n| ≤ 1022, built from its bits.
double PowerOfTwo(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + n) << 52); }

// The power of two near the size of the roots of k[0]·xⁿ + … + k[n]: the largest |k[i] / k[0]|^(1/i)
// (which bounds the roots within a factor of two), by exponents alone so that nothing overflows.
int RootScale(const double* k, int n) {
    int scale = 0;
    bool any = false;
    const int lead = BinaryExponent(k[0]);
    for (int i = 1; i <= n; ++i) {
        if (k[i] != 0.0 && std::isfinite(k[i])) {
            const int bits = BinaryExponent(k[i]) - lead;
            const int root = bits >= 0 ? (bits + i - 1) / i : -(-bits / i); // rounded up
            scale = any ? std::max(scale, root) : root;
            any = true;
        }
    }
    return scale;
}

// Brings k[0]·xⁿ + … + k[n] (k[0] ≠ 0) to coefficients and roots of order one, in place, and returns
// s such that the roots of the original are 2^s times those of the result. Only powers of two are
// applied, so nothing but the far tail of negligible coefficients can lose a digit; the closed forms
// raise coefficients to the sixth power, which overflows from about 1e51 and underflows below 1e-51.
int NormalizePolynomial(double* k, int n) {
    // Roots first: relative to k[0] no coefficient can then grow past it by more than a few bits.
    const int s = RootScale(k, n);
    for (int i = 1; i <= n; ++i) {
        k[i] = std::ldexp(k[i], -i * s);
    }
    int largest = std::numeric_limits<int>::min();
    for (int i = 0; i <= n; ++i) {
        if (k[i] != 0.0 && std::isfinite(k[i])) {
            largest = std::max(largest, BinaryExponent(k[i]));
        }
    }
    if (largest != std::numeric_limits<int>::min()) {
        for (int i = 0; i <= n; ++i) {
            k[i] = std::ldexp(k[i], -largest);
        }
    }
    return s;
}

} // namespace

double ZtCubeRootSigned(double x) { return x < 0.0 ? -std::pow(-x, 1.0 / 3.0) : std::pow(x, 1.0 / 3.0); }

int ZtSolveQuadratic(double a, double b, double c, double out[2]) {
    const double delta = b * b - 4.0 * a * c;
    if (delta < 0.0) {
        return 0;
    }
    if (delta == 0.0) {
        out[0] = -b / (2.0 * a);
        return 1;
    }
    const double root = std::sqrt(delta);
    out[0] = (-b - root) / (2.0 * a);
    out[1] = (-b + root) / (2.0 * a);
    return 2;
}

namespace {

int SolveNormalizedCubic(double a, double b, double c, double d, double out[3]) {
    const double d0 = 4.0 * a * c * c * c - b * b * c * c - 18.0 * a * b * c * d + 27.0 * a * a * d * d +
                      4.0 * b * b * b * d;
    const double v = RealCubeRoot(12.0 * kSqrt3 * a * std::sqrt(d0) + 36.0 * a * b * c - 108.0 * a * a * d -
                                  8.0 * b * b * b);
    out[0] = v / (6.0 * a) - 2.0 * (3.0 * a * c - b * b) / (3.0 * a * v) - b / (3.0 * a);
    // The other two roots carry a factor √−1, which real arithmetic cannot take.
    out[1] = kNaN;
    out[2] = kNaN;
    return 3;
}

} // namespace

int ZtSolveCubic(double a, double b, double c, double d, double out[3]) {
    if (a == 0.0) {
        return ZtSolveQuadratic(b, c, d, out);
    }
    double k[4] = {a, b, c, d};
    const int s = NormalizePolynomial(k, 3);
    const int count = SolveNormalizedCubic(k[0], k[1], k[2], k[3], out);
    for (int i = 0; i < count; ++i) {
        out[i] = std::ldexp(out[i], s);
    }
    return count;
}

namespace {

int SolveNormalizedQuartic(double a, double b, double c, double d, double e, double out[4]) {
    const double a2 = a * a;
    const double a3 = a2 * a;
    const double b2 = b * b;
    const double b3 = b2 * b;
    const double b4 = b2 * b2;
    const double c2 = c * c;
    const double c3 = c2 * c;
    const double c4 = c2 * c2;
    const double d2 = d * d;
    const double d3 = d2 * d;
    const double d4 = d2 * d2;
    const double e2 = e * e;
    const double e3 = e2 * e;
    // −3 times the discriminant.
    const double D = 12.0 * b2 * c3 * e + 12.0 * a * c3 * d2 - 48.0 * a * c4 * e + 384.0 * a2 * c2 * e2 -
                     3.0 * b2 * c2 * d2 + 240.0 * a * b * c2 * d * e - 768.0 * a3 * e3 +
                     18.0 * a * b2 * d2 * e + 576.0 * a2 * b * d * e2 - 54.0 * a * b * c * d3 -
                     54.0 * b3 * c * d * e + 81.0 * a2 * d4 + 81.0 * b4 * e2 + 12.0 * b3 * d3 -
                     432.0 * a2 * c * d2 * e - 432.0 * a * b2 * c * e2;
    const double L = RealCubeRoot(12.0 * std::sqrt(D) + 108.0 * a * d2 - 288.0 * a * c * e -
                                  36.0 * b * c * d + 108.0 * b2 * e + 8.0 * c3);
    const double L2 = L * L;
    const double M = std::sqrt(
        (3.0 * b2 * L - 8.0 * a * c * L + 2.0 * a * L2 - 24.0 * a * b * d + 96.0 * a2 * e + 8.0 * a * c2) /
        L);
    const double LM = L * M;
    const double R =
        std::sqrt(-(48.0 * a * c * LM - 18.0 * b2 * LM + 6.0 * a * L2 * M - 72.0 * a * b * d * M +
                    288.0 * a2 * e * M + 24.0 * a * c2 * M + 144.0 * kSqrt3 * a2 * d * L +
                    18.0 * kSqrt3 * b3 * L - 72.0 * kSqrt3 * a * b * c * L) /
                  LM);
    const double S = std::sqrt((3.0 * b2 * LM - 8.0 * a * c * LM - a * L2 * M + 12.0 * a * b * d * M -
                                48.0 * a2 * e * M - 4.0 * a * c2 * M + 24.0 * kSqrt3 * a2 * d * L +
                                3.0 * kSqrt3 * b3 * L - 12.0 * kSqrt3 * a * b * c * L) /
                               LM);
    const double m = kSqrt3 * M / (12.0 * a);
    const double f = b / (4.0 * a);
    const double rho = R / (12.0 * a);
    const double sigma = std::sqrt(6.0) * S / (12.0 * a);
    out[0] = m - f + rho;
    out[1] = m - f - rho;
    out[2] = sigma - m - f;
    out[3] = -f - m - sigma;
    return 4;
}

} // namespace

int ZtSolveQuartic(double a, double b, double c, double d, double e, double out[4]) {
    if (a == 0.0) {
        return ZtSolveCubic(b, c, d, e, out);
    }
    double k[5] = {a, b, c, d, e};
    const int s = NormalizePolynomial(k, 4);
    SolveNormalizedQuartic(k[0], k[1], k[2], k[3], k[4], out);
    for (int i = 0; i < 4; ++i) {
        out[i] = std::ldexp(out[i], s);
    }
    return 4;
}

namespace {

// Roots gathered on the stack before the caller's record is made; a quartic yields at most four.
struct RootList {
    double re[4];
    double im[4];
    int multiplicity[4];
    int count = 0;

    void Add(double real, double imaginary, int times) {
        re[count] = real;
        im[count] = imaginary;
        multiplicity[count] = times;
        ++count;
    }
};

void QuadraticRoots(double a, double b, double c, bool realOnly, RootList& out) {
    if (a == 0.0) {
        out.Add(-c / b, 0.0, 1);
        return;
    }
    const double p = -b / (2.0 * a);
    const double delta = p * p - c / a;
    if (delta > 0.0) {
        const double root = std::sqrt(delta);
        out.Add(p + root, 0.0, 1);
        out.Add(p - root, 0.0, 1);
    } else if (delta < 0.0) {
        if (!realOnly) {
            const double root = std::sqrt(-delta);
            out.Add(p, root, 1);
            out.Add(p, -root, 1);
        }
    } else {
        out.Add(p, 0.0, 2);
    }
}

void NormalizedCubicRoots(double a, double b, double c, double d, bool realOnly, RootList& out) {
    const double h = b / a;
    const double g = c / a;
    const double m = h / 3.0;
    const double Q = (3.0 * g - h * h) / 9.0;
    const double R = (9.0 * h * g - 27.0 * d / a - 2.0 * h * h * h) / 54.0;
    const double delta = Q * Q * Q + R * R;
    if (delta > 0.0) {
        const double root = std::sqrt(delta);
        const double S = ZtCubeRootSigned(R + root);
        const double T = ZtCubeRootSigned(R - root);
        const double t = S + T;
        out.Add(t - m, 0.0, 1);
        if (!realOnly) {
            const double imaginary = kSqrt3 / 2.0 * (S - T);
            out.Add(-t / 2.0 - m, -imaginary, 1);
            out.Add(-t / 2.0 - m, imaginary, 1);
        }
    } else if (delta < 0.0) {
        const double root = std::sqrt(-delta);
        const double rho = ZtCubeRootSigned(std::hypot(R, root));
        const double theta = std::atan2(root, R) / 3.0;
        const double cosine = rho * std::cos(theta);
        const double sine = kSqrt3 * rho * std::sin(theta);
        out.Add(2.0 * cosine - m, 0.0, 1);
        out.Add(sine - cosine - m, 0.0, 1);
        out.Add(-cosine - sine - m, 0.0, 1);
    } else if (R == 0.0) {
        out.Add(-h / 3.0, 0.0, 3);
    } else {
        const double u = ZtCubeRootSigned(R);
        out.Add(2.0 * u - m, 0.0, 1);
        out.Add(-u - m, 0.0, 2);
    }
}

// Cardano's method cubes the coefficients' ratios, which overflows for roots past about 1e100.
void CubicRoots(double a, double b, double c, double d, bool realOnly, RootList& out) {
    if (a == 0.0) {
        QuadraticRoots(b, c, d, realOnly, out);
        return;
    }
    double k[4] = {a, b, c, d};
    const int s = NormalizePolynomial(k, 3);
    const int first = out.count;
    NormalizedCubicRoots(k[0], k[1], k[2], k[3], realOnly, out);
    for (int i = first; i < out.count; ++i) {
        out.re[i] = std::ldexp(out.re[i], s);
        out.im[i] = std::ldexp(out.im[i], s);
    }
}

// The most negative real root of the resolvent cubic l³ + a2·l² + a1·l + a0 with a0 = q² > 0, which
// is q² at 0 and falls without bound to the left, so that a negative root always exists. Of the three
// possible splits it gives the widest, k = √−l: the root nearest 0 (Cardano's choice) makes the split
// divide by nearly nothing when the quartic's roots pair into nearly equal sums.
double ResolventRoot(double a2, double a1, double a0) {
    const double Q = (3.0 * a1 - a2 * a2) / 9.0;
    const double R = (9.0 * a2 * a1 - 27.0 * a0 - 2.0 * a2 * a2 * a2) / 54.0;
    const double delta = Q * Q * Q + R * R;
    double t = 0.0;
    if (delta > 0.0) {
        const double root = std::sqrt(delta);
        t = ZtCubeRootSigned(R + root) + ZtCubeRootSigned(R - root);
    } else if (delta < 0.0) {
        const double root = std::sqrt(-delta);
        t = 2.0 * ZtCubeRootSigned(std::hypot(R, root)) *
            std::cos((std::atan2(root, R) + 2.0 * std::numbers::pi) / 3.0);
    } else {
        const double u = ZtCubeRootSigned(R); // roots 2u and −u (twice)
        t = std::fmin(2.0 * u, -u);
    }
    // The closed form leaves an error that grows with the other roots' size; Newton steps restore
    // the digits.
    return ZtNewtonPolish(t - a2 / 3.0, 4, [a2, a1, a0](double l, double& slope) {
        slope = (3.0 * l + 2.0 * a2) * l + a1;
        return ((l + a2) * l + a1) * l + a0;
    });
}

// Ferrari's method on the depressed quartic y⁴ + p·y² + q·y + r, q ≠ 0.
void FerrariRoots(double p, double q, double r, bool realOnly, RootList& out) {
    const double l = ResolventRoot(-2.0 * p, p * p - 4.0 * r, q * q);
    const double h = (p - l) / 2.0;
    const double g = q / (2.0 * l);

    if (h + g * g != 0.0) {
        if (l < 0.0) {
            // y² + k·y + m1 and y² − k·y + m2 with m1 + m2 = 2h and m1·m2 = r: the one without
            // cancellation directly, the other from the product.
            const double k = std::sqrt(-l);
            const double half = q / (2.0 * k); // = −g·k
            double m1 = h - half;
            double m2 = h + half;
            if (std::fabs(m1) < std::fabs(m2)) {
                m1 = r / m2;
            } else if (m1 != 0.0) {
                m2 = r / m1;
            }
            QuadraticRoots(1.0, k, m1, realOnly, out);
            QuadraticRoots(1.0, -k, m2, realOnly, out);
        } else if (!realOnly) {
            const double W = -l - 4.0 * h;
            const double V = 4.0 * std::sqrt(l) * g;
            const double X = (W + std::hypot(W, V)) / 2.0;
            double o = 0.0;
            double w = 0.0;
            if (X <= 0.0) {
                w = std::sqrt(-W);
            } else {
                o = std::sqrt(X);
                w = V / (2.0 * o);
            }
            const double s = std::sqrt(l) / 2.0;
            out.Add(o / 2.0, s + w / 2.0, 1);
            out.Add(o / 2.0, -(s + w / 2.0), 1);
            out.Add(-o / 2.0, s - w / 2.0, 1);
            out.Add(-o / 2.0, -(s - w / 2.0), 1);
        }
        // Real-only with l ≥ 0: both quadratic factors are complex, and a real root would have
        // to make h + g² vanish, so there is none to store.
        return;
    }
    if (l < 0.0) {
        const double k = std::sqrt(-l);
        if (g - k == -g) {
            out.Add(-g, 0.0, 3);
            out.Add(g + k, 0.0, 1);
        } else if (g + k == -g) {
            out.Add(-g, 0.0, 3);
            out.Add(g - k, 0.0, 1);
        } else {
            out.Add(-g, 0.0, 2);
            out.Add(g + k, 0.0, 1);
            out.Add(g - k, 0.0, 1);
        }
        return;
    }
    out.Add(-g, 0.0, 2);
    if (!realOnly) {
        out.Add(g, -std::sqrt(l), 1);
        out.Add(g, std::sqrt(l), 1);
    }
}

// The quartic y⁴ + p·y² + r through its quadratic in z = y².
void BiquadraticRoots(double p, double r, bool realOnly, RootList& out) {
    RootList z;
    QuadraticRoots(1.0, p, r, realOnly, z);
    if (realOnly) {
        for (int i = 0; i < z.count; ++i) {
            if (z.re[i] > 0.0) {
                const double y = std::sqrt(z.re[i]);
                out.Add(-y, 0.0, z.multiplicity[i]);
                out.Add(y, 0.0, z.multiplicity[i]);
            } else if (z.re[i] == 0.0) {
                out.Add(0.0, 0.0, 2 * z.multiplicity[i]);
            }
        }
        return;
    }
    if (p == 0.0 && r == 0.0) {
        out.Add(0.0, 0.0, 4);
        return;
    }
    for (int i = 0; i < z.count; ++i) {
        const double zr = z.re[i];
        const double zi = z.im[i];
        const double X = (std::hypot(zr, zi) + zr) / 2.0;
        double wr = 0.0;
        double wi = std::sqrt(-zr);
        if (X > 0.0) {
            wr = std::sqrt(X);
            wi = zi / (2.0 * wr);
        }
        out.Add(wr, wi, z.multiplicity[i]);
        out.Add(-wr, -wi, z.multiplicity[i]);
    }
}

// Newton steps on the quartic k for one root: complex roots take complex steps, real roots stay real.
template <typename T>
T PolishQuarticRoot(const double k[5], T x) {
    return ZtNewtonPolish(x, 8, [k](const T& z, T& slope) {
        slope = ((4.0 * k[0] * z + 3.0 * k[1]) * z + 2.0 * k[2]) * z + k[3];
        return (((k[0] * z + k[1]) * z + k[2]) * z + k[3]) * z + k[4];
    });
}

void QuarticRoots(double a, double b, double c, double d, double e, bool realOnly, RootList& out) {
    if (a == 0.0) {
        CubicRoots(b, c, d, e, realOnly, out);
        return;
    }
    // x = 2^s·z: the scaled quartic's coefficients are exact multiples of the given ones and its
    // roots are of order one, so that no power below overflows or underflows whatever the roots'
    // size (1e-30 or 1e28 alike).
    const int s = RootScale(std::array<double, 5>{a, b, c, d, e}.data(), 4);
    // Powers of two multiply exactly; only scales past a quarter of the exponent range need ldexp.
    const bool small = std::abs(s) <= 250;
    const double down = small ? PowerOfTwo(-s) : 0.0;
    const double up = small ? PowerOfTwo(s) : 0.0;
    const double k[5] = {a, small ? b * down : std::ldexp(b, -s),
                         small ? c * down * down : std::ldexp(c, -2 * s),
                         small ? d * down * down * down : std::ldexp(d, -3 * s),
                         small ? e * (down * down) * (down * down) : std::ldexp(e, -4 * s)};
    const double u = k[1] / (4.0 * a);
    const double ca = k[2] / a;
    const double da = k[3] / a;
    const double p = ca - 6.0 * u * u;
    const double q = da + 8.0 * u * u * u - 2.0 * u * ca;
    const double r = ca * u * u - da * u - 3.0 * u * u * u * u + k[4] / a;
    if (q != 0.0) {
        FerrariRoots(p, q, r, realOnly, out);
    } else {
        BiquadraticRoots(p, r, realOnly, out);
    }
    // The depressed form lost digits to cancellation; the roots of the quartic itself get them back.
    for (int i = 0; i < out.count; ++i) {
        if (out.im[i] == 0.0) {
            out.re[i] = PolishQuarticRoot(k, out.re[i] - u);
        } else {
            const std::complex<double> z =
                PolishQuarticRoot(k, std::complex<double>(out.re[i] - u, out.im[i]));
            out.re[i] = z.real();
            out.im[i] = z.imag();
        }
        out.re[i] = small ? out.re[i] * up : std::ldexp(out.re[i], s);
        out.im[i] = small ? out.im[i] * up : std::ldexp(out.im[i], s);
    }
}

ZtPolyRoots* MakeRecord(const RootList& list) {
    ZtPolyRoots* record = ZtPolyRootsAlloc(list.count);
    // An empty record stands for memory that ran out; the caller sees no roots.
    if (!record || record->count != list.count) {
        return record;
    }
    for (int i = 0; i < list.count; ++i) {
        record->roots[i][0] = list.re[i];
        record->roots[i][1] = list.im[i];
        record->multiplicities[i] = list.multiplicity[i];
    }
    return record;
}

} // namespace

ZtPolyRoots* ZtQuadraticRoots(double a, double b, double c, bool realOnly) {
    RootList list;
    QuadraticRoots(a, b, c, realOnly, list);
    return MakeRecord(list);
}

ZtPolyRoots* ZtCubicRoots(double a, double b, double c, double d, bool realOnly) {
    RootList list;
    CubicRoots(a, b, c, d, realOnly, list);
    return MakeRecord(list);
}

ZtPolyRoots* ZtQuarticRoots(double a, double b, double c, double d, double e, bool realOnly) {
    RootList list;
    QuarticRoots(a, b, c, d, e, realOnly, list);
    return MakeRecord(list);
}

int ZtQuarticRealRoots(double a, double b, double c, double d, double e, double out[4]) {
    RootList list;
    QuarticRoots(a, b, c, d, e, true, list);
    for (int i = 0; i < list.count; ++i) {
        out[i] = list.re[i];
    }
    return list.count;
}

ZtPolyRoots* ZtPolyRootsAlloc(int n) {
    auto* record = static_cast<ZtPolyRoots*>(ZtCheckedAlloc(sizeof(ZtPolyRoots)));
    if (!record) {
        return nullptr;
    }
    *record = ZtPolyRoots{0, nullptr, nullptr};
    if (n <= 0) {
        return record;
    }
    const std::size_t count = static_cast<std::size_t>(n);
    record->roots = static_cast<double(*)[2]>(ZtCheckedAlloc(count * sizeof(double[2])));
    record->multiplicities = static_cast<std::int32_t*>(ZtCheckedAlloc(count * sizeof(std::int32_t)));
    if (!record->roots || !record->multiplicities) {
        // Never hand out a count whose arrays are missing.
        std::free(record->roots);
        std::free(record->multiplicities);
        *record = ZtPolyRoots{0, nullptr, nullptr};
        return record;
    }
    record->count = n;
    return record;
}

void ZtPolyRootsFree(ZtPolyRoots* roots) {
    if (!roots) {
        return;
    }
    if (roots->count != 0) {
        std::free(roots->roots);
        std::free(roots->multiplicities);
    }
    std::free(roots);
}

void ZtPolyRootsPrint(const ZtPolyRoots* roots) {
    if (!roots) {
        return;
    }
    for (int i = 0; i < roots->count; ++i) {
        std::printf("x = %f + i* %f multiplicite = %d\n", roots->roots[i][0], roots->roots[i][1],
                    roots->multiplicities[i]);
    }
}

void* ZtCheckedAlloc(std::size_t size) {
    void* block = std::malloc(size);
    if (!block) {
        const int error = errno;
        const char* label = error == EINVAL ? "Invalid" : error == ENOMEM ? "Core" : "Unknown";
        qCWarning(lcNumerics, "%s: %s", label, std::strerror(error));
    }
    return block;
}

double ZtHuberCost(double r, double k) {
    const double magnitude = std::fabs(r);
    return k > magnitude ? r * r / 2.0 : k * (magnitude - k / 2.0);
}

double ZtClampSymmetric(double x, double k) {
    if (x < -k) {
        return -k;
    }
    return x < k ? x : k;
}
