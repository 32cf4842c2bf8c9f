#include "numerics/geometry/ztP3P.h"

#include "numerics/ztPolyRoots.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using V3 = CztVect3<double>;

V3 Unit(const V3& v) { return (1.0 / V3::Length(v)) * v; }

// The real roots of the quartic, double roots included: a symmetric view (an equilateral triangle
// seen from its axis) puts the true solution on a double root, which rounding can turn into a
// complex pair with a tiny imaginary part. Such a root is also a root of the derivative, so the
// derivative's real roots at which the quartic vanishes to rounding are taken as well.
int RealRoots(double a4, double a3, double a2, double a1, double a0, double roots[4]) {
    int count = ZtQuarticRealRoots(a4, a3, a2, a1, a0, roots);
    double turning[4];
    const int turns = ZtQuarticRealRoots(0.0, 4.0 * a4, 3.0 * a3, 2.0 * a2, a1, turning);
    for (int i = 0; i < turns && count < 4; ++i) {
        const double v = turning[i];
        const double value = (((a4 * v + a3) * v + a2) * v + a1) * v + a0;
        const double size =
            (((std::fabs(a4) * std::fabs(v) + std::fabs(a3)) * std::fabs(v) + std::fabs(a2)) * std::fabs(v) +
             std::fabs(a1)) *
                std::fabs(v) +
            std::fabs(a0);
        if (!(std::fabs(value) <= 1e-10 * size)) {
            continue;
        }
        bool known = false;
        for (int j = 0; j < count; ++j) {
            known = known || std::fabs(roots[j] - v) <= 1e-6 * std::max(1.0, std::fabs(v));
        }
        if (!known) {
            roots[count++] = v;
        }
    }
    return count;
}

// u = s2/s1 for the root v = s3/s1. Haralick's closed form degenerates to 0/0 where cos γ = v·cos α,
// as for a triangle seen along its axis, and near a double root of the quartic, which the root
// finder splits by about √ε, it gives a wrong limit there. So the two roots of the distance
// equations for c and b (1 + u² − 2u·cos γ = c²/s1², s1² from b) compete with it, and the candidate
// that best fits all three distances wins; away from the degenerate set the closed form fits exactly.
double DepthRatio(double v, double k, double a2, double b2, double c2, double cosAlpha, double cosBeta,
                  double cosGamma) {
    auto misfit = [&](double u) {
        const double s1Squared = c2 / (1.0 + u * u - 2.0 * u * cosGamma);
        const double misfit = std::fabs(s1Squared * (u * u + v * v - 2.0 * u * v * cosAlpha) - a2) +
                              std::fabs(s1Squared * (1.0 + v * v - 2.0 * v * cosBeta) - b2);
        return std::isnan(misfit) ? std::numeric_limits<double>::infinity() : misfit;
    };
    const double closedForm =
        ((k - 1.0) * v * v - 2.0 * k * cosBeta * v + 1.0 + k) / (2.0 * (cosGamma - v * cosAlpha));
    const double s1Squared = b2 / (1.0 + v * v - 2.0 * v * cosBeta);
    const double root = std::sqrt(std::max(0.0, cosGamma * cosGamma - (1.0 - c2 / s1Squared)));
    double best = closedForm;
    double bestMisfit = misfit(closedForm);
    for (double u : {cosGamma + root, cosGamma - root}) {
        const double m = misfit(u);
        if (m < bestMisfit) {
            best = u;
            bestMisfit = m;
        }
    }
    return best;
}

} // namespace

void ZtTriangleFrame(const V3& p1, const V3& p2, const V3& p3, CztMatrix34& frame) {
    const V3 e1 = Unit(p2 - p1);
    const V3 e3 = Unit(V3::Cross(e1, (1.0 / V3::Length(p3 - p1)) * (p3 - p1)));
    const V3 e2 = Unit(V3::Cross(e3, e1));
    const V3 rows[3] = {e1, e2, e3};
    for (int r = 0; r < 3; ++r) {
        frame.m[4 * r] = rows[r].x;
        frame.m[4 * r + 1] = rows[r].y;
        frame.m[4 * r + 2] = rows[r].z;
        frame.m[4 * r + 3] = -V3::Dot(rows[r], p1);
    }
}

int ZtSolveP3P(V3 rays[3], const V3 points[3], CztMatrix34 poses[4]) {
    for (int i = 0; i < 3; ++i) {
        rays[i] = Unit(rays[i]);
    }
    const V3& P1 = points[0];
    const V3& P2 = points[1];
    const V3& P3 = points[2];
    const double a2 = V3::Dot(P2 - P3, P2 - P3);
    const double b2 = V3::Dot(P1 - P3, P1 - P3);
    const double c2 = V3::Dot(P1 - P2, P1 - P2);
    const double cosAlpha = V3::Dot(rays[1], rays[2]);
    const double cosBeta = V3::Dot(rays[0], rays[2]);
    const double cosGamma = V3::Dot(rays[0], rays[1]);
    const double ca2 = cosAlpha * cosAlpha;
    const double cb2 = cosBeta * cosBeta;
    const double cg2 = cosGamma * cosGamma;

    const double k = (a2 - c2) / b2;
    const double acOverB = (a2 + c2) / b2;
    const double A4 = (k - 1.0) * (k - 1.0) - 4.0 * c2 / b2 * ca2;
    const double A3 = 4.0 * (k * (1.0 - k) * cosBeta - (1.0 - acOverB) * cosAlpha * cosGamma +
                             2.0 * c2 / b2 * ca2 * cosBeta);
    const double A2 = 2.0 * (k * k - 1.0 + 2.0 * k * k * cb2 + 2.0 * (b2 - c2) / b2 * ca2 -
                             4.0 * acOverB * cosAlpha * cosBeta * cosGamma + 2.0 * (b2 - a2) / b2 * cg2);
    const double A1 = 4.0 * (-k * (1.0 + k) * cosBeta + 2.0 * a2 / b2 * cg2 * cosBeta -
                             (1.0 - acOverB) * cosAlpha * cosGamma);
    const double A0 = (1.0 + k) * (1.0 + k) - 4.0 * a2 / b2 * cg2;

    double roots[4];
    const int count = RealRoots(A4, A3, A2, A1, A0, roots);

    CztMatrix34 world;
    ZtTriangleFrame(P1, P2, P3, world);
    for (int i = 0; i < count; ++i) {
        const double v = roots[i];
        const double u = DepthRatio(v, k, a2, b2, c2, cosAlpha, cosBeta, cosGamma);
        const double s1 = std::sqrt(c2 / (1.0 + u * u - 2.0 * u * cosGamma));
        const double s2 = u * s1;
        const double s3 = v * s1;
        CztMatrix34 camera;
        ZtTriangleFrame(s1 * rays[0], s2 * rays[1], s3 * rays[2], camera);
        // R = B3ᵀ·A3 and t = B3ᵀ·(tA − tB): the world frame's coordinates equal the camera frame's.
        const V3 tDiff{world.m[3] - camera.m[3], world.m[7] - camera.m[7], world.m[11] - camera.m[11]};
        CztMatrix34& pose = poses[i];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int t = 0; t < 3; ++t) {
                    sum += camera.m[4 * t + r] * world.m[4 * t + c];
                }
                pose.m[4 * r + c] = sum;
            }
            pose.m[4 * r + 3] = camera.m[r] * tDiff.x + camera.m[4 + r] * tDiff.y + camera.m[8 + r] * tDiff.z;
        }
    }
    return count;
}
