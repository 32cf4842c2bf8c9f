/*
 * Converts between pixels and camera-space rays for a circular fish-eye image. Both directions
 * rest on one relation between a pixel's distance from the centre and the ray's angle from +z:
 * pixel to ray applies ZtDisto234, ray to pixel its inverse, so the two formulas must change
 * together. ProjectCameraPoint tests the ray against a cached cosine before projecting it; without
 * cosLimitDirty set after a change of k or fieldOfView, the old limit stays in force.
 */
#include "numerics/camera/ztFishEye3Camera.h"

#include "numerics/camera/ztDistortion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

void Coefficients(const CztVect3<double>& k, double out[3]) {
    out[0] = k.x;
    out[1] = k.y;
    out[2] = k.z;
}

} // namespace

CztFishEye3Camera::CztFishEye3Camera() { pose.m[0] = pose.m[5] = pose.m[10] = 1.0; }

CztMatrix34 CztFishEye3Camera::GetCameraToWorld() const {
    CztMatrix34 out;
    InvertAffine3x4(pose, out);
    return out;
}

CztVect3<double> CztFishEye3Camera::PixelToCameraRay(const CztVect2<double>& pixel) const {
    const double du = pixel.x - centre.x;
    const double dv = pixel.y - centre.y;
    const double b = std::hypot(du, dv);
    if (b <= 1e-10) {
        return {0.0, 0.0, 1.0};
    }
    double c[3];
    Coefficients(k, c);
    // With rho = 0, radius 200 and fieldOfView 2, a pixel 100 from the centre hands the polynomial
    // 100 * 2 / 400 = 0.5 rad; the sine model hands it the normalised radius 100 / 200 instead.
    const double theta = rho == 0.0
                             ? ZtDisto234(c, b * fieldOfView / (2.0 * radius))
                             : std::asin(std::sin(rho * fieldOfView / 2.0) * ZtDisto234(c, b / radius)) / rho;
    const double e = std::numbers::pi / 2.0 - theta;
    return {std::cos(e) * du / b, std::cos(e) * dv / b, std::sin(e)};
}

CztVect2<double> CztFishEye3Camera::CameraRayToPixel(const CztVect3<double>& ray) const {
    CztVect3<double> d = ray;
    if (std::fabs(CztVect3<double>::Dot(d, d) - 1.0) > 1e-10) {
        CztVect3<double>::Normalize(d);
    }
    // Rounding can push d.z just past 1, where acos would give NaN.
    const double theta = std::acos(std::clamp(d.z, -1.0, 1.0));
    // On the axis the division by around below would be 0/0.
    if (std::fabs(radius) <= 1e-10 || std::fabs(theta) <= 1e-10) {
        return centre;
    }
    const double around = std::hypot(d.x, d.y);
    if (around <= 1e-10 && d.z < 0.0) {
        // Straight backwards: every direction around the axis is as good as another, so no pixel.
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    }
    double c[3];
    Coefficients(k, c);
    const double q =
        rho == 0.0 ? 2.0 * radius * ZtDisto234Inverse(c, theta) / fieldOfView
                   : radius * ZtDisto234Inverse(c, std::sin(theta * rho) / std::sin(rho * fieldOfView / 2.0));
    return {centre.x + q * d.x / around, centre.y + q * d.y / around};
}

CztMatrix34 CztFishEye3Camera::GetProjectionMatrix() const { return pose; }

bool CztFishEye3Camera::IsPixelValid(const CztVect2<double>& pixel) const {
    const double du = pixel.x - centre.x;
    const double dv = pixel.y - centre.y;
    return pixel.x >= 0.0 && pixel.y >= 0.0 && du * du + dv * dv <= radius * radius;
}

bool CztFishEye3Camera::ProjectCameraPoint(const CztVect3<double>& direction, CztVect2<double>& pixel) const {
    if (cosLimitDirty) {
        double c[3];
        Coefficients(k, c);
        cosLimit = std::cos(ZtDisto234(c, fieldOfView / 2.0));
        cosLimitDirty = false;
    }
    // The cosine falls as the angle grows, so a z below the limit means a wider ray; this holds
    // only for a unit direction.
    if (cosLimit > direction.z) {
        return false;
    }
    const CztVect2<double> p = CameraRayToPixel(direction);
    if (std::isnan(p.x)) {
        return false;
    }
    // The pixel is written even when it then proves invalid, but stays untouched on the earlier
    // returns.
    pixel = p;
    return IsPixelValid(pixel);
}

CztMatrix34 CztFishEye3Camera::GetPose() const { return pose; }
