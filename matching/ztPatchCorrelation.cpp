#include "matching/ztPatchCorrelation.h"

#include "image/ztAvx2Clones.h"
#include "image/ztPatchStatistics.h"
#include "image/ztPixel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

double Luma(const CztColor& p) { return 0.299 * p.red + 0.587 * p.green + 0.114 * p.blue; }

// Truncation toward zero of a mapped tile coordinate, kept inside the tile's region.
int MappedIndex(int coordinate, int origin, double scale, int limit) {
    const double mapped = (static_cast<double>(coordinate) - origin) * scale;
    if (!(mapped > 0.0)) {
        return 0;
    }
    if (mapped >= limit) {
        return limit;
    }
    return static_cast<int>(mapped);
}

// Window readers by pixel source: w·h values in row order, value k at out[k·stride], so that a
// batch of windows can be laid out side by side.
void ExtractStrided(const CztColorImage& image, int x, int y, int w, int h, double* out, std::size_t stride) {
    for (int j = 0; j < h; ++j) {
        const CztColor* row = image.GetRow(y + j) + x;
        for (int i = 0; i < w; ++i, out += stride) {
            *out = Luma(row[i]);
        }
    }
}

void ExtractStrided(const CztColorTile& image, int x, int y, int w, int h, double* out, std::size_t stride) {
    const CztSampleSource<CztColor> source = image.GetSampleSource();
    // The mapped columns are the same for every row of the window.
    thread_local std::vector<int> columns;
    columns.resize(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i) {
        columns[static_cast<std::size_t>(i)] =
            MappedIndex(x + i, image.GetOriginX(), image.GetScaleX(), source.columnLimit);
    }
    for (int j = 0; j < h; ++j) {
        const CztColor* row =
            source.Row(MappedIndex(y + j, image.GetOriginY(), image.GetScaleY(), source.rowLimit));
        for (int i = 0; i < w; ++i, out += stride) {
            *out = Luma(row[columns[static_cast<std::size_t>(i)]]);
        }
    }
}

void ExtractStrided(const CztGrayImage& image, int x, int y, int w, int h, double* out, std::size_t stride) {
    for (int j = 0; j < h; ++j) {
        const CztGrayT<std::uint8_t>* row = image.GetRow(y + j) + x;
        for (int i = 0; i < w; ++i, out += stride) {
            *out = row[i].value;
        }
    }
}

void ExtractStrided(const CztGrayTile& image, int x, int y, int w, int h, double* out, std::size_t stride) {
    const CztSampleSource<CztGrayT<std::uint8_t>> source = image.GetSampleSource();
    // Taps of the columns once per window, of each row once per row: the samples are the same as
    // position by position.
    thread_local std::vector<ztsampler::CztBilinearTap> columns;
    columns.resize(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i) {
        const double px = (static_cast<double>(x + i) - image.GetOriginX()) * image.GetScaleX();
        columns[static_cast<std::size_t>(i)] = ztsampler::BilinearTap(px, source.columnLimit);
    }
    CztGrayT<std::uint8_t> sample{};
    for (int j = 0; j < h; ++j) {
        const double py = (static_cast<double>(y + j) - image.GetOriginY()) * image.GetScaleY();
        const ztsampler::CztBilinearTap ty = ztsampler::BilinearTap(py, source.rowLimit);
        const CztGrayT<std::uint8_t>* r0 = source.Row(ty.i0);
        const CztGrayT<std::uint8_t>* r1 = source.Row(ty.i1);
        for (int i = 0; i < w; ++i, out += stride) {
            const ztsampler::CztBilinearTap& tx = columns[static_cast<std::size_t>(i)];
            *out = ztsampler::BilinearBlend(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.fraction,
                                            ty.fraction, sample)
                       .value;
        }
    }
}

// Whether the window lies strictly inside the image (the last column and row stay free).
bool FitsStrictly(const CztImage& image, int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && std::int64_t{x} + w < image.GetWidth() &&
           std::int64_t{y} + h < image.GetHeight();
}

// The box around the w × h windows that fit strictly, when they are dense enough to be read as one
// region: at least `least` of them, no more area than one row of samples per window, and at most
// 2^21 values.
struct CztDenseRegion {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    std::int64_t area = 0;
};
template <typename Target>
bool FindDenseRegion(const Target& target, const CztPatchPositions& candidates, int w, int h,
                     std::int64_t least, CztDenseRegion& region) {
    constexpr std::int64_t kMostValues = std::int64_t{1} << 21;
    // The bounds of the fitting corners, a reduction without branches.
    const int right = target.GetWidth() - w;
    const int bottom = target.GetHeight() - h;
    std::int64_t fitting = 0;
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int last = std::numeric_limits<int>::min();
    int lowest = std::numeric_limits<int>::min();
    const CztVect2<int>* const c = candidates.data();
    const std::size_t n = candidates.size();
#pragma omp simd reduction(+ : fitting) reduction(min : left, top) reduction(max : last, lowest)
    for (std::size_t k = 0; k < n; ++k) {
        const bool fits = c[k].x >= 0 && c[k].y >= 0 && c[k].x < right && c[k].y < bottom;
        fitting += fits ? 1 : 0;
        left = std::min(left, fits ? c[k].x : std::numeric_limits<int>::max());
        top = std::min(top, fits ? c[k].y : std::numeric_limits<int>::max());
        last = std::max(last, fits ? c[k].x : std::numeric_limits<int>::min());
        lowest = std::max(lowest, fits ? c[k].y : std::numeric_limits<int>::min());
    }
    if (fitting < std::max<std::int64_t>(least, 1)) {
        return false;
    }
    CztDenseRegion r;
    r.x0 = left;
    r.y0 = top;
    r.x1 = last + w;
    r.y1 = lowest + h;
    r.area = std::int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
    if (fitting < least || r.area > fitting * h || r.area > kMostValues) {
        return false;
    }
    region = r;
    return true;
}

// The sum of a w × h window at (x, y) from an integral image of rows of `stride` entries, the first
// row and column zero.
std::int64_t IntegralWindowSum(const std::int64_t* integral, std::size_t stride, int x, int y, int w, int h) {
    const std::int64_t* top = integral + static_cast<std::size_t>(y) * stride + x;
    const std::int64_t* bottom = top + static_cast<std::size_t>(h) * stride;
    return bottom[w] - bottom[0] - top[w] + top[0];
}

bool ReferenceFits(const CztImage& image, int x, int y, int w, int h) {
    return w > 0 && h > 0 && x >= 0 && y >= 0 && std::int64_t{x} + w <= image.GetWidth() &&
           std::int64_t{y} + h <= image.GetHeight() && image.GetRowCount() > 0;
}

// Windows scored side by side: the sums of kLanes windows advance together, each window's in its
// own order: the mean and variance are those of NormalizePatchForCorrelation, and the dot product
// differs from PatchCorrelationDistance's only by rounding, while the independent sums overlap.
constexpr std::size_t kLanes = 32;
// Lanes go in groups of eight; several groups keep the additions of one step independent.
constexpr std::size_t kGroup = 8;

// Four doubles and eight floats side by side (GCC and Clang vector extensions); the lanes hold
// different windows and never mix. Without AVX the compiler splits them into SSE halves.
using ZtDoubles = double __attribute__((vector_size(32)));
using ZtFloatHalf = float __attribute__((vector_size(16)));
using ZtFloats = float __attribute__((vector_size(32)));

// Where the values of the lanes lie, by quads of four neighbouring lanes: value (j, i) of quad q
// starts at base[q] + j·rowStep[q] + i·columnStep[q] and holds its four lanes side by side.
constexpr std::size_t kQuads = kLanes / 4;
struct CztLaneLayout {
    const double* base[kQuads] = {};
    std::size_t columnStep[kQuads] = {};
    std::size_t rowStep[kQuads] = {};
};

[[gnu::always_inline]] inline const double* At(const CztLaneLayout& layout, int q, int j, int i) {
    return layout.base[q] + static_cast<std::size_t>(j) * layout.rowStep[q] +
           static_cast<std::size_t>(i) * layout.columnStep[q];
}

