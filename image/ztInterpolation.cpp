/*
 * Computes the weights for reading an image between pixel centres. Each public builder fixes a
 * kind and a tap count and passes them to FillWeights, which asks ZtWindowKernel for one weight
 * per tap and axis; that function picks the cubic, BC or Lanczos formula. No state is kept between
 * calls.
 */
#include "image/ztInterpolation.h"

#include <cmath>

// With a = -1 the weight is 1 at distance 0, 0 at 1, 0.625 at 0.5 and -0.125 at 1.5. Halfway
// between pixels the four taps thus sum to 2 * (0.625 - 0.125) = 1.
float ZtCubicKeys(float x, float a) {
    const double t = std::fabs(x);
    const double ad = a;
    double p = 0.0;
    if (t <= 1.0) {
        p = (ad + 2.0) * t * t * t - (ad + 3.0) * t * t + 1.0;
    } else if (t < 2.0) { // both polynomials are 0 at 2; evaluated there they miss it by a rounding
        p = ad * t * t * t - 5.0 * ad * t * t + 8.0 * ad * t - 4.0 * ad;
    }
    return static_cast<float>(p);
}

float ZtCubicBC(float x, double b, double c) {
    const double t = std::fabs(x);
    double p = 0.0;
    if (t <= 1.0) {
        p = (12.0 - 9.0 * b - 6.0 * c) * t * t * t + (-18.0 + 12.0 * b + 6.0 * c) * t * t + (6.0 - 2.0 * b);
    } else if (t < 2.0) {
        p = (-b - 6.0 * c) * t * t * t + (6.0 * b + 30.0 * c) * t * t + (-12.0 * b - 48.0 * c) * t +
            (8.0 * b + 24.0 * c);
    }
    // The polynomials above are six times the kernel: b = 1, c = 0 gives 4 at distance 0, hence 4
    // / 6. The sum is rounded to float before the division, so reordering these steps can change
    // the last bit.
    return static_cast<float>(static_cast<double>(static_cast<float>(p)) / 6.0);
}

float ZtSinc(float x) {
    constexpr float kPi = 3.1415927f;
    const float t = x * kPi;
    // Avoids 0 / 0 at the centre.
    if (t == 0.0f) {
        return 1.0f;
    }
    return static_cast<float>(std::sin(static_cast<double>(t))) / t;
}

float ZtLanczos(float x, int n) {
    const float t = std::fabs(x);
    const float order = static_cast<float>(n);
    // Written as a negation so that NaN also gives 0.
    if (!(t < order)) {
        return 0.0f;
    }
    return ZtSinc(t) * ZtSinc(t / order);
}

float ZtWindowKernel(ZtInterpolationKind kind, float distance) {
    switch (kind) {
    case kZtInterpolationBicubic:
        return ZtCubicKeys(distance, -1.0f);
    case kZtInterpolationMitchell:
        return ZtCubicBC(distance, 1.0 / 3.0, 1.0 / 3.0);
    case kZtInterpolationCatmullRom:
        return ZtCubicBC(distance, 0.0, 0.5);
    case kZtInterpolationBSpline:
        return ZtCubicBC(distance, 1.0, 0.0);
    case kZtInterpolationLanczos3:
        return ZtLanczos(distance, 3);
    case kZtInterpolationLanczos4:
        return ZtLanczos(distance, 4);
    case kZtInterpolationLanczos5:
        return ZtLanczos(distance, 5);
    // Nearest and bilinear have no window here and get weight 0, like unknown codes.
    default:
        return 0.0f;
    }
}

namespace {

// Each distance is formed in double precision and rounded to single precision for the kernel.
template <int N>
void FillWeights(CztTapWeights<N>& weights, ZtInterpolationKind kind, double firstX, double firstY) {
    // For four taps and a fraction of 0.25, the first distance is -1.25 and the taps lie at -1.25,
    // -0.25, 0.75 and 1.75.
    for (int k = 0; k < N; ++k) {
        weights.Rows()[k] = ZtWindowKernel(kind, static_cast<float>(firstY + k));
    }
    for (int k = 0; k < N; ++k) {
        weights.Columns()[k] = ZtWindowKernel(kind, static_cast<float>(firstX + k));
    }
}

} // namespace

void ZtFillWeightsKeys(CztTapWeights<4>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationBicubic, firstX, firstY);
}

void ZtFillWeightsMitchell(CztTapWeights<4>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationMitchell, firstX, firstY);
}

void ZtFillWeightsCatmullRom(CztTapWeights<4>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationCatmullRom, firstX, firstY);
}

void ZtFillWeightsBSpline(CztTapWeights<4>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationBSpline, firstX, firstY);
}

// Lanczos of order n reaches n pixels to either side, so it takes 2n taps: 6 here, then 8 and 10.
void ZtFillWeightsLanczos3(CztTapWeights<6>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationLanczos3, firstX, firstY);
}

void ZtFillWeightsLanczos4(CztTapWeights<8>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationLanczos4, firstX, firstY);
}

void ZtFillWeightsLanczos5(CztTapWeights<10>& weights, double firstX, double firstY) {
    FillWeights(weights, kZtInterpolationLanczos5, firstX, firstY);
}
