// The lens pipelines against the routines they replaced: the "234" inverse by the general quartic
// solver, the fish-eye projections and unprojections as first written, and the tabulated curve's
// inverse looked up cell by cell. The faster forms must agree within 1e-9 pixel for every served
// code over many random rays, pixels and coefficient sets.
#include "cameraTestSupport.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/camera/ztDistortion.h"
#include "numerics/camera/ztLens.h"
#include "numerics/ztPolyRoots.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace cameratest;

namespace reference {

// Evaluates r + k[1]r² + k[0]r³ + k[2]r⁴ - rd and its derivative. The coefficients are not stored
// in order of power: k[1] goes with the square and k[0] with the cube.
double Quartic234(const double k[3], double rd, double r, double& slope) {
    slope = 1.0 + r * (2.0 * k[1] + r * (3.0 * k[0] + r * 4.0 * k[2]));
    return ZtDisto234(k, r) - rd;
}

// Refines a root by at most four Newton steps, keeping a step only if it shrinks the residual, so
// the result is no worse than the input. A zero slope ends the loop before it could divide.
double PolishRoot(const double k[3], double rd, double r) {
    double slope = 0.0;
    double residual = Quartic234(k, rd, r, slope);
    for (int step = 0; step < 4 && residual != 0.0 && slope != 0.0; ++step) {
        const double next = r - residual / slope;
        double nextSlope = 0.0;
        const double nextResidual = Quartic234(k, rd, next, nextSlope);
        // Written as a negated less-than so that a NaN residual also stops the loop and the last
        // good r is kept.
        if (!(std::fabs(nextResidual) < std::fabs(residual))) {
            break;
        }
        r = next;
        residual = nextResidual;
        slope = nextSlope;
    }
    return r;
}

// Polishes in place only the roots that could be chosen as closest to rd: those not clearly
// negative and within two slacks of the nearest. With roots 0.5 and 3 and rd = 0.48, the slack is
// 3e-6 and the nearest distance 0.02, so 3 stays as it was.
void PolishCandidates(const double k[3], double rd, double* roots, int count) {
    double largest = 1.0;
    for (int i = 0; i < count; ++i) {
        largest = std::fmax(largest, std::fabs(roots[i]));
    }
    // Scales with the largest root, but with no less than 1, because the error of the solver's
    // roots grows with their size.
    const double slack = 1e-6 * largest;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        if (roots[i] >= -slack) {
            nearest = std::fmin(nearest, std::fabs(roots[i] - rd));
        }
    }
    for (int i = 0; i < count; ++i) {
        if (roots[i] >= -slack && std::fabs(roots[i] - rd) <= nearest + 2.0 * slack) {
            roots[i] = PolishRoot(k, rd, roots[i]);
        }
    }
}

// Solves the radial polynomial for the radius that gives rd. A positive rd takes the smallest
// positive root; zero or negative rd takes the root closest to rd. Where no root qualifies, rd
// itself is returned.
double Disto234Inverse(const double k[3], double rd) {
    if (k[0] == 0.0 && k[1] == 0.0 && k[2] == 0.0) {
        return rd;
    }
    double roots[4];
    // Coefficients go from the fourth power down to the constant. Only the first count entries of
    // roots are set, which is why the loops stop there.
    const int count = ZtQuarticRealRoots(k[2], k[0], k[1], 1.0, -rd, roots);
    if (rd > 0.0) {
        // The first crossing of rd from 0: the branch that images the lens, even where a root beyond
        // g's fold lies nearer rd.
        double first = std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            // Polishing comes before the sign test, so the refined value decides whether a root
            // near 0 counts as positive.
            const double root = PolishRoot(k, rd, roots[i]);
            if (root > 0.0) {
                first = std::fmin(first, root);
            }
        }
        return std::isinf(first) ? rd : first;
    }
    PolishCandidates(k, rd, roots, count);
    const int best = ZtClosestRoot(roots, count, rd);
    return best < 0 ? rd : roots[best];
}