template <int G>
[[gnu::always_inline]] inline void ScoreLaneGroups(const double* reference, const CztLaneLayout& layout,
                                                   int w, int h, double* scores) {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Each value rounded to single precision is summed, and its square (exact in double
    // precision, so rounding it once is the single-precision product) too.
    ZtFloats sum[G] = {};
    ZtFloats squares[G] = {};
    // Σ r(a − o) in the same pass, o the window's first value, so that brightness does not swamp
    // the rounding; Σ r(a − m)k is then k(Σ r(a − o) − (m − o)·Σ r).
    ZtDoubles raw[2 * G] = {};
    ZtDoubles offset[2 * G];
    for (int q = 0; q < 2 * G; ++q) {
        std::memcpy(&offset[q], At(layout, q, 0, 0), sizeof offset[q]);
    }
    double referenceSum = 0.0;
    const double* r0 = reference;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i, ++r0) {
            const ZtDoubles r = {*r0, *r0, *r0, *r0};
            referenceSum += *r0;
            // Written out, so that the accumulators stay in registers.
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
                ZtDoubles a;
                ZtDoubles b;
                std::memcpy(&a, At(layout, 2 * g, j, i), sizeof a);
                std::memcpy(&b, At(layout, 2 * g + 1, j, i), sizeof b);
                raw[2 * g] += r * (a - offset[2 * g]);
                raw[2 * g + 1] += r * (b - offset[2 * g + 1]);
                const ZtFloats f =
                    __builtin_shufflevector(__builtin_convertvector(a, ZtFloatHalf),
                                            __builtin_convertvector(b, ZtFloatHalf), 0, 1, 2, 3, 4, 5, 6, 7);
                sum[g] += f;
                squares[g] += f * f;
            }
        }
    }
    const float count = static_cast<float>(n);
    ZtDoubles mean[2 * G];
    ZtDoubles factor[2 * G];
    for (std::size_t l = 0; l < kGroup * G; ++l) {
        const float m = sum[l / kGroup][l % kGroup] / count;
        float variance = squares[l / kGroup][l % kGroup] / count - m * m;
        if (variance < 1e-10f) {
            variance = 1e-10f;
        }
        const float s = std::sqrt(count * variance);
        mean[l / 4][l % 4] = m;
        factor[l / 4][l % 4] = 1.0f / s;
    }
    ZtDoubles dot[2 * G];
    for (int q = 0; q < 2 * G; ++q) {
        dot[q] = (raw[q] - (mean[q] - offset[q]) * referenceSum) * factor[q];
    }
    for (std::size_t l = 0; l < kGroup * G; ++l) {
        scores[l] = 0.5 * (1.0 - dot[l / 4][l % 4]);
    }
}

ZT_AVX2_CLONES void ScoreOneGroup(const double* reference, const CztLaneLayout& layout, int w, int h,
                                  double* scores) {
    ScoreLaneGroups<1>(reference, layout, w, h, scores);
}

ZT_AVX2_CLONES void ScoreAllGroups(const double* reference, const CztLaneLayout& layout, int w, int h,
                                   double* scores) {
    ScoreLaneGroups<kLanes / kGroup>(reference, layout, w, h, scores);
}

// The reference normalised once, then the score of every candidate window that fits the target
// (scores[k] is left alone for one that does not).
class CztPatchScorer {
public:
    template <typename Reference>
    CztPatchScorer(const Reference& reference, int refX, int refY, int w, int h)
        : m_nW(w), m_nH(h), m_values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
          m_reference(m_values.size()), m_batch(m_values.size() * kLanes) {
        ExtractStrided(reference, refX, refY, w, h, m_values.data(), 1);
        NormalizePatchForCorrelation(m_values.cbegin(), m_values.cend(), m_reference.begin());
    }

    template <typename Target>
    void ScoreAll(const Target& target, const CztPatchPositions& candidates, std::vector<double>& scores) {
        scores.assign(candidates.size(), 0.0);
        ReadRegion(target, candidates);
        std::size_t index[kLanes] = {};
        std::size_t used = 0;
        double out[kLanes];
        const auto flush = [&] {
            const CztLaneLayout layout = Extract(target, candidates, index, used);
            // A short batch needs only the first group.
            if (used <= kGroup) {
                ScoreOneGroup(m_reference.data(), layout, m_nW, m_nH, out);
            } else {
                ScoreAllGroups(m_reference.data(), layout, m_nW, m_nH, out);
            }
            for (std::size_t l = 0; l < used; ++l) {
                scores[index[l]] = out[l];
            }
            used = 0;
        };
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const CztVect2<int>& c = candidates[k];
            if (!FitsStrictly(target, c.x, c.y, m_nW, m_nH)) {
                continue;
            }
            index[used++] = k;
            if (used == kLanes) {
                flush();
            }
        }
        if (used > 0) {
            flush();
        }
    }

private:
    // A dense set of windows (a search area rather than a line) reads every pixel of the area
    // they cover once, when that is no more than one row of samples per window.
    template <typename Target>
    void ReadRegion(const Target& target, const CztPatchPositions& candidates) {
        CztDenseRegion region;
        if (!FindDenseRegion(target, candidates, m_nW, m_nH, std::int64_t{kLanes}, region)) {
            return;
        }
        const auto [x0, y0, x1, y1, area] = region;
        m_nBandX = x0;
        m_nBandY = y0;
        m_nBandWidth = x1 - x0;
        m_nBandHeight = y1 - y0;
        m_band.resize(static_cast<std::size_t>(area));
        ExtractStrided(target, x0, y0, m_nBandWidth, m_nBandHeight, m_band.data(), 1);
        m_bRegion = true;
    }

    // The windows of the batch side by side. Four neighbours in one row are read in place from
    // the region, when there is one; a run of a whole batch in one row, the common case of a
    // dense search, reads the band of the row it covers once.
    template <typename Target>
    CztLaneLayout Extract(const Target& target, const CztPatchPositions& candidates, const std::size_t* index,
                          std::size_t used) {
        const auto inRow = [&](std::size_t from, std::size_t count) {
            if (from + count > used) {
                return false;
            }
            const CztVect2<int>& first = candidates[index[from]];
            for (std::size_t l = 1; l < count; ++l) {
                const CztVect2<int>& c = candidates[index[from + l]];
                if (c.y != first.y || c.x != first.x + static_cast<int>(l)) {
                    return false;
                }
            }
            return true;
        };
        const auto bandAt = [this](const CztVect2<int>& c) {
            return m_band.data() + static_cast<std::size_t>(c.y - m_nBandY) * m_nBandWidth + (c.x - m_nBandX);
        };
        const CztVect2<int>& first = candidates[index[0]];
        if (!m_bRegion && inRow(0, kLanes)) {
            const int blockWidth = m_nW + static_cast<int>(kLanes) - 1;
            const bool sameRow = m_nBandWidth > 0 && first.y == m_nBandY && first.x >= m_nBandX;
            if (!sameRow || first.x + blockWidth > m_nBandX + m_nBandWidth) {
                // A run that overlaps the last band suggests a scan along the row: read ahead.
                const bool scan = sameRow && first.x < m_nBandX + m_nBandWidth;
                const int ahead = scan ? 2 * static_cast<int>(kLanes) : 0;
                m_nBandX = first.x;
                m_nBandY = first.y;
                m_nBandWidth = static_cast<int>(std::min<std::int64_t>(
                    std::int64_t{blockWidth} + ahead, target.GetWidth() - std::int64_t{first.x}));
                m_nBandHeight = m_nH;
                m_band.resize(static_cast<std::size_t>(m_nBandWidth) * static_cast<std::size_t>(m_nH));
                ExtractStrided(target, first.x, first.y, m_nBandWidth, m_nH, m_band.data(), 1);
            }
        }
        const bool banded = m_bRegion || (m_nBandHeight > 0 && inRow(0, kLanes) && first.y == m_nBandY);
        CztLaneLayout layout;
        for (std::size_t q = 0; q < kQuads; ++q) {
            const std::size_t l0 = 4 * q;
            if (banded && inRow(l0, 4)) {
                // Lane l of value (j, i) is the pixel (j, x + i + l) of the band or region.
                layout.base[q] = bandAt(candidates[index[l0]]);
                layout.columnStep[q] = 1;
                layout.rowStep[q] = static_cast<std::size_t>(m_nBandWidth);
                continue;
            }
            layout.base[q] = m_batch.data() + l0;
            layout.columnStep[q] = kLanes;
            layout.rowStep[q] = kLanes * static_cast<std::size_t>(m_nW);
            for (std::size_t l = l0; l < l0 + 4 && l < used; ++l) {
                const CztVect2<int>& c = candidates[index[l]];
                if (m_bRegion) {
                    const double* from = bandAt(c);
                    double* to = m_batch.data() + l;
                    for (int j = 0; j < m_nH; ++j, from += m_nBandWidth) {
                        for (int i = 0; i < m_nW; ++i, to += kLanes) {
                            *to = from[i];
                        }
                    }
                } else {
                    ExtractStrided(target, c.x, c.y, m_nW, m_nH, m_batch.data() + l, kLanes);
                }
            }
        }
        return layout;
    }

    int m_nW;
    int m_nH;
    std::vector<double> m_values;
    std::vector<double> m_reference;
    std::vector<double> m_batch;
    // Values of the pixels of rows m_nBandY … + m_nBandHeight − 1 and columns m_nBandX … +
    // m_nBandWidth − 1: the band of one run (h rows), or the region of all windows.
    std::vector<double> m_band;
    int m_nBandX = 0;
    int m_nBandY = 0;
    int m_nBandWidth = 0;
    int m_nBandHeight = 0;
    bool m_bRegion = false;
};

