/*
 * Turns gray pictures into local descriptors, compares whole photos through them, and lists the
 * photo pairs to match. ZtRetrievalDescriptors smooths the picture and lets Describe find and
 * describe corners at full and half size; the result goes into the index through Add. Build then
 * learns m_words from the added photos and fills m_vectors, which Similarity and Neighbours read,
 * so it has to run after the last Add and before either query. ZtPlanMatchPairs joins such
 * neighbour lists with pairs of photos that follow each other on one device, without duplicates.
 */
#include "matching/ztImageRetrieval.h"

#include "platform/ztParallelFor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace {

// A patch is 16 pixels wide: 4 by 4 cells of 4 pixels with 8 orientation bins each, which gives
// the 128 floats of a descriptor. Changing kCells or kBins means changing the size of
// CztRetrievalDescriptor and the literal 128 in Build as well.
constexpr int kCells = 4;
constexpr int kCellSide = 4;
constexpr int kBins = 8;
constexpr int kPatchSide = kCells * kCellSide;
// 8 + 5 = 13 pixels. Describe reads gradients up to 12 pixels from a corner, and the outermost
// pixel ring has none; for a corner at x = 13 the reads start at column 1.
constexpr int kBorder = kPatchSide / 2 + 5;
constexpr int kNonMaximumRadius = 3;
// Descriptors taken into the vocabulary's learning; enough for 64 words many times over.
constexpr std::size_t kLearningSample = 60000;
constexpr int kIterations = 12;

// Packed row-major planes. Flat pixels and the outermost ring hold angle 0 with magnitude 0; they
// add nothing, because the histograms weight each angle by its magnitude.
struct Gradients {
    int width = 0;
    int height = 0;
    std::vector<float> magnitude;
    std::vector<float> angle; // 0 to 2π
};

// A 1-2-1 smoothing in both directions, so that single-pixel noise makes no corners.
std::vector<float> Smoothed(const std::uint8_t* gray, int width, int height, int stride) {
    // The horizontal pass stays in float, so nothing is rounded between the passes. A pixel at the
    // edge stands in for its missing neighbour and the weights sum to 1: the row 0, 0, 100, 100
    // becomes 0, 25, 75, 100.
    std::vector<float> rows(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = gray + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int left = row[std::max(x - 1, 0)];
            const int right = row[std::min(x + 1, width - 1)];
            rows[static_cast<std::size_t>(y) * width + x] =
                0.25f * static_cast<float>(left + 2 * row[x] + right);
        }
    }
    std::vector<float> out(rows.size());
    for (int y = 0; y < height; ++y) {
        const float* up = rows.data() + static_cast<std::size_t>(std::max(y - 1, 0)) * width;
        const float* at = rows.data() + static_cast<std::size_t>(y) * width;
        const float* down = rows.data() + static_cast<std::size_t>(std::min(y + 1, height - 1)) * width;
        for (int x = 0; x < width; ++x) {
            out[static_cast<std::size_t>(y) * width + x] = 0.25f * (up[x] + 2.0f * at[x] + down[x]);
        }
    }
    return out;
}

