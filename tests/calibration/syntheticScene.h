#pragma once

#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <vector>

// Seeded synthetic calibration scenes for the calibration tests: cameras on an arc looking at the
// centre of a box, points in the box or on planes through it, observations projected through the lens
// models with Gaussian noise and optional gross outliers. The same options give the same scene.
struct SyntheticSceneOptions {
    std::uint32_t seed = 1;
    // Cameras on a horizontal arc (in the x-z plane) around the box centre, all looking at it.
    int cameraCount = 6;
    double arcRadius = 10.0;
    double arcDegrees = 90.0;
    // Points uniform in the box, or (planeCount > 0) uniform on that many planes through it.
    int pointCount = 100;
    CztVect3<double> boxMin{-1.0, -1.0, -1.0};
    CztVect3<double> boxMax{1.0, 1.0, 1.0};
    int planeCount = 0;
    // Lens: the type code, the image size, the focal length in pixels, aspect, distortion. The
    // principal point is the image centre.
    int code = 49;
    int width = 4000;
    int height = 3000;
    double focal = 4000.0;
    double aspect = 1.0;
    double distortion[3]{};
    // Gaussian pixel noise, and the share of observations moved by outlierPixels in a random direction
    // (by a uniform distance between outlierPixels and outlierPixelsMax when the latter is larger).
    double noiseSigma = 0.5;
    double outlierFraction = 0.0;
    double outlierPixels = 50.0;
    double outlierPixelsMax = 0.0;
};

struct SyntheticObservation {
    int camera;
    int point;
    CztVect2<double> pixel;
    bool outlier;
};

struct SyntheticScene {
    std::vector<CztCamParam> cameras;
    std::vector<CztVect3<double>> points;
    // The plane index of each point; -1 for box points.
    std::vector<int> pointPlanes;
    // Planes (a, b, c, d) with a unit normal.
    std::vector<CztVect4<double>> planes;
    // Only points with an image inside the frame of a camera are observed there.
    std::vector<SyntheticObservation> observations;
};

SyntheticScene MakeSyntheticScene(const SyntheticSceneOptions& options);

// A camera at a position whose optical axis points at the target, image x axis horizontal.
CztMatrix33 LookAtRotation(const CztVect3<double>& position, const CztVect3<double>& target);

// to = scale R from + translation.
struct SimilarityTransform {
    double scale = 1.0;
    CztMatrix33 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    CztVect3<double> translation;

    CztVect3<double> Apply(const CztVect3<double>& p) const;
};

// The least-squares similarity from the first point set onto the second (Horn's closed form through
// the unit quaternion); false for fewer than three points or a degenerate set.
bool FitSimilarity(const std::vector<CztVect3<double>>& from, const std::vector<CztVect3<double>>& to,
                   SimilarityTransform& out);
// The root mean square distance between the mapped first set and the second.
double SimilarityRms(const SimilarityTransform& t, const std::vector<CztVect3<double>>& from,
                     const std::vector<CztVect3<double>>& to);
