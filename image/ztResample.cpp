// Resampling of whole images and rectangles: the members of CztImageT, instantiated here for the
// eight pixel types.
#include "image/ztResample.h"

#include <algorithm>
#include <memory>

namespace {

using ztsampler::Channel;
using ztsampler::ChannelsOf;
using ztsampler::kChannels;

constexpr int kBlockSize = 50;

// Runs block(u0, u1, v0, v1) over the blocks of 50 x 50 output pixels, counted from the top left,
// the last column and row of blocks narrower or lower (or empty). The blocks are handed out one at
// a time as threads become free, in one parallel loop over them all: a join per row of blocks would
// leave the team spinning at every row on a busy machine. Every output pixel belongs to one block,
// so the result does not depend on the number of threads or the order of the blocks.
template <typename F>
void ForEachBlock(int width, int height, const F& block) {
    const int columns = width / kBlockSize + 1;
    const int rows = height / kBlockSize + 1;
    const int blocks = columns * rows;
#pragma omp parallel for schedule(dynamic, 1)
    for (int b = 0; b < blocks; ++b) {
        const int u0 = b % columns * kBlockSize;
        const int v0 = b / columns * kBlockSize;
        block(u0, std::min(u0 + kBlockSize, width), v0, std::min(v0 + kBlockSize, height));
    }
}

// What a point sampler reads along one axis at the positions start + u size / count of the output
// columns (or rows), the product formed before the division; worked out once per column and row.
template <typename Tap, typename F>
std::vector<Tap> AxisTaps(double start, double size, int count, const F& tapAt) {
    std::vector<Tap> taps(static_cast<std::size_t>(count));
    for (int u = 0; u < count; ++u) {
        taps[static_cast<std::size_t>(u)] = tapAt(start + u * size / count);
    }
    return taps;
}

// Kinds 1 and 2 (and the codes of no kind, read as nearest): one point sample per output pixel.
template <typename P>
void ResampleNearest(const CztSampleSource<P>& source, CztImageT<P>& result, double x0, double y0, double w,
                     double h) {
    const auto xs = AxisTaps<int>(x0, w, result.GetWidth(),
                                  [&](double x) { return ztsampler::NearestIndex(x, source.columnLimit); });
    const auto ys = AxisTaps<int>(y0, h, result.GetHeight(),
                                  [&](double y) { return ztsampler::NearestIndex(y, source.rowLimit); });
    ForEachBlock(result.GetWidth(), result.GetHeight(), [&](int u0, int u1, int v0, int v1) {
        for (int v = v0; v < v1; ++v) {
            P* row = result.GetRow(v);
            const P* sourceRow = source.Row(ys[static_cast<std::size_t>(v)]);
            for (int u = u0; u < u1; ++u) {
                row[u] = sourceRow[xs[static_cast<std::size_t>(u)]];
            }
        }
    });
}

template <typename P>
void ResampleBilinear(const CztSampleSource<P>& source, CztImageT<P>& result, double x0, double y0, double w,
                      double h) {
    using ztsampler::CztBilinearTap;
    const auto xs = AxisTaps<CztBilinearTap>(
        x0, w, result.GetWidth(), [&](double x) { return ztsampler::BilinearTap(x, source.columnLimit); });
    const auto ys = AxisTaps<CztBilinearTap>(
        y0, h, result.GetHeight(), [&](double y) { return ztsampler::BilinearTap(y, source.rowLimit); });
    ForEachBlock(result.GetWidth(), result.GetHeight(), [&](int u0, int u1, int v0, int v1) {
        for (int v = v0; v < v1; ++v) {
            P* row = result.GetRow(v);
            const CztBilinearTap& ty = ys[static_cast<std::size_t>(v)];
            const P* r0 = source.Row(ty.i0);
            const P* r1 = source.Row(ty.i1);
            for (int u = u0; u < u1; ++u) {
                const CztBilinearTap& tx = xs[static_cast<std::size_t>(u)];
                ztsampler::BilinearBlend(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.fraction, ty.fraction,
                                         row[u]);
            }
        }
    });
}

// Kinds 3 to 9: tap tables per output column and row, one window evaluation per output pixel.
template <typename P, int N>
void ResampleWindowed(const CztSampleSource<P>& source, CztImageT<P>& result, ZtInterpolationKind kind,
                      double x0, double y0, double w, double h) {
    const int newWidth = result.GetWidth();
    const int newHeight = result.GetHeight();
    std::vector<CztFilterTable> columnTables;
    std::vector<CztFilterTable> rowTables;
    ZtBuildFilterTables(kind, w / newWidth, newWidth, x0, columnTables);
    ZtBuildFilterTables(kind, h / newHeight, newHeight, y0, rowTables);
    ForEachBlock(newWidth, newHeight, [&](int u0, int u1, int v0, int v1) {
        CztTapWindow<N> columnWindow;
        CztTapWindow<N> rowWindow;
        CztTapWeights<N> weights;
        for (int v = v0; v < v1; ++v) {
            P* row = result.GetRow(v);
            const CztFilterTable& rowTable = rowTables[static_cast<std::size_t>(v)];
            for (int u = u0; u < u1; ++u) {
                ApplyFilterTaps(source, row[u], weights, columnTables[static_cast<std::size_t>(u)], rowTable,
                                columnWindow, rowWindow);
            }
        }
    });
}

// The four-pixel interpolation of ResampleQuick. 8-bit RGB works in 8-bit fixed point as the
// bilinear sampler does (its weights come out the same from a float fraction); the other types
// weigh by floats, truncate toward zero to integers and keep floats as they come.
template <typename P>
void QuickInterpolate(const P& p00, const P& p10, const P& p01, const P& p11, float fx, float fy, P& out) {
    if constexpr (std::is_same_v<P, CztColor>) {
        ztsampler::BilinearBlend(p00, p10, p01, p11, fx, fy, out);
    } else {
        const Channel<P>* a = ChannelsOf(p00);
        const Channel<P>* b = ChannelsOf(p10);
        const Channel<P>* c = ChannelsOf(p01);
        const Channel<P>* d = ChannelsOf(p11);
        Channel<P>* o = ChannelsOf(out);
        const float ax = 1.0f - fx;
        const float ay = 1.0f - fy;
        for (int k = 0; k < kChannels<P>; ++k) {
            const double v =
                static_cast<double>(ay) * (static_cast<double>(ax) * a[k] + fx * static_cast<double>(b[k])) +
                static_cast<double>(fy) * (static_cast<double>(ax) * c[k] + fx * static_cast<double>(d[k]));
            o[k] = static_cast<Channel<P>>(v);
        }
    }
}

// One step of the single-precision position: the whole part moves the index, the fraction stays.
void Step(float& fraction, float step, int& index) {
    const float t = fraction + step;
    const int whole = static_cast<int>(t);
    index += whole;
    fraction = t - static_cast<float>(whole);
}

} // namespace

