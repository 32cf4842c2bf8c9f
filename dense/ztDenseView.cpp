/*
 * Turns a calibrated photo into an undistorted gray image with a pinhole camera to match. The
 * camera is derived first, at the working scale; then each of its pixels is sent as a ray through
 * the calibrated lens to find where the photo shows it, and the gray level is sampled there.
 * Sampling goes through a box-averaged copy of the photo, so that shrinking does not skip pixels.
 * The world and camera conversions share one rotation and translation and undo each other.
 */
#include "dense/ztDenseView.h"

#include <QImage>

#include <algorithm>
#include <cmath>

CztDenseCamera CztDenseCamera::FromCalibration(const CztCamParam& camera, double scale) {
    CztDenseCamera d;
    // Two pixels a side at least: the stereo's sampling reads a pixel and its right and lower
    // neighbours.
    d.width = std::max(2, static_cast<int>(std::lround(camera.width * scale)));
    d.height = std::max(2, static_cast<int>(std::lround(camera.height * scale)));
    d.fx = camera.focal * scale;
    d.fy = camera.focal * camera.aspect * scale;
    // Calibration pixels have their centres at halves; ours at whole numbers.
    d.cx = camera.cx * scale - 0.5;
    // The half is taken off after scaling: a centre at 100 becomes 50 at scale 0.5, and 49.5 once
    // pixel centres lie at whole numbers.
    d.cy = camera.cy * scale - 0.5;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Row and column are exchanged in the reading: r[1] takes m[3].
            d.r[3 * row + col] = camera.rotation.m[3 * col + row];
        }
    }
    d.centre = camera.position;
    // ToCamera adds t, so this has to run after r is filled and before t is set. The resulting t
    // puts the camera's position at the origin of its own frame.
    const CztVect3<double> rc = d.ToCamera(camera.position);
    d.t = -rc;
    return d;
}

CztVect3<double> CztDenseCamera::ToCamera(const CztVect3<double>& w) const {
    return {r[0] * w.x + r[1] * w.y + r[2] * w.z + t.x, r[3] * w.x + r[4] * w.y + r[5] * w.z + t.y,
            r[6] * w.x + r[7] * w.y + r[8] * w.z + t.z};
}

// Inverts ToCamera with the transpose of r, which holds only as long as r is a pure rotation.
CztVect3<double> CztDenseCamera::ToWorld(const CztVect3<double>& c) const {
    const CztVect3<double> d = c - t;
    return {r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
            r[2] * d.x + r[5] * d.y + r[8] * d.z};
}

CztVect3<double> CztDenseCamera::Unproject(double u, double v, double z) const {
    return ToWorld({(u - cx) / fx * z, (v - cy) / fy * z, z});
}

bool CztDenseCamera::Project(const CztVect3<double>& world, double& u, double& v, double& z) const {
    const CztVect3<double> c = ToCamera(world);
    // Written as a negation so that a NaN depth is refused too. The outputs are then left unset,
    // and on success the pixel may still lie outside the image: callers check the bounds.
    if (!(c.z > 1e-12)) {
        return false;
    }
    z = c.z;
    u = fx * c.x / c.z + cx;
    v = fy * c.y / c.z + cy;
    return true;
}

bool ZtLoadDenseView(const CztCamParam& camera, const QString& file, double scale, CztDenseView& view,
                     QString& error) {
    QImage photo(file);
    // The size of the calibration is checked here because it divides the photo's size below.
    if (photo.isNull() || camera.width <= 0 || camera.height <= 0) {
        error = "cannot read the photo " + file;
        return false;
    }
    // One byte per pixel, as the sums over the scan lines expect.
    photo = photo.convertToFormat(QImage::Format_Grayscale8);
    // The photo's own pixels per calibration pixel, and the box that brings it near the scale.
    const double sx = photo.width() / camera.width;
    const double sy = photo.height() / camera.height;
    // A photo of the calibration's size gives a box of 4 at scale 0.25 and of 1 at scale 1. The
    // 1e-6 keeps a tiny scale from dividing by zero.
    const int box = std::max(1, static_cast<int>(std::floor(1.0 / std::max(scale / std::min(sx, sy), 1e-6))));
    CztDenseImage source;
    source.width = std::max(1, photo.width() / box);
    source.height = std::max(1, photo.height() / box);
    source.values.assign(static_cast<std::size_t>(source.width) * source.height, 0.0f);
    // Brings a sum of box x box bytes into [0, 1]: four white pixels in a box of 2 give 1020 /
    // (255 * 4) = 1.
    const float norm = 1.0f / (255.0f * static_cast<float>(box * box));
    for (int y = 0; y < source.height; ++y) {
        for (int k = 0; k < box; ++k) {
            const uchar* line = photo.constScanLine(std::min(y * box + k, photo.height() - 1));
            float* out = source.values.data() + static_cast<std::size_t>(y) * source.width;
            for (int x = 0; x < source.width; ++x) {
                int sum = 0;
                for (int j = 0; j < box; ++j) {
                    // The clamp matters only for a photo narrower than the box, whose last pixel
                    // is then repeated.
                    sum += line[std::min(x * box + j, photo.width() - 1)];
                }
                out[x] += static_cast<float>(sum) * norm;
            }
        }
    }
    view.camera = CztDenseCamera::FromCalibration(camera, scale);
    CztDenseImage& image = view.image;
    image.width = view.camera.width;
    image.height = view.camera.height;
    image.values.assign(static_cast<std::size_t>(image.width) * image.height, 0.0f);
    const CztDenseCamera& d = view.camera;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const CztVect3<double> ray{(x - d.cx) / d.fx, (y - d.cy) / d.fy, 1.0};
            CztVect2<double> pixel;
            float value = 0.5f;
            // A ray the lens cannot image keeps the middle gray 0.5, while one landing outside the
            // photo takes the gray of the nearest border, as Sample clamps. With one photo pixel
            // per calibration pixel and a box of 2, position 1.0 is the centre of the first box
            // and becomes 0.
            if (ZtLensProject(camera, ray, pixel) && std::isfinite(pixel.x) && std::isfinite(pixel.y)) {
                // Calibration pixel -> photo pixel -> box pixel, centres at whole numbers.
                value = source.Sample(static_cast<float>(pixel.x * sx / box - 0.5),
                                      static_cast<float>(pixel.y * sy / box - 0.5));
            }
            image.values[static_cast<std::size_t>(y) * image.width + x] = value;
        }
    }
    return true;
}
