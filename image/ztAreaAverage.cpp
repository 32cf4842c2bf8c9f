#include "image/ztAreaAverage.h"

#include "image/ztImageDispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// The source pixels of each output pixel along one axis, with the share of each in the output's
// mean. Entries of output i are first[i] .. first[i + 1] - 1 of index and weight.
struct AreaTaps {
    std::vector<int> first;
    std::vector<int> index;
    std::vector<float> weight;
};

// Lengths in units of 1 / (num m) picture pixel, so that every bound is a whole number and the
// shares are exact: source pixel s covers [s denom m, (s + 1) denom m) clipped to the picture's
// extent n num m, and output pixel i covers [i n num, (i + 1) n num).
AreaTaps BuildTaps(int sourceCount, int m, int n, int num, int denom) {
    AreaTaps taps;
    taps.first.reserve(static_cast<std::size_t>(m) + 1);
    const std::int64_t span = std::int64_t{n} * num;
    const std::int64_t pixel = std::int64_t{denom} * m;
    const std::int64_t extent = span * m;
    for (int i = 0; i < m; ++i) {
        taps.first.push_back(static_cast<int>(taps.index.size()));
        const std::int64_t begin = std::int64_t{i} * span;
        const std::int64_t end = begin + span;
        for (std::int64_t s = begin / pixel; s * pixel < end && s < sourceCount; ++s) {
            const std::int64_t covered =
                std::min({end, (s + 1) * pixel, extent}) - std::max(begin, s * pixel);
            if (covered > 0) {
                taps.index.push_back(static_cast<int>(s));
                taps.weight.push_back(
                    static_cast<float>(static_cast<double>(covered) / static_cast<double>(span)));
            }
        }
    }
    taps.first.push_back(static_cast<int>(taps.index.size()));
    return taps;
}

template <typename P>
CztImage* Average(const CztImageT<P>& source, int newWidth, int newHeight, const ZtReducedPicture& picture) {
    using Traits = CztPixelTraits<P>;
    using Channel = typename Traits::Channel;
    constexpr int kChannels = Traits::kChannels;
    std::unique_ptr<CztImageT<P>> result;
    if constexpr (std::is_same_v<P, CztGrayT<float>>) {
        result = std::make_unique<CztImageFloat>(newWidth, newHeight);
    } else {
        result = std::make_unique<CztImageT<P>>(newWidth, newHeight);
    }
    const int width = source.GetWidth();
    const AreaTaps columns =
        BuildTaps(width, newWidth, picture.pictureWidth, picture.scaleNum, picture.scaleDenom);
    const AreaTaps rows =
        BuildTaps(source.GetHeight(), newHeight, picture.pictureHeight, picture.scaleNum, picture.scaleDenom);
    // One output row at a time: the covered source rows summed by their shares into a row of
    // floats, then each output pixel the weighted sum of its columns in that row.
    std::vector<float> line(static_cast<std::size_t>(width) * kChannels);
    for (int v = 0; v < newHeight; ++v) {
        std::fill(line.begin(), line.end(), 0.0f);
        for (int t = rows.first[v]; t < rows.first[v + 1]; ++t) {
            const auto* in = reinterpret_cast<const Channel*>(source.GetRow(rows.index[t]));
            const float w = rows.weight[t];
            for (std::size_t k = 0; k < line.size(); ++k) {
                line[k] += w * static_cast<float>(in[k]);
            }
        }
        auto* out = reinterpret_cast<Channel*>(result->GetRow(v));
        for (int u = 0; u < newWidth; ++u) {
            float sum[kChannels] = {};
            for (int t = columns.first[u]; t < columns.first[u + 1]; ++t) {
                const float* pixel = &line[static_cast<std::size_t>(columns.index[t]) * kChannels];
                const float w = columns.weight[t];
                for (int c = 0; c < kChannels; ++c) {
                    sum[c] += w * pixel[c];
                }
            }
            for (int c = 0; c < kChannels; ++c) {
                if constexpr (std::is_floating_point_v<Channel>) {
                    out[u * kChannels + c] = sum[c];
                } else {
                    const float top = static_cast<float>(std::numeric_limits<Channel>::max());
                    out[u * kChannels + c] = ZtRoundNonNegative<Channel>(std::clamp(sum[c], 0.0f, top));
                }
            }
        }
    }
    return result.release();
}

} // namespace

ZtFittedSize ZtFitInBox(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    double scale = 1.0;
    if (boxWidth > 0) {
        scale = std::min(scale, static_cast<double>(boxWidth) / width);
    }
    if (boxHeight > 0) {
        scale = std::min(scale, static_cast<double>(boxHeight) / height);
    }
    const auto side = [scale](int n, int box) {
        const int fitted = static_cast<int>(std::lround(n * scale));
        return std::clamp(fitted, 1, box > 0 ? std::min(n, box) : n);
    };
    return {side(width, boxWidth), side(height, boxHeight)};
}

CztImage* ZtAreaAverage(const CztImage& source, int newWidth, int newHeight) {
    return ZtAreaAverage(source, newWidth, newHeight, {source.GetWidth(), source.GetHeight(), 1, 1});
}

CztImage* ZtAreaAverage(const CztImage& source, int newWidth, int newHeight,
                        const ZtReducedPicture& picture) {
    if (newWidth <= 0 || newHeight <= 0 || picture.pictureWidth <= 0 || picture.pictureHeight <= 0 ||
        picture.scaleNum <= 0 || picture.scaleDenom <= 0) {
        return nullptr;
    }
    // The source must reach the picture's far edges.
    const auto covers = [&picture](int count, int pictureCount) {
        return std::int64_t{count} * picture.scaleDenom >= std::int64_t{pictureCount} * picture.scaleNum;
    };
    if (!covers(source.GetWidth(), picture.pictureWidth) ||
        !covers(source.GetHeight(), picture.pictureHeight)) {
        return nullptr;
    }
    CztImage* result = nullptr;
    ZtWithPixelType(source,
                    [&](const auto& typed) { result = Average(typed, newWidth, newHeight, picture); });
    return result;
}