// Appends up to maxCorners descriptors to out, strongest corner first, without clearing it, so
// that both scales can share one list. The steps are gradients, corner response, local maxima,
// then for each corner a main orientation and a histogram turned by it.
void Describe(const std::vector<float>& image, int width, int height, int maxCorners,
              std::vector<CztRetrievalDescriptor>& out) {
    if (width < 2 * kBorder + 1 || height < 2 * kBorder + 1) {
        return;
    }
    const auto at = [width](int x, int y) {
        return static_cast<std::size_t>(y) * width + x;
    };
    Gradients g;
    g.width = width;
    g.height = height;
    g.magnitude.assign(image.size(), 0.0f);
    g.angle.assign(image.size(), 0.0f);
    std::vector<float> xx(image.size(), 0.0f);
    std::vector<float> yy(image.size(), 0.0f);
    std::vector<float> xy(image.size(), 0.0f);
    constexpr float kTwoPi = 6.28318530718f;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const float dx = 0.5f * (image[at(x + 1, y)] - image[at(x - 1, y)]);
            const float dy = 0.5f * (image[at(x, y + 1)] - image[at(x, y - 1)]);
            g.magnitude[at(x, y)] = std::sqrt(dx * dx + dy * dy);
            float angle = std::atan2(dy, dx);
            if (angle < 0.0f) {
                angle += kTwoPi;
            }
            g.angle[at(x, y)] = angle;
            xx[at(x, y)] = dx * dx;
            yy[at(x, y)] = dy * dy;
            xy[at(x, y)] = dx * dy;
        }
    }
    // Harris response over a 5 x 5 window.
    std::vector<float> response(image.size(), 0.0f);
    for (int y = kBorder; y < height - kBorder; ++y) {
        for (int x = kBorder; x < width - kBorder; ++x) {
            float a = 0.0f;
            float b = 0.0f;
            float c = 0.0f;
            for (int v = -2; v <= 2; ++v) {
                for (int u = -2; u <= 2; ++u) {
                    a += xx[at(x + u, y + v)];
                    b += yy[at(x + u, y + v)];
                    c += xy[at(x + u, y + v)];
                }
            }
            // Determinant minus 0.04 times the squared trace. A straight edge with a = 100 and b =
            // c = 0 gives -400 and is dropped below by r <= 0, while a = b = 100 and c = 0 gives
            // 10000 - 1600 = 8400.
            response[at(x, y)] = a * b - c * c - 0.04f * (a + b) * (a + b);
        }
    }
    struct Corner {
        float response;
        int x;
        int y;
    };
    std::vector<Corner> corners;
    for (int y = kBorder; y < height - kBorder; ++y) {
        for (int x = kBorder; x < width - kBorder; ++x) {
            const float r = response[at(x, y)];
            if (r <= 0.0f) {
                continue;
            }
            // The comparison with >= makes equal neighbours knock each other out, so a plateau of
            // equal responses yields no corner rather than several.
            bool maximum = true;
            for (int v = -kNonMaximumRadius; v <= kNonMaximumRadius && maximum; ++v) {
                for (int u = -kNonMaximumRadius; u <= kNonMaximumRadius; ++u) {
                    const int px = std::clamp(x + u, 0, width - 1);
                    const int py = std::clamp(y + v, 0, height - 1);
                    if ((u != 0 || v != 0) && response[at(px, py)] >= r) {
                        maximum = false;
                        break;
                    }
                }
            }
            if (maximum) {
                corners.push_back({r, x, y});
            }
        }
    }
    const auto count = std::min(corners.size(), static_cast<std::size_t>(std::max(maxCorners, 0)));
    std::partial_sort(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(count), corners.end(),
                      [](const Corner& a, const Corner& b) { return a.response > b.response; });
    constexpr int kOrientationBins = 36;
    constexpr int kRadius = kPatchSide / 2 + 4; // holds the corners of the turned patch
    for (std::size_t k = 0; k < count; ++k) {
        const Corner& corner = corners[k];
        // The dominant gradient direction around the corner turns the histogram, so that a photo
        // taken with the camera turned describes the same corner alike.
        std::array<float, kOrientationBins> orientation{};
        for (int v = -kRadius; v <= kRadius; ++v) {
            for (int u = -kRadius; u <= kRadius; ++u) {
                if (u * u + v * v <= kRadius * kRadius) {
                    const std::size_t p = at(corner.x + u, corner.y + v);
                    // Bins of 10 degrees. The modulo catches an angle that rounding has lifted to
                    // a full 2π, which would otherwise index bin 36.
                    const int bin =
                        static_cast<int>(g.angle[p] * (kOrientationBins / kTwoPi)) % kOrientationBins;
                    orientation[static_cast<std::size_t>(bin)] += g.magnitude[p];
                }
            }
        }
        const auto peak = std::max_element(orientation.begin(), orientation.end()) - orientation.begin();
        // The middle of the winning bin: peak 0 means 5 degrees, peak 9 means 95.
        const float theta = (static_cast<float>(peak) + 0.5f) * (kTwoPi / kOrientationBins);
        const float cosine = std::cos(theta);
        const float sine = std::sin(theta);
        CztRetrievalDescriptor d{};
        for (int v = -kRadius; v <= kRadius; ++v) {
            for (int u = -kRadius; u <= kRadius; ++u) {
                // The pixel in the corner's own frame.
                const float ru =
                    cosine * static_cast<float>(u) + sine * static_cast<float>(v) + kPatchSide / 2.0f;
                const float rv =
                    -sine * static_cast<float>(u) + cosine * static_cast<float>(v) + kPatchSide / 2.0f;
                // Tested before the casts to int, since -0.5 would truncate to 0 and slip into the
                // first cell. The loops' radius of 12 exceeds the patch's half diagonal of about
                // 11.3, so no part of the turned patch is missed.
                if (ru < 0.0f || rv < 0.0f || ru >= kPatchSide || rv >= kPatchSide) {
                    continue;
                }
                const std::size_t p = at(corner.x + u, corner.y + v);
                float relative = g.angle[p] - theta;
                if (relative < 0.0f) {
                    relative += kTwoPi;
                }
                // The weight is shared between two adjacent bins, so a small change of angle does
                // not move all of it at once. A relative angle of 350 degrees gives 7.78: 22% goes
                // to bin 7 and 78% wraps round to bin 0.
                const float bin = relative * (kBins / kTwoPi);
                const int low = static_cast<int>(bin) % kBins;
                const float share = bin - std::floor(bin);
                // Row-major cell number, where the integer division has to come before the
                // multiplication: ru = 9 and rv = 5 give 5 / 4 * 4 + 9 / 4 = 6, whose bins start
                // at 48.
                const int cell = static_cast<int>(rv) / kCellSide * kCells + static_cast<int>(ru) / kCellSide;
                const int first = cell * kBins;
                const int lowBin = first + low;
                const int highBin = first + (low + 1) % kBins;
                d[static_cast<std::size_t>(lowBin)] += (1.0f - share) * g.magnitude[p];
                d[static_cast<std::size_t>(highBin)] += share * g.magnitude[p];
            }
        }
        // As SIFT does: normalised, large bins clipped (lighting changes), normalised again.
        for (int pass = 0; pass < 2; ++pass) {
            float norm = 0.0f;
            for (const float value : d) {
                norm += value * value;
            }
            norm = std::sqrt(norm);
            if (norm <= 0.0f) {
                break;
            }
            for (float& value : d) {
                value = pass == 0 ? std::min(value / norm, 0.2f) : value / norm;
            }
        }
        out.push_back(d);
    }
}

