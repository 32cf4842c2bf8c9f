#include "numerics/camera/ztDistortion.h"

#include "numerics/ztPolyRoots.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

double ZtDisto3(double k0, double r) { return r * (1.0 + k0 * r * r); }

double ZtDisto35(const double k[3], double r) {
    const double r2 = r * r;
    return r * (1.0 + k[0] * r2 + k[1] * r2 * r2);
}

double ZtDisto234(const double k[3], double r) { return r * (1.0 + r * (k[1] + r * (k[0] + r * k[2]))); }

double ZtDisto3Inverse(double k0, double rd) {
    if (rd == 0.0 || k0 == 0.0) {
        return rd;
    }
    const double p = 1.0 / k0;
    const double q = rd * p / 2.0;
    const double third = p / 3.0;
    const double D = third * third * third + q * q;
    double r = 0.0;
    if (D >= 0.0) {
        const double root = std::sqrt(D);
        r = ZtCubeRootSigned(q + root) + ZtCubeRootSigned(q - root);
    } else {
        const double h = std::sqrt(-D);
        const double c = ZtCubeRootSigned(std::hypot(q, h));
        const double phi = std::atan2(h, q);
        r = c * (std::sqrt(3.0) * std::sin(phi / 3.0) - std::cos(phi / 3.0));
    }
    // A root on the other side of the axis is no undistortion of this point.
    return rd * r < 0.0 ? rd : r;
}

