#include "numerics/camera/ztLens.h"

#include "numerics/camera/ztDistortion.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Forward curve: the normalised image radius at the angles 0°, 1°, …, 93°. Entry 90 breaks the
// smooth run of its neighbours (about 1.5984 would fit); it is kept as it is because stored
// calibrations of this lens were made with it.
const double kZtLensTableForward[kZtLensTableSize] = {
    0.0,         0.021869327, 0.043735295, 0.065594545, 0.08744374,  0.109279499, 0.13109853,  // 0-6
    0.152897475, 0.174673063, 0.19642198,  0.218140935, 0.239826636, 0.261476171, 0.283085846, // 7-13
    0.304652749, 0.326173746, 0.347645701, 0.36906548,  0.390430171, 0.411736638, 0.432981972, // 14-20
    0.454163036, 0.475277368, 0.496321609, 0.51729307,  0.53818929,  0.559007133, 0.579744135, // 21-27
    0.60039761,  0.62096487,  0.641443228, 0.661830445, 0.682123609, 0.702320705, 0.722418823, // 28-34
    0.742415946, 0.762309163, 0.782096683, 0.801775819, 0.821344556, 0.840800205, 0.860140528, // 35-41
    0.87936351,  0.898466462, 0.917447371, 0.936303548, 0.955033201, 0.973633421, 0.992101968, // 42-48
    1.010436601, 1.028634411, 1.046693157, 1.064609929, 1.082382263, 1.100007024, 1.117481525, // 49-55
    1.134802408, 1.151966984, 1.168971447, 1.185812661, 1.202486821, 1.218990118, 1.235318523, // 56-62
    1.251468004, 1.267433859, 1.283211609, 1.298796327, 1.314183088, 1.329366068, 1.344340117, // 63-69
    1.359099189, 1.373637238, 1.387947769, 1.402024289, 1.415860079, 1.42944775,  1.44278036,  // 70-76
    1.455850294, 1.468650388, 1.481172578, 1.493409253, 1.505352797, 1.516995373, 1.528329592, // 77-83
    1.539347391, 1.550041605, 1.560405291, 1.570431509, 1.580113315, 1.589444664, 1.596653562, // 84-90
    1.607033371, 1.61528043,  1.623156204,                                                     // 91-93
};

// Inverse curve: the angle at the radii i · kZtLensTableEnd / 93.
const double kZtLensTableInverse[kZtLensTableSize] = {
    0.0,      0.0139288, 0.027859, 0.041792, 0.0557291, 0.0696715,   0.0836208, 0.0975784, // 0-7
    0.111545, 0.125524,  0.139514, 0.153518, 0.167537,  0.181573,    0.195627,  0.2097,    // 8-15
    0.223794, 0.237911,  0.252051, 0.266216, 0.280409,  0.294629,    0.308879,  0.32316,   // 16-23
    0.337474, 0.351823,  0.366208, 0.38063,  0.395091,  0.409594,    0.424139,  0.438729,  // 24-31
    0.453364, 0.468048,  0.482781, 0.497566, 0.512404,  0.527298,    0.542249,  0.55726,   // 32-39
    0.572332, 0.587468,  0.602669, 0.617939, 0.63328,   0.648693,    0.664182,  0.679748,  // 40-47
    0.695396, 0.711127,  0.726944, 0.74285,  0.758849,  0.774944,    0.791139,  0.807436,  // 48-55
    0.823839, 0.840354,  0.856984, 0.873733, 0.890607,  0.907611,    0.92475,   0.942031,  // 56-63
    0.959459, 0.977042,  0.994787, 1.0127,   1.0308,    1.04908,     1.06757,   1.08626,   // 64-71
    1.10519,  1.12435,   1.14377,  1.16346,  1.18345,   1.20376,     1.22442,   1.24546,   // 72-79
    1.26691,  1.28882,   1.31123,  1.33421,  1.35782,   1.38214,     1.40728,   1.43336,   // 80-87
    1.46054,  1.48903,   1.51908,  1.5509,   1.58587,   1.623156204,                       // 88-93
};

