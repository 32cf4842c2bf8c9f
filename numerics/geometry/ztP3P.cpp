#include "numerics/geometry/ztP3P.h"

#include "numerics/ztPolyRoots.h"

#include <cmath>

namespace {

using V3 = CztVect3<double>;

V3 Unit(const V3& v) { return (1.0 / V3::Length(v)) * v; }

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
    const int count = ZtQuarticRealRoots(A4, A3, A2, A1, A0, roots);

    CztMatrix34 world;
    ZtTriangleFrame(P1, P2, P3, world);
    for (int i = 0; i < count; ++i) {
        const double v = roots[i];
        const double u =
            ((k - 1.0) * v * v - 2.0 * k * cosBeta * v + 1.0 + k) / (2.0 * (cosGamma - v * cosAlpha));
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