namespace {

// The radius where the "35" function stops rising (g′(r) = 1 + 3k0·r² + 5k1·r⁴ = 0 first), or
// infinity when it rises everywhere. Only the rising branch images the lens: beyond it a barrel
// folds back and other radii reach the same distorted radius.
double RisingLimit35(const double k[3]) {
    const double A = 5.0 * k[1];
    const double B = 3.0 * k[0];
    double s = std::numeric_limits<double>::infinity(); // the smallest positive root in r²
    if (A == 0.0) {
        if (B < 0.0) {
            s = -1.0 / B;
        }
    } else {
        const double disc = B * B - 4.0 * A;
        if (disc >= 0.0) {
            const double q = -(B + std::copysign(std::sqrt(disc), B)) / 2.0;
            for (const double root : {q / A, 1.0 / q}) {
                if (root > 0.0 && root < s) {
                    s = root;
                }
            }
        }
    }
    return std::sqrt(s);
}

// A residual of the "35" inverse small enough to call its radius the root.
bool Fits35(double error, double rd) { return error <= 1e-10 * std::fmax(1.0, std::fabs(rd)); }

// The root of g(r) = rd on the rising branch by Newton steps held inside a shrinking bracket, or
// NaN when rd lies beyond what the branch reaches.
double RisingRoot35(const double k[3], double rd) {
    const double target = std::fabs(rd);
    double hi = RisingLimit35(k);
    if (std::isinf(hi)) {
        hi = target;
        for (int i = 0; i < 64 && ZtDisto35(k, hi) < target; ++i) {
            hi *= 2.0;
        }
    }
    if (!(ZtDisto35(k, hi) >= target)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    double lo = 0.0;
    double r = std::fmin(target, hi);
    for (int step = 0; step < 200 && hi - lo > 1e-16 * hi; ++step) {
        const double f = ZtDisto35(k, r) - target;
        if (std::fabs(f) <= 1e-15 * std::fmax(1.0, target)) {
            break;
        }
        (f < 0.0 ? lo : hi) = r;
        const double r2 = r * r;
        const double slope = 1.0 + 3.0 * k[0] * r2 + 5.0 * k[1] * r2 * r2;
        const double next = r - f / slope;
        r = next > lo && next < hi ? next : (lo + hi) / 2.0; // bisect when Newton leaves the bracket
    }
    return std::copysign(r, rd);
}

} // namespace

double ZtDisto35Inverse(const double k[3], double rd) {
    if (rd == 0.0 || (k[0] == 0.0 && k[1] == 0.0)) {
        return rd;
    }
    if (k[1] == 0.0) {
        return ZtDisto3Inverse(k[0], rd);
    }
    // Newton steps from the "3" inverse, stopping when a step no longer improves; the best iterate
    // is the answer, not the last one, which may have moved away from the root.
    double r = ZtDisto3Inverse(k[0], rd);
    double e = std::fabs(ZtDisto35(k, r) - rd);
    double best = r;
    double bestError = e;
    for (int step = 1; step <= 20; ++step) {
        const double r2 = r * r;
        const double r3 = r2 * r;
        const double r5 = r3 * r2;
        r *= 1.0 + (rd - r - k[0] * r3 - k[1] * r5) / (r + 3.0 * k[0] * r3 + 5.0 * k[1] * r5);
        const double next = std::fabs(ZtDisto35(k, r) - rd);
        if (next < bestError) {
            best = r;
            bestError = next;
        }
        if (!(next < e && next > 1e-15)) {
            break;
        }
        e = next;
    }
    if (Fits35(bestError, rd) && best * rd > 0.0 && std::fabs(best) <= RisingLimit35(k)) {
        return best;
    }
    // A strong barrel's "3" start can lie where the lens has folded back, and Newton steps from
    // there wander off; the rising branch is searched instead. When rd lies beyond it, no radius
    // fits and the point stays where it is.
    const double root = RisingRoot35(k, rd);
    return std::isnan(root) ? rd : root;
}

int ZtClosestRoot(const double* candidates, int count, double rd) {
    int best = -1;
    double bestDistance = 1e15;
    for (int i = 0; i < count; ++i) {
        const double c = candidates[i];
        if (!(c >= 0.0)) { // negative or NaN
            continue;
        }
        const double distance = (c - rd) * (c - rd);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// k2 r⁴ + k0 r³ + k1 r² + r − rd and its derivative.
double Quartic234(const double k[3], double rd, double r, double& slope) {
    slope = 1.0 + r * (2.0 * k[1] + r * (3.0 * k[0] + r * 4.0 * k[2]));
    return ZtDisto234(k, r) - rd;
}

double PolishRoot(const double k[3], double rd, double r) {
    return ZtNewtonPolish(r, 4, [k, rd](double x, double& slope) { return Quartic234(k, rd, x, slope); });
}

// The closed forms leave small roots (the one near rd among them) with absolute errors that grow
// with the largest root: a root at 0 can come out negative. A quartic's roots come back polished;
// the cubic's (k2 = 0) get Newton steps here, but only the roots that can still be chosen: a root
// clearly negative or clearly farther from rd than another cannot.
void PolishCandidates(const double k[3], double rd, double* roots, int count) {
    double largest = 1.0;
    for (int i = 0; i < count; ++i) {
        largest = std::fmax(largest, std::fabs(roots[i]));
    }
    const double slack = 1e-6 * largest;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        if (roots[i] >= -slack) {
            nearest = std::fmin(nearest, std::fabs(roots[i] - rd));
        }
    }
    for (int i = 0; i < count; ++i) {
        if (roots[i] >= -slack && std::fabs(roots[i] - rd) <= nearest + 2.0 * slack) {
            roots[i] = PolishRoot(k, rd, roots[i]);
        }
    }
}

// The quartic k2 r⁴ + k0 r³ + k1 r² + r − rd at r, and its slope.
double Residual234(double k0, double k1, double k2, double rd, double r) {
    return r * (1.0 + r * (k1 + r * (k0 + r * k2))) - rd;
}

double Slope234(double k0, double k1, double k2, double r) {
    return 1.0 + r * (2.0 * k1 + r * (3.0 * k0 + r * 4.0 * k2));
}

// The least slope 1 + 2 k1 r + 3 k0 r² + 4 k2 r³ on [a, b] with 0 ≤ a ≤ b, term by term: each term is
// monotonic for r ≥ 0.
double LeastSlope234(const double k[3], double a, double b) {
    const double k0 = k[0];
    const double k1 = k[1];
    const double k2 = k[2];
    return 1.0 + 2.0 * k1 * (k1 < 0.0 ? b : a) + 3.0 * k0 * (k0 < 0.0 ? b * b : a * a) +
           4.0 * k2 * (k2 < 0.0 ? b * b * b : a * a * a);
}

// The first radius where g stops rising (the smallest positive root of g′), or infinity when g rises
// for every r > 0. Only the branch from 0 up to it images the lens.
double RisingLimit234(const double k[3]) {
    double turns[4];
    const int count = ZtQuarticRealRoots(0.0, 4.0 * k[2], 3.0 * k[0], 2.0 * k[1], 1.0, turns);
    double limit = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        if (turns[i] > 0.0 && turns[i] < limit) {
            limit = turns[i];
        }
    }
    return limit;
}

// True when r, which lies within 4e-15 r of a root of the quartic for rd, is the first crossing of
// rd from 0 on: g rises on all of [0, r]. The bound term by term settles ordinary lenses without
// looking for g's turning point.
bool IsRisingRoot234(const double k[3], double r) {
    if (!(r >= 0.0)) {
        return false;
    }
    return LeastSlope234(k, 0.0, r * 1.001 + 1e-9) > 0.0 || r <= RisingLimit234(k);
}

// The root that Halley's method reaches from r = rd, when IsRisingRoot234 accepts it. Ordinary
// lens coefficients always land here; the general solver is left for the rest, and costs many
// times more.
bool NearestRootByHalley(const double k[3], double rd, double& root) {
    if (!(rd > 0.0) || !(rd < 1e15)) {
        return false;
    }
    const double k0 = k[0];
    const double k1 = k[1];
    const double k2 = k[2];
    // One division a step, and the digits triple. Two steps always reach the root from rd for a
    // photo's radii and ordinary coefficients; taking both without a test keeps the branches
    // predictable.
    double r = rd;
    for (int step = 0; step < 12; ++step) {
        const double residual = Residual234(k0, k1, k2, rd, r);
        const double slope = Slope234(k0, k1, k2, r);
        if (step >= 2 && std::fabs(residual) <= 4e-15 * r * slope) {
            if (!IsRisingRoot234(k, r)) {
                return false;
            }
            root = r;
            return true;
        }
        const double bend = 2.0 * k1 + r * (6.0 * k0 + r * 12.0 * k2);
        const double denominator = slope * slope - 0.5 * residual * bend;
        if (!(slope > 0.0) || !(denominator > 0.0)) {
            return false;
        }
        r -= residual * slope / denominator;
    }
    return false;
}

// The inverse of one coefficient set over [0, end) of rd: the roots at evenly spaced radii and their
// slopes, so that a cubic Hermite piece starts one Newton step close enough to land on the root.
// Built only where the quartic provably rises far enough around every root that the root found is
// the nearest one, and checked cell by cell when built; otherwise the table stays unusable. It is a
// pure function of the coefficients, so a result never depends on which thread built it or when.
struct Inverse234Table {
    static constexpr int kCells = 128;