int ZtBuildFilterTables(ZtInterpolationKind kind, double step, int count, double start,
                        std::vector<CztFilterTable>& tables) {
    const int n = ZtWindowTaps(kind);
    if (n == 0) {
        return -1;
    }
    tables.assign(static_cast<std::size_t>(std::max(count, 0)), CztFilterTable{});
    for (int i = 0; i < count; ++i) {
        ZtFillFilterTable(kind, n, start + step * i, tables[static_cast<std::size_t>(i)]);
    }
    return n;
}

void ZtFillFilterTable(ZtInterpolationKind kind, int n, double position, CztFilterTable& table) {
    int whole = 0;
    double fraction = 0.0;
    ztsampler::SplitPosition(position, whole, fraction);
    const double first = (1 - n / 2) - fraction;
    table.tapCount = n;
    table.first = whole + (1 - n / 2);
    for (int i = 0; i < n; ++i) {
        table.taps[i] = ZtWindowKernel(kind, static_cast<float>(first + i));
    }
}

template <typename P>
CztImageT<P>* CztImageT<P>::Resample(int newWidth, int newHeight, ZtInterpolationKind kind,
                                     CztAllocator_Itf* allocator) const {
    if (kind == kZtInterpolationBilinear) {
        return ResampleQuick(newWidth, newHeight, allocator);
    }
    return ResampleRect(0.0, 0.0, m_nStoredWidth, m_nRowCount, newWidth, newHeight, kind, allocator);
}

