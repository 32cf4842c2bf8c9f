/*
 * Checks polynomial root finding up to degree four, in two styles, along with a checked allocation
 * and the Huber cost. The closed forms write candidates into a caller's array, with NaN in slots
 * without a usable value, while the other family returns an allocated record of distinct roots
 * with multiplicities, which the caller frees. Many cases start from chosen roots, expand them
 * into coefficients, solve, and match the answer against the same roots, so those expected values
 * do not depend on the solver.
 */
#include "numerics/ztPolyRoots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The out-of-memory test asks the heap for more than it can give; the address sanitizer must answer
// with null, as the C library does, rather than stop the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using Complex = std::complex<double>;

// The coefficients, highest degree first, of the monic polynomial with these roots.
std::vector<double> FromRoots(const std::vector<Complex>& roots) {
    // Starts from the constant 1 and multiplies by (x − r) for each root: 1 and 2 take {1} to {1,
    // −1} to {1, −3, 2}.
    std::vector<Complex> c = {1.0};
    for (const Complex& r : roots) {
        std::vector<Complex> next(c.size() + 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            next[i] += c[i];
            next[i + 1] -= r * c[i];
        }
        c = next;
    }
    std::vector<double> out;
    for (const Complex& v : c) {
        // Dropping the imaginary part is right only when complex roots come in conjugate pairs; a
        // lone one would give the coefficients of another polynomial.
        out.push_back(v.real());
    }
    return out;
}

// Frees a returned record at the end of its scope, also when an ASSERT leaves the test early.
// Build one per record and do not copy it, since each copy would free the same pointer.
struct Owned {
    ZtPolyRoots* roots;
    ~Owned() { ZtPolyRootsFree(roots); }
};

// Every expected root matched by a distinct stored root (counted with its multiplicity).
void ExpectRoots(const ZtPolyRoots* result, std::vector<Complex> expected, double tolerance) {
    // An ASSERT in a helper leaves only the helper, so the calling test carries on after a failure
    // here.
    ASSERT_NE(result, nullptr);
    std::vector<Complex> found;
    for (int i = 0; i < result->count; ++i) {
        // A root is listed as often as its multiplicity, so a double root stored once and two
        // close simple roots compare alike.
        for (int k = 0; k < result->multiplicities[i]; ++k) {
            found.emplace_back(result->roots[i][0], result->roots[i][1]);
        }
    }
    ASSERT_EQ(found.size(), expected.size());
    for (const Complex& e : expected) {
        auto best = std::min_element(found.begin(), found.end(), [&](const Complex& a, const Complex& b) {
            return std::abs(a - e) < std::abs(b - e);
        });
        EXPECT_LE(std::abs(*best - e), tolerance) << "root " << e << " nearest " << *best;
        // Taking the matched root out stops it from serving twice: expected {1, 1} cannot be met
        // by a single 1. The list cannot run dry, as the sizes were found equal.
        found.erase(best);
    }
}

std::vector<Complex> RealOnly(const std::vector<Complex>& roots) {
    std::vector<Complex> out;
    for (const Complex& r : roots) {
        if (r.imag() == 0.0) {
            out.push_back(r);
        }
    }
    return out;
}

struct RootCase {
    const char* name;
    std::vector<Complex> roots;
    double tolerance;
};

} // namespace

TEST(ClosedForms, QuadraticCases) {
    double out[2] = {0, 0};
    EXPECT_EQ(ZtSolveQuadratic(1, -3, 2, out), 2);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(ZtSolveQuadratic(1, 2, 1, out), 1);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(ZtSolveQuadratic(1, 0, 1, out), 0);
}

TEST(ClosedForms, CubicGivesOneCandidateAndTwoNaN) {
    double out[3];
    // The count tells how many slots were written, not how many roots exist: 3 comes back though
    // two slots hold NaN, so a caller has to test each with isnan.
    EXPECT_EQ(ZtSolveCubic(1, 0, 0, -1, out), 3);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_EQ(ZtSolveCubic(1, 0, 0, 1, out), 3); // V = 0
    EXPECT_TRUE(std::isnan(out[0]));
    // One real root among a complex pair, from known roots.
    const std::vector<double> c = FromRoots({2.5, Complex(-1, 2), Complex(-1, -2)});
    EXPECT_EQ(ZtSolveCubic(c[0], c[1], c[2], c[3], out), 3);
    EXPECT_NEAR(out[0], 2.5, 1e-10);
    // a = 0 falls to the quadratic.
    EXPECT_EQ(ZtSolveCubic(0, 1, -3, 2, out), 2);
}