float Distance2(const CztRetrievalDescriptor& a, const CztRetrievalDescriptor& b) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

// On equal distances the lower index wins. An empty list would give 0, so there must be at least
// one word; Build seeds one before its first call.
int Nearest(const std::vector<CztRetrievalDescriptor>& words, const CztRetrievalDescriptor& d) {
    int best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (std::size_t w = 0; w < words.size(); ++w) {
        const float distance = Distance2(words[w], d);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(w);
        }
    }
    return best;
}

} // namespace

std::vector<CztRetrievalDescriptor> ZtRetrievalDescriptors(const std::uint8_t* gray, int width, int height,
                                                           int stride, int maxCorners) {
    std::vector<CztRetrievalDescriptor> out;
    if (gray == nullptr || width <= 0 || height <= 0 || stride < width) {
        return out;
    }
    std::vector<float> image = Smoothed(gray, width, height, stride);
    // Three quarters of the budget go to the full size and one quarter to the half size: 800
    // becomes 600 and 200. What one scale leaves unused is not passed to the other.
    Describe(image, width, height, maxCorners * 3 / 4, out);
    // The half-size picture: corners of coarser structure, as a farther view shows them.
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    // Averages 2 x 2 blocks of the already smoothed picture. An odd last column or row is left
    // out, which keeps 2 * x + 1 and 2 * y + 1 inside.
    std::vector<std::uint8_t> half(static_cast<std::size_t>(halfWidth) * halfHeight);
    for (int y = 0; y < halfHeight; ++y) {
        for (int x = 0; x < halfWidth; ++x) {
            const float sum = image[static_cast<std::size_t>(2 * y) * width + 2 * x] +
                              image[static_cast<std::size_t>(2 * y) * width + 2 * x + 1] +
                              image[static_cast<std::size_t>(2 * y + 1) * width + 2 * x] +
                              image[static_cast<std::size_t>(2 * y + 1) * width + 2 * x + 1];
            half[static_cast<std::size_t>(y) * halfWidth + x] =
                static_cast<std::uint8_t>(std::lround(sum / 4.0f));
        }
    }
    if (halfWidth > 0 && halfHeight > 0) {
        Describe(Smoothed(half.data(), halfWidth, halfHeight, halfWidth), halfWidth, halfHeight,
                 maxCorners / 4, out);
    }
    return out;
}

int CztRetrievalIndex::Add(std::vector<CztRetrievalDescriptor> descriptors) {
    m_photos.push_back(std::move(descriptors));
    return static_cast<int>(m_photos.size()) - 1;
}

