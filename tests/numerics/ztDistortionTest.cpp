#include "numerics/camera/ztDistortion.h"
#include "numerics/ztPolyRoots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RadialDistortion, ModelsKeepTheirCoefficientOrder) {
    const double k[3] = {0.5, 0.25, 0.125};
    EXPECT_DOUBLE_EQ(ZtDisto3(0.5, 2.0), 2.0 * (1.0 + 0.5 * 4.0));
    EXPECT_DOUBLE_EQ(ZtDisto35(k, 2.0), 2.0 * (1.0 + 0.5 * 4.0 + 0.25 * 16.0));
    // "234": k1 is the square term, k0 the cubic one, k2 the quartic one.
    EXPECT_DOUBLE_EQ(ZtDisto234(k, 2.0), 2.0 + 0.25 * 4.0 + 0.5 * 8.0 + 0.125 * 16.0);
    EXPECT_DOUBLE_EQ(ZtCubeRootSigned(-8.0), -2.0);
    EXPECT_DOUBLE_EQ(ZtCubeRootSigned(27.0), 3.0);
}

TEST(RadialDistortion, Disto3InverseUndoesTheModel) {
    for (const double k0 : {0.1, -0.1, 0.3, -0.3}) {
        for (double r = 0.0; r <= 0.9; r += 0.05) {
            EXPECT_NEAR(ZtDisto3Inverse(k0, ZtDisto3(k0, r)), r, 1e-12) << "k0 " << k0 << " r " << r;
        }
    }
    EXPECT_EQ(ZtDisto3Inverse(0.0, 0.7), 0.7);
    EXPECT_EQ(ZtDisto3Inverse(0.2, 0.0), 0.0);
    // The only real root of −r³ + r − 1 is about −1.3247, on the wrong side: the radius stays.
    EXPECT_EQ(ZtDisto3Inverse(-1.0, 1.0), 1.0);
}

TEST(RadialDistortion, Disto35InverseUndoesTheModelInBoundedSteps) {
    const double only3[3] = {-0.1, 0.0, 0.0};
    for (double rd = 0.05; rd <= 0.9; rd += 0.05) {
        EXPECT_EQ(ZtDisto35Inverse(only3, rd), ZtDisto3Inverse(-0.1, rd));
    }
    for (const auto& k :
         std::vector<std::vector<double>>{{-0.08, 0.012, 0}, {0.05, -0.01, 0}, {0.0, 0.02, 0}}) {
        for (double r = 0.0; r <= 0.9; r += 0.05) {
            EXPECT_NEAR(ZtDisto35Inverse(k.data(), ZtDisto35(k.data(), r)), r, 1e-10) << k[0] << ' ' << k[1];
        }
    }
    // A model that folds back has no root near the radius; the steps still end.
    const double folding[3] = {-3.0, 5.0, 0.0};
    EXPECT_TRUE(std::isfinite(ZtDisto35Inverse(folding, 2.0)));
}

// Strong barrels whose "3" start lies where the lens has already folded back: the inverse must
// still find the radius on the rising branch (the corners of the picture), on both sides of the axis.
TEST(RadialDistortion, Disto35InverseFindsTheRadiusOfStrongBarrels) {
    const double lenses[][3] = {{-0.5, 0.2, 0}, {-0.384, 0.131, 0}, {-0.303, 0.056, 0}, {-0.4, -0.05, 0}};
    for (const auto& k : lenses) {
        // Up to where g stops rising, less a margin where the slope is nearly zero.
        for (double r = 0.05; r < 2.0 && 1.0 + 3.0 * k[0] * r * r + 5.0 * k[1] * r * r * r * r > 0.05;
             r += 0.01) {
            const double rd = ZtDisto35(k, r);
            EXPECT_NEAR(ZtDisto35Inverse(k, rd), r, 1e-10) << k[0] << ' ' << k[1] << " r " << r;
            EXPECT_NEAR(ZtDisto35Inverse(k, -rd), -r, 1e-10) << k[0] << ' ' << k[1] << " r " << -r;
        }
    }
    // Beyond the largest radius the lens reaches no radius fits: the point stays where it is.
    const double peaked[3] = {-0.4, -0.05, 0};
    EXPECT_EQ(ZtDisto35Inverse(peaked, 1.0), 1.0);
    EXPECT_EQ(ZtDisto35Inverse(peaked, -1.0), -1.0);
}