// Gray sources give integers of 0 … 255, so that the sums of a window, Σt, Σt² and Σ R·t with the
// reference R, are exact whatever their order: the single-precision mean and variance come out as
// the window-by-window arithmetic gives them (while its running sums stay exact in single
// precision), and the dot product of the normalised windows is k_R·k_T·Σ(R − m_R)(t − m_T),
// expanded over those sums.
template <typename T>
constexpr bool kIsGraySource = std::is_same_v<T, CztGrayImage> || std::is_same_v<T, CztGrayTile>;

// Single-precision sums of integers stay exact up to 2^24.
constexpr std::int64_t kExactFloat = std::int64_t{1} << 24;
// Products of 8-bit values summed in single precision before they move to the integer sums: 256
// of them stay below 2^24.
constexpr int kFloatRun = 256;
// Windows of one integer kernel call: eight lanes of single precision, eight groups.
constexpr int kGrayLanes = 8;
constexpr int kGrayGroups = 8;
constexpr std::size_t kGrayBatch =
    static_cast<std::size_t>(kGrayLanes) * kGrayGroups; // windows scored per call

using ZtInts = std::int32_t __attribute__((vector_size(32)));

// Σ R·t of kGrayLanes·G neighbouring windows of a row-major float band (with room for the lanes
// right of the last window), window l at column x + l.
template <int G>
[[gnu::always_inline]] inline void GrayDots(const float* reference, const float* band, std::size_t bandWidth,
                                            int w, int h, std::int32_t* dots) {
    ZtInts acc[G] = {};
    for (int j = 0; j < h; ++j) {
        const float* row = band + static_cast<std::size_t>(j) * bandWidth;
        const float* r = reference + static_cast<std::size_t>(j) * static_cast<std::size_t>(w);
        for (int i0 = 0; i0 < w; i0 += kFloatRun) {
            const int i1 = std::min(w, i0 + kFloatRun);
            ZtFloats part[G] = {};
            for (int i = i0; i < i1; ++i) {
                const float v = r[i];
                const ZtFloats rv = {v, v, v, v, v, v, v, v};
#pragma GCC unroll 8
                for (int g = 0; g < G; ++g) {
                    ZtFloats t;
                    std::memcpy(&t, row + i + kGrayLanes * g, sizeof t);
                    part[g] += rv * t;
                }
            }
            for (int g = 0; g < G; ++g) {
                acc[g] += __builtin_convertvector(part[g], ZtInts);
            }
        }
    }
    std::memcpy(dots, acc, sizeof acc);
}

ZT_AVX2_CLONES void GrayDotsOne(const float* reference, const float* band, std::size_t bandWidth, int w,
                                int h, std::int32_t* dots) {
    GrayDots<1>(reference, band, bandWidth, w, h, dots);
}

ZT_AVX2_CLONES void GrayDotsAll(const float* reference, const float* band, std::size_t bandWidth, int w,
                                int h, std::int32_t* dots) {
    GrayDots<kGrayGroups>(reference, band, bandWidth, w, h, dots);
}

// The single-precision mean and norm factor of NormalizePatchForCorrelation.
struct CztWindowScale {
    float mean;
    float factor;
};

CztWindowScale ScaleOf(float mean, float variance, float count) {
    // The floor keeps a flat patch finite, as in NormalizePatchForCorrelation.
    if (variance < 1e-10f) {
        variance = 1e-10f;
    }
    const float s = std::sqrt(count * variance);
    return {mean, 1.0f / s};
}

// The scales of n windows from their single-precision sums, as ScaleOf gives them: four at a time
// where the processor has SSE, whose operations round as the scalar ones do.
void ScalesOf(const float* sum, const float* squares, int n, float count, CztWindowScale* out) {
    int l = 0;
#if defined(__SSE2__)
    const __m128 c = _mm_set1_ps(count);
    const __m128 floor = _mm_set1_ps(1e-10f);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; l + 4 <= n; l += 4) {
        const __m128 mean = _mm_div_ps(_mm_loadu_ps(sum + l), c);
        __m128 variance = _mm_sub_ps(_mm_div_ps(_mm_loadu_ps(squares + l), c), _mm_mul_ps(mean, mean));
        const __m128 low = _mm_cmplt_ps(variance, floor);
        variance = _mm_or_ps(_mm_and_ps(low, floor), _mm_andnot_ps(low, variance));
        const __m128 factor = _mm_div_ps(one, _mm_sqrt_ps(_mm_mul_ps(c, variance)));
        float means[4];
        float factors[4];
        _mm_storeu_ps(means, mean);
        _mm_storeu_ps(factors, factor);
        for (int k = 0; k < 4; ++k) {
            out[l + k] = {means[k], factors[k]};
        }
    }
#endif
    for (; l < n; ++l) {
        const float mean = sum[l] / count;
        out[l] = ScaleOf(mean, squares[l] / count - mean * mean, count);
    }
}

