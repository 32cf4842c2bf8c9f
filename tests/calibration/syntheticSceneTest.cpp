/*
 * Checks the synthetic scenes and the similarity fit against known values. The first two tests
 * compare generated pixels with the reprojection code and with exact projections, the third
 * recovers a chosen transform, and the last passes a scene through shot and point nodes to the
 * mean residual. Scenes come from fixed seeds, so with a given standard library the statistical
 * tolerances are met or missed the same way on each run.
 */
#include "tests/calibration/syntheticScene.h"
#include "calibration/engine/ztObservationGraph.h"
#include "numerics/camera/ztReprojection.h"
#include "numerics/ztRotation.h"
#include "tests/calibration/shotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SyntheticScene, SeededAndConsistentWithTheLensModels) {
    for (int code : {17, 49, 65, 81, 113, 19}) {
        SyntheticSceneOptions options;
        options.code = code;
        options.noiseSigma = 0.0;
        // Codes 17 and 19 are tested without distortion; the second coefficient is set for 65 and
        // 81 alone.
        options.distortion[0] = code == 17 || code == 19 ? 0.0 : 0.02;
        options.distortion[1] = code == 65 || code == 81 ? -0.01 : 0.0;
        const SyntheticScene scene = MakeSyntheticScene(options);
        const SyntheticScene again = MakeSyntheticScene(options);
        ASSERT_EQ(scene.observations.size(), again.observations.size()) << code;
        // With 6 cameras and 100 points this asks for more than 300 observations, so the loop
        // below cannot pass by having nothing to check.
        ASSERT_GT(scene.observations.size(),
                  static_cast<std::size_t>(options.cameraCount * options.pointCount / 2))
            << code;
        for (std::size_t i = 0; i < scene.observations.size(); ++i) {
            EXPECT_EQ(scene.observations[i].pixel, again.observations[i].pixel);
            const SyntheticObservation& o = scene.observations[i];
            CztVect3<double> residual;
            // The residual is computed from the stored camera, which keeps code 17 where the
            // generator projected through code 49, so this also checks that the two agree.
            ZtReprojectionResidual(residual, scene.cameras[static_cast<std::size_t>(o.camera)], o.pixel,
                                   scene.points[static_cast<std::size_t>(o.point)]);
            EXPECT_NEAR(CztVect3<double>::Length(residual), 0.0, 1e-6)
                << "code " << code << " observation " << i;
        }
    }
    SyntheticSceneOptions other;
    other.seed = 2;
    EXPECT_NE(MakeSyntheticScene(other).points[0], MakeSyntheticScene(SyntheticSceneOptions{}).points[0]);
}

TEST(SyntheticScene, NoiseOutliersAndPlanes) {
    SyntheticSceneOptions options;
    options.pointCount = 400;
    options.planeCount = 3;
    options.noiseSigma = 0.5;
    options.outlierFraction = 0.1;
    options.outlierPixels = 80.0;
    const SyntheticScene scene = MakeSyntheticScene(options);
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        // planeCount is 3, so the entries of pointPlanes are real indices and not -1.
        const CztVect4<double>& plane = scene.planes[static_cast<std::size_t>(scene.pointPlanes[i])];
        const CztVect3<double>& p = scene.points[i];
        EXPECT_NEAR(plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w, 0.0, 1e-12);
    }
    double sum2 = 0.0;
    int inliers = 0;
    int outliers = 0;
    for (const SyntheticObservation& o : scene.observations) {
        CztVect2<double> exact;
        ASSERT_TRUE(scene.cameras[static_cast<std::size_t>(o.camera)].ProjectPoint(
            scene.points[static_cast<std::size_t>(o.point)], exact));
        const double error = CztVect2<double>::Length(o.pixel - exact);
        if (o.outlier) {
            ++outliers;
            // The shift is exactly 80 here because outlierPixelsMax stays 0; the limit of 60
            // leaves 20 pixels for noise of sigma 0.5.
            EXPECT_GT(error, 60.0);
        } else {
            ++inliers;
            sum2 += error * error;
        }
    }
    // The mean square of a 2D Gaussian error is 2 sigma^2.
    EXPECT_NEAR(std::sqrt(sum2 / inliers), 0.5 * std::sqrt(2.0), 0.05);
    // For 2400 observations, the most that 6 cameras and 400 points can give, the share has a
    // standard deviation near 0.006, so 0.03 is about five of them.
    EXPECT_NEAR(static_cast<double>(outliers) / (inliers + outliers), 0.1, 0.03);
}

