#include "matching/ztPatchCorrelation.h"

#include "image/ztPatchStatistics.h"
#include "image/ztPixel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

void Extract(const CztColorImage& image, int x, int y, int w, int h, std::vector<double>::iterator out) {
    ExtractPatchColor(image, x, y, w, h, out);
}
void Extract(const CztColorTile& image, int x, int y, int w, int h, std::vector<double>::iterator out) {
    ExtractPatchColorTile(image, x, y, w, h, out);
}
void Extract(const CztGrayImage& image, int x, int y, int w, int h, std::vector<double>::iterator out) {
    ExtractPatchGray(image, x, y, w, h, out);
}
void Extract(const CztGrayTile& image, int x, int y, int w, int h, std::vector<double>::iterator out) {
    ExtractPatchGrayTile(image, x, y, w, h, out);
}

// Whether the window lies strictly inside the image (the last column and row stay free).
bool FitsStrictly(const CztImage& image, int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && std::int64_t{x} + w < image.GetWidth() &&
           std::int64_t{y} + h < image.GetHeight();
}

bool ReferenceFits(const CztImage& image, int x, int y, int w, int h) {
    return w > 0 && h > 0 && x >= 0 && y >= 0 && std::int64_t{x} + w <= image.GetWidth() &&
           std::int64_t{y} + h <= image.GetHeight() && image.GetRowCount() > 0;
}

// Buffers of one call: the reference normalised once, the target buffers reused.
class CztPatchScorer {
public:
    template <typename Reference>
    CztPatchScorer(const Reference& reference, int refX, int refY, int w, int h)
        : m_nW(w), m_nH(h), m_values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
          m_reference(m_values.size()), m_target(m_values.size()), m_normalised(m_values.size()) {
        Extract(reference, refX, refY, w, h, m_values.begin());
        NormalizePatchForCorrelation(m_values.cbegin(), m_values.cend(), m_reference.begin());
    }

    template <typename Target>
    double Score(const Target& target, int x, int y) {
        Extract(target, x, y, m_nW, m_nH, m_target.begin());
        NormalizePatchForCorrelation(m_target.cbegin(), m_target.cend(), m_normalised.begin());
        double distance = 1.0;
        PatchCorrelationDistance(m_reference.cbegin(), m_reference.cend(), m_normalised.cbegin(), distance);
        return 0.5 * distance;
    }

private:
    int m_nW;
    int m_nH;
    std::vector<double> m_values;
    std::vector<double> m_reference;
    std::vector<double> m_target;
    std::vector<double> m_normalised;
};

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
    for (int j = 0; j < h; ++j) {
        const CztColor* row = image.GetRow(y + j) + x;
        for (int i = 0; i < w; ++i) {
            *out++ = Luma(row[i]);
        }
    }
}

void ExtractPatchColorTile(const CztColorTile& image, int x, int y, int w, int h,
                           std::vector<double>::iterator out) {
    const CztSampleSource<CztColor> source = image.GetSampleSource();
    for (int j = 0; j < h; ++j) {
        const CztColor* row =
            source.Row(MappedIndex(y + j, image.GetOriginY(), image.GetScaleY(), source.rowLimit));
        for (int i = 0; i < w; ++i) {
            *out++ = Luma(row[MappedIndex(x + i, image.GetOriginX(), image.GetScaleX(), source.columnLimit)]);
        }
    }
}

void ExtractPatchGray(const CztGrayImage& image, int x, int y, int w, int h,
                      std::vector<double>::iterator out) {
    for (int j = 0; j < h; ++j) {
        const CztGrayT<std::uint8_t>* row = image.GetRow(y + j) + x;
        for (int i = 0; i < w; ++i) {
            *out++ = row[i].value;
        }
    }
}

void ExtractPatchGrayTile(const CztGrayTile& image, int x, int y, int w, int h,
                          std::vector<double>::iterator out) {
    // The sample source once per patch rather than once per pixel.
    const CztSampleSource<CztGrayT<std::uint8_t>> source = image.GetSampleSource();
    CztGrayT<std::uint8_t> sample{};
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const double px = (static_cast<double>(x + i) - image.GetOriginX()) * image.GetScaleX();
            const double py = (static_cast<double>(y + j) - image.GetOriginY()) * image.GetScaleY();
            *out++ = ztsampler::Bilinear(source, sample, px, py).value;
        }
    }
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
    CztPatchScorer scorer(reference, refX, refY, w, h);
    for (const CztVect2<int>& c : candidates) {
        if (!FitsStrictly(target, c.x, c.y, w, h)) {
            continue;
        }
        InsertBestCandidate(list, head, {scorer.Score(target, c.x, c.y), c.x, c.y});
    }
}

template <typename Reference, typename Target>
void scorePatchCandidatesFalling(const CztPatchPositions& candidates, const Reference& reference, int refX,
                                 int refY, const Target& target, int w, int h, CztPatchCandidateList& list,
                                 int head) {
    if (!ReferenceFits(reference, refX, refY, w, h)) {
        return;
    }
    CztPatchScorer scorer(reference, refX, refY, w, h);
    double previous = 2.0;
    for (const CztVect2<int>& c : candidates) {
        if (!FitsStrictly(target, c.x, c.y, w, h)) {
            previous = 2.0;
            continue;
        }
        const double score = scorer.Score(target, c.x, c.y);
        if (score > previous && (c.x <= 1 || c.y <= 1)) {
            previous = 2.0;
            continue;
        }
        InsertBestCandidate(list, head, {score, c.x, c.y});
        previous = score;
    }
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