class CztGrayScorer {
public:
    template <typename Reference>
    CztGrayScorer(const Reference& reference, int refX, int refY, int w, int h)
        : m_nW(w), m_nH(h), m_nCount(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
          m_values(m_nCount), m_reference(m_nCount) {
        ExtractStrided(reference, refX, refY, w, h, m_values.data(), 1);
        float mean = 0.0f;
        float variance = 0.0f;
        ZtMeanVariance(m_values.cbegin(), m_values.cend(), mean, variance);
        m_referenceScale = ScaleOf(mean, variance, static_cast<float>(m_nCount));
        for (std::size_t k = 0; k < m_nCount; ++k) {
            m_reference[k] = static_cast<float>(m_values[k]);
            m_nReferenceSum += static_cast<std::int64_t>(m_values[k]);
        }
    }

    // Whether every window sum fits the integer kernel.
    bool Usable() const { return m_nCount <= static_cast<std::size_t>(INT32_MAX / (255 * 255)); }

    template <typename Target>
    void ScoreAll(const Target& target, const CztPatchPositions& candidates, std::vector<double>& scores) {
        scores.assign(candidates.size(), 0.0);
        if (!ReadRegion(target, candidates)) {
            // Scattered windows, each read and summed on its own.
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                const CztVect2<int>& c = candidates[k];
                if (!FitsStrictly(target, c.x, c.y, m_nW, m_nH)) {
                    continue;
                }
                ExtractStrided(target, c.x, c.y, m_nW, m_nH, m_values.data(), 1);
                std::int64_t sum = 0, squares = 0, dot = 0;
                for (std::size_t i = 0; i < m_nCount; ++i) {
                    const auto t = static_cast<std::int64_t>(m_values[i]);
                    sum += t;
                    squares += t * t;
                    dot += t * static_cast<std::int64_t>(m_reference[i]);
                }
                scores[k] = Score(sum, dot, ScaleFrom(sum, squares, [] {}));
            }
            return;
        }
        // Runs of fitting neighbours in one row go through the kernel a batch at a time.
        std::int32_t dots[kGrayLanes * kGrayGroups];
        std::size_t k = 0;
        while (k < candidates.size()) {
            const CztVect2<int>& first = candidates[k];
            if (!FitsStrictly(target, first.x, first.y, m_nW, m_nH)) {
                ++k;
                continue;
            }
            std::size_t run = 1;
            while (run < kGrayBatch && k + run < candidates.size() && candidates[k + run].y == first.y &&
                   candidates[k + run].x == first.x + static_cast<int>(run) &&
                   FitsStrictly(target, candidates[k + run].x, first.y, m_nW, m_nH)) {
                ++run;
            }
            const int bx = first.x - m_nBandX;
            const int by = first.y - m_nBandY;
            const float* at = m_band.data() + static_cast<std::size_t>(by) * m_nBandStride + bx;
            if (run <= static_cast<std::size_t>(kGrayLanes)) {
                GrayDotsOne(m_reference.data(), at, m_nBandStride, m_nW, m_nH, dots);
            } else {
                GrayDotsAll(m_reference.data(), at, m_nBandStride, m_nW, m_nH, dots);
            }
            // The scales of the run side by side; a window whose sums leave the exact range of
            // single precision takes its own.
            std::int64_t sums[kGrayBatch];
            std::int64_t squares[kGrayBatch];
            float sumsF[kGrayBatch];
            float squaresF[kGrayBatch];
            CztWindowScale scales[kGrayBatch];
            for (std::size_t l = 0; l < run; ++l) {
                const int x = bx + static_cast<int>(l);
                sums[l] = WindowSum(m_sums, x, by);
                squares[l] = WindowSum(m_squares, x, by);
                sumsF[l] = static_cast<float>(sums[l]);
                squaresF[l] = static_cast<float>(squares[l]);
            }
            ScalesOf(sumsF, squaresF, static_cast<int>(run), static_cast<float>(m_nCount), scales);
            for (std::size_t l = 0; l < run; ++l) {
                if (!Exact(sums[l], squares[l])) {
                    scales[l] = ScaleFrom(sums[l], squares[l], [&] {
                        for (int j = 0; j < m_nH; ++j) {
                            const float* row = at + static_cast<std::size_t>(j) * m_nBandStride + l;
                            for (int i = 0; i < m_nW; ++i) {
                                m_values[static_cast<std::size_t>(j) * static_cast<std::size_t>(m_nW) +
                                         static_cast<std::size_t>(i)] = row[i];
                            }
                        }
                    });
                }
                scores[k + l] = Score(sums[l], dots[l], scales[l]);
            }
            k += run;
        }
    }

private:
    // A dense set of windows (no more area than one row of samples per window) reads its area
    // once, with integral images of the values and their squares.
    template <typename Target>
    bool ReadRegion(const Target& target, const CztPatchPositions& candidates) {
        CztDenseRegion region;
        if (!FindDenseRegion(target, candidates, m_nW, m_nH, std::int64_t{kGrayLanes}, region)) {
            return false;
        }
        const auto [x0, y0, x1, y1, area] = region;
        m_nBandX = x0;
        m_nBandY = y0;
        const int width = x1 - x0;
        const int height = y1 - y0;
        // Lanes right of the last window read zeros.
        m_nBandStride = static_cast<std::size_t>(width) + kGrayBatch;
        thread_local std::vector<double> values;
        values.resize(static_cast<std::size_t>(area));
        ExtractStrided(target, x0, y0, width, height, values.data(), 1);
        m_band.assign(m_nBandStride * static_cast<std::size_t>(height), 0.0f);
        m_nIntegralStride = static_cast<std::size_t>(width) + 1;
        m_sums.assign(m_nIntegralStride * static_cast<std::size_t>(height + 1), 0);
        m_squares.assign(m_sums.size(), 0);
        for (int y = 0; y < height; ++y) {
            const double* from = values.data() + static_cast<std::size_t>(y) * width;
            float* to = m_band.data() + static_cast<std::size_t>(y) * m_nBandStride;
            std::int64_t* s0 = m_sums.data() + static_cast<std::size_t>(y) * m_nIntegralStride;
            std::int64_t* q0 = m_squares.data() + static_cast<std::size_t>(y) * m_nIntegralStride;
            std::int64_t* s1 = s0 + m_nIntegralStride;
            std::int64_t* q1 = q0 + m_nIntegralStride;
            std::int64_t rowSum = 0, rowSquares = 0;
            for (int x = 0; x < width; ++x) {
                const auto t = static_cast<std::int64_t>(from[x]);
                to[x] = static_cast<float>(t);
                rowSum += t;
                rowSquares += t * t;
                s1[x + 1] = s0[x + 1] + rowSum;
                q1[x + 1] = q0[x + 1] + rowSquares;
            }
        }
        return true;
    }

    std::int64_t WindowSum(const std::vector<std::int64_t>& integral, int x, int y) const {
        return IntegralWindowSum(integral.data(), m_nIntegralStride, x, y, m_nW, m_nH);
    }

    // The scale of a window from its exact sums; fill() puts the window's values into m_values
    // for the rare window whose running sums round in single precision.
    template <typename Fill>
    CztWindowScale ScaleFrom(std::int64_t sum, std::int64_t squares, Fill fill) {
        const float count = static_cast<float>(m_nCount);
        float mean = 0.0f;
        float variance = 0.0f;
        if (Exact(sum, squares)) {
            mean = static_cast<float>(sum) / count;
            variance = static_cast<float>(squares) / count - mean * mean;
        } else {
            fill();
            ZtMeanVariance(m_values.cbegin(), m_values.cend(), mean, variance);
        }
        return ScaleOf(mean, variance, count);
    }

    // Whether the window's running sums stay exact in single precision.
    static bool Exact(std::int64_t sum, std::int64_t squares) {
        return sum <= kExactFloat && squares <= kExactFloat;
    }

    // The score of a window from its exact sums and its scale.
    double Score(std::int64_t sum, std::int64_t dot, const CztWindowScale& t) const {
        const CztWindowScale& r = m_referenceScale;
        const double mt = t.mean;
        const double mr = r.mean;
        // Σ(R − m_R)(t − m_T) = (ΣRt − m_T·ΣR) − m_R·(Σt − n·m_T); the products of a float by an
        // integer of these sizes are exact, and so are both differences.
        const double centred = (static_cast<double>(dot) - mt * static_cast<double>(m_nReferenceSum)) -
                               mr * (static_cast<double>(sum) - static_cast<double>(m_nCount) * mt);
        const double product = static_cast<double>(r.factor) * static_cast<double>(t.factor) * centred;
        return 0.5 * (1.0 - product);
    }

    int m_nW;
    int m_nH;
    std::size_t m_nCount;
    // The values of the reference, then a scratch window.
    std::vector<double> m_values;
    std::vector<float> m_reference;
    CztWindowScale m_referenceScale{};
    std::int64_t m_nReferenceSum = 0;
    // The region of all windows and its integral images (one more row and column, zero first).
    std::vector<float> m_band;
    std::vector<std::int64_t> m_sums;
    std::vector<std::int64_t> m_squares;
    std::size_t m_nBandStride = 0;
    std::size_t m_nIntegralStride = 0;
    int m_nBandX = 0;
    int m_nBandY = 0;
};

// Every source reads as a luma of L/1000 with L an integer: 299·R + 587·G + 114·B for colour,
// 1000·v for gray. Products of two such integers (below 2^36) and their sums over up to 2^17 values
// are exact in double precision, so that the dot product of a window with the reference is exact
// whatever the order; the mean and variance are single-precision running sums in the window's own
// order (they round). The kernel sums a block of neighbouring windows, a group of lanes wide and
// a few rows high: a row of the band read once serves every window row that covers it, and each
// window still receives its values in its own order.
// The most windows of one kernel call: sixteen lanes by four rows.
constexpr std::size_t kLumaBatch = 64;
// Lanes and rows of the widest block, the padding right of and below the region.
constexpr std::size_t kLumaMostLanes = 16;
constexpr int kLumaMostRows = 4;
// The fewest windows for which the region is read at once.
constexpr int kLumaLeast = 8;
constexpr std::size_t kLumaMostValues = std::size_t{1} << 17;

