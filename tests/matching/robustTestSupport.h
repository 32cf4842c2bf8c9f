/*
 * Generates repeatable point sets from a known homography and a known plane, spoils a fixed
 * pattern of entries, and fits each set with the robust estimator. An entry's position in its
 * vector is also its key in the estimator, so the returned inlier keys can be compared with the
 * unspoilt entries. The fits set the scoring limits, add the data with entry 0 flagged, call Run,
 * and only then read the model and inliers.
 */
#pragma once

#include "matching/ztRobustEstimator.h"
#include "numerics/camera/ztCamParam.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

// Seeded scenes with known models and 30 % outliers for the robust estimator's six kinds.

namespace robusttest {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// A pinhole camera (lens 113, 1000 × 750 pixels) at centre, looking at target.
inline CztCamParam LookAt(const V3& centre, const V3& target) {
    CztCamParam camera;
    ZtLensInit(camera, 113, 1000, 750);
    camera.position = centre;
    V3 z = target - centre;
    V3::Normalize(z);
    V3 x = V3::Cross(z, V3{0, 0, 1});
    // Looking straight up or down makes z parallel to the world's up axis and the cross product
    // nearly zero, which has no usable direction to normalise.
    if (V3::Length(x) < 1e-6) {
        x = V3{1, 0, 0};
    }
    V3::Normalize(x);
    // Both factors are perpendicular unit vectors, so y needs no normalising. For z = (0, 1, 0), x
    // is (1, 0, 0) and y is (0, 0, −1): image y points down in the world.
    const V3 y = V3::Cross(z, x);
    // Columns are the camera's axes in the world.
    camera.rotation = CztMatrix33{{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
    camera.calibrated = true;
    return camera;
}

inline V2 Project(const CztCamParam& camera, const V3& point) {
    V2 pixel;
    camera.ProjectPoint(point, pixel);
    return pixel;
}

// Indices i with i % 10 ≥ 7 are the outliers of every scene, so that key 0 is an inlier.
inline bool IsOutlier(int i) { return i % 10 >= 7; }

inline std::set<int> ExpectedInliers(int n) {
    std::set<int> keys;
    for (int i = 0; i < n; ++i) {
        if (!IsOutlier(i)) {
            keys.insert(i);
        }
    }
    return keys;
}

using Pair33 = CztModel_Pair<V3, V3>;
using HomographyEstimator = CztRobustEstimator<CztModelHomography, CztGenericRANSAC<CztScoring_RANSAC>>;
using PlaneEstimator = CztRobustEstimator<CztModelPlane, CztGenericRANSAC<CztScoring_MSAC>>;

// For points with x and y from 0 to 1000 the divisor 1 + 1e-4 x − 5e-5 y stays between 0.95 and
// 1.1, well away from zero.
inline const CztMatrix33 kTrueHomography{{1.1, 0.05, 20.0, -0.03, 0.95, -15.0, 1e-4, -5e-5, 1.0}};

inline std::vector<Pair33> MakeHomographyPairs(int n) {
    std::vector<Pair33> pairs;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> image(0.0, 1000.0);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (int i = 0; i < n; ++i) {
        const V3 p{image(random), image(random), 1.0};
        const V3 h = Matrix33TimesVector(kTrueHomography, p);
        V3 q{h.x / h.z + noise(random), h.y / h.z + noise(random), 1.0};
        if (IsOutlier(i)) {
            // The shift of 25 to 37 pixels is far above the noise of 0.2 and the threshold of 2: i
            // = 7 gives 32, i = 17 gives 29.
            q.x += 25.0 + i % 13;
        }
        pairs.push_back({p, q});
    }
    return pairs;
}

struct HomographyOutcome {
    int result;
    CztMatrix33 model;
    std::set<int> inliers;
    int maxSamples;
};

inline HomographyOutcome FitHomography(const std::vector<Pair33>& pairs) {
    HomographyEstimator estimator(81, true);
    estimator.Scoring().m_dInlierThreshold = 2.0;
    estimator.Scoring().m_nMinInliers = 4;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        estimator.AddData(static_cast<int>(i), pairs[i], i == 0);
    }
    HomographyOutcome outcome;
    outcome.result = estimator.Run();
    outcome.model = estimator.GetModel(0);
    estimator.GetInliers(outcome.inliers, 0);
    outcome.maxSamples = estimator.MaxSamples();
    return outcome;
}

inline const CztPlane3D kTruePlane(CztVect4<double>{0.3, -0.2, 1.0, -1.0});

inline std::vector<V3> MakePlanePoints() {
    std::vector<V3> points;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> spread(-2.0, 2.0);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::uniform_real_distribution<double> off(0.3, 1.5);
    V3 normal{kTruePlane.a, kTruePlane.b, kTruePlane.c};
    V3::Normalize(normal);
    int inliers = 0;
    // Position and i agree up to i = 25, which brings the 20th inlier. Then i = 26 adds nothing,
    // and the outliers 27, 28 and 29 land at positions 26, 27 and 28, so the inlier keys are those
    // of ExpectedInliers(26), not of ExpectedInliers(29).
    for (int i = 0; inliers < 20 || points.size() < 29; ++i) {
        const double x = spread(random);
        const double y = spread(random);
        const V3 onPlane{x, y, 1.0 - 0.3 * x + 0.2 * y};
        if (IsOutlier(i) && i > 0) {
            // The normal has unit length, so the offset is a true distance, at least 15 times the
            // threshold cap of 0.02.
            points.push_back(onPlane + (i % 2 ? 1.0 : -1.0) * off(random) * normal);
        } else if (inliers < 20) {
            points.push_back(onPlane + noise(random) * normal);
            ++inliers;
        }
    }
    return points;
}

// The plane of MakePlanePoints with the settings of the splat extraction: key 0 mandatory, minimum
// inliers 2, no early stop, threshold capped at 0.02.
struct PlaneOutcome {
    int result;
    CztPlane3D model;
    std::set<int> inliers;
};

inline PlaneOutcome FitPlane(const std::vector<V3>& points) {
    PlaneEstimator estimator(20, false);
    estimator.Scoring().m_dStopThreshold = 0.0;
    estimator.Scoring().m_nMinInliers = 2;
    estimator.Scoring().m_dThresholdCap = 0.02;
    for (std::size_t i = 0; i < points.size(); ++i) {
        estimator.AddData(static_cast<int>(i), points[i], i == 0);
    }
    PlaneOutcome outcome;
    outcome.result = estimator.Run();
    outcome.model = estimator.GetModel(0);
    estimator.GetInliers(outcome.inliers, 0);
    return outcome;
}

} // namespace robusttest
