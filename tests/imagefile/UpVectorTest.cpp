/*
 * Checks that ZtUpVector maps codes 0 to 2 to the positive x, y and z axes and 3 to 5 to the
 * negative ones, so 4 gives {0, -1, 0}; the other codes tried, including both int32 limits, give
 * positive z.
 */
#include "imagefile/savers/ztUpVector.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ZtUpVector, EveryCodeAndTheDefaultForUnknownOnes) {
    using Up = std::array<double, 3>;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        std::int32_t code;
        Up up;
    } cases[] = {
        {0, {1, 0, 0}},  {1, {0, 1, 0}},    {2, {0, 0, 1}},    {3, {-1, 0, 0}},
        {4, {0, -1, 0}}, {5, {0, 0, -1}},   {-1, {0, 0, 1}},   {6, {0, 0, 1}},
        {7, {0, 0, 1}},  {1000, {0, 0, 1}}, {kMax, {0, 0, 1}}, {kMin, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZtUpVector(c.code), c.up) << c.code;
    }
    // Callers may fold it at compile time.
    static_assert(ZtUpVector(4) == Up{0, -1, 0});
}
