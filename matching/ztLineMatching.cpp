/*
 * Recovers the two 3D ends of a straight line marked by pixels A and B in one photo.
 * ScoreLineCandidates samples the segment, keeps its ends and those middle samples whose gradient
 * runs across it, and has FindLinePointMatches triangulate each against ranked candidates in other
 * shots. Each match gives a 3D point with a direction, and a robust estimator fits one line to
 * them, which is then cut at the views through A and B. GradientEnergyDirection serves both the
 * source and the matched images and reads pixels through PixelReader.
 */
#include "matching/ztMarkerMatcher.h"

#include "image/ztImageTile.h"
#include "image/ztPixel.h"
#include "matching/ztMarkerTriangulation.h"
#include "matching/ztRobustEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

double Mean(const CztColor& c) { return (c.blue + c.green + c.red) / 3.0; }

// The pixel value at an integer position as the gradient reads it: gray as it is, colour as the
// mean of its channels; tiles read their parent at the mapped position.
std::function<double(int, int)> PixelReader(const CztImage& image) {
    // The type code picks the branch and the cast confirms it; if either fails, the result is an
    // empty function, which the caller must test before calling. The readers hold a bare pointer
    // to the image and must not outlive it.
    switch (image.GetTypeCode()) {
    case kZtGray8:
        if (auto* gray = dynamic_cast<const CztGrayImage*>(&image)) {
            return [gray](int i, int j) {
                return static_cast<double>(gray->GetRow(j)[i].value);
            };
        }
        break;
    case kZtColor8:
        if (auto* colour = dynamic_cast<const CztColorImage*>(&image)) {
            return [colour](int i, int j) {
                return Mean(colour->GetRow(j)[i]);
            };
        }
        break;
    case kZtGray8Tile:
        if (auto* tile = dynamic_cast<const CztGrayTile*>(&image)) {
            return [tile](int i, int j) {
                double px = 0.0;
                double py = 0.0;
                tile->GetParentPosition(i, j, px, py);
                CztGrayT<std::uint8_t> out{};
                return static_cast<double>(tile->SampleBilinear(out, px, py).value);
            };
        }
        break;
    case kZtColor8Tile:
        if (auto* tile = dynamic_cast<const CztColorTile*>(&image)) {
            return [tile](int i, int j) {
                double px = 0.0;
                double py = 0.0;
                tile->GetParentPosition(i, j, px, py);
                CztColor out{};
                return Mean(tile->SampleBilinear(out, px, py));
            };
        }
        break;
    default:
        break;
    }
    return {};
}

// A pixel coordinate truncated toward zero, kept inside the int range (far positions read no
// pixels anyway).
int Truncated(double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e8, 1e8)); }

} // namespace

// Sums the squared horizontal and vertical differences around the pixel and scales the pair to
// length 1. Neither component is negative: a vertical edge gives (1, 0) whichever side is
// brighter. An image type without a reader, a window off the image or a flat area gives (0, 0).
CztVect2<double> GradientEnergyDirection(const CztImage& image, int x, int y) {
    const std::function<double(int, int)> m = PixelReader(image);
    if (!m || image.GetRowCount() <= 0) {
        return {0.0, 0.0};
    }
    // The limits leave one pixel on each side for the neighbours read below. The upper ones are
    // exclusive, so x = 10 covers columns 8 to 11 and a full window has 16 pixels.
    const int x0 = std::max(x - 2, 1);
    const int x1 = std::min(x + 2, image.GetWidth() - 1);
    const int y0 = std::max(y - 2, 1);
    const int y1 = std::min(y + 2, image.GetHeight() - 1);
    int n = 0;
    double ex = 0.0;
    double ey = 0.0;
    for (int j = y0; j < y1; ++j) {
        for (int i = x0; i < x1; ++i) {
            const double dh = m(i + 1, j) - m(i - 1, j);
            const double dv = m(i, j + 1) - m(i, j - 1);
            ex += dh * dh;
            ey += dv * dv;
            ++n;
        }
    }
    if (n == 0) {
        return {0.0, 0.0};
    }
    ex /= n;
    ey /= n;
    const double length = std::hypot(ex, ey);
    if (!(length > 0.0)) {
        return {0.0, 0.0};
    }
    return {ex / length, ey / length};
}

void CztMarkerMatcher::FindLinePointMatches(std::int32_t sourceSerial, const CztVect2<double>& P,
                                            const std::map<std::int32_t, CztShotView>& views,
                                            const CztMarkerTable& markers, const CztPointTable& points,
                                            std::vector<CztLineMatch>& matches,
                                            std::vector<CztVect3<double>>& matchPoints, int K,
                                            double L) const {
    std::vector<std::int32_t> serials;
    std::vector<CztPatchCandidateList> lists;
    CztRankedCandidates ranking;
    if (!CollectRankedCandidates(sourceSerial, P, views, markers, points, serials, lists, ranking)) {
        return;
    }
    const auto source = views.find(sourceSerial);
    // Counts candidates tried, not matches kept: with K = 8 and three failed triangulations at
    // most five are added. The first score above L ends the walk, which relies on the ranking
    // running from low to high.
    int walked = 0;
    for (const auto& [score, entry] : ranking) {
        if (walked >= K || score > L) {
            break;
        }
        ++walked;
        const CztShotView& view = views.at(serials[entry.first]);
        const V2 q{double(entry.second.x), double(entry.second.y)};
        V3 X{0.0, 0.0, 0.0};
        // A match without a point would enter the line fit at the origin.
        if (!TriangulateMarkerLinear({source->second.camera, view.camera}, {{0, P}, {1, q}}, {0, 1}, X)) {
            continue;
        }
        matchPoints.push_back(X);
        matches.push_back({serials[entry.first], q.x, q.y});
    }
}