// Window (row k, lane l) of a block at index k·lanes + l.
struct CztLumaSums {
    float sum[kLumaBatch];
    float squares[kLumaBatch];
    double dot[kLumaBatch];
};

// The running sums of K window rows, as many windows in a row as F holds floats.
template <typename F, typename D, int K>
struct CztLumaBlock {
    static constexpr int kLanes = sizeof(F) / sizeof(float);
    static constexpr int kHalf = sizeof(D) / sizeof(double);
    static_assert(kLanes == 2 * kHalf && kLanes * K <= static_cast<int>(kLumaBatch));
    F sum[K] = {};
    F square[K] = {};
    D dot[2 * K] = {};
};

// Band row Y of the block into window rows Lo … Hi (row k reads reference row Y − k).
template <int Lo, int Hi, typename F, typename D, int K>
[[gnu::always_inline]] inline void LumaRow(CztLumaBlock<F, D, K>& block, const double* reference,
                                           const float* values, const float* squares, const double* scaled,
                                           int w, int Y) {
    constexpr int kHalf = CztLumaBlock<F, D, K>::kHalf;
    for (int i = 0; i < w; ++i) {
        F f;
        F q;
        D a;
        D b;
        std::memcpy(&f, values + i, sizeof f);
        std::memcpy(&q, squares + i, sizeof q);
        std::memcpy(&a, scaled + i, sizeof a);
        std::memcpy(&b, scaled + i + kHalf, sizeof b);
#pragma GCC unroll 8
        for (int k = Lo; k <= Hi; ++k) {
            block.sum[k] += f;
            block.square[k] += q;
            const double v = reference[static_cast<std::size_t>(Y - k) * static_cast<std::size_t>(w) +
                                       static_cast<std::size_t>(i)];
            block.dot[2 * k] += v * a;
            block.dot[2 * k + 1] += v * b;
        }
    }
}

// LumaRow for the rows lo … hi, chosen among the K·(K + 1)/2 spans (inlined, so that the sums stay
// in the registers of the caller's instruction set).
template <int I, typename F, typename D, int K>
[[gnu::always_inline]] inline void LumaRowOf(int lo, int hi, CztLumaBlock<F, D, K>& block,
                                             const double* reference, const float* values,
                                             const float* squares, const double* scaled, int w, int Y) {
    if constexpr (I < K * K) {
        if constexpr (I / K <= I % K) {
            if (lo == I / K && hi == I % K) {
                LumaRow<I / K, I % K>(block, reference, values, squares, scaled, w, Y);
                return;
            }
        }
        LumaRowOf<I + 1>(lo, hi, block, reference, values, squares, scaled, w, Y);
    }
}

// The sums of the block of windows whose top-left window starts at values[0]: K rows of kLanes
// windows, the bands row-major with room for the lanes right of and the rows below the last window.
template <typename F, typename D, int K>
[[gnu::always_inline]] inline void LumaSums(const double* reference, const float* values,
                                            const float* squares, const double* scaled, std::size_t stride,
                                            int w, int h, CztLumaSums& out) {
    CztLumaBlock<F, D, K> block;
    for (int y = 0; y < h + K - 1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride;
        // The window rows that this band row reaches: the first and last K − 1 rows reach fewer.
        const int lo = std::max(0, y - h + 1);
        const int hi = std::min(K - 1, y);
        LumaRowOf<0>(lo, hi, block, reference, values + at, squares + at, scaled + at, w, y);
    }
    constexpr int kLanes = CztLumaBlock<F, D, K>::kLanes;
    for (int k = 0; k < K; ++k) {
        std::memcpy(out.sum + k * kLanes, &block.sum[k], sizeof block.sum[k]);
        std::memcpy(out.squares + k * kLanes, &block.square[k], sizeof block.square[k]);
        std::memcpy(out.dot + k * kLanes, &block.dot[2 * k], 2 * sizeof block.dot[2 * k]);
    }
}

using ZtFloats16 = float __attribute__((vector_size(64)));
using ZtDoubles8 = double __attribute__((vector_size(64)));

using CztLumaKernel = void (*)(const double*, const float*, const float*, const double*, std::size_t, int,
                               int, CztLumaSums&);

// The kernels for one row of windows and for a block, with their widths and the block's height.
struct CztLumaKernels {
    CztLumaKernel row;
    CztLumaKernel block;
    int lanes;
    int rows;
};

template <typename F, typename D, int K>
void LumaSumsPlain(const double* reference, const float* values, const float* squares, const double* scaled,
                   std::size_t stride, int w, int h, CztLumaSums& out) {
    LumaSums<F, D, K>(reference, values, squares, scaled, stride, w, h, out);
}

// The dot products here are exact whatever the rounding, so that fused multiply-adds may serve
// them; the single-precision sums are additions alone. Picked by the processor's features when
// the program loads (the conditions of ZT_AVX2_CLONES). The block's height keeps its sums in
// registers: four rows with AVX-512 (16 of its 32), three with AVX2 (12 of 16).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
template <int K>
__attribute__((target("avx2,fma"))) void LumaSumsFma(const double* reference, const float* values,
                                                     const float* squares, const double* scaled,
                                                     std::size_t stride, int w, int h, CztLumaSums& out) {
    LumaSums<ZtFloats, ZtDoubles, K>(reference, values, squares, scaled, stride, w, h, out);
}

template <int K>
__attribute__((target("avx512f"))) void LumaSumsAvx512(const double* reference, const float* values,
                                                       const float* squares, const double* scaled,
                                                       std::size_t stride, int w, int h, CztLumaSums& out) {
    LumaSums<ZtFloats16, ZtDoubles8, K>(reference, values, squares, scaled, stride, w, h, out);
}

CztLumaKernels PickLumaKernels() {
    if (__builtin_cpu_supports("avx512f")) {
        return {LumaSumsAvx512<1>, LumaSumsAvx512<kLumaMostRows>, 16, kLumaMostRows};
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return {LumaSumsFma<1>, LumaSumsFma<3>, 8, 3};
    }
    return {LumaSumsPlain<ZtFloats, ZtDoubles, 1>, LumaSumsPlain<ZtFloats, ZtDoubles, 2>, 8, 2};
}
#else
CztLumaKernels PickLumaKernels() {
    return {LumaSumsPlain<ZtFloats, ZtDoubles, 1>, LumaSumsPlain<ZtFloats, ZtDoubles, 2>, 8, 2};
}
#endif

const CztLumaKernels& LumaKernels() {
    static const CztLumaKernels kernels = PickLumaKernels();
    return kernels;
}

// Beyond 2^52 doubles are whole numbers: a value below 2^51 in size, moved there and back, comes
// back rounded to the nearest whole number in the current rounding mode.
constexpr double kRoundingShift = 6755399441055744.0;

// What the scores of a dense search share: the reference's norm factor, the offset c − M_R of its
// scaled mean from its shift c, the sum of its scaled lumas less c, and the count of values.
struct CztLumaEpilogue {
    double referenceFactor;
    double offset;
    double referenceSum;
    double count;
};

// Far below the rounding of the window-by-window dot product itself.
constexpr double kLumaTolerance = 1e-14;

// The scores of n neighbouring windows from their scales, exact dot products with the shifted
// reference, and the rows of the integral image of scaled lumas at their top and bottom edges.
// With L the scaled lumas, M = 1000·m the scaled single-precision means and c the reference's
// shift: Σ(L_R − M_R)(L_t − M_t) = Σ(L_R − c)·L_t − M_t·Σ(L_R − c) + (c − M_R)·(ΣL_t − n·M_t),
// every term small beside the plain expansion. Its rounding is bounded; far[l] marks a window where
// the bound could show in the score, for the window-by-window road.
ZT_AVX2_CLONES void ScoreLanes(const CztLumaEpilogue& e, const CztWindowScale* scales, const double* dots,
                               const double* top, const double* bottom, int w, int n, double* scores,
                               std::uint8_t* far) {
    constexpr double kEpsilon = 4.0 * std::numeric_limits<double>::epsilon();
#pragma omp simd
    for (int l = 0; l < n; ++l) {
        // Whole numbers below 2^53: exact.
        const double scaledSum = (bottom[l + w] - bottom[l]) - (top[l + w] - top[l]);
        const double mt = 1000.0 * static_cast<double>(scales[l].mean);
        const double first = mt * e.referenceSum;
        const double second = scaledSum - e.count * mt;
        const double centred = (dots[l] - first) + e.offset * second;
        const double bound =
            kEpsilon * (std::abs(dots[l]) + std::abs(first) +
                        std::abs(e.offset) * (std::abs(scaledSum) + std::abs(second)) + std::abs(centred));
        const double scale = e.referenceFactor * static_cast<double>(scales[l].factor) * 1e-6;
        far[l] = scale * bound <= kLumaTolerance ? 0 : 1;
        scores[l] = 0.5 * (1.0 - scale * centred);
    }
}

