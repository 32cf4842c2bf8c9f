/*
 * Checks how a camera parameter record turns its range entries into bounds and penalties, and
 * where it keeps its values. Parameters are addressed by single-bit flags: m_nFlags says which
 * ones count, m_mapRanges holds their ranges, and GetValue leads to the reference value that some
 * ranges are built around. A test therefore sets flag, range and value before it asks for bounds
 * or a penalty.
 */
#include "calibration/engine/ztCameraParamFlags.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

// The maximum comes before the minimum. Type 1 is fixed, 2 a decimal step of 10^exponent, 3 an
// interval and 4 a percentage around the reference; 0 and unknown types leave the parameter free.
CztParamRange Range(int type, int exponent, double maximum, double minimum, int percent) {
    CztParamRange r;
    r.m_nType = type;
    r.m_nExponent = exponent;
    r.m_dMaximum = maximum;
    r.m_dMinimum = minimum;
    r.m_nPercent = percent;
    return r;
}

// A tolerance of 0 demands exact bounds. The decimal step needs this, as its upper end lies just
// below 1.25 + 0.01.
struct RangeCase {
    const char* what;
    int flag;
    CztParamRange range;
    double reference;
    double lower;
    double upper;
    double tolerance;
};

TEST(CztCameraParamFlags, RangesAroundTheReferenceValue) {
    const RangeCase cases[] = {
        {"interval", 64, Range(3, 0, 40, 30, 0), 35, 30, 40, 0},
        {"percent", 64, Range(4, 0, 0, 0, 10), 50, 45, 55, 1e-12},
        {"decimal step", 64, Range(2, -2, 0, 0, 0), 1.25, 1.25, 1.26 - 2.220446049250313e-16, 0},
        {"percent of an angle", 16, Range(4, 0, 0, 0, 10), 0.5, 0.45, 0.55, 1e-12},
        {"fixed", 128, Range(1, 0, 0, 0, 0), 1.5, 1.5, 1.5, 0},
        {"free", 1, Range(0, 0, 5, 1, 0), 3, -kMax, kMax, 0},
        {"unknown type", 2, Range(9, 0, 5, 1, 0), 3, -kMax, kMax, 0},
        {"step above 1", 256, Range(2, 1, 0, 0, 0), 3, -kMax, kMax, 0},
        {"step beyond doubles", 512, Range(2, -400, 0, 0, 0), 3, -kMax, kMax, 0},
    };
    for (const RangeCase& c : cases) {
        // A fresh record for each case keeps earlier ranges and values out of the result.
        CztCameraParamFlags record;
        record.m_nFlags = c.flag;
        record.m_mapRanges[c.flag] = c.range;
        *record.GetValue(c.flag) = c.reference;
        double lower = 0;
        double upper = 0;
        record.GetRange(c.flag, lower, upper);
        EXPECT_NEAR(lower, c.lower, c.tolerance) << c.what;
        EXPECT_NEAR(upper, c.upper, c.tolerance) << c.what;
    }
}

TEST(CztCameraParamFlags, PenaltyGrowsWithTheDistanceFromTheMiddle) {
    CztCameraParamFlags record;
    record.m_nFlags = 64;
    record.m_mapRanges[64] = Range(3, 0, 40, 30, 0);
    // The range 30 to 40 has its middle at 35 and a half width of 5, so 45 gives ((45 - 35) / 5)^2
    // = 4 and the slope 2 * 10 / 25 = 0.8.
    EXPECT_DOUBLE_EQ(ZtRangePenalty(45, 64, record), 4.0);
    EXPECT_DOUBLE_EQ(ZtRangePenaltyDerivative(45, 64, record), 0.8);

    // A fixed parameter has an empty range: the half width is taken as 1.
    record.m_nFlags = 64 | 128;
    record.m_mapRanges[128] = Range(1, 0, 0, 0, 0);
    *record.GetValue(128) = 2.0;
    EXPECT_DOUBLE_EQ(ZtRangePenalty(5.0, 128, record), 9.0);
    EXPECT_DOUBLE_EQ(ZtRangePenaltyDerivative(5.0, 128, record), 6.0);
    EXPECT_TRUE(record.IsFixed(128));
    EXPECT_FALSE(record.IsRangeControlled(128));
}

TEST(CztCameraParamFlags, QueriesReadOnlyTheFlagsOfTheMask) {
    CztCameraParamFlags record;
    record.m_mapRanges[1] = Range(1, 0, 0, 0, 0);
    record.m_mapRanges[2] = Range(3, 0, 1, 0, 0);
    for (int flag : {1, 2, 4}) {
        // The ranges for 1 and 2 exist already, but with m_nFlags still 0 all three queries answer
        // false.
        EXPECT_FALSE(record.IsFixed(flag) || record.IsFree(flag) || record.IsRangeControlled(flag)) << flag;
    }
    EXPECT_FALSE(record.HasRangeControlled());

    record.m_nFlags = 1 | 2 | 4;
    EXPECT_TRUE(record.IsFixed(1));
    EXPECT_TRUE(record.IsRangeControlled(2));
    EXPECT_TRUE(record.IsFree(4)); // no range entry
    EXPECT_TRUE(record.HasRangeControlled());
    EXPECT_FALSE(CztCameraParamFlags().HasRangeControlled());
}

TEST(CztCameraParamFlags, ValuesLieInTheirSlotsOfTheChosenRecord) {
    const int flags[11] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
    const int slots[11] = {0, 1, 2, 3, 4, 5, 8, 10, 6, 7, 9};
    CztCameraParamFlags record;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(record.GetValue(flags[i]), &record.m_defaultValues.m_dValues[slots[i]]) << flags[i];
    }
    // A combination of bits such as 3, or a bit past the last parameter, falls back to slot 0.
    EXPECT_EQ(record.GetValue(3), &record.m_defaultValues.m_dValues[0]);
    EXPECT_EQ(record.GetValue(2048), &record.m_defaultValues.m_dValues[0]);

    // The index counts from 1 and 0 means the default record, so index 2 selects
    // m_mapExtraValues[1].
    record.m_mapValueIndex[64] = 2;
    record.m_mapExtraValues[1].m_dValues[8] = 35.0;
    EXPECT_EQ(&record.GetValueRecord(64), &record.m_mapExtraValues[1]);
    EXPECT_EQ(*record.GetValue(64), 35.0);
    record.m_mapValueIndex[128] = 0;
    EXPECT_EQ(&record.GetValueRecord(128), &record.m_defaultValues);

    // A copy is a whole value.
    CztCameraParamFlags copy = record;
    *copy.GetValue(64) = 1.0;
    EXPECT_EQ(*record.GetValue(64), 35.0);
}

} // namespace
