#pragma once

#include "numerics/geometry/ztVect.h"

// Lens models selected by the camera type code (distortion << 4) | projection.
//
// Projection (low four bits): 1 pinhole (x/z, y/z), 2 none, 3 equirectangular (longitude, latitude),
// 4 cylindrical (longitude, height), 8 equidistant fish-eye (image radius = angle to the axis),
// 9 fish-eye through the tabulated lens curve. Distortion (bits 4-7): 1 none, 2/3 the "3" model,
// 4/5 the "35" model, 6/7 the "234" model; even codes apply the polynomial when projecting, odd ones
// when unprojecting. The codes served are exactly those of ZtIsServedLensCode.
//
// Camera space looks along +z, its x and y axes run with the pixel u and v. Angles are in radians.
// The intrinsics K = (fx, fy, cx, cy): applying K maps (a, b) to (fx a + cx, fy b + cy).

bool ZtIsServedLensCode(int code);

// Camera-space ray → normalised point. False when the ray has no image (the output is then not to be
// used): a zero ray, a ray on the cylinder's axis, a ray straight backwards for the fish-eyes.
bool ZtProjectSpherical(const CztVect3<double>& ray, CztVect2<double>& point);
bool ZtProjectCylindrical(const CztVect3<double>& ray, CztVect2<double>& point);
bool ZtProjectFisheye(const CztVect3<double>& ray, CztVect2<double>& point);
bool ZtProjectTableFisheye(const CztVect3<double>& ray, CztVect2<double>& point);

// Normalised point → camera-space ray, not normalised.
CztVect3<double> ZtUnprojectSpherical(const CztVect2<double>& point);
CztVect3<double> ZtUnprojectCylindrical(const CztVect2<double>& point);
CztVect3<double> ZtUnprojectFisheye(const CztVect2<double>& point);
CztVect3<double> ZtUnprojectTableFisheye(const CztVect2<double>& point);

// The tabulated lens curve: radius r at the angles 0°, 1°, …, 93° and angle θ at 94 radii evenly
// spaced over the same range [0, kZtLensTableEnd].
inline constexpr int kZtLensTableSize = 94;
inline constexpr double kZtLensTableEnd = 1.623156204;
extern const double kZtLensTableForward[kZtLensTableSize];
extern const double kZtLensTableInverse[kZtLensTableSize];

// Uniform Catmull-Rom interpolation of n samples placed at lo + i (hi − lo)/(n − 1), extended
// linearly beyond both ends. The derivative (by x) is written when asked for and n ≥ 2.
double ZtLensTableLookup(const double* table, int n, double lo, double hi, double x, double* derivative);
double ZtLensTableForward(double theta);
// θ with ZtLensTableForward(θ) = r by at most 10 Newton steps from the inverse table; θ holds the last
// iterate in every case. True when it converged and r lies inside the table.
bool ZtLensTableBackward(double r, double& theta);

// The pipelines of a code with intrinsics K and distortion coefficients k0, k1, k2.
// Project: false for an unsupported code and for a ray without an image (pinhole z ≤ 0, the failures
// of the projections above, and every ray of projection 2, which defines no projection).
bool ZtLensProjectCode(int code, const CztVect4<double>& K, const double k[3], const CztVect3<double>& ray,
                       CztVect2<double>& pixel);
// Unproject: (0, 0, 0) for an unsupported code; (0, 0, 1) for every pixel of code 18.
CztVect3<double> ZtLensUnprojectCode(int code, const CztVect4<double>& K, const double k[3],
                                     const CztVect2<double>& pixel);
// Where the pixel would lie without radial distortion; (cx, cy) for an unsupported code.
CztVect2<double> ZtLensUndistortCode(int code, const CztVect4<double>& K, const double k[3],
                                     const CztVect2<double>& pixel);
