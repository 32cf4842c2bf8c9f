#pragma once

#include "numerics/geometry/ztVect.h"

#include <cmath>

// Radial lens distortion. A normalised image point keeps its direction from the optical axis; only
// its radius r changes, through a polynomial g. The coefficients are always stored as k0, k1, k2:
//   "3"    g(r) = r (1 + k0 r²)
//   "35"   g(r) = r (1 + k0 r² + k1 r⁴)
//   "234"  g(r) = r + k1 r² + k0 r³ + k2 r⁴   (the cubic term stays in k0, as in the other two)
// The inverses find r from a distorted radius rd; when no acceptable root exists they return rd, so
// the point stays where it is. Nothing here allocates or fails.

double ZtDisto3(double k0, double r);
double ZtDisto35(const double k[3], double r);
double ZtDisto234(const double k[3], double r);

// The real root of k0 r³ + r − rd by Cardano's formula (the middle one when there are three).
double ZtDisto3Inverse(double k0, double rd);
// Newton steps (at most 20) from the "3" inverse.
double ZtDisto35Inverse(const double k[3], double rd);
// For rd > 0 the smallest positive root of the quartic, where g first reaches rd on its rising
// branch from 0 (rd itself when g never does); for rd ≤ 0 the non-negative root closest to rd. The first call
// with a coefficient set tabulates its inverse (tens of microseconds); later calls with one of the last few
// sets take a single Newton step from that table. Safe to call from any number of threads.
double ZtDisto234Inverse(const double k[3], double rd);

// The index of the non-negative candidate closest to rd (squared distance below 1e15; NaN never
// qualifies, a later candidate must be strictly closer), or −1.
int ZtClosestRoot(const double* candidates, int count, double rd);

// point · f(r) / r with r = |point|; the origin stays where it is.
template <typename RadialFunction>
CztVect2<double> ZtApplyRadial(const CztVect2<double>& point, RadialFunction f) {
    const double r = std::sqrt(point.x * point.x + point.y * point.y);
    if (r == 0.0) {
        return point;
    }
    return point * (f(r) / r);
}

CztVect2<double> ZtDisto3_2D(double k0, double x, double y);
CztVect2<double> ZtDisto3Inverse2D(double k0, double x, double y);
CztVect2<double> ZtDisto234Inverse2D(const double k[3], double x, double y);