TEST(FitSimilarity, RecoversAKnownTransform) {
    const SyntheticScene scene = MakeSyntheticScene(SyntheticSceneOptions{});
    SimilarityTransform truth;
    truth.scale = 2.5;
    ZtEulerToMatrixByOrder(1, 0.3, -0.7, 1.9, truth.rotation.m);
    truth.translation = {4.0, -1.0, 0.5};
    std::vector<CztVect3<double>> moved;
    for (const CztVect3<double>& p : scene.points) {
        moved.push_back(truth.Apply(p));
    }
    SimilarityTransform fit;
    ASSERT_TRUE(FitSimilarity(scene.points, moved, fit));
    EXPECT_NEAR(fit.scale, 2.5, 1e-12);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(fit.rotation.m[i], truth.rotation.m[i], 1e-12);
    }
    EXPECT_LT(SimilarityRms(fit, scene.points, moved), 1e-12);
    // Two points are below the minimum of three. The three equal points after that pass the count
    // check but have zero spread, since 3 * (1.0 / 3) rounds to exactly 1.
    EXPECT_FALSE(FitSimilarity({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, fit));
    EXPECT_FALSE(FitSimilarity({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, fit));
}

// The scene through shot nodes and the observation graph: without noise every residual vanishes,
// with noise the mean residual is the noise's mean length.
TEST(SyntheticScene, ThroughTheObservationGraph) {
    for (double sigma : {0.0, 0.5}) {
        SyntheticSceneOptions options;
        options.noiseSigma = sigma;
        options.pointCount = 300;
        options.distortion[0] = 0.01;
        const SyntheticScene scene = MakeSyntheticScene(options);
        const FakeScanDevice device(options.width, options.height, 36.0, 24.0);
        auto* shots = new CztENodeCompositeMap;
        auto* points = new CztENodeCompositeMap;
        // Each map is made its own parent while the nodes are in use; the RemoveParent calls at
        // the end undo exactly this.
        shots->AddParent(shots);
        points->AddParent(points);
        std::set<int> shotIds;
        std::set<int> pointIds;
        for (std::size_t c = 0; c < scene.cameras.size(); ++c) {
            // The scene indices serve as node ids, so the camera and point numbers in the
            // observations find their nodes without a translation table.
            shots->SetSon(static_cast<int>(c),
                          MakeShotFromRecord(scene.cameras[c], &device, static_cast<int>(c)));
            shotIds.insert(static_cast<int>(c));
        }
        for (std::size_t p = 0; p < scene.points.size(); ++p) {
            points->SetSon(static_cast<int>(p), MakePoint(scene.points[p]));
            pointIds.insert(static_cast<int>(p));
        }
        CztEObservationMap observations;
        CztECovarianceMap covariances;
        for (const SyntheticObservation& o : scene.observations) {
            observations.Set(o.camera, o.point, o.pixel);
        }
        // For sigma 0.5 the expected mean is 0.5 * 1.2533 = 0.627 pixels.
        const double mean = ZtMeanProjectionResidual(&observations, nullptr, &covariances, shots, points,
                                                     shotIds, pointIds, true);
        if (sigma == 0.0) {
            EXPECT_NEAR(mean, 0.0, 1e-6);
        } else {
            // The mean length of a 2D Gaussian error is sigma sqrt(pi / 2); the distortion term
            // changes it by well under a percent in this field of view.
            EXPECT_NEAR(mean, sigma * std::sqrt(std::numbers::pi / 2.0), 0.05);
        }
        shots->RemoveParent(shots);
        points->RemoveParent(points);
    }
}