    // The cubic r(s) = a0 + s (a1 + s (a2 + s a3)) of one cell, s its fraction.
    struct alignas(32) Cell {
        double a0;
        double a1;
        double a2;
        double a3;
    };

    double k[3] = {0.0, 0.0, 0.0};
    double end = 0.0;   // first rd past the table; 0 when unusable
    double scale = 0.0; // cells per unit of rd
    int last = 0;       // the last usable cell; rd just below end may round onto the next one
    std::array<Cell, kCells> cells{};

    double Start(double rd) const {
        const double m = rd * scale;
        const int i = static_cast<int>(m) < last ? static_cast<int>(m) : last;
        const double s = m - i;
        const Cell& c = cells[i];
        return c.a0 + s * (c.a1 + s * (c.a2 + s * c.a3));
    }

    // One Newton step from the cell's cubic.
    double Solve(double rd) const {
        const double r = Start(rd);
        return r - Residual234(k[0], k[1], k[2], rd, r) / Slope234(k[0], k[1], k[2], r);
    }

    // Whether the roots of every rd in [0, g(radius)) are provably the nearest ones: each lies in
    // [0, radius], no farther than |r - g(r)| from its rd, and the quartic must rise on all of
    // [0, rd + that distance].
    bool Covers(double radius) const {
        const double reachEnd = ZtDisto234(k, radius);
        const double drift = std::fabs(k[1]) * radius * radius + std::fabs(k[0]) * radius * radius * radius +
                             std::fabs(k[2]) * radius * radius * radius * radius;
        const double widest = (reachEnd + 1.001 * drift + 1e-9 * (1.0 + reachEnd)) * 1.0001;
        return reachEnd > 0.0 && LeastSlope234(k, 0.0, widest) > 1e-3;
    }