bool ZtIsServedLensCode(int code) {
    switch (code) {
    case 18:
    case 19:
    case 20:
    case 25:
    case 33:
    case 49:
    case 65:
    case 72:
    case 81:
    case 88:
    case 97:
    case 104:
    case 113:
    case 120:
        return true;
    default:
        return false;
    }
}

bool ZtProjectSpherical(const CztVect3<double>& ray, CztVect2<double>& point) {
    const double horizontal = ray.x * ray.x + ray.z * ray.z;
    if (horizontal + ray.y * ray.y <= 1e-10) {
        return false;
    }
    point = {std::atan2(ray.x, ray.z), std::atan2(ray.y, std::sqrt(horizontal))};
    return true;
}

bool ZtProjectCylindrical(const CztVect3<double>& ray, CztVect2<double>& point) {
    const double horizontal = ray.x * ray.x + ray.z * ray.z;
    if (horizontal <= 1e-10) {
        point = {0.0, 0.0};
        return false;
    }
    point = {std::atan2(ray.x, ray.z), ray.y / std::sqrt(horizontal)};
    return true;
}

namespace {

// The fish-eyes put a ray at angle θ from the axis at the image radius radius(θ), in the ray's
// direction around the axis. A ray on the axis pointing backwards has no such direction: its image
// would be the whole circle at θ = π, so it has none.
template <typename RadiusOfAngle>
bool ProjectAroundAxis(const CztVect3<double>& ray, CztVect2<double>& point, RadiusOfAngle radius) {
    const double d = ray.x * ray.x + ray.y * ray.y;
    if (d <= 1e-10) {
        if (std::fabs(ray.z) <= 1e-10 || ray.z < 0.0) {
            return false;
        }
        point = {0.0, 0.0};
        return true;
    }
    const double s = std::sqrt(d);
    const double scale = radius(std::atan2(s, ray.z)) / s;
    point = {ray.x * scale, ray.y * scale};
    return true;
}

// The ray at angle θ from the axis through the normalised point (a, b) of radius r.
CztVect3<double> RayAtAngle(const CztVect2<double>& point, double r, double theta) {
    const double t = std::tan(theta);
    if (std::fabs(t) <= 1e-10) {
        return {0.0, 0.0, -1.0};
    }
    return {point.x, point.y, r / t};
}

} // namespace

bool ZtProjectFisheye(const CztVect3<double>& ray, CztVect2<double>& point) {
    return ProjectAroundAxis(ray, point, [](double theta) { return theta; });
}

bool ZtProjectTableFisheye(const CztVect3<double>& ray, CztVect2<double>& point) {
    return ProjectAroundAxis(ray, point, [](double theta) { return ZtLensTableForward(theta); });
}