// Cubic interpolation between evenly spaced samples, from the two on either side of x, continued
// as a straight line past both ends. The cubic passes through the samples: s = 0 gives p1 and s =
// 1 gives p2.
double TableLookup(const double* table, int n, double lo, double hi, double x, double* derivative) {
    // Comparisons with NaN are false, so without this exit sample would cast NaN to int and index
    // the table with it. The derivative is left unset here.
    if (std::isnan(x)) {
        return x;
    }
    const double scale = (n - 1) / (hi - lo);
    const double m = scale * (x - lo);
    // Truncation rounds towards zero, so negative positions step one cell further down. m = -0.3
    // gives i = -1 and s = 0.7; a whole m = -2 gives i = -3 and s = 1, which still lands on sample
    // -2.
    const double i = m < 0.0 ? std::trunc(m) - 1.0 : std::trunc(m);
    const double s = m - i;
    const double last = n - 1;
    // The position stays a double until it is known to lie within the table, so a far-off x cannot
    // overflow the cast to int. The end lines use the difference of the last two samples on their
    // side.
    const auto sample = [&](double j) {
        if (j < 0.0) {
            return table[0] + j * (table[1] - table[0]);
        }
        if (j > last) {
            return table[n - 1] + (j - last) * (table[n - 1] - table[n - 2]);
        }
        return table[static_cast<int>(j)];
    };
    const double p0 = sample(i - 1.0);
    const double p1 = sample(i);
    const double p2 = sample(i + 1.0);
    const double p3 = sample(i + 2.0);
    const double c1 = (p2 - p0) / 2.0;
    const double c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
    const double c3 = (-p0 + 3.0 * p1 - 3.0 * p2 + p3) / 2.0;
    // The cubic's derivative is per cell; multiplying by scale turns it into a slope per unit of
    // x.
    if (derivative) {
        *derivative = (c1 + s * (2.0 * c2 + 3.0 * c3 * s)) * scale;
    }
    return p1 + s * (c1 + s * (c2 + s * c3));
}

double TableForward(double theta, double* slope) {
    return TableLookup(kZtLensTableForward, kZtLensTableSize, 0.0, kZtLensTableEnd, theta, slope);
}

// Takes a first guess from the inverse table, then refines it by Newton steps on the forward
// curve, whose slope TableForward supplies. After ten steps the last iterate is returned even if
// the tolerance was not met.
double TableBackward(double r) {
    double theta = TableLookup(kZtLensTableInverse, kZtLensTableSize, 0.0, kZtLensTableEnd, r, nullptr);
    for (int step = 0; step < 10; ++step) {
        double slope = 0.0;
        const double f = TableForward(theta, &slope);
        if (std::fabs(r - f) < 1e-14) {
            break;
        }
        theta += (r - f) / slope;
    }
    return theta;
}

template <typename RadiusOfAngle>
bool ProjectAroundAxis(const V3& ray, V2& point, RadiusOfAngle radius) {
    const double d = ray.x * ray.x + ray.y * ray.y;
    // On the axis x and y give no direction to scale. Forward rays map to the centre, while
    // backward and zero rays have no image. The limit applies to the squared distance, so it means
    // about 1e-5 in x and y.
    if (d <= 1e-10) {
        if (std::fabs(ray.z) <= 1e-10 || ray.z < 0.0) {
            return false;
        }
        point = {0.0, 0.0};
        return true;
    }
    const double s = std::sqrt(d);
    // With atan2 the angle runs up to π, so rays with z at or below 0 are handled without a
    // division by z.
    const double scale = radius(std::atan2(s, ray.z)) / s;
    point = {ray.x * scale, ray.y * scale};
    return true;
}

// Keeps x and y, whose length is r, and picks z so that the ray makes the angle theta with the
// axis. Between π/2 and π the tangent is negative and the ray points backwards.
V3 RayAtAngle(const V2& point, double r, double theta) {
    const double t = std::tan(theta);
    // Avoids dividing by a vanishing tangent. At theta = π the tangent is only rounding noise, and
    // the ray is the backward axis.
    if (std::fabs(t) <= 1e-10) {
        return {0.0, 0.0, -1.0};
    }
    return {point.x, point.y, r / t};
}

