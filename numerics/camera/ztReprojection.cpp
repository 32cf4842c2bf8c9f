/*
 * Measures how far an observed image point lies from where a camera sees a world point. The point
 * is first taken relative to the camera centre, then the camera type selects a planar or a
 * spherical comparison. Both write three components, the planar third being zero, and keep no
 * state between calls.
 */
#include "numerics/camera/ztReprojection.h"

#include "numerics/camera/ztCamParam.h"

#include <cmath>
#include <limits>
#include <numbers>

void ZtReprojectionResidual(CztVect3<double>& out, const CztCamParam& camera,
                            const CztVect2<double>& observed, const CztVect3<double>& worldPoint) {
    const CztVect3<double> q = worldPoint - camera.position;
    // The low four bits select the projection and the higher ones the distortion model, so each
    // type tested in ZtPlanarResidual ends in 1: 33 is 2 * 16 + 1.
    if ((camera.type & 15) == 1) {
        ZtPlanarResidual(out, camera, observed, q);
    } else {
        ZtSphericalResidual(out, camera, observed, q);
    }
}

void ZtPlanarResidual(CztVect3<double>& out, const CztCamParam& camera, const CztVect2<double>& observed,
                      const CztVect3<double>& q) {
    constexpr double kNoImage = std::numeric_limits<double>::infinity();
    const double* k = camera.disto;
    switch (camera.type) {
    case 33:
    case 65:
    case 97: { // the direct models distort the projection
        CztVect2<double> pixel;
        if (!camera.ProjectDirection(q, pixel)) {
            out = {kNoImage, kNoImage, 0.0};
            return;
        }
        out = {observed.x - pixel.x, observed.y - pixel.y, 0.0};
        return;
    }
    default:
        break;
    }
    // The inverse models (and no model) correct the observed point instead.
    const CztVect3<double> c = Matrix33TimesVector(TransposedRotation(camera), q);
    // Also keeps c.z away from zero for the divisions below.
    if (c.z <= 1e-10) {
        out = {kNoImage, kNoImage, 0.0};
        return;
    }
    const double f = camera.focal;
    const double a = camera.aspect;
    const double x = observed.x - camera.cx;
    const double y = observed.y - camera.cy;
    // Squared radius in focal lengths: x = 300, y = 400, a = 1, f = 1000 give 0.25.
    const double rho2 = (x * x + y * y / (a * a)) / (f * f);
    double g = 0.0;
    switch (camera.type) {
    case 49:
        g = k[0] * rho2;
        break;
    case 81:
        g = rho2 * (k[0] + k[1] * rho2);
        break;
    case 113: {
        const double rho = std::sqrt(rho2);
        // Equals k[1] rho + k[0] rho² + k[2] rho³; the odd powers are why this model needs the
        // root.
        g = rho * (rho * (rho * k[2] + k[0]) + k[1]);
        break;
    }
    default:
        break;
    }
    out = {x * (1.0 + g) - f * c.x / c.z, (y / a) * (1.0 + g) - f * c.y / c.z, 0.0};
}

namespace {

CztVect3<double> UnitOrZero(CztVect3<double> v) {
    // A zero vector stays zero instead of becoming NaN, so a point at the camera centre still gets
    // a finite residual.
    if (CztVect3<double>::Length(v) > 0.0) {
        CztVect3<double>::Normalize(v);
    }
    return v;
}

} // namespace

void ZtSphericalResidual(CztVect3<double>& out, const CztCamParam& camera, const CztVect2<double>& observed,
                         const CztVect3<double>& q) {
    const CztVect3<double> u = UnitOrZero(Matrix33TimesVector(TransposedRotation(camera), q));
    const CztVect3<double> w = UnitOrZero(ZtLensUnproject(camera, observed));
    // Pixels per radian of a full equirectangular image.
    const double scale = std::trunc(camera.width) / (2.0 * std::numbers::pi);
    out = (w - u) * scale;
}