// A dense search on any pair of sources but two gray ones: the region is read once into bands of
// the values, their squares and the scaled lumas, with an integral image of the scaled lumas.
// Scores are those of the window-by-window arithmetic up to the rounding of its dot product; a
// window whose exact dot product cannot be brought to that accuracy is scored window by window.
class CztLumaScorer {
public:
    template <typename Reference>
    CztLumaScorer(const Reference& reference, int refX, int refY, int w, int h)
        : m_nW(w), m_nH(h), m_nCount(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
          m_values(m_nCount), m_window(m_nCount), m_normalised(m_nCount), m_reference(m_nCount),
          m_scaledReference(m_nCount) {
        ExtractStrided(reference, refX, refY, w, h, m_values.data(), 1);
        NormalizePatchForCorrelation(m_values.cbegin(), m_values.cend(), m_reference.begin());
        float mean = 0.0f;
        float variance = 0.0f;
        ZtMeanVariance(m_values.cbegin(), m_values.cend(), mean, variance);
        const CztWindowScale r = ScaleOf(mean, variance, static_cast<float>(m_nCount));
        // The reference less an integer near its mean keeps the sums of the epilogue small.
        const double shift = std::nearbyint(1000.0 * static_cast<double>(mean));
        double sum = 0.0;
        for (std::size_t k = 0; k < m_nCount; ++k) {
            m_scaledReference[k] = std::nearbyint(1000.0 * m_values[k]) - shift;
            sum += m_scaledReference[k];
        }
        m_epilogue = {static_cast<double>(r.factor), shift - 1000.0 * static_cast<double>(r.mean), sum,
                      static_cast<double>(m_nCount)};
    }

    // Whether the dense path applies; otherwise nothing was scored.
    template <typename Target>
    bool ScoreAll(const Target& target, const CztPatchPositions& candidates, std::vector<double>& scores) {
        if (m_nCount > kLumaMostValues || !ReadRegion(target, candidates)) {
            return false;
        }
        // The corners of the region that candidates ask for, each scored once.
        std::vector<std::uint8_t>& wanted = m_bands.wanted;
        std::vector<double>& cornerScores = m_bands.cornerScores;
        const std::size_t corners =
            static_cast<std::size_t>(m_nCorners) * static_cast<std::size_t>(m_nCornerRows);
        wanted.assign(corners, 0);
        cornerScores.resize(corners);
        // The fitting corners lie in the region; its frame kept in locals, which the byte stores
        // could otherwise alias.
        const std::int64_t right = std::int64_t{target.GetWidth()} - m_nW;
        const std::int64_t bottom = std::int64_t{target.GetHeight()} - m_nH;
        const int bandX = m_nBandX;
        const int bandY = m_nBandY;
        const std::size_t rowLength = static_cast<std::size_t>(m_nCorners);
        const auto cornerOf = [=](const CztVect2<int>& c) -> std::ptrdiff_t {
            if (c.x < 0 || c.y < 0 || c.x >= right || c.y >= bottom) {
                return -1;
            }
            return static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c.y - bandY) * rowLength +
                                               static_cast<std::size_t>(c.x - bandX));
        };
        std::uint8_t* const marks = wanted.data();
        for (const CztVect2<int>& c : candidates) {
            const std::ptrdiff_t at = cornerOf(c);
            if (at >= 0) {
                marks[at] = 1;
            }
        }
        const CztLumaKernels& kernels = LumaKernels();
        CztLumaSums sums;
        // Blocks of rows × lanes corners: a block with wanted corners in two rows or more goes
        // through the block kernel (its band rows are read once for all its rows), the wanted
        // rows of another one by one.
        for (int by = 0; by < m_nCornerRows; by += kernels.rows) {
            const int rows = std::min(kernels.rows, m_nCornerRows - by);
            for (int bx = 0; bx < m_nCorners; bx += kernels.lanes) {
                const int lanes = std::min(kernels.lanes, m_nCorners - bx);
                bool rowWanted[kLumaMostRows] = {};
                int wantedRows = 0;
                for (int k = 0; k < rows; ++k) {
                    const std::uint8_t* mark = wanted.data() + Corner(bx, by + k);
                    rowWanted[k] = std::find(mark, mark + lanes, std::uint8_t{1}) != mark + lanes;
                    wantedRows += rowWanted[k] ? 1 : 0;
                }
                if (wantedRows >= 2) {
                    Run(kernels.block, bx, by, sums);
                    for (int k = 0; k < rows; ++k) {
                        Finish(target, sums, k * kernels.lanes, bx, by + k, lanes);
                    }
                    continue;
                }
                for (int k = 0; k < rows; ++k) {
                    if (rowWanted[k]) {
                        Run(kernels.row, bx, by + k, sums);
                        Finish(target, sums, 0, bx, by + k, lanes);
                    }
                }
            }
        }
        scores.resize(candidates.size());
        const double* const scored = cornerScores.data();
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const std::ptrdiff_t at = cornerOf(candidates[k]);
            scores[k] = at >= 0 ? scored[at] : 0.0;
        }
        return true;
    }