// The angle is either read back from the tabulated curve or equal to the radius itself. The centre
// is answered first, because r / tan(theta) would be 0 / 0 there.
V3 UnprojectAroundAxis(const V2& point, bool table) {
    const double r = std::hypot(point.x, point.y);
    if (r <= 1e-10) {
        return {0.0, 0.0, 1.0};
    }
    return RayAtAngle(point, r, table ? TableBackward(r) : r);
}

// Distortion numbers come in pairs that share a polynomial; which way it is applied is the
// caller's choice through inverse. The first pair uses k[0] alone, and numbers outside 2 to 7
// leave the point as it is.
V2 Radial(int distortion, bool inverse, const double k[3], const V2& p) {
    switch (distortion) {
    case 2:
    case 3:
        return inverse ? ZtApplyRadial(p, [&](double r) { return ZtDisto3Inverse(k[0], r); })
                       : ZtApplyRadial(p, [&](double r) { return ZtDisto3(k[0], r); });
    case 4:
    case 5:
        return inverse ? ZtApplyRadial(p, [&](double r) { return ZtDisto35Inverse(k, r); })
                       : ZtApplyRadial(p, [&](double r) { return ZtDisto35(k, r); });
    case 6:
    case 7:
        return inverse ? ZtApplyRadial(p, [&](double r) { return Disto234Inverse(k, r); })
                       : ZtApplyRadial(p, [&](double r) { return ZtDisto234(k, r); });
    default:
        return p;
    }
}

bool Project(const CztCamParam& camera, const V3& ray, V2& pixel) {
    const int code = camera.type;
    // The low four bits select the projection and the rest the distortion: 113 is projection 1
    // with distortion 7, and 72 is projection 8 with distortion 4.
    const int distortion = code >> 4;
    V2 point;
    switch (code & 15) {
    case 1:
        if (ray.z <= 0.0) {
            return false;
        }
        // Odd distortions define the polynomial from the distorted to the ideal point, so
        // projecting needs its inverse; even ones define it the other way. Unproject tests the
        // opposite parity, and the two must stay opposed to undo each other.
        point = Radial(distortion, distortion % 2 == 1, camera.disto, {ray.x / ray.z, ray.y / ray.z});
        break;
    case 3:
        if (!ZtProjectSpherical(ray, point)) {
            return false;
        }
        break;
    case 4:
        if (!ZtProjectCylindrical(ray, point)) {
            return false;
        }
        break;
    case 8:
        if (!ProjectAroundAxis(ray, point, [](double theta) { return theta; })) {
            return false;
        }
        point = Radial(distortion, distortion % 2 == 1, camera.disto, point);
        break;
    case 9:
        if (!ProjectAroundAxis(ray, point, [](double theta) { return TableForward(theta, nullptr); })) {
            return false;
        }
        break;
    // Codes without a projection, such as 18 with its low bits of 2, end here and leave pixel
    // unwritten.
    default:
        return false;
    }
    const CztVect4<double> K = camera.GetIntrinsics();
    // K holds the two focal scales in x and y and the principal point in z and w.
    pixel = {K.x * point.x + K.z, K.y * point.y + K.w};
    return true;
}

V3 Unproject(const CztCamParam& camera, const V2& pixel) {
    const int code = camera.type;
    const int distortion = code >> 4;
    const CztVect4<double> K = camera.GetIntrinsics();
    // Undoes the scale and shift at the end of Project, giving the point in which the distortion
    // is expressed.
    const V2 point{(pixel.x - K.z) / K.x, (pixel.y - K.w) / K.y};
    switch (code & 15) {
    case 1: {
        const V2 ideal = Radial(distortion, distortion % 2 == 0, camera.disto, point);
        return {ideal.x, ideal.y, 1.0};
    }
    case 3:
        return ZtUnprojectSpherical(point);
    case 4:
        return ZtUnprojectCylindrical(point);
    case 8:
        return UnprojectAroundAxis(Radial(distortion, distortion % 2 == 0, camera.disto, point), false);
    case 9:
        return UnprojectAroundAxis(point, true);
    default:
        return {0.0, 0.0, 1.0};
    }
}

} // namespace reference

