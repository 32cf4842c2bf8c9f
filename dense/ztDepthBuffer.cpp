/*
 * Draws a mesh into a depth image of one camera and tells from it whether a point is hidden behind
 * the mesh. The constructor does all the drawing and keeps the smallest depth per pixel, so the
 * order of the triangles does not matter; infinity marks a pixel no triangle covers. Sees then
 * only projects the point and compares depths.
 */
#include "dense/ztDepthBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

CztDepthBuffer::CztDepthBuffer(const CztDenseCamera& camera, const CztTriangleMesh& mesh)
    : m_camera(camera),
      m_depth(static_cast<std::size_t>(camera.width) * static_cast<std::size_t>(camera.height),
              std::numeric_limits<float>::infinity()) {
    const int w = camera.width;
    const int h = camera.height;
    for (const auto& t : mesh.triangles) {
        double u[3];
        double v[3];
        double z[3];
        bool ahead = true;
        for (int c = 0; c < 3 && ahead; ++c) {
            ahead = camera.Project(mesh.vertices[static_cast<std::size_t>(t[static_cast<std::size_t>(c)])],
                                   u[c], v[c], z[c]);
        }
        // A triangle with any corner on or behind the camera's plane is dropped whole, not
        // clipped, and so hides nothing.
        if (!ahead) {
            continue;
        }
        // Twice the signed area. The sign is kept because dividing by it makes the weights
        // positive inside for either winding, so back faces are drawn too.
        const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
        if (!(std::fabs(area) > 1e-12)) {
            continue;
        }
        // Only pixel centres, which lie at whole numbers, are visited; a triangle outside the
        // image leaves an empty range.
        const int x0 = std::max(0, static_cast<int>(std::ceil(std::min({u[0], u[1], u[2]}))));
        const int x1 = std::min(w - 1, static_cast<int>(std::floor(std::max({u[0], u[1], u[2]}))));
        const int y0 = std::max(0, static_cast<int>(std::ceil(std::min({v[0], v[1], v[2]}))));
        const int y1 = std::min(h - 1, static_cast<int>(std::floor(std::max({v[0], v[1], v[2]}))));
        // Depth is interpolated as its inverse, which is linear in the image.
        const double iz[3] = {1.0 / z[0], 1.0 / z[1], 1.0 / z[2]};
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                // For corners (0,0), (4,0), (0,4) the area is 16, and pixel (1,1) gets b1 = b2 =
                // 0.25 and b0 = 0.5.
                const double b1 = ((x - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (y - v[0])) / area;
                const double b2 = ((u[1] - u[0]) * (y - v[0]) - (x - u[0]) * (v[1] - v[0])) / area;
                const double b0 = 1.0 - b1 - b2;
                // A weight of zero counts as inside, so that no gap opens along an edge shared by
                // two triangles.
                if (b0 < 0.0 || b1 < 0.0 || b2 < 0.0) {
                    continue;
                }
                // Halfway between depths 1 and 3 this gives 1 / (0.5 + 0.1667) = 1.5, not 2.
                const auto d = static_cast<float>(1.0 / (b0 * iz[0] + b1 * iz[1] + b2 * iz[2]));
                float& at = m_depth[static_cast<std::size_t>(y) * w + x];
                at = std::min(at, d);
            }
        }
    }
}

bool CztDepthBuffer::Sees(const CztVect3<double>& point, double tolerance) const {
    double u = 0;
    double v = 0;
    double z = 0;
    if (!m_camera.Project(point, u, v, z)) {
        return false;
    }
    const long x = std::lround(u);
    const long y = std::lround(v);
    if (x < 0 || y < 0 || x >= m_camera.width || y >= m_camera.height) {
        return false;
    }
    // The nearest of the pixel and its neighbours: a point on an edge may fall beside its triangle.
    float nearest = std::numeric_limits<float>::infinity();
    for (long dy = -1; dy <= 1; ++dy) {
        for (long dx = -1; dx <= 1; ++dx) {
            // At the border the outer neighbours fall back on the border pixels.
            const long xx = std::clamp(x + dx, 0l, static_cast<long>(m_camera.width - 1));
            const long yy = std::clamp(y + dy, 0l, static_cast<long>(m_camera.height - 1));
            nearest = std::min(nearest, DepthAt(static_cast<int>(xx), static_cast<int>(yy)));
        }
    }
    // Where no triangle lies around the pixel, nothing hides the point. The tolerance is relative
    // to the depth: 0.01 at depth 10 lets points up to 10.1 count as seen.
    return !std::isfinite(nearest) || z <= nearest * (1.0 + tolerance);
}
