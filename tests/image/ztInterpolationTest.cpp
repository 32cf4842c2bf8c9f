/*
 * Checks the weights and source indices used for resampling with 4 to 10 taps along an axis. A
 * weight builder takes the distance from the sampling position to the first tap in x and in y and
 * fills one weight per tap for each axis; ZtClampTapWindow separately turns a first index into a
 * full run kept inside the image. ColumnWeights and ExpectWeights carry the kernel comparisons,
 * and other tests call the kernels and helpers directly.
 */
#include "image/ztInterpolation.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// The column weights a builder gives for a position with the fraction fx (rows at fraction 0).
template <int N>
std::vector<float> ColumnWeights(void (*build)(CztTapWeights<N>&, double, double), double fx) {
    // r is the number of taps left of the one at or just before the position, so the first tap
    // lies at -r - fx. With N = 4 and fx = 0.5 that is -1.5, and the taps sit at -1.5, -0.5, 0.5
    // and 1.5.
    constexpr int r = N / 2 - 1;
    CztTapWeights<N> weights;
    build(weights, -r - fx, -r);
    return {weights.Columns(), weights.Columns() + N};
}

void ExpectWeights(const std::vector<float>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(got[k], want[k], tolerance) << "tap " << k;
    }
}

TEST(ZtInterpolation, WeightsAtAWholePosition) {
    ExpectWeights(ColumnWeights(ZtFillWeightsKeys, 0.0), {0, 1, 0, 0}, 0.0);
    ExpectWeights(ColumnWeights(ZtFillWeightsCatmullRom, 0.0), {0, 1, 0, 0}, 0.0);
    // sin of the single-precision pi is not quite 0.
    ExpectWeights(ColumnWeights(ZtFillWeightsLanczos3, 0.0), {0, 0, 1, 0, 0, 0}, 3e-8);
    ExpectWeights(ColumnWeights(ZtFillWeightsLanczos5, 0.0), {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 3e-8);
    // Mitchell and the B-spline soften even at pixel centres.
    ExpectWeights(ColumnWeights(ZtFillWeightsMitchell, 0.0), {1.0 / 18, 16.0 / 18, 1.0 / 18, 0}, 1e-7);
    ExpectWeights(ColumnWeights(ZtFillWeightsBSpline, 0.0), {1.0 / 6, 2.0 / 3, 1.0 / 6, 0}, 1e-7);
}

TEST(ZtInterpolation, WeightsAtAHalfPixel) {
    // At distances 0.5 and 1.5 the Keys cubic with a = -1 gives 0.625 and -0.125, exact in binary,
    // hence the zero tolerance; a = -0.5 gives the Catmull-Rom values below.
    ExpectWeights(ColumnWeights(ZtFillWeightsKeys, 0.5), {-0.125, 0.625, 0.625, -0.125}, 0.0);
    ExpectWeights(ColumnWeights(ZtFillWeightsCatmullRom, 0.5), {-0.0625, 0.5625, 0.5625, -0.0625}, 1e-7);
    ExpectWeights(ColumnWeights(ZtFillWeightsMitchell, 0.5), {-0.0347, 0.5347, 0.5347, -0.0347}, 1e-4);
    ExpectWeights(ColumnWeights(ZtFillWeightsBSpline, 0.5), {0.0208, 0.4792, 0.4792, 0.0208}, 1e-4);
    ExpectWeights(ColumnWeights(ZtFillWeightsLanczos3, 0.5),
                  {0.0243, -0.1351, 0.6079, 0.6079, -0.1351, 0.0243}, 1e-4);
}

TEST(ZtInterpolation, LanczosWeightsAreNotNormalised) {
    const auto sum = [](const std::vector<float>& w) {
        return std::accumulate(w.begin(), w.end(), 0.0);
    };
    // A flat area of 200 weighted along one axis gives 200 * 0.9943 = 198.9, so keeping its level
    // takes a division by the sum.
    EXPECT_NEAR(sum(ColumnWeights(ZtFillWeightsLanczos3, 0.5)), 0.9943, 1e-4);
    EXPECT_NEAR(sum(ColumnWeights(ZtFillWeightsLanczos4, 0.5)), 1.0024, 1e-4);
    EXPECT_NEAR(sum(ColumnWeights(ZtFillWeightsLanczos5, 0.5)), 0.9987, 1e-4);
    // The cubic kinds sum to 1 at any fraction.
    for (double fx : {0.1, 0.37, 0.5, 0.9}) {
        EXPECT_NEAR(sum(ColumnWeights(ZtFillWeightsKeys, fx)), 1.0, 1e-6) << fx;
        EXPECT_NEAR(sum(ColumnWeights(ZtFillWeightsMitchell, fx)), 1.0, 1e-6) << fx;
        EXPECT_NEAR(sum(ColumnWeights(ZtFillWeightsBSpline, fx)), 1.0, 1e-6) << fx;
    }
}

TEST(ZtInterpolation, RowWeightsComeFirst) {
    CztTapWeights<4> weights;
    ZtFillWeightsKeys(weights, -1.0, -1.5); // x whole, y at a half pixel
    EXPECT_EQ(std::vector<float>(weights.Rows(), weights.Rows() + 4),
              (std::vector<float>{-0.125f, 0.625f, 0.625f, -0.125f}));
    EXPECT_EQ(std::vector<float>(weights.Columns(), weights.Columns() + 4), (std::vector<float>{0, 1, 0, 0}));
}

TEST(ZtInterpolation, KernelsEndAtTheirSupport) {
    EXPECT_EQ(ZtLanczos(3.0f, 3), 0.0f); // open at n
    EXPECT_GT(std::abs(ZtLanczos(2.99f, 3)), 0.0f);
    for (float a : {-1.0f, -0.75f, -0.5f}) {
        EXPECT_EQ(ZtCubicKeys(2.0f, a), 0.0f);
        EXPECT_EQ(ZtCubicKeys(-2.0f, a), 0.0f);
    }
    EXPECT_EQ(ZtCubicBC(2.0f, 1.0 / 3, 1.0 / 3), 0.0f);
    EXPECT_EQ(ZtCubicBC(2.0f, 1.0, 0.0), 0.0f);
    EXPECT_EQ(ZtSinc(0.0f), 1.0f);
    EXPECT_NEAR(ZtSinc(0.5f), 0.63662, 1e-5);
    EXPECT_NEAR(ZtSinc(1.0f), 0.0f, 1e-7);
}

TEST(ZtInterpolation, ClampToEdge) {
    struct Case {
        int first, maxIndex;
        std::vector<int> want;
    };
    const Case cases[] = {
        {-1, 9, {0, 0, 1, 2}}, // x = 0.3, four taps
        {8, 9, {8, 9, 9, 9}},  // x = width - 0.5 with width 10
        {3, 9, {3, 4, 5, 6}},
        {-7, 0, {0, 0, 0, 0}}, // a one-pixel image
    };
    for (const Case& c : cases) {
        // Only the first index is set and the other three start at 0; the call derives them from
        // it. Each is clamped after counting on from the unclamped first: -1 gives -1, 0, 1, 2 and
        // then 0, 0, 1, 2, where clamping first would give 0, 1, 2, 3.
        CztTapWindow<4> window{{c.first}};
        const CztTapWindow<4>& clamped = ZtClampTapWindow(window, c.maxIndex);
        EXPECT_EQ(&clamped, &window);
        EXPECT_EQ(std::vector<int>(window.index, window.index + 4), c.want) << c.first;
    }
    CztTapWindow<10> wide{{-2}};
    ZtClampTapWindow(wide, 5);
    EXPECT_EQ(std::vector<int>(wide.index, wide.index + 10),
              (std::vector<int>{0, 0, 0, 1, 2, 3, 4, 5, 5, 5}));
}

TEST(ZtInterpolation, WindowTapsByKind) {
    const int want[] = {0, 0, 0, 4, 4, 4, 4, 6, 8, 10, 0};
    for (int kind = -1; kind <= 10; ++kind) {
        // The table has no entry for kind -1, so the test on the sign must come before indexing.
        EXPECT_EQ(ZtWindowTaps(kind), kind < 0 ? 0 : want[kind]) << kind;
    }
}

} // namespace
