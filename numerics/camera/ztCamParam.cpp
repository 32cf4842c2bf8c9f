/*
 * Maps between world directions and pixels for one camera record and fills in its lens values. On
 * the way to a pixel, a point loses the camera position, is turned by the transposed rotation and
 * goes through the lens model; the way back unprojects first and then turns by the rotation. The
 * ZtLens functions pass the record's type, intrinsics and distortion to the routines that work by
 * lens code. ZtLensInit has to set up a record before its pixels mean anything, because Reset
 * leaves the image size at zero.
 */
#include "numerics/camera/ztCamParam.h"

#include "numerics/camera/ztLens.h"
#include "numerics/geometry/ztGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void CztCamParam::Reset() {
    calibrated = false;
    type = 113;
    position = {0.0, 0.0, 0.0};
    rotation.SetIdentity();
    focal = 10.0;
    cx = 0.0;
    cy = 0.0;
    std::fill(std::begin(disto), std::end(disto), 0.0);
    aspect = 1.0;
    width = 0.0;
    height = 0.0;
}

// The order is the one the lens routines are given. aspect scales only the y focal length, so x
// distances depend on focal alone.
CztVect4<double> CztCamParam::GetIntrinsics() const { return {focal, focal * aspect, cx, cy}; }

bool CztCamParam::ProjectDirection(const CztVect3<double>& direction, CztVect2<double>& pixel) const {
    return ZtLensProject(*this, Matrix33TimesVector(TransposedRotation(*this), direction), pixel);
}

bool CztCamParam::ProjectPoint(const CztVect3<double>& point, CztVect2<double>& pixel) const {
    return ProjectDirection(point - position, pixel);
}

CztVect3<double> CztCamParam::PixelToWorldRay(const CztVect2<double>& pixel) const {
    return Matrix33TimesVector(rotation, ZtLensUnproject(*this, pixel));
}

bool CztCamParam::IsAhead(const CztVect3<double>& point, const CztVect3<double>& direction) const {
    // Only the sign counts, so direction need not have unit length. A point at the camera position
    // gives 0 and is not ahead.
    return CztVect3<double>::Dot(point - position, direction) > 0.0;
}

CztMatrix34 CztCamParam::GetPoseMatrix() const {
    const CztMatrix33 rt = TransposedRotation(*this);
    // Solving x = R c + p for c gives Rᵀ x − Rᵀ p. With no rotation and position (1, 2, 3) the
    // last column is (−1, −2, −3). This holds only while rotation is a pure rotation, whose
    // transpose is its inverse.
    const CztVect3<double> t = -Matrix33TimesVector(rt, position);
    CztMatrix34 pose;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            pose.m[4 * r + c] = rt.m[3 * r + c];
        }
        pose.m[4 * r + 3] = t[r];
    }
    return pose;
}

CztMatrix34 CztCamParam::GetCalibrationMatrix() const {
    const CztMatrix33 k3{{focal, 0.0, cx, 0.0, focal * aspect, cy, 0.0, 0.0, 1.0}};
    CztMatrix34 out;
    // The product gives homogeneous pixels: a point 5 units ahead on the axis becomes (5 cx, 5 cy,
    // 5), and dividing by the third value yields the principal point.
    k3.Multiply34(out, GetPoseMatrix());
    return out;
}

void ZtLensInit(CztCamParam& record, int code, std::int32_t width, std::int32_t height) {
    record.type = code;
    // The low four bits select the projection: 113 gives 1, 19 gives 3 and 25 gives 9.
    const int projection = code & 15;
    const double w = width;
    double defaultHeight = w;
    switch (projection) {
    case 1:
        defaultHeight = w * 24.0 / 36.0; // a 36 x 24 frame
        break;
    case 3:
        defaultHeight = w / 2.0;
        break;
    case 4:
        defaultHeight = std::sqrt(3.0) * w / std::numbers::pi;
        break;
    default:
        break;
    }
    record.width = w;
    // A height of 0 counts as given. The default is rounded to whole pixels: projection 1 with
    // width 1000 gives 666.67, so 667.
    record.height = height >= 0 ? static_cast<double>(height) : std::trunc(defaultHeight + 0.5);
    std::fill(std::begin(record.disto), std::end(record.disto), 0.0);
    record.cx = w / 2.0;
    record.cy = record.height / 2.0;
    switch (projection) {
    case 3:
    case 4:
        // The full width spans 2π of longitude.
        record.focal = (w / 2.0) / std::numbers::pi;
        // Compares the real height with the unrounded default: for projection 3, 1000 x 500 gives
        // 1 and 1000 x 250 gives 0.5.
        record.aspect = record.height / defaultHeight;
        break;
    case 8:
    case 9: {
        record.aspect = 1.0;
        const double radius = std::min(record.width, record.height) / 4.0;
        // Code 25's lens curve reaches 93° at the end of its table.
        const double fieldOfView = code == 25 ? 3.2463124087094526 : std::numbers::pi;
        // The fit projects a ray through this record, so type, principal point, distortion and
        // aspect must be set by now.
        ZtLensFitFocal(record, radius, fieldOfView);
        break;
    }
    case 1:
        record.aspect = 1.0;
        record.focal = w * 35.0 / 36.0; // a 35 mm lens on a 36 mm wide frame
        break;
    // Other projections keep the focal length and aspect the record already had.
    default:
        break;
    }
}

void ZtLensFitFocal(CztCamParam& record, double radius, double fieldOfView) {
    const CztVect3<double> ray{std::sin(fieldOfView / 2.0), 0.0, std::cos(fieldOfView / 2.0)};
    // With a focal length of 1, the ray's distance from the principal point is the scale of the
    // lens. Distance grows in proportion to the focal length, so a ray landing 1.5 pixels out and
    // a radius of 750 give 500. The ray lies in the xz plane, which keeps aspect out of the
    // result.
    record.focal = 1.0;
    record.fisheyeRadius = radius;
    CztVect2<double> pixel{0.0, 0.0};
    ZtLensProject(record, ray, pixel);
    const double c = std::hypot(pixel.x - record.cx, pixel.y - record.cy);
    record.focal = radius / c;
}

bool ZtLensProject(const CztCamParam& record, const CztVect3<double>& ray, CztVect2<double>& pixel) {
    return ZtLensProjectCode(record.type, record.GetIntrinsics(), record.disto, ray, pixel);
}

CztVect3<double> ZtLensUnproject(const CztCamParam& record, const CztVect2<double>& pixel) {
    return ZtLensUnprojectCode(record.type, record.GetIntrinsics(), record.disto, pixel);
}

CztVect2<double> ZtLensDistort2D(const CztCamParam& record, const CztVect2<double>& pixel) {
    // The call removes distortion from the pixel; it does not add any.
    return ZtLensUndistortCode(record.type, record.GetIntrinsics(), record.disto, pixel);
}

double ZtLensFieldOfView(const CztCamParam& record) {
    const CztVect3<double> ray = ZtLensUnproject(record, {record.cx + record.fisheyeRadius, record.cy});
    // atan2 keeps angles beyond 90° right, where z is negative: a ray 93° off the axis gives 186°.
    // This reverses ZtLensFitFocal and needs the fisheyeRadius set there.
    return 2.0 * std::fabs(std::atan2(ray.x, ray.z));
}

// Turns world directions into camera directions, the reverse of the stored rotation.
CztMatrix33 TransposedRotation(const CztCamParam& record) {
    CztMatrix33 out;
    TransposeMatrix33(out, record.rotation);
    return out;
}
