// The lens pipelines on one million points: rays to pixels and pixels to rays for the default pinhole
// code 113 (inverse "234" distortion), the equidistant fish-eye 120 (inverse "234") and the tabulated
// fish-eye 25, beside OpenCV doing the nearest job on the same rays: projectPoints and undistortPoints
// (radial k1, k2, k3) for the pinhole, fisheye::projectPoints and fisheye::undistortPoints
// (equidistant angle polynomial) for the fish-eyes. Both sides run on one thread.
//
// Code 113 keeps its polynomial on the unprojecting side, so our projection solves a quartic per
// point where OpenCV evaluates its polynomial, and our unprojection evaluates one where OpenCV
// iterates.
#include "bench/benchRatio.h"
#include "numerics/camera/ztCamParam.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kPoints = 1000000;

const bool g_singleThread = [] {
    cv::setNumThreads(1);
    return true;
}();

bool IsFisheye(int code) { return (code & 15) != 1; }

// Unit rays that a 3000 x 2000 photo of the code sees: inside the frame of the pinhole, within 80° of
// the axis of the fish-eyes.
const std::vector<cv::Point3d>& Rays(int code) {
    static std::vector<cv::Point3d> pinhole;
    static std::vector<cv::Point3d> fisheye;
    std::vector<cv::Point3d>& rays = IsFisheye(code) ? fisheye : pinhole;
    if (rays.empty()) {
        std::mt19937 rng(IsFisheye(code) ? 120 : 113);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        rays.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            cv::Point3d ray;
            if (IsFisheye(code)) {
                const double theta = 80.0 * std::numbers::pi / 180.0 * (0.5 + 0.5 * unit(rng));
                const double phi = std::numbers::pi * unit(rng);
                ray = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            } else {
                ray = {0.5 * unit(rng), 0.33 * unit(rng), 1.0};
            }
            rays.push_back(ray / cv::norm(ray));
        }
    }
    return rays;
}

CztCamParam Camera(int code) {
    CztCamParam camera;
    ZtLensInit(camera, code, 3000, 2000);
    if (code != 25) {
        // Ordinary barrel distortion, whose quartic has four real roots.
        camera.disto[0] = -0.08;
        camera.disto[1] = 0.01;
        camera.disto[2] = 0.002;
    }
    return camera;
}

cv::Matx33d CvIntrinsics(const CztCamParam& camera) {
    return {camera.focal, 0.0, camera.cx, 0.0, camera.focal * camera.aspect, camera.cy, 0.0, 0.0, 1.0};
}

// OpenCV's radial terms of the same size as ours.
cv::Mat CvDistortion(int code) {
    return IsFisheye(code) ? (cv::Mat_<double>(4, 1) << -0.05, 0.01, 0.002, 0.0)
                           : (cv::Mat_<double>(5, 1) << -0.08, 0.01, 0.0, 0.0, 0.002);
}

void Project(const CztCamParam& camera, const std::vector<cv::Point3d>& rays,
             std::vector<CztVect2<double>>& pixels) {
    for (std::size_t i = 0; i < rays.size(); ++i) {
        ZtLensProject(camera, {rays[i].x, rays[i].y, rays[i].z}, pixels[i]);
    }
}

// OpenCV's projection of the rays as points in front of a camera at the origin.
struct CvCamera {
    explicit CvCamera(int code)
        : fisheye(IsFisheye(code)), k(CvIntrinsics(Camera(code))), distortion(CvDistortion(code)) {}

    void Project(const std::vector<cv::Point3d>& rays, std::vector<cv::Point2d>& pixels) const {
        const cv::Vec3d zero(0.0, 0.0, 0.0);
        if (fisheye) {
            cv::fisheye::projectPoints(rays, pixels, zero, zero, k, distortion);
        } else {
            cv::projectPoints(rays, zero, zero, k, distortion, pixels);
        }
    }

    bool fisheye;
    cv::Matx33d k;
    cv::Mat distortion;
};

void BM_LensProject(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const std::vector<cv::Point3d>& rays = Rays(code);
    const CztCamParam camera = Camera(code);
    std::vector<CztVect2<double>> pixels(rays.size());
    for (auto _ : state) {
        Project(camera, rays, pixels);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void BM_LensUnproject(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const std::vector<cv::Point3d>& rays = Rays(code);
    const CztCamParam camera = Camera(code);
    std::vector<CztVect2<double>> pixels(rays.size());
    Project(camera, rays, pixels);
    std::vector<CztVect3<double>> back(rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            back[i] = ZtLensUnproject(camera, pixels[i]);
        }
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
}

void BM_CvProjectPoints(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const std::vector<cv::Point3d>& rays = Rays(code);
    const CvCamera camera(code);
    std::vector<cv::Point2d> pixels(rays.size());
    for (auto _ : state) {
        camera.Project(rays, pixels);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void BM_CvUndistortPoints(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const std::vector<cv::Point3d>& rays = Rays(code);
    const CvCamera camera(code);
    std::vector<cv::Point2d> pixels(rays.size());
    camera.Project(rays, pixels);
    std::vector<cv::Point2d> normalised(rays.size());
    for (auto _ : state) {
        if (camera.fisheye) {
            cv::fisheye::undistortPoints(pixels, normalised, camera.k, camera.distortion);
        } else {
            cv::undistortPoints(pixels, normalised, camera.k, camera.distortion);
        }
        benchmark::DoNotOptimize(normalised.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_LensProject)->Arg(113)->Arg(120)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvProjectPoints)->Arg(113)->Arg(120)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensUnproject)->Arg(113)->Arg(120)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvUndistortPoints)->Arg(113)->Arg(120)->Arg(25)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration project113("BM_LensProject/113", "BM_CvProjectPoints/113");
const KilvoBenchPairRegistration project120("BM_LensProject/120", "BM_CvProjectPoints/120");
const KilvoBenchPairRegistration project25("BM_LensProject/25", "BM_CvProjectPoints/25");
const KilvoBenchPairRegistration unproject113("BM_LensUnproject/113", "BM_CvUndistortPoints/113");
const KilvoBenchPairRegistration unproject120("BM_LensUnproject/120", "BM_CvUndistortPoints/120");
const KilvoBenchPairRegistration unproject25("BM_LensUnproject/25", "BM_CvUndistortPoints/25");

} // namespace
