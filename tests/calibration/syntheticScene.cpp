/*
 * Builds repeatable test scenes and measures how well two point sets match. MakeSyntheticScene
 * draws planes, points and pixel errors from one seeded generator, places the cameras with
 * LookAtRotation and projects the points into them, so each observation carries indices into the
 * cameras and points of the returned scene. FitSimilarity and SimilarityRms work apart from that:
 * the first estimates scale, rotation and translation between paired point lists, the second
 * applies the result through SimilarityTransform::Apply and gives the remaining distance. Because
 * the generator is shared, adding or reordering a draw changes what is drawn after it.
 */
#include "tests/calibration/syntheticScene.h"

#include "numerics/mth/mthSolvers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

CztVect3<double> Unit(CztVect3<double> v) {
    CztVect3<double>::Normalize(v);
    return v;
}

} // namespace

// The position must differ from the target, or z has no direction. From (0, 0, -10) towards the
// origin z is (0, 0, 1), x becomes (-1, 0, 0) and y (0, -1, 0), a right-handed frame.
CztMatrix33 LookAtRotation(const CztVect3<double>& position, const CztVect3<double>& target) {
    const CztVect3<double> z = Unit(target - position);
    // Image rows run down: y is the world's -y seen from the camera when z is horizontal.
    CztVect3<double> x = CztVect3<double>::Cross(CztVect3<double>{0.0, -1.0, 0.0}, z);
    // Looking straight up or down makes z parallel to the y axis and the cross product vanish, so
    // the world's z axis is used instead to give x a direction.
    if (CztVect3<double>::Length(x) < 1e-9) {
        x = CztVect3<double>::Cross(CztVect3<double>{0.0, 0.0, 1.0}, z);
    }
    x = Unit(x);
    const CztVect3<double> y = CztVect3<double>::Cross(z, x);
    // Camera-to-world: the columns are the camera axes.
    return CztMatrix33{{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
}

SyntheticScene MakeSyntheticScene(const SyntheticSceneOptions& o) {
    SyntheticScene scene;
    std::mt19937 random(o.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    const CztVect3<double> centre = (o.boxMin + o.boxMax) * 0.5;
    const CztVect3<double> size = o.boxMax - o.boxMin;
    auto inBox = [&] {
        // Braces evaluate their elements left to right, so the draws go to x, y and z in a fixed
        // order; arguments in parentheses would leave that order open.
        return CztVect3<double>{o.boxMin.x + size.x * unit(random), o.boxMin.y + size.y * unit(random),
                                o.boxMin.z + size.z * unit(random)};
    };

    for (int p = 0; p < o.planeCount; ++p) {
        // A random normal through a random point of the inner half of the box.
        const CztVect3<double> normal = Unit({noise(random), noise(random), noise(random) + 1e-3});
        const CztVect3<double> through = centre + (inBox() - centre) * 0.5;
        scene.planes.push_back({normal.x, normal.y, normal.z, -CztVect3<double>::Dot(normal, through)});
    }
    for (int i = 0; i < o.pointCount; ++i) {
        CztVect3<double> point = inBox();
        int plane = -1;
        if (o.planeCount > 0) {
            plane = i % o.planeCount;
            const CztVect4<double>& q = scene.planes[static_cast<std::size_t>(plane)];
            const CztVect3<double> normal{q.x, q.y, q.z};
            // With a unit normal the bracket is the signed distance to the plane; removing it
            // along the normal drops the point onto the plane, which may carry it outside the box.
            point = point - normal * (CztVect3<double>::Dot(normal, point) + q.w);
        }
        scene.points.push_back(point);
        scene.pointPlanes.push_back(plane);
    }

    const double arc = o.arcDegrees * std::numbers::pi / 180.0;
    for (int c = 0; c < o.cameraCount; ++c) {
        // Six cameras over 90 degrees stand at -45, -27, -9, 9, 27 and 45 degrees. A single camera
        // takes 0, which also avoids dividing by zero.
        const double t = o.cameraCount > 1 ? -arc / 2.0 + arc * c / (o.cameraCount - 1) : 0.0;
        CztCamParam camera;
        camera.Reset();
        ZtLensInit(camera, o.code, o.width, (o.code & 15) == 1 ? o.height : -1);
        camera.calibrated = true;
        camera.position =
            centre + CztVect3<double>{o.arcRadius * std::sin(t), 0.0, -o.arcRadius * std::cos(t)};
        camera.rotation = LookAtRotation(camera.position, centre);
        if ((o.code & 15) == 1) {
            camera.focal = o.focal;
            camera.aspect = o.aspect;
            camera.cx = o.width / 2.0;
            camera.cy = o.height / 2.0;
        }
        for (int k = 0; k < 3; ++k) {
            camera.disto[k] = o.distortion[k];
        }
        scene.cameras.push_back(camera);
    }

    for (int c = 0; c < o.cameraCount; ++c) {
        const CztCamParam& camera = scene.cameras[static_cast<std::size_t>(c)];
        // Code 17 (a pinhole without distortion) has no lens pipeline of its own: the code-49 one with
        // k1 = 0 is the same projection.
        CztCamParam projection = camera;
        if (projection.type == 17) {
            projection.type = 49;
            std::fill(std::begin(projection.disto), std::end(projection.disto), 0.0);
        }
        for (int i = 0; i < o.pointCount; ++i) {
            CztVect2<double> pixel;
            if (!projection.ProjectPoint(scene.points[static_cast<std::size_t>(i)], pixel)) {
                continue;
            }
            // The test uses the exact pixel, before noise, so a stored pixel can lie just outside
            // the frame. The height comes from the camera because codes whose low four bits are
            // not 1 were set up with -1 instead of o.height.
            if (pixel.x < 0.0 || pixel.y < 0.0 || pixel.x >= o.width || pixel.y >= camera.height) {
                continue;
            }
            // The noise is drawn even for a sigma of 0, so changing noiseSigma leaves the points,
            // the choice of outliers and their directions as they were.
            pixel += CztVect2<double>{noise(random), noise(random)} * o.noiseSigma;
            bool outlier = false;
            if (o.outlierFraction > 0.0 && unit(random) < o.outlierFraction) {
                const double angle = 2.0 * std::numbers::pi * unit(random);
                double distance = o.outlierPixels;
                if (o.outlierPixelsMax > o.outlierPixels) {
                    distance += (o.outlierPixelsMax - o.outlierPixels) * unit(random);
                }
                pixel += CztVect2<double>{std::cos(angle), std::sin(angle)} * distance;
                outlier = true;
            }
            scene.observations.push_back({c, i, pixel, outlier});
        }
    }
    return scene;
}

CztVect3<double> SimilarityTransform::Apply(const CztVect3<double>& p) const {
    return Matrix33TimesVector(rotation, p) * scale + translation;
}

bool FitSimilarity(const std::vector<CztVect3<double>>& from, const std::vector<CztVect3<double>>& to,
                   SimilarityTransform& out) {
    const std::size_t n = from.size();
    if (n < 3 || to.size() != n) {
        return false;
    }
    CztVect3<double> ca;
    CztVect3<double> cb;
    for (std::size_t i = 0; i < n; ++i) {
        ca += from[i];
        cb += to[i];
    }
    ca = ca * (1.0 / static_cast<double>(n));
    cb = cb * (1.0 / static_cast<double>(n));
    // Rows belong to the source set and columns to the target; swapping them would yield the
    // inverse rotation.
    double s[3][3]{};
    double spreadA = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const CztVect3<double> a = from[i] - ca;
        const CztVect3<double> b = to[i] - cb;
        spreadA += CztVect3<double>::Dot(a, a);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                s[r][c] += a[r] * b[c];
            }
        }
    }
    // Coincident source points have no spread to divide by below; the negated test also catches
    // NaN.
    if (!(spreadA > 0.0)) {
        return false;
    }
    // Horn: the rotation is the unit quaternion of the largest eigenvalue of N.
    double nMatrix[16] = {s[0][0] + s[1][1] + s[2][2],
                          s[1][2] - s[2][1],
                          s[2][0] - s[0][2],
                          s[0][1] - s[1][0],
                          s[1][2] - s[2][1],
                          s[0][0] - s[1][1] - s[2][2],
                          s[0][1] + s[1][0],
                          s[2][0] + s[0][2],
                          s[2][0] - s[0][2],
                          s[0][1] + s[1][0],
                          -s[0][0] + s[1][1] - s[2][2],
                          s[1][2] + s[2][1],
                          s[0][1] - s[1][0],
                          s[2][0] + s[0][2],
                          s[1][2] + s[2][1],
                          -s[0][0] - s[1][1] + s[2][2]};
    double values[4];
    double vectors[16];
    mthVector w{4, values};
    mthMatrix v{4, 4, 0, vectors};
    if (mthEigenSymmetric(mthMatrix{4, 4, 0, nMatrix}, &w, &v) != 0) {
        return false;
    }
    const double* q = vectors + 12; // row 3: the largest eigenvalue
    // The matrix entries are quadratic in q, so q and -q, equally valid eigenvectors, give the
    // same rotation.
    const double q0 = q[0];
    const double qx = q[1];
    const double qy = q[2];
    const double qz = q[3];
    out.rotation = CztMatrix33{
        {q0 * q0 + qx * qx - qy * qy - qz * qz, 2 * (qx * qy - q0 * qz), 2 * (qx * qz + q0 * qy),
         2 * (qy * qx + q0 * qz), q0 * q0 - qx * qx + qy * qy - qz * qz, 2 * (qy * qz - q0 * qx),
         2 * (qz * qx - q0 * qy), 2 * (qz * qy + q0 * qx), q0 * q0 - qx * qx - qy * qy + qz * qz}};
    double projected = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        projected += CztVect3<double>::Dot(to[i] - cb, Matrix33TimesVector(out.rotation, from[i] - ca));
    }
    // Least-squares scale for the rotation just found: if the target is the source turned and
    // enlarged 2.5 times, projected is 2.5 * spreadA.
    out.scale = projected / spreadA;
    out.translation = cb - Matrix33TimesVector(out.rotation, ca) * out.scale;
    return true;
}

double SimilarityRms(const SimilarityTransform& t, const std::vector<CztVect3<double>>& from,
                     const std::vector<CztVect3<double>>& to) {
    // Empty or unequal lists give 0, the same value as a perfect match, so callers have to make
    // sure of the sizes themselves.
    if (from.empty() || from.size() != to.size()) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const CztVect3<double> d = t.Apply(from[i]) - to[i];
        sum += CztVect3<double>::Dot(d, d);
    }
    return std::sqrt(sum / static_cast<double>(from.size()));
}