// Ordinary barrel coefficients (k0 < 0 < k2) give the quartic four real roots; the closed form then
// has only NaN candidates, and the inverse must still find the radius.
TEST(RadialDistortion, Disto234InverseUndoesTheModelWhereTheClosedFormGivesNaN) {
    const double barrel[3] = {-0.08, 0.01, 0.002};
    const double rd = ZtDisto234(barrel, 0.5);
    double candidates[4];
    ASSERT_EQ(ZtSolveQuartic(barrel[2], barrel[0], barrel[1], 1.0, -rd, candidates), 4);
    for (const double c : candidates) {
        EXPECT_TRUE(std::isnan(c));
    }
    EXPECT_NEAR(ZtDisto234Inverse(barrel, rd), 0.5, 1e-14);

    const std::vector<std::vector<double>> sets = {
        {-0.08, 0.01, 0.002}, {-0.1, 0.0, 0.01},    {-0.02, 0.01, 1e-5}, // four real roots
        {-0.2, 0.0, 0.05},    {0.05, -0.01, 0.001},                      // two real roots
        {-0.1, 0.02, 0.0},                                               // a cubic
        {0.0, 0.05, 0.0},                                                // a quadratic
        {-3e-7, 1e-7, 1e-8},                                             // nearly no distortion
    };
    std::vector<double> radii = {1e-12, 1e-9, 1e-6};
    for (double r = 0.0; r <= 1.0; r += 0.02) {
        radii.push_back(r);
    }
    for (const auto& k : sets) {
        for (const double r : radii) {
            EXPECT_NEAR(ZtDisto234Inverse(k.data(), ZtDisto234(k.data(), r)), r, 1e-12 * std::fmax(r, 1e-3))
                << k[0] << ' ' << k[1] << ' ' << k[2] << " r " << r;
        }
    }
}

// Coefficients whose g rises, folds back and rises again give some rd two or three roots; the
// inverse must stay on the branch from 0, up to g's first turning point, or it jumps to a far radius
// that merely lies nearer rd. A dense sweep over a grid of such lenses: g(inverse(rd)) = rd, the
// radius lies on the rising branch, and the inverse rises with rd.
TEST(RadialDistortion, Disto234InverseStaysOnTheRisingBranch) {
    const auto firstTurn = [](const double k[3]) {
        // g′ = 1 + 2 k1 r + 3 k0 r² + 4 k2 r³ by a fine scan: the test must not borrow the code's solver.
        for (double r = 1e-4; r < 20.0; r += 1e-4) {
            if (1.0 + r * (2.0 * k[1] + r * (3.0 * k[0] + r * 4.0 * k[2])) <= 0.0) {
                return r - 1e-4;
            }
        }
        return 20.0;
    };
    int folded = 0;
    for (const double k1 : {-0.3, 0.0, 0.5, 1.0, 2.0, 4.0}) {
        for (const double k0 : {-0.2, -0.6, -1.2, -2.5, -5.0}) {
            for (const double k2 : {0.0, 0.02, 0.08, 0.2, 0.5, 1.0}) {
                const double k[3] = {k0, k1, k2};
                const double limit = std::fmin(firstTurn(k), 6.0);
                folded += limit < 6.0;
                const double top = ZtDisto234(k, 0.98 * limit);
                double previous = 0.0;
                int failures = 0;
                for (int i = 1; i <= 5000 && failures < 3; ++i) {
                    const double rd = top * i / 5000.0;
                    const double r = ZtDisto234Inverse(k, rd);
                    const bool ok = std::fabs(ZtDisto234(k, r) - rd) <= 1e-12 * std::fmax(1.0, rd) &&
                                    r > previous && r <= limit;
                    if (!ok) {
                        ++failures;
                        ADD_FAILURE() << "k " << k0 << ' ' << k1 << ' ' << k2 << " rd " << rd << " gives "
                                      << r << " after " << previous << ", the branch ends at " << limit;
                    }
                    previous = r;
                }
            }
        }
    }
    EXPECT_GT(folded, 100); // the grid must exercise folds
}

