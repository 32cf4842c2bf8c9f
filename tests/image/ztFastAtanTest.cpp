/*
 * Checks a batch arctangent against std::atan2 over random pairs, axis and diagonal cases, and
 * NaN.
 */
#include "image/ztFastAtan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(ZtAtan2Array, AgreesWithTheLibrary) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::vector<double> y, x;
    for (int i = 0; i < 100001; ++i) {
        // Every seventh y and every eleventh x shrinks to 1e-8 or less, which puts angles very
        // close to an axis.
        y.push_back(value(random) * (i % 7 == 0 ? 1e-9 : 1.0));
        x.push_back(value(random) * (i % 11 == 0 ? 1e-9 : 1.0));
    }
    // The axes, signed zeros and the diagonals, where the quadrant rules and the reductions meet.
    for (double a : {0.0, -0.0, 1.0, -1.0, 3.5, -2.0}) {
        for (double b : {0.0, -0.0, 1.0, -1.0, 3.5, -2.0}) {
            y.push_back(a);
            x.push_back(b);
        }
    }
    std::vector<double> angle(y.size());
    ZtAtan2Array(y.data(), x.data(), angle.data(), static_cast<int>(y.size()));
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double want = std::atan2(y[i], x[i]);
        // The tolerance scales with the angle, so a wanted zero must be met exactly; -0.0 still
        // passes for 0.0 here, hence the sign check.
        ASSERT_NEAR(angle[i], want, 4e-16 * std::fabs(want)) << y[i] << ", " << x[i];
        ASSERT_EQ(std::signbit(angle[i]), std::signbit(want)) << y[i] << ", " << x[i];
    }
}

TEST(ZtAtan2Array, OddCountsAndNaN) {
    const double y[3] = {1.0, NAN, 2.0};
    const double x[3] = {1.0, 1.0, NAN};
    double angle[3] = {};
    // Three elements leave one over from steps of two, and that one carries a NaN.
    ZtAtan2Array(y, x, angle, 3);
    EXPECT_NEAR(angle[0], std::atan(1.0), 1e-16);
    EXPECT_TRUE(std::isnan(angle[1]));
    EXPECT_TRUE(std::isnan(angle[2]));
}

} // namespace
