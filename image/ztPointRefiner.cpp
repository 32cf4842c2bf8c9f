/*
 * Moves an approximate corner position to a sub-pixel one by intersecting, in the least-squares
 * sense, the edge lines implied by the gray gradients around it. Refine checks its input, clips a
 * window to the image and picks one of two paths: gradients straight from the colour image, or
 * from a float gray copy that mode 2 first smooths with ZtBilateralSmooth. Both paths collect
 * GradientSums and accept the estimate only if it lies within the window's nominal size and the
 * gradients are strong enough.
 */
#include "image/ztPointRefiner.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int Gray(const CztColor& p) { return (p.blue + p.green + p.red) / 3; }

// The sums of the estimate over pixels with gradient (gx, gy) at local coordinates (u, v).
struct GradientSums {
    double sxx = 0.0, sxy = 0.0, syy = 0.0, bx = 0.0, by = 0.0;
    long count = 0;

    void Add(double gx, double gy, double u, double v) {
        sxx += gx * gx;
        sxy += gx * gy;
        syy += gy * gy;
        // A pixel q with gradient g asks of the point p that g . (p - q) = 0; bx and by are the
        // right-hand side of the resulting 2 x 2 system.
        bx += gx * gx * u + gx * gy * v;
        by += gx * gy * u + gy * gy * v;
        ++count;
    }

    // The point closest, in the least-squares sense, to the lines through every pixel across its
    // gradient; false when it is not finite (no pixels, or all gradients parallel). strength is the
    // root mean square gradient magnitude.
    bool Estimate(double& u, double& v, double& strength) const {
        if (count == 0) {
            return false;
        }
        const double n = static_cast<double>(count);
        const double xx = sxx / n, xy = sxy / n, yy = syy / n, ax = bx / n, ay = by / n;
        // Cramer's rule. Gradients (10, 0) at (2, 5) and (0, 10) at (4, 3) give xx = yy = 50, ax =
        // 100, ay = 150, so the point is (2, 3) with strength 10. A zero d yields infinity or NaN,
        // which the final test rejects.
        const double d = xx * yy - xy * xy;
        u = (ax * yy - ay * xy) / d;
        v = (ay * xx - ax * xy) / d;
        strength = std::sqrt(xx + yy);
        return std::isfinite(u) && std::isfinite(v);
    }
};

// In gray levels across two pixels, as the central differences are not halved. Flat pixels count
// too and lower the strength.
constexpr double kMinimumStrength = 5.0;

bool RefineColour(const CztImageT<CztColor>& image, int x0, int x1, int y0, int y1, int d,
                  CztVect2<double>& out) {
    GradientSums sums;
    for (int y = y0; y < y1; ++y) {
        const CztColor* above = image.GetRow(y - 1);
        const CztColor* row = image.GetRow(y);
        const CztColor* below = image.GetRow(y + 1);
        for (int x = x0; x < x1; ++x) {
            const double gx = Gray(row[x + 1]) - Gray(row[x - 1]);
            const double gy = Gray(below[x]) - Gray(above[x]);
            sums.Add(gx, gy, x - x0 + 1, y - y0 + 1);
        }
    }
    double u = 0.0, v = 0.0, strength = 0.0;
    if (!sums.Estimate(u, v, strength)) {
        return false;
    }
    // Local coordinate 1 is column x0, and pixel centres lie at half-integers: with x0 = 10, pixel
    // 12 has u = 3 and maps to 12.5. out is written even when the tests below fail.
    out = {x0 + u - 0.5, y0 + v - 0.5};
    return u >= 0.0 && u <= 2.0 * d && v >= 0.0 && v <= 2.0 * d && strength > kMinimumStrength;
}

bool RefineGray(const CztImageT<CztColor>& image, int x0, int x1, int y0, int y1, int d, bool smooth,
                CztVect2<double>& out) {
    const int w = x1 - x0;
    const int h = y1 - y0;
    CztImageFloat copy(w, h);
    for (int j = 0; j < h; ++j) {
        const CztColor* source = image.GetRow(y0 + j);
        CztGrayT<float>* target = copy.GetRow(j);
        for (int i = 0; i < w; ++i) {
            target[i].value = static_cast<float>(Gray(source[x0 + i]));
        }
    }
    if (smooth) {
        ZtBilateralSmooth(copy, 1.0, 20.0);
    }
    GradientSums sums;
    // The copy's outer ring serves only as neighbours, so a window under 3 pixels wide or high
    // adds no sums and Estimate returns false.
    for (int j = 1; j < h - 1; ++j) {
        const CztGrayT<float>* above = copy.GetRow(j - 1);
        const CztGrayT<float>* row = copy.GetRow(j);
        const CztGrayT<float>* below = copy.GetRow(j + 1);
        for (int i = 1; i < w - 1; ++i) {
            const double gx = static_cast<double>(row[i + 1].value) - row[i - 1].value;
            const double gy = static_cast<double>(below[i].value) - above[i].value;
            sums.Add(gx, gy, i, j);
        }
    }
    double u = 0.0, v = 0.0, strength = 0.0;
    if (!sums.Estimate(u, v, strength)) {
        return false;
    }
    // Here i is 0 at x0, so adding 0.5 gives the same pixel-centre convention as RefineColour.
    const double cx = u + 0.5;
    const double cy = v + 0.5;
    if (cx < 0.0 || cx > 2.0 * d || cy < 0.0 || cy > 2.0 * d) {
        return false;
    }
    out = {x0 + cx, y0 + cy};
    return strength > kMinimumStrength;
}

} // namespace

