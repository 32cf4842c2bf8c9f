/*
 * Decides which photos are compared with each other and between which depths. Every calibration
 * point is projected into the cameras that saw it; each pair of them earns a score for its angle
 * and likeness of resolution, and each camera collects the point's depth. Once all points are in,
 * the scores rank the neighbours of a camera and its collected depths give the range. A camera
 * left without neighbours keeps an empty entry, so the result stays index for index with the
 * cameras.
 */
#include "dense/ztDenseViewSelection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Triangulation angles below this tell little about depth; above it they all serve.
constexpr double kGoodAngleDegrees = 5.0;
// Pairs that see a point under a smaller angle earn nothing for it.
constexpr double kSmallestAngleDegrees = 1.0;
constexpr std::size_t kFewestPoints = 5;
// The range of a photo's points is widened by this share on each side.
constexpr double kRangeMargin = 0.25;

// Takes the element at the rank rounded down, without interpolating, and reorders the values. They
// must not be empty. Of 5 values, share 0.01 gives rank 0 and 0.99 gives rank 3, so the largest is
// left out.
double Percentile(std::vector<double>& values, double share) {
    const auto k = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

} // namespace

std::vector<CztDenseNeighbours> ZtSelectDenseNeighbours(const std::vector<CztDenseCamera>& cameras,
                                                        const std::vector<CztDenseTrack>& tracks,
                                                        std::size_t maxNeighbours) {
    const std::size_t n = cameras.size();
    std::vector<CztDenseNeighbours> out(n);
    std::vector<std::vector<double>> depths(n);
    std::vector<double> score(n * n, 0.0);
    const double smallest = std::cos(kSmallestAngleDegrees * std::numbers::pi / 180.0);
    for (const CztDenseTrack& track : tracks) {
        std::vector<int> seen;
        std::vector<double> z;
        for (const int v : track.views) {
            // Indices without a camera are passed over, and below so are cameras that have the
            // point behind them.
            if (v < 0 || static_cast<std::size_t>(v) >= n) {
                continue;
            }
            double u = 0;
            double w = 0;
            double d = 0;
            if (cameras[static_cast<std::size_t>(v)].Project(track.position, u, w, d)) {
                // seen and z grow together: z[a] is the point's depth in camera seen[a].
                seen.push_back(v);
                z.push_back(d);
                depths[static_cast<std::size_t>(v)].push_back(d);
            }
        }
        for (std::size_t a = 0; a < seen.size(); ++a) {
            for (std::size_t b = a + 1; b < seen.size(); ++b) {
                const auto& ca = cameras[static_cast<std::size_t>(seen[a])];
                const auto& cb = cameras[static_cast<std::size_t>(seen[b])];
                CztVect3<double> ra = ca.centre - track.position;
                CztVect3<double> rb = cb.centre - track.position;
                CztVect3<double>::Normalize(ra);
                CztVect3<double>::Normalize(rb);
                const double cosine = CztVect3<double>::Dot(ra, rb);
                // A larger cosine means a smaller angle. This also drops a photo listed twice in a
                // track, whose angle with itself is zero.
                if (cosine > smallest) {
                    continue;
                }
                // Rounding can push the cosine of opposite rays just past -1, where acos would
                // give NaN.
                const double angle = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / std::numbers::pi;
                const double angleWeight = std::min(angle / kGoodAngleDegrees, 1.0);
                // The footprint of a pixel at the point in each photo: alike is best.
                const double ga = ca.fx / z[a];
                const double gb = cb.fx / z[b];
                const double resolution = std::min(ga, gb) / std::max(ga, gb);
                // An angle of 2.5 degrees weighs 0.5, squared 0.25; with footprints of 200 and 100
                // the pair earns 0.25 * 0.5 = 0.125. Summing over the points favours photos that
                // share many.
                const double s = angleWeight * angleWeight * resolution;
                score[static_cast<std::size_t>(seen[a]) * n + static_cast<std::size_t>(seen[b])] += s;
                score[static_cast<std::size_t>(seen[b]) * n + static_cast<std::size_t>(seen[a])] += s;
            }
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        // Such a camera gets no stereo of its own but can still be a neighbour of others.
        if (depths[v].size() < kFewestPoints) {
            continue;
        }
        std::vector<int> order;
        for (std::size_t o = 0; o < n; ++o) {
            if (o != v && score[v * n + o] > 0.0) {
                order.push_back(static_cast<int>(o));
            }
        }
        // Ties go to the lower index, so the choice does not depend on the sort.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const double sa = score[v * n + static_cast<std::size_t>(a)];
            const double sb = score[v * n + static_cast<std::size_t>(b)];
            return sa != sb ? sa > sb : a < b;
        });
        if (order.size() > maxNeighbours) {
            order.resize(maxNeighbours);
        }
        // Tested after the cut, since a maxNeighbours of zero empties the list too.
        if (order.empty()) {
            continue;
        }
        const double low = Percentile(depths[v], 0.01);
        const double high = Percentile(depths[v], 0.99);
        // The share of high keeps the range open when all depths agree: low = high = 4 gives a
        // margin of 0.2 and the range 3.8 to 4.2.
        const double margin = kRangeMargin * (high - low) + 0.05 * high;
        out[v].views = std::move(order);
        // Keeps the near limit positive when the margin exceeds low: 2 and 10 give a margin of
        // 2.5, and the limit becomes 0.4 instead of -0.5.
        out[v].depthMin = std::max(low - margin, 0.2 * low);
        out[v].depthMax = high + margin;
    }
    return out;
}