// The ends may be used only when true is returned, as a failure at B can come after ends[0] was
// written.
bool CztMarkerMatcher::ScoreLineCandidates(std::int32_t sourceSerial, const CztVect2<double>& A,
                                           const CztVect2<double>& B,
                                           const std::map<std::int32_t, CztShotView>&,
                                           CztVect3<double> ends[2], int N) const {
    // The samples are spaced by d / (N − 1).
    if (!m_pDatabase || N < 2) {
        return false;
    }
    CztMarkerTable markers;
    CztPointTable points;
    CollectLocatorMarkers(markers, points);
    std::map<std::int32_t, CztShotView> views;
    std::vector<std::int32_t> tiled;
    const CztShotViewGuard guard(*this, views, tiled);
    SelectTargetShots(sourceSerial, views, markers, points, 3);
    AttachCalibratedSizeTiles(views, tiled);
    const auto source = views.find(sourceSerial);
    if (source == views.end() || !source->second.image) {
        return false;
    }
    // A copy, because its camera is still needed for the end planes after ReleaseShotViews has run
    // on views.
    const CztShotView S = source->second;
    const V3 c = S.camera.position;
    const V2 d = B - A;
    const double length = V2::Length(d);
    const V2 u = length > 0.0 ? (1.0 / length) * d : V2{0.0, 0.0};
    const V2 perp{-d.y, d.x};
    const V3 rA = S.camera.PixelToWorldRay(A);
    const V3 rB = S.camera.PixelToWorldRay(B);

    CztRobustEstimator<CztModelLine, CztGenericRANSAC<CztScoring_MSAC>> estimator(50, false);
    int added = 0;
    const V2 step = (1.0 / (N - 1)) * d;
    V2 p = A;
    for (int k = 0; k < N; ++k, p += step) {
        const V2 g = GradientEnergyDirection(*S.image, Truncated(p.x), Truncated(p.y));
        // Near 0 when the gradient runs across the segment, as on an edge along it. For a
        // horizontal segment g = (0, 1) gives 0 and passes, while g = (0.6, 0.8) gives 0.6 and
        // drops a middle sample.
        const double s = std::fabs(V2::Dot(g, u));
        std::printf("score %g\n", s);
        std::fflush(stdout);
        const bool middle = k > 0 && k < N - 1;
        // A middle sample without any gradient has no direction to judge; the ends always count.
        if (middle && (s > 0.2 || (g.x == 0.0 && g.y == 0.0))) {
            continue;
        }
        std::vector<CztLineMatch> matches;
        std::vector<V3> matchPoints;
        FindLinePointMatches(sourceSerial, p, views, markers, points, matches, matchPoints, 8, 0.2);
        if (matches.empty()) {
            continue;
        }
        const V3 nS = V3::Cross(S.camera.PixelToWorldRay(p), S.camera.PixelToWorldRay(p + 10.0 * g));
        CztLineCandidates candidates;
        for (std::size_t m = 0; m < matches.size(); ++m) {
            const CztShotView& V = views.at(matches[m].serial);
            const V2 q{matches[m].x, matches[m].y};
            const V2 gm = GradientEnergyDirection(*V.image, Truncated(q.x), Truncated(q.y));
            const V3 nm = V3::Cross(V.camera.PixelToWorldRay(q), V.camera.PixelToWorldRay(q + 10.0 * gm));
            candidates.emplace_back(matchPoints[m], V3::Cross(nS, nm));
        }
        // All candidates of one sample form one data item. The number advances only here, so it
        // has no gaps when samples are skipped.
        estimator.AddData(added++, candidates, false);
    }
    std::printf("nGoodCandidate %d\n", added);
    std::fflush(stdout);
    estimator.Scoring().m_dStopThreshold = 0.0;
    // Asks for more than half of the items: 4 of 7, or 5 of 8. It is set here because the count is
    // known only after the loop.
    estimator.Scoring().m_nMinInliers = added / 2 + 1;
    ReleaseShotViews(views, tiled);
    if (!estimator.Run()) {
        return false;
    }
    const CztLine3D line = estimator.GetModel(0);
    const V2 cuts[2] = {A, B};
    const V3 rays[2] = {rA, rB};
    for (int e = 0; e < 2; ++e) {
        // Normal of the plane that holds the end's viewing ray and the ray of a pixel shifted at
        // right angles to AB. The offset -n·c puts the camera centre on that plane, and its cut
        // with the fitted line is the 3D end.
        const V3 n = V3::Cross(rays[e], S.camera.PixelToWorldRay(cuts[e] + perp));
        const CztPlane3D plane(CztVect4<double>{n.x, n.y, n.z, -V3::Dot(n, c)});
        if (!IntersectRayPlane(plane, line, ends[e])) {
            return false;
        }
    }
    return true;
}