    // Fills the table for rd in [0, g(radius)), or for its cells up to the first whose checks fail
    // (most often near the far end, where the quartic bends most); whether any cell is usable.
    bool Fill(double radius) {
        const double reachEnd = ZtDisto234(k, radius);
        const double step = reachEnd / kCells;
        scale = kCells / reachEnd;
        std::array<double, kCells + 1> root{};
        std::array<double, kCells + 1> tangent{}; // dr/drd times the cell width
        root[0] = 0.0;
        tangent[0] = step;
        const double k0 = k[0];
        const double k1 = k[1];
        const double k2 = k[2];
        int usable = 0; // cells
        for (int i = 1; i <= kCells; ++i) {
            // Newton steps from the previous root carried along its tangent.
            const double rd = step * i;
            double r = root[i - 1] + tangent[i - 1];
            bool converged = false;
            for (int iteration = 0; iteration < 8 && !converged; ++iteration) {
                const double slope = Slope234(k0, k1, k2, r);
                if (!(slope > 0.0)) {
                    break;
                }
                const double delta = Residual234(k0, k1, k2, rd, r) / slope;
                r -= delta;
                // Quadratic convergence: after a step this small the iterate is exact to rounding.
                converged = std::fabs(delta) <= 1e-8 * r;
            }
            const double slope = Slope234(k0, k1, k2, r);
            if (!converged || !(slope > 0.0)) {
                break;
            }
            root[i] = r;
            tangent[i] = step / slope;
            usable = i;
        }
        // The Hermite cubic of each cell, in powers of its fraction.
        for (int i = 0; i < usable; ++i) {
            const double p0 = root[i];
            const double p1 = root[i + 1];
            const double m0 = tangent[i];
            const double m1 = tangent[i + 1];
            cells[i] = {p0, m0, 3.0 * (p1 - p0) - 2.0 * m0 - m1, 2.0 * (p0 - p1) + m0 + m1};
        }
        last = usable > 0 ? usable - 1 : 0;
        // The Hermite pieces are least accurate inside their cells: from there one step must
        // reach the root, which a further step then no longer moves.
        for (int i = 0; i < usable; ++i) {
            const double rd = step * (i + 0.5);
            const double solved = Solve(rd);
            const double again = solved - Residual234(k0, k1, k2, rd, solved) / Slope234(k0, k1, k2, solved);
            const double scaleOf = std::fmax(1.0, solved);
            if (!(std::fabs(Start(rd) - solved) <= 1e-6 * scaleOf) ||
                !(std::fabs(again - solved) <= 1e-14 * scaleOf)) {
                usable = i;
                break;
            }
        }
        end = step * usable;
        last = usable > 0 ? usable - 1 : 0;
        return usable > 0;
    }

    explicit Inverse234Table(const double coefficients[3]) {
        k[0] = coefficients[0];
        k[1] = coefficients[1];
        k[2] = coefficients[2];
        // The widest radius that passes, from 4 down; most lenses image radii below 2. A table
        // without usable cells leaves every radius to the Halley steps.
        for (double radius = 4.0; radius > 0.1; radius *= 0.9) {
            if (Covers(radius)) {
                Fill(radius);
                return;
            }
        }
    }

