#pragma once

#include "numerics/camera/ztCameraInterface.h"
#include "numerics/camera/ztDistortion.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <array>
#include <cmath>
#include <type_traits>

// Radial distortion policies of the pinhole camera class, on normalised points (z = 1). The base
// leaves points where they are.
template <typename T>
class CztDistoInterface {
public:
    using Coefficients = T;

    virtual ~CztDistoInterface() = default;
    virtual CztVect2<double> GetDistortionCentre() const { return {0.0, 0.0}; }
    // Ideal point → distorted point.
    virtual CztVect2<double> Distort(double x, double y) const { return {x, y}; }
    // Distorted point → ideal point.
    virtual CztVect2<double> Undistort(double x, double y) const { return {x, y}; }
};

// The "3" polynomial maps the distorted point to the ideal one.
class CztDisto_3_Direct : public CztDistoInterface<double> {
public:
    CztVect2<double> Distort(double x, double y) const override { return ZtDisto3Inverse2D(k, x, y); }
    CztVect2<double> Undistort(double x, double y) const override { return ZtDisto3_2D(k, x, y); }

    double k = 0.0;
};

// The "234" polynomial (k0 cubic, k1 square, k2 quartic term) maps the distorted point to the ideal one.
class CztDisto_234_Direct : public CztDistoInterface<CztVect3<double>> {
public:
    CztVect2<double> Distort(double x, double y) const override {
        const double c[3] = {k.x, k.y, k.z};
        return ZtDisto234Inverse2D(c, x, y);
    }
    CztVect2<double> Undistort(double x, double y) const override {
        const double r = std::hypot(x, y);
        const double s = 1.0 + k.y * r + k.x * r * r + k.z * r * r * r;
        return {x * s, y * s};
    }

    CztVect3<double> k;
};

// A pinhole camera with a pluggable radial distortion policy; it knows no image size, so every pixel
// with non-negative coordinates is valid.
template <typename Disto, typename T>
class CztDistoCamera : public CztLinearCameraInterface, public Disto {
    static_assert(std::is_same_v<typename Disto::Coefficients, T>);

public:
    // Coefficients 0, pose [I | 0], intrinsics (1, 0, 0, 0, 1, 0).
    CztDistoCamera() {
        for (int r = 0; r < 3; ++r) {
            pose.m[5 * r] = 1.0;
        }
    }
    // Pose [Rw | −Rw·centre], intrinsics (focal, 0, cx, 0, focal·aspect, cy).
    CztDistoCamera(const CztVect3<double>& centre, const CztMatrix33& rotation, double focal, double aspect,
                   double cx, double cy, const T& coefficients)
        : intrinsics{focal, 0.0, cx, 0.0, focal * aspect, cy} {
        const CztVect3<double> t = -Matrix33TimesVector(rotation, centre);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                pose.m[4 * r + c] = rotation.m[3 * r + c];
            }
            pose.m[4 * r + 3] = t[r];
        }
        this->k = coefficients;
    }

    CztMatrix34 GetCameraToWorld() const override {
        CztMatrix34 out;
        InvertAffine3x4(pose, out);
        return out;
    }
    CztVect3<double> PixelToCameraRay(const CztVect2<double>& pixel) const override {
        double inverse[6];
        InvertAffine2x3(intrinsics.data(), inverse);
        const CztVect2<double> a{inverse[0] * pixel.x + inverse[1] * pixel.y + inverse[2],
                                 inverse[3] * pixel.x + inverse[4] * pixel.y + inverse[5]};
        const CztVect2<double> c = this->GetDistortionCentre();
        const CztVect2<double> ideal = c + this->Undistort(a.x - c.x, a.y - c.y);
        return {ideal.x, ideal.y, 1.0};
    }
    // A ray with z = 0 has no pixel; its coordinates come out non-finite (ProjectCameraPoint says so).
    CztVect2<double> CameraRayToPixel(const CztVect3<double>& ray) const override {
        const CztVect2<double> c = this->GetDistortionCentre();
        const CztVect2<double> d = c + this->Distort(ray.x / ray.z - c.x, ray.y / ray.z - c.y);
        return {intrinsics[0] * d.x + intrinsics[1] * d.y + intrinsics[2],
                intrinsics[4] * d.y + intrinsics[5]};
    }
    CztMatrix34 GetProjectionMatrix() const override {
        const CztMatrix33 k3{{intrinsics[0], intrinsics[1], intrinsics[2], intrinsics[3], intrinsics[4],
                              intrinsics[5], 0.0, 0.0, 1.0}};
        CztMatrix34 out;
        k3.Multiply34(out, pose);
        return out;
    }
    bool IsPixelValid(const CztVect2<double>& pixel) const override {
        return pixel.x >= 0.0 && pixel.y >= 0.0;
    }
    bool ProjectCameraPoint(const CztVect3<double>& point, CztVect2<double>& pixel) const override {
        if (point.z <= 0.0) {
            return false;
        }
        pixel = CameraRayToPixel(point);
        return IsPixelValid(pixel);
    }
    CztMatrix34 GetPose() const override { return pose; }
    std::array<double, 6> GetIntrinsics() const override { return intrinsics; }

    CztMatrix34 pose; // world to camera
    std::array<double, 6> intrinsics{1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
};