// The angle between two rays in pixels at the camera's focal length; 0 for two zero rays.
double PixelAngle(const CztCamParam& camera, V3 a, V3 b) {
    const double la = std::sqrt(V3::Dot(a, a));
    const double lb = std::sqrt(V3::Dot(b, b));
    if (la == 0.0 || lb == 0.0) {
        // Only one zero ray yields infinity, so that such a disagreement fails a test instead of
        // passing as a small angle.
        return la == lb ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // The length of the difference of unit vectors is 2 sin(angle / 2), which for tiny angles
    // equals the angle. An arc cosine would lose those digits close to 1.
    const V3 d = a * (1.0 / la) - b * (1.0 / lb);
    return camera.focal * std::sqrt(V3::Dot(d, d));
}

// Coefficient sets for a code: the ordinary ones, none, and random ones of either sign up to
// strengths that fold the radial curve back inside the photo (so that the general solver is needed).
std::vector<CztCamParam> Cameras(int code, std::mt19937& rng) {
    std::vector<CztCamParam> cameras{MakeCamera(code)};
    CztCamParam plain;
    ZtLensInit(plain, code, 3000, -1);
    cameras.push_back(plain);
    // Distortion 1 has no polynomial in Radial, so random coefficients would only repeat the same
    // camera. Other codes get 14 cameras: two here and four for each of three strengths.
    if ((code >> 4) == 1) {
        return cameras;
    }
    for (const double strength : {0.02, 0.2, 1.0}) {
        std::uniform_real_distribution<double> k(-strength, strength);
        for (int i = 0; i < 4; ++i) {
            CztCamParam camera = plain;
            camera.disto[0] = k(rng);
            camera.disto[1] = k(rng);
            // A zero fourth-power coefficient makes the "234" polynomial a cubic, which exercises
            // the solver with a vanishing leading term.
            camera.disto[2] = i == 0 ? 0.0 : k(rng);
            cameras.push_back(camera);
        }
    }
    return cameras;
}

// A ray anywhere in front of the camera for the pinholes, anywhere at all for the others.
V3 RandomRay(std::mt19937& rng, int code) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    if ((code & 15) == 1) {
        // z runs from 0.05 to 1, clear of the focal plane, yet low enough for x / z to reach 20,
        // far outside an ordinary photo.
        return {unit(rng), unit(rng), 0.05 + 0.95 * (0.5 + 0.5 * unit(rng))};
    }
    V3 ray{unit(rng), unit(rng), unit(rng)};
    return ray;
}

TEST(LensReference, EveryServedCodeProjectsAsTheFormerRoutines) {
    std::mt19937 rng(38);
    for (const int code : ServedCodes()) {
        for (const CztCamParam& camera : Cameras(code, rng)) {
            int mismatches = 0;
            double worst = 0.0;
            for (int i = 0; i < 20000; ++i) {
                // Visible rays alternate with arbitrary ones, so that failures and extreme radii
                // are compared as well as ordinary pixels.
                const V3 ray = i % 2 == 0 ? RandomVisibleRay(rng, code) : RandomRay(rng, code);
                V2 expected{0.0, 0.0};
                V2 actual{0.0, 0.0};
                const bool was = reference::Project(camera, ray, expected);
                // Both must agree on whether an image exists; pixels are compared only when both
                // succeed.
                if (ZtLensProject(camera, ray, actual) != was) {
                    ++mismatches;
                } else if (was) {
                    worst = std::fmax(
                        worst, std::fmax(std::fabs(actual.x - expected.x), std::fabs(actual.y - expected.y)));
                }
            }
            EXPECT_EQ(mismatches, 0) << "code " << code << " k " << camera.disto[0] << ' ' << camera.disto[1]
                                     << ' ' << camera.disto[2];
            EXPECT_LE(worst, 1e-9) << "code " << code << " k " << camera.disto[0] << ' ' << camera.disto[1]
                                   << ' ' << camera.disto[2];
        }
    }
}