bool CztPointRefiner::Refine(const CztImageT<CztColor>& image, const CztVect2<double>& position,
                             CztVect2<double>& out) const {
    if (m_nMode < 0 || m_nMode > 2) {
        return false;
    }
    // Far outside any image the window is empty anyway; this keeps the truncation defined.
    constexpr double kFar = 1e9;
    // The negated form rejects NaN as well, and the two limits together keep px + d within int.
    if (!(std::fabs(position.x) < kFar && std::fabs(position.y) < kFar) || m_nHalfSize < 0 ||
        m_nHalfSize > 1000000) {
        return false;
    }
    const int px = static_cast<int>(position.x);
    const int py = static_cast<int>(position.y);
    const int d = m_nHalfSize;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // The window leaves out the border pixels, so every central difference has both neighbours.
    const int x0 = std::max(px - d, 1);
    // x1 is exclusive: position 10.7 with d = 3 gives columns 7 to 12.
    const int x1 = std::min(px + d, width - 1);
    const int y0 = std::max(py - d, 1);
    const int y1 = std::min(py + d, height - 1);
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    if (m_nMode == 0) {
        return RefineColour(image, x0, x1, y0, y1, d, out);
    }
    return RefineGray(image, x0, x1, y0, y1, d, m_nMode == 2, out);
}

void ZtBilateralSmooth(CztImageT<CztGrayT<float>>& image, double spatial, double range) {
    // The squared distance, in deviations, at which a Gaussian falls to 0.01.
    const double k = -2.0 * std::log(0.01);
    // With RefineGray's deviations of 1 and 20 the radii come to 3 and 61.
    const int radius = static_cast<int>(std::floor(std::sqrt(k * spatial * spatial) + 0.5));
    const int rangeRadius = static_cast<int>(std::floor(std::sqrt(k * range * range) + 0.5));
    const int side = 2 * radius + 1;
    std::vector<float> spatialWeights(static_cast<std::size_t>(side) * side);
    const auto spatialAt = [radius, side](int dx, int dy) {
        return static_cast<std::size_t>(dy + radius) * static_cast<std::size_t>(side) +
               static_cast<std::size_t>(dx + radius);
    };
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            spatialWeights[spatialAt(dx, dy)] =
                static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2.0 * spatial * spatial)));
        }
    }
    std::vector<float> rangeWeights(static_cast<std::size_t>(rangeRadius) + 1);
    for (int e = 0; e <= rangeRadius; ++e) {
        rangeWeights[static_cast<std::size_t>(e)] =
            static_cast<float>(std::exp(-(e * e) / (2.0 * range * range)));
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float c = image.GetRow(y)[x].value;
            float weightSum = 0.0f;
            float valueSum = 0.0f;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= height) {
                    continue;
                }
                const CztGrayT<float>* row = image.GetRow(ny);
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int nx = x + dx;
                    if (nx < 0 || nx >= width) {
                        continue;
                    }
                    const float v = row[nx].value;
                    const double difference = std::fabs(static_cast<double>(c) - v);
                    // Differences are truncated to index the table, and larger ones share its last
                    // weight, about 0.01 rather than 0. Comparing before the cast keeps the index
                    // in range.
                    const int e = difference < rangeRadius ? static_cast<int>(difference) : rangeRadius;
                    const float weight =
                        spatialWeights[spatialAt(dx, dy)] * rangeWeights[static_cast<std::size_t>(e)];
                    weightSum += weight;
                    valueSum += weight * v;
                }
            }
            // The centre pixel has weight 1, so the divisor is never 0, and dividing by it makes
            // up for neighbours skipped at the border. The result is rounded to a whole gray level
            // and stored at once, so later pixels read smoothed values above and to the left.
            image.GetRow(y)[x].value = std::floor(valueSum / weightSum + 0.5f);
        }
    }
}