CztVect3<double> ZtUnprojectSpherical(const CztVect2<double>& point) {
    const double lon = point.x;
    const double lat = point.y;
    return {std::sin(lon) * std::cos(lat), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

CztVect3<double> ZtUnprojectCylindrical(const CztVect2<double>& point) {
    return {std::sin(point.x), point.y, std::cos(point.x)};
}

namespace {

// The radius of a fish-eye point, r0 when it is known to be within an ulp or two of it. hypot's care
// costs more than the rest of an unprojection; it is kept only beyond straight back (r > 3), where
// the ray turns with the last bit of the radius and is measured as it always was.
double FisheyeRadius(const CztVect2<double>& point, double r0) {
    return r0 <= 3.0 ? r0 : std::hypot(point.x, point.y);
}

} // namespace

CztVect3<double> ZtUnprojectFisheye(const CztVect2<double>& point) {
    const double r = FisheyeRadius(point, std::sqrt(point.x * point.x + point.y * point.y));
    if (r <= 1e-10) {
        return {0.0, 0.0, 1.0};
    }
    return RayAtAngle(point, r, r);
}

CztVect3<double> ZtUnprojectTableFisheye(const CztVect2<double>& point) {
    const double r = FisheyeRadius(point, std::sqrt(point.x * point.x + point.y * point.y));
    if (r <= 1e-10) {
        return {0.0, 0.0, 1.0};
    }
    double theta = 0.0;
    ZtLensTableBackward(r, theta);
    return RayAtAngle(point, r, theta);
}

double ZtLensTableLookup(const double* table, int n, double lo, double hi, double x, double* derivative) {
    if (n == 0) {
        return 0.0;
    }
    if (n == 1) {
        return table[0];
    }
    if (std::isnan(x)) {
        return x;
    }
    const double scale = (n - 1) / (hi - lo);
    const double m = scale * (x - lo);
    // The cell index stays a double: far outside the table it would not fit an int.
    const double i = m < 0.0 ? std::trunc(m) - 1.0 : std::trunc(m);
    const double s = m - i;
    const double last = n - 1;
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
    if (derivative) {
        *derivative = (c1 + s * (2.0 * c2 + 3.0 * c3 * s)) * scale;
    }
    return p1 + s * (c1 + s * (c2 + s * c3));
}

namespace {

// The Catmull-Rom coefficients of each cell inside a table, worked out once in the order and form
// ZtLensTableLookup uses, so that a look-up inside the table gives the same bits from four loads.
struct TableCell {
    double p1;
    double c1;
    double c2;
    double c3;
};

struct TableCells {
    explicit TableCells(const double* table) {
        for (int i = 0; i < kZtLensTableSize - 1; ++i) {
            const double p0 = i == 0 ? table[0] + -1.0 * (table[1] - table[0]) : table[i - 1];
            const double p1 = table[i];
            const double p2 = table[i + 1];
            const double p3 = i + 2 > kZtLensTableSize - 1
                                  ? table[kZtLensTableSize - 1] +
                                        1.0 * (table[kZtLensTableSize - 1] - table[kZtLensTableSize - 2])
                                  : table[i + 2];
            cells[i] = {p1, (p2 - p0) / 2.0, p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3,
                        (-p0 + 3.0 * p1 - 3.0 * p2 + p3) / 2.0};
        }
    }

    // ZtLensTableLookup over [0, kZtLensTableEnd] of the table.
    double Lookup(const double* table, double x, double* derivative) const {
        const double scale = (kZtLensTableSize - 1) / (kZtLensTableEnd - 0.0);
        const double m = scale * (x - 0.0);
        if (!(m >= 0.0 && m < kZtLensTableSize - 1)) {
            return ZtLensTableLookup(table, kZtLensTableSize, 0.0, kZtLensTableEnd, x, derivative);
        }
        const int i = static_cast<int>(m);
        const double s = m - i;
        const TableCell& c = cells[i];
        if (derivative) {
            *derivative = (c.c1 + s * (2.0 * c.c2 + 3.0 * c.c3 * s)) * scale;
        }
        return c.p1 + s * (c.c1 + s * (c.c2 + s * c.c3));
    }

    TableCell cells[kZtLensTableSize - 1];
};

const TableCells& ForwardCells() {
    static const TableCells cells(kZtLensTableForward);
    return cells;
}

const TableCells& InverseCells() {
    static const TableCells cells(kZtLensTableInverse);
    return cells;
}

// Newton steps on the forward curve from the angle t until it gives r to 1e-14; whether it did.
bool InvertForward(double r, double& angle) {
    const TableCells& forward = ForwardCells();
    // The iterate stays in a register: updated through the reference it would be stored and the
    // cells read again on every step, as they might share its memory.
    double t = angle;
    double e = std::numeric_limits<double>::infinity();
    for (int step = 0; step < 10; ++step) {
        double slope = 0.0;
        const double f = forward.Lookup(kZtLensTableForward, t, &slope);
        e = std::fabs(r - f);
        if (e < 1e-14) {
            break;
        }
        t += (r - f) / slope;
    }
    angle = t;
    return e < 1e-14;
}

// The angles of the forward curve at radii 32 times as dense as the inverse table, with their slopes,
// solved once: a cubic Hermite piece between two of them starts the Newton steps much nearer the
// root than the inverse table's six-digit entries do, so that fewer steps (each a look-up and a
// division) reach the same root. Outside the table the inverse table still gives the start.
struct DenseInverse {
    static constexpr int kPerCell = 32;
    static constexpr int kCount = (kZtLensTableSize - 1) * kPerCell + 1;
    static constexpr double kStep = kZtLensTableEnd / (kCount - 1);

    DenseInverse() {
        const TableCells& forward = ForwardCells();
        for (int i = 0; i < kCount && usable; ++i) {
            const double r = kStep * i;
            double t = InverseCells().Lookup(kZtLensTableInverse, r, nullptr);
            double slope = 0.0;
            usable = InvertForward(r, t);
            forward.Lookup(kZtLensTableForward, t, &slope);
            usable = usable && slope > 0.0 && std::isfinite(slope);
            theta[i] = t;
            // d theta / d r over one step of r, as the Hermite piece takes it.
            tangent[i] = usable ? kStep / slope : 0.0;
        }
    }

    // Inside [0, kZtLensTableEnd) only.
    double Start(double r) const {
        const double m = r / kStep;
        const int i = std::min(static_cast<int>(m), kCount - 2);
        const double s = m - i;
        const double s2 = s * s;
        const double s3 = s2 * s;
        return (2.0 * s3 - 3.0 * s2 + 1.0) * theta[i] + (s3 - 2.0 * s2 + s) * tangent[i] +
               (3.0 * s2 - 2.0 * s3) * theta[i + 1] + (s3 - s2) * tangent[i + 1];
    }

    bool usable = true;
    double theta[kCount] = {};
    double tangent[kCount] = {};
};

const DenseInverse& DenseInverseStart() {
    static const DenseInverse dense;
    return dense;
}

} // namespace

double ZtLensTableForward(double theta) { return ForwardCells().Lookup(kZtLensTableForward, theta, nullptr); }

bool ZtLensTableBackward(double r, double& theta) {
    const DenseInverse& dense = DenseInverseStart();
    double t = dense.usable && r >= 0.0 && r < kZtLensTableEnd
                   ? dense.Start(r)
                   : InverseCells().Lookup(kZtLensTableInverse, r, nullptr);
    const bool converged = InvertForward(r, t);
    theta = t;
    return converged && r <= kZtLensTableEnd;
}

namespace {

CztVect2<double> ApplyK(const CztVect4<double>& K, const CztVect2<double>& p) {
    return {K.x * p.x + K.z, K.y * p.y + K.w};
}

CztVect2<double> RemoveK(const CztVect4<double>& K, const CztVect2<double>& pixel) {
    return {(pixel.x - K.z) / K.x, (pixel.y - K.w) / K.y};
}

// The radial function of a distortion kind (bits 4-7 of the code), the polynomial or its inverse.
double RadialOf(int distortion, bool inverse, const double k[3], double r) {
    switch (distortion) {
    case 2:
    case 3:
        return inverse ? ZtDisto3Inverse(k[0], r) : ZtDisto3(k[0], r);
    case 4:
    case 5:
        return inverse ? ZtDisto35Inverse(k, r) : ZtDisto35(k, r);
    case 6:
    case 7:
        return inverse ? ZtDisto234Inverse(k, r) : ZtDisto234(k, r);
    default:
        return r;
    }
}

// The radial step of a distortion kind.
CztVect2<double> Radial(int distortion, bool inverse, const double k[3], const CztVect2<double>& p) {
    if (distortion < 2 || distortion > 7) {
        return p;
    }
    return ZtApplyRadial(p, [&](double r) { return RadialOf(distortion, inverse, k, r); });
}

// The factor f(r)/r by which the radial step scales the point (a, b) of radius r, as ZtApplyRadial
// does; 1 at the origin and without distortion. The hot pipelines keep their points in registers:
// a point handed through memory as two halves and read back whole stalls the processor.
double RadialFactor(int distortion, bool inverse, const double k[3], double a, double b) {
    if (distortion < 2 || distortion > 7) {
        return 1.0;
    }
    const double r = std::sqrt(a * a + b * b);
    if (r == 0.0) {
        return 1.0;
    }
    return RadialOf(distortion, inverse, k, r) / r;
}

// Even distortion kinds apply the polynomial when projecting, odd ones when unprojecting.
CztVect2<double> RadialWhenUnprojecting(int distortion, const double k[3], const CztVect2<double>& p) {
    return Radial(distortion, distortion % 2 == 0, k, p);
}

} // namespace

bool ZtLensProjectCode(int code, const CztVect4<double>& K, const double k[3], const CztVect3<double>& ray,
                       CztVect2<double>& pixel) {
    if (!ZtIsServedLensCode(code)) {
        return false;
    }
    const int distortion = code >> 4;
    double a = 0.0;
    double b = 0.0;
    switch (code & 15) {
    case 1: {
        // z = 0 would divide by zero: a ray in the focal plane has no image either.
        if (ray.z <= 0.0) {
            return false;
        }
        a = ray.x / ray.z;
        b = ray.y / ray.z;
        const double factor = RadialFactor(distortion, distortion % 2 == 1, k, a, b);
        a *= factor;
        b *= factor;
        break;
    }
    case 8: {
        const double d = ray.x * ray.x + ray.y * ray.y;
        if (d <= 1e-10 || distortion < 6) {
            // On the axis; and the "3" and "35" models, whose inverses can turn on the last bit of
            // the radius where they have no root: they get the point's radius as measured.
            CztVect2<double> point;
            if (!ZtProjectFisheye(ray, point)) {
                return false;
            }
            const double factor = RadialFactor(distortion, distortion % 2 == 1, k, point.x, point.y);
            a = point.x * factor;
            b = point.y * factor;
            break;
        }
        // The equidistant point's radius is the angle θ itself: the "234" steps take it as it
        // comes instead of measuring the point again.
        const double s = std::sqrt(d);
        // In front of the camera atan of the ratio is the same angle to an ulp, and cheaper.
        const double theta = ray.z > 0.0 ? std::atan(s / ray.z) : std::atan2(s, ray.z);
        const double factor = RadialOf(distortion, distortion % 2 == 1, k, theta) / s;
        a = ray.x * factor;
        b = ray.y * factor;
        break;
    }
    default: {
        CztVect2<double> point;
        bool imaged = false;
        switch (code & 15) {
        case 3:
            imaged = ZtProjectSpherical(ray, point);
            break;
        case 4:
            imaged = ZtProjectCylindrical(ray, point);
            break;
        case 9:
            imaged = ZtProjectTableFisheye(ray, point);
            break;
        default:
            // Projection 2 defines no projection: no ray has a pixel.
            break;
        }
        if (!imaged) {
            return false;
        }
        a = point.x;
        b = point.y;
        break;
    }
    }
    pixel = {K.x * a + K.z, K.y * b + K.w};
    return true;
}

CztVect3<double> ZtLensUnprojectCode(int code, const CztVect4<double>& K, const double k[3],
                                     const CztVect2<double>& pixel) {
    if (!ZtIsServedLensCode(code)) {
        return {0.0, 0.0, 0.0};
    }
    const int distortion = code >> 4;
    const CztVect2<double> point = RemoveK(K, pixel);
    switch (code & 15) {
    case 1: {
        const double factor = RadialFactor(distortion, distortion % 2 == 0, k, point.x, point.y);
        return {point.x * factor, point.y * factor, 1.0};
    }
    case 3:
        return ZtUnprojectSpherical(point);
    case 4:
        return ZtUnprojectCylindrical(point);
    case 8: {
        const double r0 = std::sqrt(point.x * point.x + point.y * point.y);
        if (r0 == 0.0) {
            return {0.0, 0.0, 1.0};
        }
        // The distorted point's radius is |g(r0)|: measuring it again would only add rounding.
        const double g = RadialOf(distortion, distortion % 2 == 0, k, r0);
        const CztVect2<double> distorted = point * (g / r0);
        const double r = FisheyeRadius(distorted, std::fabs(g));
        if (r <= 1e-10) {
            return {0.0, 0.0, 1.0};
        }
        return RayAtAngle(distorted, r, r);
    }
    case 9:
        return ZtUnprojectTableFisheye(point);
    default:
        return {0.0, 0.0, 1.0};
    }
}

CztVect2<double> ZtLensUndistortCode(int code, const CztVect4<double>& K, const double k[3],
                                     const CztVect2<double>& pixel) {
    if (!ZtIsServedLensCode(code)) {
        return {K.z, K.w};
    }
    const int distortion = code >> 4;
    if (distortion == 1) { // 18, 19, 20, 25
        return pixel;
    }
    return ApplyK(K, RadialWhenUnprojecting(distortion, k, RemoveK(K, pixel)));
}