    bool Matches(const double coefficients[3]) const {
        return k[0] == coefficients[0] && k[1] == coefficients[1] && k[2] == coefficients[2];
    }
};

using Inverse234Ptr = std::shared_ptr<const Inverse234Table>;

// Tables shared by every thread: few, replaced in turn when full.
Inverse234Ptr SharedInverse234(const double k[3]) {
    constexpr std::size_t kShared = 16;
    static std::mutex mutex;
    static std::vector<Inverse234Ptr> tables;
    static std::size_t next = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const Inverse234Ptr& table : tables) {
            if (table->Matches(k)) {
                return table;
            }
        }
    }
    // Built outside the lock; two threads building the same table build equal ones.
    Inverse234Ptr built = std::make_shared<const Inverse234Table>(k);
    const std::lock_guard<std::mutex> lock(mutex);
    if (tables.size() < kShared) {
        tables.push_back(built);
    } else {
        tables[next] = built;
        next = (next + 1) % kShared;
    }
    return built;
}

// The table of a coefficient set, from the last few this thread used, else from the shared ones;
// callers alternating between cameras keep theirs at hand.
const Inverse234Table& Inverse234TableOf(const double k[3]) {
    constexpr int kRecent = 4;
    thread_local std::array<Inverse234Ptr, kRecent> recent;
    thread_local int replace = 0;
    for (const Inverse234Ptr& table : recent) {
        if (table && table->Matches(k)) {
            return *table;
        }
    }
    Inverse234Ptr& slot = recent[replace];
    replace = (replace + 1) % kRecent;
    slot = SharedInverse234(k);
    return *slot;
}

} // namespace

double ZtDisto234Inverse(const double k[3], double rd) {
    if (k[0] == 0.0 && k[1] == 0.0 && k[2] == 0.0) {
        return rd;
    }
    // One Newton step from the coefficient set's table where it reaches, Halley steps from rd
    // otherwise; both routes depend on nothing but the arguments.
    if (rd > 0.0 && std::isfinite(k[0]) && std::isfinite(k[1]) && std::isfinite(k[2])) {
        const Inverse234Table& table = Inverse234TableOf(k);
        if (rd < table.end) {
            return table.Solve(rd);
        }
    }
    if (double root = 0.0; NearestRootByHalley(k, rd, root)) {
        return root;
    }
    // The closed form of ZtSolveQuartic gives NaN for all four candidates when the quartic has four
    // real roots, which ordinary lens coefficients produce (k0 < 0 < k2); every point would then
    // stay distorted. The real roots come from Ferrari's method instead.
    double roots[4];
    const int count = ZtQuarticRealRoots(k[2], k[0], k[1], 1.0, -rd, roots);
    if (rd > 0.0) {
        // The first crossing of rd from 0 continues the branch that images the lens; a root nearer
        // rd beyond a fold would make the inverse jump back and forth.
        double first = std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            const double root = k[2] == 0.0 ? PolishRoot(k, rd, roots[i]) : roots[i];
            if (root > 0.0 && root < first) {
                first = root;
            }
        }
        return std::isinf(first) ? rd : first;
    }
    if (k[2] == 0.0) {
        PolishCandidates(k, rd, roots, count);
    }
    const int best = ZtClosestRoot(roots, count, rd);
    return best < 0 ? rd : roots[best];
}

CztVect2<double> ZtDisto3_2D(double k0, double x, double y) {
    if ((x == 0.0 && y == 0.0) || k0 == 0.0) {
        return {x, y};
    }
    const double s = 1.0 + k0 * (x * x + y * y);
    return {x * s, y * s};
}

CztVect2<double> ZtDisto3Inverse2D(double k0, double x, double y) {
    if ((x == 0.0 && y == 0.0) || k0 == 0.0) {
        return {x, y};
    }
    const double r = std::hypot(x, y);
    const double root = ZtDisto3Inverse(k0, r);
    const double s = root < 0.0 ? 1.0 : root / r;
    return {x * s, y * s};
}

CztVect2<double> ZtDisto234Inverse2D(const double k[3], double x, double y) {
    if (k[1] == 0.0 && k[2] == 0.0) {
        return ZtDisto3Inverse2D(k[0], x, y);
    }
    const double r = std::hypot(x, y);
    if (r == 0.0) {
        return {x, y};
    }
    const double s = ZtDisto234Inverse(k, r) / r;
    return {x * s, y * s};
}
