#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <QString>

#include <cstddef>
#include <vector>

// A photo as the dense step sees it: a pinhole camera at the working scale and the photo's gray
// levels resampled through it, so that the lens' distortion is gone and straight lines stay
// straight. Pixel (i, j) is the pixel whose centre the camera images at (i, j).
struct CztDenseCamera {
    int width = 0;
    int height = 0;
    double fx = 1.0;
    double fy = 1.0;
    double cx = 0.0;
    double cy = 0.0;
    // World to camera: c = r · w + t, row-major; the camera looks along +z with y down.
    double r[9]{1, 0, 0, 0, 1, 0, 0, 0, 1};
    CztVect3<double> t;
    CztVect3<double> centre;

    // The calibrated camera seen at scale times its calibration's pixels (centres at halves).
    static CztDenseCamera FromCalibration(const CztCamParam& camera, double scale);

    CztVect3<double> ToCamera(const CztVect3<double>& world) const;
    CztVect3<double> ToWorld(const CztVect3<double>& camera) const;
    // The world point at depth z (along the axis) on the ray of the pixel.
    CztVect3<double> Unproject(double u, double v, double z) const;
    // False for a point on or behind the camera's plane.
    bool Project(const CztVect3<double>& world, double& u, double& v, double& z) const;
};

// Gray levels in [0, 1], row after row.
struct CztDenseImage {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float At(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    // Bilinear between pixel centres; the coordinates are clamped into the image. Inline: the
    // stereo's inner loop calls it for every sample.
    float Sample(float x, float y) const {
        const float maxX = static_cast<float>(width - 1);
        const float maxY = static_cast<float>(height - 1);
        x = x < 0.0f ? 0.0f : (x > maxX ? maxX : x);
        y = y < 0.0f ? 0.0f : (y > maxY ? maxY : y);
        int x0 = static_cast<int>(x);
        int y0 = static_cast<int>(y);
        x0 = x0 >= width - 1 ? (width > 1 ? width - 2 : 0) : x0;
        y0 = y0 >= height - 1 ? (height > 1 ? height - 2 : 0) : y0;
        const int x1 = width > 1 ? x0 + 1 : x0;
        const std::size_t row0 = static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
        const std::size_t row1 = height > 1 ? row0 + static_cast<std::size_t>(width) : row0;
        const float ax = x - static_cast<float>(x0);
        const float ay = y - static_cast<float>(y0);
        const float* v = values.data();
        const float top = v[row0 + x0] + ax * (v[row0 + x1] - v[row0 + x0]);
        const float bottom = v[row1 + x0] + ax * (v[row1 + x1] - v[row1 + x0]);
        return top + ay * (bottom - top);
    }
};

struct CztDenseView {
    CztDenseCamera camera;
    CztDenseImage image;
};

// Reads the photo and resamples it through the dense camera of the calibrated camera at the
// scale (box-filtered first when it shrinks by 2 or more). False with a message when the photo
// cannot be read.
bool ZtLoadDenseView(const CztCamParam& camera, const QString& file, double scale, CztDenseView& view,
                     QString& error);
