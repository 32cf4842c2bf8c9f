#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

// The residual between an observed image point and a world point seen through a camera record: for a
// pinhole projection (observed − projected, 0) in pixels of the focal length, for every other
// projection the difference of the two unit directions scaled to pixels per radian (width / 2π).
// A point that has no image in the camera (in its focal plane or behind a pinhole camera) gives an
// infinite residual, so that every cost and threshold counts it as the worst fit.
void ZtReprojectionResidual(CztVect3<double>& out, const CztCamParam& camera,
                            const CztVect2<double>& observed, const CztVect3<double>& worldPoint);
// The two forms, for a point relative to the camera centre (world point − position).
void ZtPlanarResidual(CztVect3<double>& out, const CztCamParam& camera, const CztVect2<double>& observed,
                      const CztVect3<double>& relativePoint);
void ZtSphericalResidual(CztVect3<double>& out, const CztCamParam& camera, const CztVect2<double>& observed,
                         const CztVect3<double>& relativePoint);