template <typename P>
CztImageT<P>* CztImageT<P>::ResampleQuick(int newWidth, int newHeight, CztAllocator_Itf* allocator) const {
    auto result = std::make_unique<CztImageT<P>>(newWidth, newHeight, false, allocator);
    if (result->GetWidth() == 0) {
        return result.release();
    }
    const int width = m_nStoredWidth;
    const int height = m_nRowCount;
    if (width == 0 || height == 0) {
        result->Clear();
        return result.release();
    }
    newWidth = result->GetWidth();
    newHeight = result->GetHeight();
    const float stepX = static_cast<float>(static_cast<double>(width) / newWidth);
    const float stepY = static_cast<float>(static_cast<double>(height) / newHeight);
    // The right and lower neighbours are 0 pixels away at the last column and row, and in a
    // source of one column or one row.
    // Every row steps through the columns alike: the steps are taken once.
    struct ColumnStep {
        int c, r;
        float fx;
    };
    std::vector<ColumnStep> columns(static_cast<std::size_t>(newWidth));
    int c = 0;
    int r = width > 1 ? 1 : 0;
    float fx = 0.0f;
    for (ColumnStep& column : columns) {
        column = {c, r, fx};
        Step(fx, stepX, c);
        if (c >= width - 1) {
            c = width - 1;
            r = 0;
        }
    }
    int d = 0;
    int m = height > 1 ? 1 : 0;
    float fy = 0.0f;
    for (int v = 0; v < newHeight; ++v) {
        const P* upper = GetRow(d);
        const P* lower = GetRow(d + m);
        P* out = result->GetRow(v);
        for (int u = 0; u < newWidth; ++u) {
            const ColumnStep& s = columns[static_cast<std::size_t>(u)];
            if (s.fx == 0.0f && fy == 0.0f) {
                out[u] = upper[s.c];
            } else {
                QuickInterpolate(upper[s.c], upper[s.c + s.r], lower[s.c], lower[s.c + s.r], s.fx, fy,
                                 out[u]);
            }
        }
        Step(fy, stepY, d);
        if (d >= height - 1) {
            d = height - 1;
            m = 0;
        }
    }
    return result.release();
}

template <typename P>
CztImageT<P>* CztImageT<P>::ResampleRect(double x0, double y0, double w, double h, int newWidth,
                                         int newHeight, ZtInterpolationKind kind,
                                         CztAllocator_Itf* allocator) const {
    auto result = std::make_unique<CztImageT<P>>(newWidth, newHeight, false, allocator);
    if (result->GetWidth() == 0) {
        return result.release();
    }
    if (m_nStoredWidth == 0 || m_nRowCount == 0) {
        result->Clear();
        return result.release();
    }
    const CztSampleSource<P> source = GetSampleSource();
    switch (ZtWindowTaps(kind)) {
    case 4:
        ResampleWindowed<P, 4>(source, *result, kind, x0, y0, w, h);
        break;
    case 6:
        ResampleWindowed<P, 6>(source, *result, kind, x0, y0, w, h);
        break;
    case 8:
        ResampleWindowed<P, 8>(source, *result, kind, x0, y0, w, h);
        break;
    case 10:
        ResampleWindowed<P, 10>(source, *result, kind, x0, y0, w, h);
        break;
    default:
        if (kind == kZtInterpolationBilinear) {
            ResampleBilinear(source, *result, x0, y0, w, h);
        } else {
            ResampleNearest(source, *result, x0, y0, w, h);
        }
        break;
    }
    return result.release();
}

#define ZT_INSTANTIATE(P)                                                                                    \
    template CztImageT<P>* CztImageT<P>::Resample(int, int, ZtInterpolationKind, CztAllocator_Itf*) const;   \
    template CztImageT<P>* CztImageT<P>::ResampleQuick(int, int, CztAllocator_Itf*) const;                   \
    template CztImageT<P>* CztImageT<P>::ResampleRect(double, double, double, double, int, int,              \
                                                      ZtInterpolationKind, CztAllocator_Itf*) const;
ZT_PIXEL_TYPES(ZT_INSTANTIATE)
#undef ZT_INSTANTIATE