private:
    std::size_t Corner(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_nCorners) +
               static_cast<std::size_t>(x);
    }

    void Run(CztLumaKernel kernel, int x, int y, CztLumaSums& sums) const {
        const std::size_t at = static_cast<std::size_t>(y) * m_nBandStride + static_cast<std::size_t>(x);
        kernel(m_scaledReference.data(), m_band.data() + at, m_squares.data() + at, m_scaled.data() + at,
               m_nBandStride, m_nW, m_nH, sums);
    }

    // The scores of the wanted corners of one row of a block, from sums[first] on.
    template <typename Target>
    void Finish(const Target& target, const CztLumaSums& sums, int first, int x, int y, int lanes) {
        const std::uint8_t* mark = m_bands.wanted.data() + Corner(x, y);
        double* out = m_bands.cornerScores.data() + Corner(x, y);
        CztWindowScale scales[kLumaMostLanes];
        ScalesOf(sums.sum + first, sums.squares + first, lanes, static_cast<float>(m_nCount), scales);
        const double* top = m_sums.data() + static_cast<std::size_t>(y) * m_nIntegralStride + x;
        double scores[kLumaMostLanes];
        std::uint8_t far[kLumaMostLanes];
        ScoreLanes(m_epilogue, scales, sums.dot + first, top,
                   top + static_cast<std::size_t>(m_nH) * m_nIntegralStride, m_nW, lanes, scores, far);
        for (int l = 0; l < lanes; ++l) {
            if (mark[l] != 0) {
                out[l] = far[l] == 0 ? scores[l] : WindowByWindow(target, m_nBandX + x + l, m_nBandY + y);
            }
        }
    }

    template <typename Target>
    bool ReadRegion(const Target& target, const CztPatchPositions& candidates) {
        CztDenseRegion region;
        if (!FindDenseRegion(target, candidates, m_nW, m_nH, std::int64_t{kLumaLeast}, region)) {
            return false;
        }
        const auto [x0, y0, x1, y1, area] = region;
        m_nBandX = x0;
        m_nBandY = y0;
        const int width = x1 - x0;
        const int height = y1 - y0;
        m_nCorners = width - m_nW + 1;
        m_nCornerRows = height - m_nH + 1;
        // Lanes right of the last window and rows below it read zeros.
        m_nBandStride = static_cast<std::size_t>(width) + kLumaMostLanes;
        thread_local std::vector<double> values;
        values.resize(static_cast<std::size_t>(area));
        ExtractStrided(target, x0, y0, width, height, values.data(), 1);
        const std::size_t cells = m_nBandStride * static_cast<std::size_t>(height + kLumaMostRows - 1);
        // Every cell is written once: the region's values, and zeros in the padding.
        m_band.resize(cells);
        m_squares.resize(cells);
        m_scaled.resize(cells);
        m_nIntegralStride = static_cast<std::size_t>(width) + 1;
        m_sums.resize(m_nIntegralStride * static_cast<std::size_t>(height + 1));
        float* const band = m_band.data();
        float* const squares = m_squares.data();
        double* const scaledBand = m_scaled.data();
        std::fill_n(m_sums.data(), m_nIntegralStride, 0.0);
        for (int y = 0; y < height; ++y) {
            const double* from =
                values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            const std::size_t row = static_cast<std::size_t>(y) * m_nBandStride;
            double* s0 = m_sums.data() + static_cast<std::size_t>(y) * m_nIntegralStride;
            double* s1 = s0 + m_nIntegralStride;
            s1[0] = 0.0;
            double rowSum = 0.0;
            for (int x = 0; x < width; ++x) {
                const float f = static_cast<float>(from[x]);
                // 1000 times a luma lies next to a whole number of 0 … 255000. Adding and taking
                // away 1.5·2^52 rounds it as nearbyint does, without a call.
                const double whole = (1000.0 * from[x] + kRoundingShift) - kRoundingShift;
                const auto scaled = static_cast<std::int64_t>(whole);
                band[row + static_cast<std::size_t>(x)] = f;
                squares[row + static_cast<std::size_t>(x)] = static_cast<float>(static_cast<double>(f) * f);
                scaledBand[row + static_cast<std::size_t>(x)] = static_cast<double>(scaled);
                rowSum += static_cast<double>(scaled);
                s1[x + 1] = s0[x + 1] + rowSum;
            }
            const std::size_t padding = m_nBandStride - static_cast<std::size_t>(width);
            std::fill_n(band + row + width, padding, 0.0f);
            std::fill_n(squares + row + width, padding, 0.0f);
            std::fill_n(scaledBand + row + width, padding, 0.0);
        }
        const std::size_t filled = static_cast<std::size_t>(height) * m_nBandStride;
        std::fill(band + filled, band + cells, 0.0f);
        std::fill(squares + filled, squares + cells, 0.0f);
        std::fill(scaledBand + filled, scaledBand + cells, 0.0);
        return true;
    }

    template <typename Target>
    double WindowByWindow(const Target& target, int x, int y) {
        ExtractStrided(target, x, y, m_nW, m_nH, m_window.data(), 1);
        NormalizePatchForCorrelation(m_window.cbegin(), m_window.cend(), m_normalised.begin());
        double distance = 0.0;
        PatchCorrelationDistance(m_reference.cbegin(), m_reference.cend(), m_normalised.cbegin(), distance);
        return 0.5 * distance;
    }

    int m_nW;
    int m_nH;
    std::size_t m_nCount;
    std::vector<double> m_values;
    std::vector<double> m_window;
    std::vector<double> m_normalised;
    // The normalised reference, and its scaled lumas less the shift.
    std::vector<double> m_reference;
    std::vector<double> m_scaledReference;
    CztLumaEpilogue m_epilogue{};
    // The bands of the region and the integral image (one more row and column, zero first), kept
    // by the thread from one search to the next: a search covers a megabyte or more.
    struct Bands {
        std::vector<float> values;
        std::vector<float> squares;
        std::vector<double> scaled;
        std::vector<double> sums;
        // By corner of the region: whether a candidate asks for it, and its score.
        std::vector<std::uint8_t> wanted;
        std::vector<double> cornerScores;
    };
    static Bands& ThreadBands() {
        thread_local Bands bands;
        return bands;
    }
    Bands& m_bands = ThreadBands();
    std::vector<float>& m_band = m_bands.values;
    std::vector<float>& m_squares = m_bands.squares;
    std::vector<double>& m_scaled = m_bands.scaled;
    std::vector<double>& m_sums = m_bands.sums;
    std::size_t m_nBandStride = 0;
    std::size_t m_nIntegralStride = 0;
    int m_nBandX = 0;
    int m_nBandY = 0;
    // The corners of the region's windows: columns and rows.
    int m_nCorners = 0;
    int m_nCornerRows = 0;
};

// Inserts scored candidates one by one as InsertBestCandidate does, without moving the tail each
// time: the head is kept aside, and every insertion into a full head pushes exactly one entry (the
// candidate, or the head's last) to the front of the tail, so that the new tail is the pushed
// entries in reverse before the old tail.
class CztHeadInserter {
public:
    // Room for `most` additions.
    CztHeadInserter(CztPatchCandidateList& list, int head, std::size_t most)
        : m_list(list), m_nLimit(static_cast<std::size_t>(std::max(head, 0))),
          m_nOldHead(std::min(m_nLimit, list.size())) {
        thread_local std::vector<CztPatchCandidate> headScratch;
        thread_local std::vector<CztPatchCandidate> pushedScratch;
        m_head = &headScratch;
        m_pushed = &pushedScratch;
        m_head->assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(m_nOldHead));
        // Every addition pushes at most one entry.
        if (m_pushed->size() < most) {
            m_pushed->resize(most);
        }
        for (std::size_t k = 1; k < m_head->size() && m_bSorted; ++k) {
            m_bSorted = (*m_head)[k - 1].score <= (*m_head)[k].score;
        }
    }

    // Most candidates of a search land behind a full head: they only join the pushed entries.
    [[gnu::always_inline]] void Add(double score, int x, int y) {
        const std::vector<CztPatchCandidate>& head = *m_head;
        const std::size_t m = head.size();
        if (m == m_nLimit && (m == 0 || (m_bSorted && head[m - 1].score <= score))) {
            // Field by field: a whole record built first and copied stalls on its own stores.
            CztPatchCandidate& to = (*m_pushed)[m_nPushed++];
            to.score = score;
            to.x = x;
            to.y = y;
            return;
        }
        Insert({score, x, y});
    }

    // Writes the result into the list; the only step that may allocate. The new entries go in as
    // ranges: the head's growth, then the pushed entries in reverse, then the head over the front.
    void Finish() {
        const std::vector<CztPatchCandidate>& head = *m_head;
        const std::vector<CztPatchCandidate>& pushed = *m_pushed;
        const auto at = [this](std::size_t k) {
            return m_list.begin() + static_cast<std::ptrdiff_t>(k);
        };
        m_list.insert(at(m_nOldHead), head.begin() + static_cast<std::ptrdiff_t>(m_nOldHead), head.end());
        const auto first = pushed.begin() + static_cast<std::ptrdiff_t>(m_nPushed);
        m_list.insert(at(head.size()), std::make_reverse_iterator(first), pushed.rend());
        std::copy(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(m_nOldHead), m_list.begin());
    }

    CztHeadInserter(const CztHeadInserter&) = delete;
    CztHeadInserter& operator=(const CztHeadInserter&) = delete;

private:
    void Insert(const CztPatchCandidate& candidate) {
        std::vector<CztPatchCandidate>& head = *m_head;
        const std::size_t m = head.size();
        std::size_t k = 0;
        if (m_bSorted && m > 0 && head[m - 1].score <= candidate.score) {
            k = m;
        } else {
            while (k < m && head[k].score <= candidate.score) {
                ++k;
            }
        }
        if (!(candidate.score == candidate.score)) {
            m_bSorted = false;
        }
        if (m < m_nLimit) {
            head.insert(head.begin() + static_cast<std::ptrdiff_t>(k), candidate);
        } else if (k == m) {
            (*m_pushed)[m_nPushed++] = candidate;
        } else {
            (*m_pushed)[m_nPushed++] = head[m - 1];
            std::copy_backward(head.begin() + static_cast<std::ptrdiff_t>(k), head.end() - 1, head.end());
            head[k] = candidate;
        }
    }

    CztPatchCandidateList& m_list;
    std::size_t m_nLimit;
    std::size_t m_nOldHead;
    std::vector<CztPatchCandidate>* m_head = nullptr;
    std::vector<CztPatchCandidate>* m_pushed = nullptr;
    std::size_t m_nPushed = 0;
    bool m_bSorted = true;
};