TEST(LensReference, EveryServedCodeUnprojectsAsTheFormerRoutines) {
    std::mt19937 rng(3838);
    for (const int code : ServedCodes()) {
        for (const CztCamParam& camera : Cameras(code, rng)) {
            // The photo and a margin of half its size around it.
            std::uniform_real_distribution<double> u(-0.5 * camera.width, 1.5 * camera.width);
            std::uniform_real_distribution<double> v(-0.5 * camera.height, 1.5 * camera.height);
            double worst = 0.0;
            for (int i = 0; i < 20000; ++i) {
                const V2 pixel{u(rng), v(rng)};
                // Rays are compared by direction, since PixelAngle scales both to unit length
                // first.
                worst = std::fmax(worst, PixelAngle(camera, ZtLensUnproject(camera, pixel),
                                                    reference::Unproject(camera, pixel)));
            }
            EXPECT_LE(worst, 1e-9) << "code " << code << " k " << camera.disto[0] << ' ' << camera.disto[1]
                                   << ' ' << camera.disto[2];
        }
    }
}

TEST(LensReference, InverseOf234AsTheGeneralSolver) {
    // Random coefficient sets, and the ordinary ones; enough radii per set for the inverse to be
    // tabulated, as it is for one camera's points, and a run of radii in order as well.
    std::mt19937 rng(234);
    std::vector<std::array<double, 3>> sets{{-0.08, 0.01, 0.002}, {-0.08, 0.0, 0.0}, {0.05, -0.02, 0.001}};
    for (const double strength : {0.01, 0.1, 0.5, 3.0}) {
        std::uniform_real_distribution<double> k(-strength, strength);
        for (int set = 0; set < 8; ++set) {
            // Two of the eight sets per strength drop the fourth-power term.
            sets.push_back({k(rng), k(rng), set % 4 == 0 ? 0.0 : k(rng)});
        }
    }
    std::uniform_real_distribution<double> radius(0.0, 4.5);
    for (const std::array<double, 3>& coefficients : sets) {
        for (int i = 0; i < 30000; ++i) {
            // The first call takes rd = 0, which goes through the closest-root branch of the
            // reference. Random radii follow up to call 19999, then an ascending run in steps of
            // 0.00045 from 0 to just under 4.5.
            const double rd = i == 0 ? 0.0 : i < 20000 ? radius(rng) : (i - 20000) * 4.5 / 10000.0;
            const double expected = reference::Disto234Inverse(coefficients.data(), rd);
            const double actual = ZtDisto234Inverse(coefficients.data(), rd);
            // The tolerance is absolute for results up to 1 and relative above. ASSERT stops at
            // the first miss, as later calls would repeat it many times over.
            ASSERT_NEAR(actual, expected, 1e-13 * std::fmax(1.0, std::fabs(expected)))
                << "k " << coefficients[0] << ' ' << coefficients[1] << ' ' << coefficients[2] << " rd " << rd
                << " call " << i;
        }
    }
}

TEST(LensReference, TableInverseAsTheFormerLookups) {
    // Every radius of the table and beyond both ends, where the curve continues along its end slopes.
    std::mt19937 rng(25);
    std::uniform_real_distribution<double> radius(-0.5, kZtLensTableEnd + 0.5);
    for (int i = 0; i < 200000; ++i) {
        // The first 94 values fall on the table's sample positions, where the cell index changes;
        // the rest are random.
        const double r = i < 94 ? i * kZtLensTableEnd / 93.0 : radius(rng);
        double theta = 0.0;
        // The returned flag is not checked, because beyond the table's end it is false although
        // theta still holds the value to compare.
        ZtLensTableBackward(r, theta);
        ASSERT_NEAR(theta, reference::TableBackward(r), 1e-13) << "r " << r;
        ASSERT_NEAR(ZtLensTableForward(r), reference::TableForward(r, nullptr), 1e-15) << "theta " << r;
    }
}

} // namespace