TEST(ClosedForms, QuarticCandidates) {
    double out[4];
    // (x − 1)(x − 2)(x² + 1): 1 and 2 among the candidates, NaN for the other two.
    EXPECT_EQ(ZtSolveQuartic(1, -3, 3, -3, 2, out), 4);
    std::vector<double> numbers;
    int nans = 0;
    for (double v : out) {
        if (std::isnan(v)) {
            ++nans;
        } else {
            numbers.push_back(v);
        }
    }
    EXPECT_EQ(nans, 2);
    ASSERT_EQ(numbers.size(), 2u);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_NEAR(numbers[0], 1.0, 1e-9);
    EXPECT_NEAR(numbers[1], 2.0, 1e-9);

    // Four real roots: the formula needs the square root of a negative number everywhere.
    const std::vector<double> c = FromRoots({1, 2, 3, 4});
    EXPECT_EQ(ZtSolveQuartic(c[0], c[1], c[2], c[3], c[4], out), 4);
    for (double v : out) {
        EXPECT_TRUE(std::isnan(v));
    }
    // The polynomial is now x³ − 3x² + 2x, so a caller must go by the returned count and not
    // assume 4 slots.
    EXPECT_EQ(ZtSolveQuartic(0, 1, -3, 2, 0, out), 3); // the cubic's count
}

TEST(RootsFamily, QuadraticRoots) {
    const std::vector<RootCase> cases = {
        {"distinct", {3.0, -1.5}, 1e-12},
        {"double", {0.75, 0.75}, 1e-12},
        {"complex", {Complex(1, 2), Complex(1, -2)}, 1e-12},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> k = FromRoots(c.roots);
        // Doubling the coefficients leaves the roots alone, so this fails if the solver forgets to
        // divide by the leading one.
        Owned all{ZtQuadraticRoots(2 * k[0], 2 * k[1], 2 * k[2], false)};
        ExpectRoots(all.roots, c.roots, c.tolerance);
        Owned real{ZtQuadraticRoots(k[0], k[1], k[2], true)};
        ExpectRoots(real.roots, RealOnly(c.roots), c.tolerance);
    }
    // A leading 0 leaves 2x − 3; the division gives 1.5 exactly, hence the tolerance of 0.
    Owned linear{ZtQuadraticRoots(0, 2, -3, false)};
    ExpectRoots(linear.roots, {1.5}, 0.0);
    Owned twice{ZtQuadraticRoots(1, -2, 1, false)};
    ASSERT_EQ(twice.roots->count, 1);
    EXPECT_EQ(twice.roots->multiplicities[0], 2);
}

TEST(RootsFamily, CubicRoots) {
    // An error ε in the coefficients moves a double root by about √ε, so it gets 1e-6. A triple
    // root would move by about ∛ε, some 6e-6, so 1e-12 holds only if the solver recognises it as
    // one root.
    const std::vector<RootCase> cases = {
        {"three real", {-2.0, 0.5, 3.0}, 1e-10},
        {"one real and a complex pair", {1.5, Complex(-0.5, 2), Complex(-0.5, -2)}, 1e-10},
        {"double", {1.0, 1.0, 2.0}, 1e-6},
        {"triple", {1.0, 1.0, 1.0}, 1e-12},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> k = FromRoots(c.roots);
        Owned all{ZtCubicRoots(k[0], k[1], k[2], k[3], false)};
        ExpectRoots(all.roots, c.roots, c.tolerance);
    }
    // (x − 1)³ is found as one root of multiplicity 3.
    Owned triple{ZtCubicRoots(1, -3, 3, -1, true)};
    ASSERT_EQ(triple.roots->count, 1);
    EXPECT_EQ(triple.roots->roots[0][0], 1.0);
    EXPECT_EQ(triple.roots->multiplicities[0], 3);
    // Real-only keeps the real root of a complex pair's cubic.
    const std::vector<double> k = FromRoots({1.5, Complex(-0.5, 2), Complex(-0.5, -2)});
    Owned real{ZtCubicRoots(k[0], k[1], k[2], k[3], true)};
    ExpectRoots(real.roots, {1.5}, 1e-10);
}

