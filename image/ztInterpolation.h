#pragma once

#include <cstdint>

// How an image is read between pixel centres. The project document and the preferences store the
// code; the samplers read any code they do not know as nearest.
using ZtInterpolationKind = int;

inline constexpr ZtInterpolationKind kZtInterpolationNearest = 1;
inline constexpr ZtInterpolationKind kZtInterpolationBilinear = 2;
inline constexpr ZtInterpolationKind kZtInterpolationBicubic = 3;    // Keys cubic, a = -1
inline constexpr ZtInterpolationKind kZtInterpolationMitchell = 4;   // B = C = 1/3
inline constexpr ZtInterpolationKind kZtInterpolationCatmullRom = 5; // B = 0, C = 0.5
inline constexpr ZtInterpolationKind kZtInterpolationBSpline = 6;    // B = 1, C = 0
inline constexpr ZtInterpolationKind kZtInterpolationLanczos3 = 7;
inline constexpr ZtInterpolationKind kZtInterpolationLanczos4 = 8;
inline constexpr ZtInterpolationKind kZtInterpolationLanczos5 = 9;

// Taps per axis of the windowed kinds 3 to 9 (4, 6, 8 or 10); 0 for every other code.
constexpr int ZtWindowTaps(ZtInterpolationKind kind) {
    if (kind >= kZtInterpolationBicubic && kind <= kZtInterpolationBSpline) {
        return 4;
    }
    if (kind >= kZtInterpolationLanczos3 && kind <= kZtInterpolationLanczos5) {
        return 2 * (kind - kZtInterpolationLanczos3) + 6;
    }
    return 0;
}

// The kernels. Each takes its distance rounded to single precision and answers in single precision.
float ZtCubicKeys(float x, float a);
// Mitchell-Netravali BC-spline.
float ZtCubicBC(float x, double b, double c);
// sin(pi x) / (pi x), 1 at 0, with pi as a float.
float ZtSinc(float x);
// Lanczos of order n; 0 from |x| = n on.
float ZtLanczos(float x, int n);

// The kernel of windowed kind k (3 to 9) at a distance.
float ZtWindowKernel(ZtInterpolationKind kind, float distance);

// The source columns (or rows) of an N-tap window, in increasing order before clamping. The caller
// sets index[0]; ZtClampTapWindow fills in the rest.
template <int N>
struct CztTapWindow {
    static_assert(N == 4 || N == 6 || N == 8 || N == 10);
    std::int32_t index[N];
};

// The weights of an N-tap window: the N row weights, then the N column weights, in tap order. They
// are used as they come, not normalised (the Lanczos kinds do not sum to 1).
template <int N>
struct CztTapWeights {
    static_assert(N == 4 || N == 6 || N == 8 || N == 10);
    float weight[2 * N];

    float* Rows() { return weight; }
    float* Columns() { return weight + N; }
    const float* Rows() const { return weight; }
    const float* Columns() const { return weight + N; }
};

// Clamp to edge: index k := min(max(index[0] + k, 0), maxIndex). maxIndex is the last column (or
// row) the window may read.
template <int N>
CztTapWindow<N>& ZtClampTapWindow(CztTapWindow<N>& window, int maxIndex) {
    const std::int32_t first = window.index[0];
    for (int k = 0; k < N; ++k) {
        const std::int32_t i = first + k;
        window.index[k] = i < 0 ? 0 : (i > maxIndex ? maxIndex : i);
    }
    return window;
}

// The weight builders of the windowed kinds. The first distance is tap index minus position of the
// first tap (-(N/2 - 1) - fraction); tap k lies at first + k. Row weights are filled from firstY,
// column weights from firstX.
void ZtFillWeightsKeys(CztTapWeights<4>& weights, double firstX, double firstY);
void ZtFillWeightsMitchell(CztTapWeights<4>& weights, double firstX, double firstY);
void ZtFillWeightsCatmullRom(CztTapWeights<4>& weights, double firstX, double firstY);
void ZtFillWeightsBSpline(CztTapWeights<4>& weights, double firstX, double firstY);
void ZtFillWeightsLanczos3(CztTapWeights<6>& weights, double firstX, double firstY);
void ZtFillWeightsLanczos4(CztTapWeights<8>& weights, double firstX, double firstY);
void ZtFillWeightsLanczos5(CztTapWeights<10>& weights, double firstX, double firstY);