bool CztRetrievalIndex::Build(std::uint32_t seed) {
    std::size_t total = 0;
    for (const auto& photo : m_photos) {
        total += photo.size();
    }
    // Returns before any member is changed, so an earlier vocabulary and its vectors survive a
    // failed call.
    if (m_nWords < 1 || total < static_cast<std::size_t>(m_nWords)) {
        return false;
    }
    // An even sample over the whole capture.
    std::vector<CztRetrievalDescriptor> sample;
    // Every step-th descriptor is taken, counted on across the photos: 200000 descriptors give
    // step 3 and 66667 samples. As the division rounds down, the sample can grow to just below
    // twice kLearningSample.
    const std::size_t step = std::max<std::size_t>(1, total / kLearningSample);
    std::size_t index = 0;
    for (const auto& photo : m_photos) {
        for (const CztRetrievalDescriptor& d : photo) {
            if (index++ % step == 0) {
                sample.push_back(d);
            }
        }
    }
    // k-means++ seeding, then Lloyd's iterations.
    std::mt19937 random(seed);
    m_words.clear();
    m_words.push_back(sample[random() % sample.size()]);
    // Squared distance from each sample to its closest word so far. Comparing with the newest word
    // is enough, as the earlier ones are already in the minimum.
    std::vector<float> nearest(sample.size(), std::numeric_limits<float>::max());
    while (m_words.size() < static_cast<std::size_t>(m_nWords)) {
        double sum = 0.0;
        for (std::size_t i = 0; i < sample.size(); ++i) {
            nearest[i] = std::min(nearest[i], Distance2(sample[i], m_words.back()));
            sum += nearest[i];
        }
        if (sum <= 0.0) {
            break; // fewer distinct descriptors than words
        }
        // Draws a sample with a chance proportional to its squared distance. With nearest = 0, 3,
        // 1 and pick = 3.5 the remainder runs 3.5, 0.5, -0.5, so index 2 is chosen. The last index
        // is the fallback when rounding leaves pick above 0.
        double pick = std::uniform_real_distribution<double>(0.0, sum)(random);
        std::size_t chosen = sample.size() - 1;
        for (std::size_t i = 0; i < sample.size(); ++i) {
            pick -= nearest[i];
            if (pick <= 0.0) {
                chosen = i;
                break;
            }
        }
        m_words.push_back(sample[chosen]);
    }
    std::vector<int> assignment(sample.size(), 0);
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        // Each range writes only its own elements of assignment, and m_words changes only in the
        // serial part below, so no lock is needed.
        ZtParallelFor(static_cast<int>(sample.size()), 512, true, [&](int first, int last, int) {
            for (int i = first; i < last; ++i) {
                assignment[static_cast<std::size_t>(i)] =
                    Nearest(m_words, sample[static_cast<std::size_t>(i)]);
            }
        });
        // Summed serially and in double, so the means do not depend on how the work was split and
        // float rounding does not pile up over many samples.
        std::vector<std::array<double, 128>> sums(m_words.size(), std::array<double, 128>{});
        std::vector<int> counts(m_words.size(), 0);
        for (std::size_t i = 0; i < sample.size(); ++i) {
            auto& s = sums[static_cast<std::size_t>(assignment[i])];
            for (std::size_t j = 0; j < s.size(); ++j) {
                s[j] += sample[i][j];
            }
            ++counts[static_cast<std::size_t>(assignment[i])];
        }
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            if (counts[w] == 0) {
                continue; // an empty word keeps its place
            }
            for (std::size_t j = 0; j < 128; ++j) {
                m_words[w][j] = static_cast<float>(sums[w][j] / counts[w]);
            }
        }
    }
    // The photos' vectors: per word the sum of the residuals, each word's block normalised (bursts
    // of one repeated texture do not dominate), square-rooted with its sign, then normalised whole.
    m_nDimension = static_cast<int>(m_words.size()) * 128;
    m_vectors.assign(m_photos.size(), {});
    ZtParallelFor(static_cast<int>(m_photos.size()), 1, true, [&](int first, int last, int) {
        for (int p = first; p < last; ++p) {
            const auto& photo = m_photos[static_cast<std::size_t>(p)];
            // The photo keeps an empty vector, the mark by which Similarity and Neighbours pass
            // over it.
            if (photo.empty()) {
                continue;
            }
            std::vector<float> v(static_cast<std::size_t>(m_nDimension), 0.0f);
            for (const CztRetrievalDescriptor& d : photo) {
                // Searched afresh, because the words moved after the last assignment and that one
                // covered only the sample.
                const auto w = static_cast<std::size_t>(Nearest(m_words, d));
                for (std::size_t j = 0; j < 128; ++j) {
                    v[w * 128 + j] += d[j] - m_words[w][j];
                }
            }
            for (std::size_t w = 0; w < m_words.size(); ++w) {
                float norm = 0.0f;
                for (std::size_t j = 0; j < 128; ++j) {
                    norm += v[w * 128 + j] * v[w * 128 + j];
                }
                norm = std::sqrt(norm);
                for (std::size_t j = 0; j < 128 && norm > 0.0f; ++j) {
                    v[w * 128 + j] /= norm;
                }
            }
            float norm = 0.0f;
            for (float& value : v) {
                value = std::copysign(std::sqrt(std::fabs(value)), value);
                norm += value * value;
            }
            norm = std::sqrt(norm);
            if (norm > 0.0f) {
                for (float& value : v) {
                    value /= norm;
                }
                m_vectors[static_cast<std::size_t>(p)] = std::move(v);
            }
        }
    });
    return true;
}

