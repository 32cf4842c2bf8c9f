#pragma once

#include "image/ztImage.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

// A seeded synthetic scene for the matcher's tests: textured planes seen by calibrated cameras,
// rendered by casting the ray of every pixel into the scene, with Gaussian image noise.
namespace ztscene {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// A plane through origin spanned by the unit axes u and v; the texture is a function of (u, v) in
// metres.
struct Plane {
    V3 origin;
    V3 u;
    V3 v;
    std::uint32_t seed = 1;
    // The gray levels span base … base + contrast.
    double base = 20.0;
    double contrast = 215.0;
};

inline double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Value noise: a hashed value per lattice cell, blended bilinearly with a smooth step.
inline double Lattice(std::int64_t i, std::int64_t j, std::uint32_t seed) {
    std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^ seed * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h & 0xFFFF) / 65535.0;
}

inline double ValueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto i = static_cast<std::int64_t>(fx);
    const auto j = static_cast<std::int64_t>(fy);
    double tx = x - fx;
    double ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = Lattice(i, j, seed) * (1 - tx) + Lattice(i + 1, j, seed) * tx;
    const double b = Lattice(i, j + 1, seed) * (1 - tx) + Lattice(i + 1, j + 1, seed) * tx;
    return a * (1 - ty) + b * ty;
}

// Gray level of a plane point (20…235 by default): two octaves of cells 4 cm and 1.3 cm wide.
inline double Texture(const Plane& plane, double s, double t) {
    const double v = 0.65 * ValueNoise(s / 0.04, t / 0.04, plane.seed) +
                     0.35 * ValueNoise(s / 0.013, t / 0.013, plane.seed + 7);
    return plane.base + plane.contrast * v;
}

struct Scene {
    std::vector<Plane> planes;

    // The nearest plane point on the ray from the centre along the direction, with its gray level.
    std::optional<double> Shade(const V3& centre, const V3& direction, V3* hit = nullptr) const {
        double bestT = INFINITY;
        double value = 0.0;
        for (const Plane& p : planes) {
            const V3 n = Cross(p.u, p.v);
            const double denom = Dot(n, direction);
            if (std::abs(denom) < 1e-12) {
                continue;
            }
            const double t = Dot(n, p.origin - centre) / denom;
            if (t <= 1e-9 || t >= bestT) {
                continue;
            }
            const V3 point{centre.x + t * direction.x, centre.y + t * direction.y,
                           centre.z + t * direction.z};
            const V3 local = point - p.origin;
            const double s = Dot(local, p.u);
            const double r = Dot(local, p.v);
            // Each plane is a half plane on its v axis, so that a wall stands on the ground.
            if (r < 0.0) {
                continue;
            }
            bestT = t;
            value = Texture(p, s, r);
            if (hit) {
                *hit = point;
            }
        }
        if (!std::isfinite(bestT)) {
            return std::nullopt;
        }
        return value;
    }

    // The gray image the camera sees (its size width × height pixels), with noise of the given
    // standard deviation; pixels that see no plane are mid gray.
    std::unique_ptr<CztImageT<CztGrayT<std::uint8_t>>>
    RenderGray(const CztCamParam& camera, int width, int height, double sigma, std::uint32_t seed) const {
        auto image = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(width, height);
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, sigma);
        const double sx = camera.width / width;
        const double sy = camera.height / height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const V3 ray = camera.PixelToWorldRay({x * sx, y * sy});
                const double v =
                    Shade(camera.position, ray).value_or(128.0) + (sigma > 0 ? noise(random) : 0.0);
                image->GetRow(y)[x].value = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
            }
        }
        return image;
    }

    // The same as RGB with a colour cast (gray = luma of the pixel within rounding).
    std::unique_ptr<CztImageT<CztColor>> RenderColour(const CztCamParam& camera, int width, int height,
                                                      double sigma, std::uint32_t seed) const {
        auto gray = RenderGray(camera, width, height, sigma, seed);
        auto image = std::make_unique<CztImageT<CztColor>>(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto g = static_cast<std::uint8_t>(gray->GetRow(y)[x].value);
                image->GetRow(y)[x] = CztColor{g, g, g};
            }
        }
        return image;
    }
};

// A camera at the position looking at the target, y of the image down, with the lens code.
inline CztCamParam LookAt(const V3& position, const V3& target, int code, double focal, int width, int height,
                          double k1 = 0.0) {
    CztCamParam c;
    ZtLensInit(c, code, width, height);
    c.calibrated = true;
    c.focal = focal;
    c.disto[0] = k1;
    c.position = position;
    V3 z = target - position;
    const double nz = std::sqrt(Dot(z, z));
    z = {z.x / nz, z.y / nz, z.z / nz};
    const V3 up{0, 0, 1};
    V3 x = Cross(z, up);
    const double nx = std::sqrt(Dot(x, x));
    x = {x.x / nx, x.y / nx, x.z / nx};
    const V3 y = Cross(z, x);
    // Columns are the camera axes in world coordinates.
    c.rotation = CztMatrix33{{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
    return c;
}

// The ground z = 0 in front of a wall y = 4 standing on it.
inline Scene GroundAndWall() {
    Scene scene;
    scene.planes.push_back({{-50, -50, 0}, {1, 0, 0}, {0, 1, 0}, 11});
    scene.planes.push_back({{-50, 4, 0}, {1, 0, 0}, {0, 0, 1}, 23});
    return scene;
}

// The corner of a room: the floor z = 0 and the walls y = 4 and x = -3 standing on it.
inline Scene RoomCorner() {
    Scene scene = GroundAndWall();
    scene.planes.push_back({{-3, -50, 0}, {0, 1, 0}, {0, 0, 1}, 37});
    return scene;
}

} // namespace ztscene