// The scores of all candidates (those that do not fit are left at 0): exact sums for two gray
// sources, the batched window arithmetic otherwise.
template <typename Reference, typename Target>
void ScoreCandidates(const CztPatchPositions& candidates, const Reference& reference, int refX, int refY,
                     const Target& target, int w, int h, std::vector<double>& scores) {
    if constexpr (kIsGraySource<Reference> && kIsGraySource<Target>) {
        CztGrayScorer scorer(reference, refX, refY, w, h);
        if (scorer.Usable()) {
            scorer.ScoreAll(target, candidates, scores);
            return;
        }
    } else {
        CztLumaScorer scorer(reference, refX, refY, w, h);
        if (scorer.ScoreAll(target, candidates, scores)) {
            return;
        }
    }
    CztPatchScorer scorer(reference, refX, refY, w, h);
    scorer.ScoreAll(target, candidates, scores);
}

template <bool Falling>
struct CztDispatch {
    template <typename Reference, typename Target>
    static void Run(const CztPatchPositions& candidates, const Reference& reference, int refX, int refY,
                    const Target& target, int w, int h, CztPatchCandidateList& list, int head) {
        if constexpr (Falling) {
            scorePatchCandidatesFalling(candidates, reference, refX, refY, target, w, h, list, head);
        } else {
            scorePatchCandidates(candidates, reference, refX, refY, target, w, h, list, head);
        }
    }

    template <typename Reference>
    static void ByTarget(const CztPatchPositions& candidates, const Reference& reference, int refX, int refY,
                         const CztImage& target, int w, int h, CztPatchCandidateList& list, int head) {
        switch (target.GetTypeCode()) {
        case kZtGray8:
            if (auto* t = dynamic_cast<const CztGrayImage*>(&target)) {
                Run(candidates, reference, refX, refY, *t, w, h, list, head);
            }
            break;
        case kZtColor8:
            if (auto* t = dynamic_cast<const CztColorImage*>(&target)) {
                Run(candidates, reference, refX, refY, *t, w, h, list, head);
            }
            break;
        case kZtGray8Tile:
            if (auto* t = dynamic_cast<const CztGrayTile*>(&target)) {
                Run(candidates, reference, refX, refY, *t, w, h, list, head);
            }
            break;
        case kZtColor8Tile:
            if (auto* t = dynamic_cast<const CztColorTile*>(&target)) {
                Run(candidates, reference, refX, refY, *t, w, h, list, head);
            }
            break;
        default:
            break;
        }
    }

    static void ByType(const CztPatchPositions& candidates, const CztImage& reference, int refX, int refY,
                       const CztImage& target, int w, int h, CztPatchCandidateList& list, int head) {
        if (!ReferenceFits(reference, refX, refY, w, h) || target.GetRowCount() <= 0) {
            return;
        }
        switch (reference.GetTypeCode()) {
        case kZtGray8:
            if (auto* r = dynamic_cast<const CztGrayImage*>(&reference)) {
                ByTarget(candidates, *r, refX, refY, target, w, h, list, head);
            }
            break;
        case kZtColor8:
            if (auto* r = dynamic_cast<const CztColorImage*>(&reference)) {
                ByTarget(candidates, *r, refX, refY, target, w, h, list, head);
            }
            break;
        case kZtGray8Tile:
            if (auto* r = dynamic_cast<const CztGrayTile*>(&reference)) {
                ByTarget(candidates, *r, refX, refY, target, w, h, list, head);
            }
            break;
        case kZtColor8Tile:
            if (auto* r = dynamic_cast<const CztColorTile*>(&reference)) {
                ByTarget(candidates, *r, refX, refY, target, w, h, list, head);
            }
            break;
        default:
            break;
        }
    }
};

} // namespace

void ExtractPatchColor(const CztColorImage& image, int x, int y, int w, int h,
                       std::vector<double>::iterator out) {
    ExtractStrided(image, x, y, w, h, &*out, 1);
}

void ExtractPatchColorTile(const CztColorTile& image, int x, int y, int w, int h,
                           std::vector<double>::iterator out) {
    ExtractStrided(image, x, y, w, h, &*out, 1);
}

void ExtractPatchGray(const CztGrayImage& image, int x, int y, int w, int h,
                      std::vector<double>::iterator out) {
    ExtractStrided(image, x, y, w, h, &*out, 1);
}

void ExtractPatchGrayTile(const CztGrayTile& image, int x, int y, int w, int h,
                          std::vector<double>::iterator out) {
    ExtractStrided(image, x, y, w, h, &*out, 1);
}

void InsertBestCandidate(CztPatchCandidateList& list, int head, const CztPatchCandidate& candidate) {
    const std::size_t m = std::min(static_cast<std::size_t>(std::max(head, 0)), list.size());
    auto it = list.begin();
    for (std::size_t k = 0; k < m && it->score <= candidate.score; ++k) {
        ++it;
    }
    list.insert(it, candidate);
}

template <typename Reference, typename Target>
void scorePatchCandidates(const CztPatchPositions& candidates, const Reference& reference, int refX, int refY,
                          const Target& target, int w, int h, CztPatchCandidateList& list, int head) {
    if (!ReferenceFits(reference, refX, refY, w, h)) {
        return;
    }
    thread_local std::vector<double> scores;
    ScoreCandidates(candidates, reference, refX, refY, target, w, h, scores);
    CztHeadInserter inserter(list, head, candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const CztVect2<int>& c = candidates[k];
        if (FitsStrictly(target, c.x, c.y, w, h)) {
            inserter.Add(scores[k], c.x, c.y);
        }
    }
    inserter.Finish();
}

template <typename Reference, typename Target>
void scorePatchCandidatesFalling(const CztPatchPositions& candidates, const Reference& reference, int refX,
                                 int refY, const Target& target, int w, int h, CztPatchCandidateList& list,
                                 int head) {
    if (!ReferenceFits(reference, refX, refY, w, h)) {
        return;
    }
    thread_local std::vector<double> scores;
    ScoreCandidates(candidates, reference, refX, refY, target, w, h, scores);
    CztHeadInserter inserter(list, head, candidates.size());
    double previous = 2.0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const CztVect2<int>& c = candidates[k];
        if (!FitsStrictly(target, c.x, c.y, w, h)) {
            previous = 2.0;
            continue;
        }
        const double score = scores[k];
        if (score > previous && (c.x <= 1 || c.y <= 1)) {
            previous = 2.0;
            continue;
        }
        inserter.Add(score, c.x, c.y);
        previous = score;
    }
    inserter.Finish();
}

void ScorePatchCandidatesByType(const CztPatchPositions& candidates, const CztImage& reference, int refX,
                                int refY, const CztImage& target, int w, int h, CztPatchCandidateList& list,
                                int head) {
    CztDispatch<false>::ByType(candidates, reference, refX, refY, target, w, h, list, head);
}

void ScorePatchCandidatesFallingByType(const CztPatchPositions& candidates, const CztImage& reference,
                                       int refX, int refY, const CztImage& target, int w, int h,
                                       CztPatchCandidateList& list, int head) {
    CztDispatch<true>::ByType(candidates, reference, refX, refY, target, w, h, list, head);
}

#define ZT_PATCH_PAIR(R, T)                                                                                  \
    template void scorePatchCandidates<R, T>(const CztPatchPositions&, const R&, int, int, const T&, int,    \
                                             int, CztPatchCandidateList&, int);                              \
    template void scorePatchCandidatesFalling<R, T>(const CztPatchPositions&, const R&, int, int, const T&,  \
                                                    int, int, CztPatchCandidateList&, int);
#define ZT_PATCH_ROW(R)                                                                                      \
    ZT_PATCH_PAIR(R, CztColorImage)                                                                          \
    ZT_PATCH_PAIR(R, CztColorTile) ZT_PATCH_PAIR(R, CztGrayImage) ZT_PATCH_PAIR(R, CztGrayTile)
ZT_PATCH_ROW(CztColorImage)
ZT_PATCH_ROW(CztColorTile)
ZT_PATCH_ROW(CztGrayImage)
ZT_PATCH_ROW(CztGrayTile)
#undef ZT_PATCH_ROW
#undef ZT_PATCH_PAIR
