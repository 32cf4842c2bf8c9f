// The dense step's stereo on a small rendered capture: PatchMatch of one 320 x 240 photo of the room
// corner against two neighbours, from random planes, on every core, with its speed (reference
// pixels per second) and beside it the share of pixels whose depth lies within 1 % of the true one.
// No ratio: no installed peer does the same work (OpenCV's StereoSGBM matches rectified pairs along
// their rows, and its sample pair is not installed).
#include "dense/ztPatchMatch.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using ztscene::V3;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFocal = 288.0;

// Three cameras on an arc round the corner, looking at it, as a capture walks past.
std::vector<CztCamParam> Cameras() {
    std::vector<CztCamParam> cameras;
    for (int i = 0; i < 3; ++i) {
        const double phi = (35.0 + 10.0 * i) * std::numbers::pi / 180.0;
        const V3 position{-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3 + 0.1 * i};
        cameras.push_back(ztscene::LookAt(position, {-2.2, 3.2, 0.6}, 49, kFocal, kWidth, kHeight));
    }
    return cameras;
}

CztDenseView Render(const ztscene::Scene& scene, const CztCamParam& camera, std::uint32_t seed) {
    // The renderer casts rays at whole pixel positions; the calibration puts centres at halves.
    CztCamParam sampled = camera;
    sampled.cx -= 0.5;
    sampled.cy -= 0.5;
    const auto gray = scene.RenderGray(sampled, kWidth, kHeight, 1.5, seed);
    CztDenseView view;
    view.camera = CztDenseCamera::FromCalibration(camera, 1.0);
    view.image.width = kWidth;
    view.image.height = kHeight;
    view.image.values.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            view.image.values[static_cast<std::size_t>(y) * kWidth + x] =
                static_cast<float>(gray->GetRow(y)[x].value) / 255.0f;
        }
    }
    return view;
}

// The share of the map's pixels whose depth is within 1 % of the depth the scene has there.
double ShareWithinOnePercent(const ztscene::Scene& scene, const CztCamParam& camera, const CztDenseView& view,
                             const CztDepthMap& map) {
    CztCamParam sampled = camera;
    sampled.cx -= 0.5;
    sampled.cy -= 0.5;
    int good = 0;
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            V3 hit;
            if (!scene.Shade(sampled.position,
                             sampled.PixelToWorldRay({static_cast<double>(x), static_cast<double>(y)}),
                             &hit)) {
                continue;
            }
            const double truth = view.camera.ToCamera(hit).z;
            const double depth = map.depth[map.Index(x, y)];
            good += std::fabs(depth - truth) <= 0.01 * truth ? 1 : 0;
        }
    }
    return static_cast<double>(good) / (static_cast<double>(map.width) * map.height);
}

void BM_PatchMatchRoom(benchmark::State& state) {
    const ztscene::Scene scene = ztscene::RoomCorner();
    const std::vector<CztCamParam> cameras = Cameras();
    std::vector<CztDenseView> views;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        views.push_back(Render(scene, cameras[i], static_cast<std::uint32_t>(i + 1)));
    }
    const std::vector<const CztDenseView*> sources{&views[0], &views[2]};
    const CztPatchMatchOptions options;
    CztDepthMap map;
    for (auto _ : state) {
        if (!ZtPatchMatch(views[1], sources, {}, 0.5, 12.0, options, map)) {
            state.SkipWithError("the stereo stopped");
            return;
        }
        benchmark::DoNotOptimize(map.depth.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
    state.counters["within 1 %"] = ShareWithinOnePercent(scene, cameras[1], views[1], map);
}
BENCHMARK(BM_PatchMatchRoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