TEST(RootsFamily, QuarticRoots) {
    // The list mixes general quartics with special ones: −2, 2, −1, 1 give x⁴ − 5x² + 4 with no
    // odd powers, and the shifted case becomes t⁴ − 16 once x = t + 1 takes out the cubic term.
    const std::vector<RootCase> cases = {
        {"four real", {-3.0, -0.5, 1.0, 2.5}, 1e-9},
        {"two real and a pair", {-1.0, 2.0, Complex(0.5, 1.5), Complex(0.5, -1.5)}, 1e-9},
        {"two pairs", {Complex(1, 1), Complex(1, -1), Complex(-2, 0.5), Complex(-2, -0.5)}, 1e-9},
        {"double real", {2.0, 2.0, -1.0, 3.0}, 1e-6},
        {"double pair", {Complex(0.5, 1), Complex(0.5, -1), Complex(0.5, 1), Complex(0.5, -1)}, 1e-6},
        {"biquadratic real", {-2.0, 2.0, -1.0, 1.0}, 1e-12},
        {"biquadratic mixed", {-1.5, 1.5, Complex(0, 2), Complex(0, -2)}, 1e-12},
        {"shifted biquadratic", {-1.0, 3.0, Complex(1, 2), Complex(1, -2)}, 1e-9},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> k = FromRoots(c.roots);
        Owned all{ZtQuarticRoots(3 * k[0], 3 * k[1], 3 * k[2], 3 * k[3], 3 * k[4], false)};
        ExpectRoots(all.roots, c.roots, c.tolerance);
        Owned real{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], true)};
        for (int i = 0; i < real.roots->count; ++i) {
            EXPECT_EQ(real.roots->roots[i][1], 0.0);
        }
        // Rounding can split a double root into a close complex pair, so for the loose cases the
        // number of real roots is not checked.
        if (c.tolerance < 1e-8) { // simple roots: real-only mode returns exactly the real ones
            ExpectRoots(real.roots, RealOnly(c.roots), c.tolerance);
        }
    }
}

// Roots that pair into nearly equal sums make the resolvent cubic's root nearest 0 tiny; the split
// must not divide by it. Both modes, with every root within the tolerance.
TEST(RootsFamily, QuarticRootsPairingIntoNearlyEqualSums) {
    // The sums are of root pairs: in the first case 0 + 3.00000001 and 1 + 2 differ by 1e-8. The
    // bound 1e-12 lies far below that gap, so a solver that treats the sums as equal fails.
    const std::vector<RootCase> cases = {
        {"sums 3 and 3 + 1e-8", {0.0, 1.0, 2.0, 3.00000001}, 1e-12},
        {"sums 0 and 1e-6", {-1.0, 1.0, -2.0, 2.000001}, 1e-12},
        {"sums 3 and 3 + 1e-7 with a pair", {0.5, 2.5000001, Complex(1.5, 1), Complex(1.5, -1)}, 1e-12},
        {"two pairs with nearly equal sums",
         {Complex(1, 1), Complex(1, -1), Complex(1 + 1e-9, 2), Complex(1 + 1e-9, -2)},
         1e-12},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> k = FromRoots(c.roots);
        Owned all{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], false)};
        ExpectRoots(all.roots, c.roots, c.tolerance);
        Owned real{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], true)};
        ExpectRoots(real.roots, RealOnly(c.roots), c.tolerance);
    }
}

// The roots come back at any scale the coefficients can hold, to the same relative accuracy.
TEST(RootsFamily, QuarticRootsOfTinyAndHugeSize) {
    const std::vector<std::vector<Complex>> shapes = {
        {1.0, -2.0, 3.0, 5.0}, {0.5, 1.5, -2.0, 4.0}, {-1.0, 3.0, Complex(1, 2), Complex(1, -2)}};
    // The constant term grows with the fourth power of the scale: at 1e75 the roots 1, −2, 3 and 5
    // give −3e301, still below the double limit of about 1.8e308.
    for (const double scale : {1e-30, 1e-60, 1e28, 1e60, 1e75}) {
        for (const std::vector<Complex>& shape : shapes) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " first root " << shape[0]);
            std::vector<Complex> roots;
            for (const Complex& r : shape) {
                roots.push_back(r * scale);
            }
            const std::vector<double> k = FromRoots(roots);
            Owned all{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], false)};
            ExpectRoots(all.roots, roots, 1e-12 * scale);
            Owned real{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], true)};
            ExpectRoots(real.roots, RealOnly(roots), 1e-12 * scale);
        }
    }
}

