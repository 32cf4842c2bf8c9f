#include "ui/mainwindow/dvGuidingLines.h"

#include "scenegraph/sgCamera.h"

#include <cmath>
#include <vector>

namespace {

using V3 = CztVect3<double>;

// Relative tolerance of the side tests, so that ends on an edge or a corner of the photo count.
constexpr double kSideTolerance = 1e-9;

} // namespace

bool CdvClipLineToShotView(const CsgCamera& shot, const V3& origin, const V3& direction, V3 ends[2]) {
    const double w = shot.GetImageWidth();
    const double h = shot.GetImageHeight();
    if (w <= 0.0 || h <= 0.0 || V3::Length(direction) == 0.0) {
        return false;
    }
    const V3 centre = shot.LocalToWorldPoint({0.0, 0.0, 0.0});
    V3 view = shot.LocalToWorldVector({0.0, 0.0, -1.0});
    V3::Normalize(view);
    const V3 corners[4] = {shot.PixelToImagePlane({0.0, 0.0}), shot.PixelToImagePlane({0.0, h}),
                           shot.PixelToImagePlane({w, h}), shot.PixelToImagePlane({w, 0.0})};
    const V3 inside = 0.25 * (corners[0] + corners[1] + corners[2] + corners[3]) - centre;
    // The four side planes through the centre, normals towards the inside of the view.
    V3 normals[4];
    for (int i = 0; i < 4; ++i) {
        normals[i] = V3::Cross(corners[i] - centre, corners[(i + 1) % 4] - centre);
        if (V3::Dot(normals[i], inside) < 0.0) {
            normals[i] = -normals[i];
        }
    }
    const double scale = V3::Length(inside);
    std::vector<V3> kept;
    for (int i = 0; i < 4; ++i) {
        const double denominator = V3::Dot(normals[i], direction);
        if (std::fabs(denominator) <= 1e-12 * V3::Length(normals[i]) * V3::Length(direction)) {
            continue; // the line runs along the plane
        }
        const double t = V3::Dot(normals[i], centre - origin) / denominator;
        V3 relative = origin + t * direction - centre;
        const double length = V3::Length(relative);
        if (length <= 1e-12 * scale) {
            continue;
        }
        if (V3::Dot(relative, view) < 0.0) {
            relative = -relative;
        }
        bool within = true;
        for (int j = 0; j < 4 && within; ++j) {
            within =
                j == i || V3::Dot(normals[j], relative) >= -kSideTolerance * V3::Length(normals[j]) * length;
        }
        if (within) {
            kept.push_back(centre + relative);
        }
    }
    // Ends through a corner come twice; the two farthest apart bound the part.
    double best = 0.0;
    for (std::size_t a = 0; a < kept.size(); ++a) {
        for (std::size_t b = a + 1; b < kept.size(); ++b) {
            const double d = V3::Length(kept[a] - kept[b]);
            if (d > best) {
                best = d;
                ends[0] = kept[a];
                ends[1] = kept[b];
            }
        }
    }
    return best > 0.0;
}