TEST(RadialDistortion, Disto234InverseFallsBackToTheRadius) {
    const double none[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(ZtDisto234Inverse(none, 0.3), 0.3);
    // Only the negative root −1.3247 exists.
    const double only3[3] = {-1.0, 0.0, 0.0};
    EXPECT_EQ(ZtDisto234Inverse(only3, 1.0), 1.0);
    // Wherever the "3" inverse finds a non-negative root, the quartic agrees with it.
    for (const double k0 : {0.1, -0.1}) {
        const double k[3] = {k0, 0.0, 0.0};
        for (double rd = 0.05; rd <= 0.85; rd += 0.05) {
            EXPECT_NEAR(ZtDisto234Inverse(k, rd), ZtDisto3Inverse(k0, rd), 1e-12);
        }
    }
}

TEST(RadialDistortion, ClosestRootRules) {
    struct Case {
        std::vector<double> candidates;
        double rd;
        int index;
    } cases[] = {
        {{kNaN, 0.4, 0.6}, 0.5, 1},        // a tie keeps the earlier one
        {{-0.49, 0.7, kNaN}, 0.5, 1},      // negative candidates never count
        {{kNaN, kNaN, kNaN, kNaN}, 1, -1}, // NaN never counts
        {{0.0, 2.0}, 0.1, 0},              // zero is not negative
        {{4e7}, 0.0, -1},                  // a squared distance of 1.6e15 is too far
        {{}, 0.3, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtClosestRoot(c.candidates.data(), static_cast<int>(c.candidates.size()), c.rd), c.index)
            << "rd " << c.rd;
    }
}

TEST(RadialDistortion, TwoDimensionalForms) {
    const double k[3] = {-0.08, 0.01, 0.002};
    for (const CztVect2<double> origin :
         {ZtApplyRadial({0.0, 0.0}, [&](double r) { return ZtDisto234Inverse(k, r); }),
          ZtApplyRadial({0.0, 0.0}, [](double r) { return ZtDisto3(0.2, r); }),
          ZtDisto3Inverse2D(0.2, 0.0, 0.0), ZtDisto234Inverse2D(k, 0.0, 0.0)}) {
        EXPECT_EQ(origin, (CztVect2<double>{0.0, 0.0}));
    }
    EXPECT_EQ(ZtDisto3Inverse2D(0.0, 0.3, -0.4), (CztVect2<double>{0.3, -0.4}));
    EXPECT_EQ(ZtDisto3_2D(0.0, 0.3, -0.4), (CztVect2<double>{0.3, -0.4}));

    // Radial: the direction stays, the radius follows the model.
    const CztVect2<double> p = ZtApplyRadial({0.3, -0.4}, [](double r) { return ZtDisto3(0.2, r); });
    EXPECT_NEAR(p.x, 0.3 * (1.0 + 0.2 * 0.25), 1e-15);
    EXPECT_NEAR(p.y, -0.4 * (1.0 + 0.2 * 0.25), 1e-15);
    const CztVect2<double> back = ZtDisto3Inverse2D(0.2, p.x, p.y);
    EXPECT_NEAR(back.x, 0.3, 1e-14);
    EXPECT_NEAR(back.y, -0.4, 1e-14);

    // With k1 = k2 = 0 the "234" form is the "3" one.
    const double only3[3] = {0.2, 0.0, 0.0};
    EXPECT_EQ(ZtDisto234Inverse2D(only3, p.x, p.y), ZtDisto3Inverse2D(0.2, p.x, p.y));
    const CztVect2<double> q = ZtApplyRadial({0.3, -0.4}, [&](double r) { return ZtDisto234(k, r); });
    const CztVect2<double> qBack = ZtDisto234Inverse2D(k, q.x, q.y);
    EXPECT_NEAR(qBack.x, 0.3, 1e-14);
    EXPECT_NEAR(qBack.y, -0.4, 1e-14);
}

} // namespace