TEST(RootsFamily, QuarticRealOnlyCases) {
    Owned biquadratic{ZtQuarticRoots(1, 0, -5, 0, 4, true)};
    ASSERT_EQ(biquadratic.roots->count, 4);
    // x² is 4 or 1; the order is fixed here too, the larger square first and −x before x, with
    // exact values.
    const double expected[] = {-2, 2, -1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(biquadratic.roots->roots[i][0], expected[i]);
        EXPECT_EQ(biquadratic.roots->multiplicities[i], 1);
    }
    Owned none{ZtQuarticRoots(1, 0, 1, 0, 1, true)};
    EXPECT_EQ(none.roots->count, 0);
    const std::vector<double> k = FromRoots({Complex(1, 1), Complex(1, -1), Complex(-3, 2), Complex(-3, -2)});
    Owned complexOnly{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], true)};
    EXPECT_EQ(complexOnly.roots->count, 0);
    // x⁴ has the one root 0, stored once with multiplicity 4; the leading 0 further down leaves (x
    // − 1)³ to be solved as a cubic.
    Owned zero{ZtQuarticRoots(1, 0, 0, 0, 0, false)};
    ASSERT_EQ(zero.roots->count, 1);
    EXPECT_EQ(zero.roots->multiplicities[0], 4);
    Owned cubic{ZtQuarticRoots(0, 1, -3, 3, -1, false)};
    ASSERT_EQ(cubic.roots->count, 1);
    EXPECT_EQ(cubic.roots->multiplicities[0], 3);
}

// Known roots under a common factor of the coefficients (which leaves the roots alone) and under a
// scale of the roots themselves: the closed forms raise coefficients to the sixth power and Cardano
// cubes their ratios, so either scale past about 1e50 overflowed or underflowed before solving.
TEST(RootsFamily, ScaledCoefficientsKeepTheirRoots) {
    struct Scales {
        double coefficients, roots;
    };
    // Roots past 1e75 or below 1e-75 would take the quartic's constant term out of range.
    const Scales scales[] = {{1e100, 1}, {1e-100, 1}, {1e300, 1},     {1e-300, 1},    {3e-310, 1},
                             {1, 1e70},  {1, 1e-70},  {1e100, 1e-50}, {1e-100, 1e50}, {1e-200, 1e-20}};
    // Scales the roots first, expands them, then scales the coefficients: for {1e100, 1e-50} a
    // quartic leads with 1e100 and ends near 1e-100, so the range within one polynomial is wide
    // too.
    const auto scaled = [](const std::vector<Complex>& shape, const Scales& s) {
        std::vector<Complex> roots;
        for (const Complex& r : shape) {
            roots.push_back(r * s.roots);
        }
        std::vector<double> k = FromRoots(roots);
        for (double& v : k) {
            // The factor 3e-310 lies below the smallest normal double, about 2.2e-308, so such
            // values keep only some 14 digits, still plenty for a bound of 1e-9.
            v *= s.coefficients;
        }
        return std::pair{roots, k};
    };
    // The expected real roots must come in ascending order, since only the numbers found are
    // sorted; the shapes below list them that way and the scale is positive.
    const auto expectCandidates = [](const double* out, int count, const std::vector<Complex>& real,
                                     double tolerance) {
        std::vector<double> numbers;
        for (int i = 0; i < count; ++i) {
            if (!std::isnan(out[i])) {
                numbers.push_back(out[i]);
            }
        }
        ASSERT_EQ(numbers.size(), real.size());
        std::sort(numbers.begin(), numbers.end());
        for (std::size_t i = 0; i < real.size(); ++i) {
            EXPECT_NEAR(numbers[i], real[i].real(), tolerance);
        }
    };
    for (const Scales& s : scales) {
        SCOPED_TRACE(testing::Message() << "coefficients x " << s.coefficients << ", roots x " << s.roots);
        const double tolerance = 1e-9 * s.roots;
        // The closed forms: one real root of the cubic, two of the quartic.
        {
            const auto [roots, k] = scaled({2.5, Complex(-1, 2), Complex(-1, -2)}, s);
            double out[3];
            ASSERT_EQ(ZtSolveCubic(k[0], k[1], k[2], k[3], out), 3);
            // Only the first slot is looked at, since that is where the cubic puts its real
            // candidate.
            expectCandidates(out, 1, {roots[0]}, tolerance);
        }
        {
            const auto [roots, k] = scaled({1, 2, Complex(0, 1), Complex(0, -1)}, s);
            double out[4];
            ASSERT_EQ(ZtSolveQuartic(k[0], k[1], k[2], k[3], k[4], out), 4);
            expectCandidates(out, 4, {roots[0], roots[1]}, tolerance);
        }
        // The roots family in both modes.
        for (const std::vector<Complex>& shape :
             {std::vector<Complex>{-2.0, 0.5, 3.0},
              std::vector<Complex>{1.5, Complex(-0.5, 2), Complex(-0.5, -2)}}) {
            const auto [roots, k] = scaled(shape, s);
            Owned all{ZtCubicRoots(k[0], k[1], k[2], k[3], false)};
            ExpectRoots(all.roots, roots, tolerance);
            Owned real{ZtCubicRoots(k[0], k[1], k[2], k[3], true)};
            ExpectRoots(real.roots, RealOnly(roots), tolerance);
        }
        for (const std::vector<Complex>& shape :
             {std::vector<Complex>{-3.0, -0.5, 1.0, 2.5},
              std::vector<Complex>{-1.0, 2.0, Complex(0.5, 1.5), Complex(0.5, -1.5)}}) {
            const auto [roots, k] = scaled(shape, s);
            Owned all{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], false)};
            ExpectRoots(all.roots, roots, tolerance);
            Owned real{ZtQuarticRoots(k[0], k[1], k[2], k[3], k[4], true)};
            ExpectRoots(real.roots, RealOnly(roots), tolerance);
        }
    }
}