double CztRetrievalIndex::Similarity(int a, int b) const {
    if (a < 0 || b < 0 || a >= Count() || b >= Count()) {
        return 0.0;
    }
    const auto& va = m_vectors[static_cast<std::size_t>(a)];
    const auto& vb = m_vectors[static_cast<std::size_t>(b)];
    if (va.empty() || vb.empty()) {
        return 0.0;
    }
    // Both vectors have length 1, so the dot product is already the cosine. Their sizes agree
    // because one Build makes them all.
    double sum = 0.0;
    for (std::size_t i = 0; i < va.size(); ++i) {
        sum += static_cast<double>(va[i]) * vb[i];
    }
    return sum;
}

// Compares each photo with all others, so the work grows with the square of the count. The lists
// need not be symmetric: q may be among the best of p without p being among the best of q.
std::vector<std::vector<int>> CztRetrievalIndex::Neighbours(int k) const {
    const int n = Count();
    std::vector<std::vector<int>> neighbours(static_cast<std::size_t>(n));
    ZtParallelFor(n, 4, true, [&](int first, int last, int) {
        std::vector<std::pair<double, int>> scored;
        for (int p = first; p < last; ++p) {
            if (m_vectors[static_cast<std::size_t>(p)].empty()) {
                continue;
            }
            scored.clear();
            for (int q = 0; q < n; ++q) {
                if (q != p && !m_vectors[static_cast<std::size_t>(q)].empty()) {
                    // Negated so that ascending order puts the most similar photo first; equal
                    // scores fall back to the lower photo number.
                    scored.emplace_back(-Similarity(p, q), q);
                }
            }
            const auto keep = std::min(scored.size(), static_cast<std::size_t>(std::max(k, 0)));
            std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                              scored.end());
            for (std::size_t i = 0; i < keep; ++i) {
                neighbours[static_cast<std::size_t>(p)].push_back(scored[i].second);
            }
        }
    });
    return neighbours;
}

std::vector<std::pair<int, int>> ZtPlanMatchPairs(const std::vector<std::vector<int>>& retrieved,
                                                  const std::vector<int>& device, int window) {
    std::set<std::pair<int, int>> pairs;
    const int n = static_cast<int>(device.size());
    // Storing the smaller number first makes (5, 2) and (2, 5) one entry of the set. Numbers
    // outside device are dropped.
    const auto add = [&pairs, n](int a, int b) {
        if (a != b && a >= 0 && b >= 0 && a < n && b < n) {
            pairs.emplace(std::min(a, b), std::max(a, b));
        }
    };
    for (int p = 0; p < static_cast<int>(retrieved.size()); ++p) {
        for (const int q : retrieved[static_cast<std::size_t>(p)]) {
            add(p, q);
        }
    }
    for (int p = 0; p < n; ++p) {
        // The window counts photos of the same device, not positions: with devices 0, 1, 0, 0 and
        // window 1, photo 0 pairs with 2 and photo 2 with 3, while photo 1 gets no partner.
        int taken = 0;
        for (int q = p + 1; q < n && taken < window; ++q) {
            if (device[static_cast<std::size_t>(q)] == device[static_cast<std::size_t>(p)]) {
                add(p, q);
                ++taken;
            }
        }
    }
    return {pairs.begin(), pairs.end()};
}