TEST(RootsFamily, RecordsPrintAndFree) {
    // Held by hand rather than in Owned, since freeing is part of what is tested; the larger root
    // is printed first, unlike the ascending order of ZtSolveQuadratic.
    ZtPolyRoots* r = ZtQuadraticRoots(1, -3, 2, true);
    testing::internal::CaptureStdout();
    ZtPolyRootsPrint(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "x = 2.000000 + i* 0.000000 multiplicite = 1\nx = 1.000000 + i* 0.000000 multiplicite = 1\n");
    ZtPolyRootsFree(r);
    ZtPolyRoots* empty = ZtPolyRootsAlloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    ZtPolyRootsFree(empty);
    ZtPolyRootsFree(nullptr);
}

TEST(RootsFamily, CheckedAllocReportsARefusedBlock) {
    CaptureStderr();
    // No heap can hold SIZE_MAX bytes, so the refusal is certain; the function has to return null
    // and write the message rather than end the program.
    EXPECT_EQ(ZtCheckedAlloc(SIZE_MAX), nullptr);
    // The sanitizer build adds a warning line of its own before ours.
    EXPECT_THAT(GetCapturedStderr(), testing::EndsWith("Core: " + std::string(std::strerror(ENOMEM)) + "\n"));
    void* block = ZtCheckedAlloc(64);
    EXPECT_NE(block, nullptr);
    std::free(block);
}

TEST(RobustCosts, HuberCostAndItsInfluence) {
    // Within k the cost is r²/2, giving 0.125; beyond it k(|r| − k/2), giving 1 · (3 − 0.5) = 2.5
    // for either sign.
    EXPECT_EQ(ZtHuberCost(0.5, 1), 0.125);
    EXPECT_EQ(ZtHuberCost(3, 1), 2.5);
    EXPECT_EQ(ZtHuberCost(-3, 1), 2.5);
    EXPECT_EQ(ZtHuberCost(1, 1), 0.5); // both branches meet at |r| = k
    // Clamping r to [−k, k] is the derivative of the cost, so a residual of −3 pulls no harder
    // than −1.
    EXPECT_EQ(ZtClampSymmetric(-3, 1), -1);
    EXPECT_EQ(ZtClampSymmetric(0.25, 1), 0.25);
    EXPECT_EQ(ZtClampSymmetric(7, 2), 2);
}
