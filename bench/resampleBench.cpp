// Resampling of a 24-megapixel photo to a thumbnail and to screen size, and cube faces cut from an
// 8000 x 4000 panorama, each beside OpenCV doing the same job with a kernel of the same size on the
// same pixels. Both sides run on one thread (the per-thread comparison); the screen-size cubic
// resample also runs on every thread of both.
#include "bench/benchRatio.h"
#include "image/ztPanorama.h"
#include "image/ztResample.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Smooth colour with some noise, the same for both sides: our image and a top-down OpenCV copy.
struct Picture {
    Picture(int width, int height) : image(width, height) {
        std::mt19937 random(11);
        for (int r = 0; r < height; ++r) {
            CztColor* row = image.GetRow(r);
            for (int c = 0; c < width; ++c) {
                const auto noise = static_cast<int>(random() % 32);
                row[c] = {static_cast<std::uint8_t>((c / 8 + noise) & 255),
                          static_cast<std::uint8_t>((r / 8 + noise) & 255),
                          static_cast<std::uint8_t>(((c + r) / 16 + noise) & 255)};
            }
        }
        const cv::Mat bottomUp(height, width, CV_8UC3, image.GetPixelBuffer(), image.GetBytesPerLine());
        cv::flip(bottomUp, mat, 0);
    }
    CztImageT<CztColor> image;
    cv::Mat mat;
};

const Picture& Photo() {
    static const Picture photo(6000, 4000);
    return photo;
}

const Picture& Panorama() {
    static const Picture panorama(8000, 4000);
    return panorama;
}

// The thread count of a run: 1, or 0 for the default team of each side.
void SetThreads(int threads) {
    ZtSetParallelWorkers(threads > 0 ? threads : 0);
    cv::setNumThreads(threads > 0 ? threads : -1);
}

void Ours(benchmark::State& state, int width, int height, int kind, int threads) {
    SetThreads(threads);
    const auto& photo = Photo();
    for (auto _ : state) {
        std::unique_ptr<CztImageT<CztColor>> result(
            photo.image.ResampleRect(0, 0, 6000, 4000, width, height, kind));
        benchmark::DoNotOptimize(result->GetPixelBuffer());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void OpenCv(benchmark::State& state, int width, int height, int interpolation, int threads) {
    SetThreads(threads);
    const auto& photo = Photo();
    for (auto _ : state) {
        cv::Mat result;
        cv::resize(photo.mat, result, cv::Size(width, height), 0, 0, interpolation);
        benchmark::DoNotOptimize(result.data);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// The thumbnail of the photo strip: 256 wide, Keys cubic (4 x 4 taps).
void BM_Ours_ThumbnailCubic(benchmark::State& s) { Ours(s, 256, 170, kZtInterpolationBicubic, 1); }
void BM_OpenCV_ThumbnailCubic(benchmark::State& s) { OpenCv(s, 256, 170, cv::INTER_CUBIC, 1); }
// Screen size, cubic, bilinear (2 x 2) and Lanczos 4 (8 x 8).
void BM_Ours_ScreenCubic(benchmark::State& s) { Ours(s, 1920, 1280, kZtInterpolationBicubic, 1); }
void BM_OpenCV_ScreenCubic(benchmark::State& s) { OpenCv(s, 1920, 1280, cv::INTER_CUBIC, 1); }
void BM_Ours_ScreenBilinear(benchmark::State& s) { Ours(s, 1920, 1280, kZtInterpolationBilinear, 1); }
void BM_OpenCV_ScreenBilinear(benchmark::State& s) { OpenCv(s, 1920, 1280, cv::INTER_LINEAR, 1); }
void BM_Ours_ScreenLanczos4(benchmark::State& s) { Ours(s, 1920, 1280, kZtInterpolationLanczos4, 1); }
void BM_OpenCV_ScreenLanczos4(benchmark::State& s) { OpenCv(s, 1920, 1280, cv::INTER_LANCZOS4, 1); }
// The same on every thread of each side.
void BM_Ours_ScreenCubicAllThreads(benchmark::State& s) { Ours(s, 1920, 1280, kZtInterpolationBicubic, 0); }
void BM_OpenCV_ScreenCubicAllThreads(benchmark::State& s) { OpenCv(s, 1920, 1280, cv::INTER_CUBIC, 0); }

// The quick bilinear of Resample with kind 2, always on the caller's thread.
void BM_Ours_ScreenQuick(benchmark::State& state) {
    SetThreads(1);
    const auto& photo = Photo();
    for (auto _ : state) {
        std::unique_ptr<CztImageT<CztColor>> result(
            photo.image.Resample(1920, 1280, kZtInterpolationBilinear));
        benchmark::DoNotOptimize(result->GetPixelBuffer());
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1280);
}

BENCHMARK(BM_Ours_ThumbnailCubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ThumbnailCubic)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairThumbnail("BM_Ours_ThumbnailCubic", "BM_OpenCV_ThumbnailCubic");
BENCHMARK(BM_Ours_ScreenCubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ScreenCubic)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairScreenCubic("BM_Ours_ScreenCubic", "BM_OpenCV_ScreenCubic");
BENCHMARK(BM_Ours_ScreenBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ScreenBilinear)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairScreenBilinear("BM_Ours_ScreenBilinear", "BM_OpenCV_ScreenBilinear");
BENCHMARK(BM_Ours_ScreenQuick)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairScreenQuick("BM_Ours_ScreenQuick", "BM_OpenCV_ScreenBilinear");
BENCHMARK(BM_Ours_ScreenLanczos4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ScreenLanczos4)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairScreenLanczos("BM_Ours_ScreenLanczos4", "BM_OpenCV_ScreenLanczos4");
BENCHMARK(BM_Ours_ScreenCubicAllThreads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ScreenCubicAllThreads)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairScreenAll("BM_Ours_ScreenCubicAllThreads",
                                               "BM_OpenCV_ScreenCubicAllThreads");

// The six 2000 x 2000 faces of the 8000 x 4000 panorama, bilinear, paired two ways. Ours works the
// directions out as it goes, so the whole job is paired with OpenCV making its maps (the same
// directions, by the formulas of the face sampler) and then remapping. The sampling alone is paired
// with the remap of ready maps: ours samples the same positions (in the double precision its faces
// work in) by the row pass its faces are sampled with.
constexpr int kFace = 2000;

struct FaceMaps {
    cv::Mat x, y;
};

// The positions of the float maps as doubles, for our side.
struct FacePositions {
    std::vector<double> x, y;
};

// Face orientations by index, rows of M: pixel (i, j) looks along M (i - c, j - c, c).
constexpr double kOrientations[6][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},   {0, 0, 1, 0, 1, 0, -1, 0, 0},
                                        {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, -1, 0, 1, 0, 1, 0, 0},
                                        {1, 0, 0, 0, 0, -1, 0, 1, 0},  {1, 0, 0, 0, 0, 1, 0, -1, 0}};

void MakeMaps(const double (&a)[9], FaceMaps& f) {
    const double width = 8000, height = 4000, c = (kFace - 1) * 0.5, pi = std::numbers::pi;
    for (int j = 0; j < kFace; ++j) {
        float* xs = f.x.ptr<float>(j);
        float* ys = f.y.ptr<float>(j);
        for (int i = 0; i < kFace; ++i) {
            const double vx = i - c, vy = j - c, l = std::sqrt(vx * vx + vy * vy + c * c);
            const double dx = (a[0] * vx + a[1] * vy + a[2] * c) / l;
            const double dy = (a[3] * vx + a[4] * vy + a[5] * c) / l;
            const double dz = (a[6] * vx + a[7] * vy + a[8] * c) / l;
            double x = std::atan2(-dx, -dz) * width * 0.5 / pi;
            if (x < 0) {
                x += width;
            }
            xs[i] = static_cast<float>(x);
            ys[i] = static_cast<float>((std::asin(dy) / pi + 0.5) * height);
        }
    }
}

const std::vector<FaceMaps>& Maps() {
    static const std::vector<FaceMaps> maps = [] {
        std::vector<FaceMaps> all;
        for (const auto& a : kOrientations) {
            FaceMaps f{cv::Mat(kFace, kFace, CV_32FC1), cv::Mat(kFace, kFace, CV_32FC1)};
            MakeMaps(a, f);
            all.push_back(std::move(f));
        }
        return all;
    }();
    return maps;
}

void BM_Ours_CubeFaces(benchmark::State& state) {
    SetThreads(1);
    const auto& panorama = Panorama();
    CztImageT<CztColor>* face = nullptr;
    for (auto _ : state) {
        for (int index = 0; index < 6; ++index) {
            CubeFaceFromEquirectangular(panorama.image, &face, index, kFace, kZtInterpolationBilinear);
            benchmark::DoNotOptimize(face->GetPixelBuffer());
        }
    }
    delete face;
    state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}

// The maps are made into the same two matrices for every face, as the face is.
void BM_OpenCV_CubeFacesWithMaps(benchmark::State& state) {
    SetThreads(1);
    const auto& panorama = Panorama();
    FaceMaps f{cv::Mat(kFace, kFace, CV_32FC1), cv::Mat(kFace, kFace, CV_32FC1)};
    cv::Mat face(kFace, kFace, CV_8UC3);
    for (auto _ : state) {
        for (const auto& a : kOrientations) {
            MakeMaps(a, f);
            cv::remap(panorama.mat, face, f.x, f.y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(face.data);
        }
    }
    state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}

const std::vector<FacePositions>& Positions() {
    static const std::vector<FacePositions> positions = [] {
        std::vector<FacePositions> all;
        for (const FaceMaps& f : Maps()) {
            FacePositions p;
            for (int j = 0; j < kFace; ++j) {
                p.x.insert(p.x.end(), f.x.ptr<float>(j), f.x.ptr<float>(j) + kFace);
                p.y.insert(p.y.end(), f.y.ptr<float>(j), f.y.ptr<float>(j) + kFace);
            }
            all.push_back(std::move(p));
        }
        return all;
    }();
    return positions;
}

void BM_Ours_CubeFaceSampling(benchmark::State& state) {
    SetThreads(1);
    const auto& panorama = Panorama();
    const auto& positions = Positions();
    CztImageT<CztColor> face(kFace, kFace);
    for (auto _ : state) {
        for (const FacePositions& p : positions) {
            for (int j = 0; j < kFace; ++j) {
                const auto first = static_cast<std::size_t>(j) * kFace;
                SampleBilinearRow(panorama.image, p.x.data() + first, p.y.data() + first, kFace,
                                  face.GetRow(j));
            }
            benchmark::DoNotOptimize(face.GetPixelBuffer());
        }
    }
    state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}

void BM_OpenCV_CubeFaces(benchmark::State& state) {
    SetThreads(1);
    const auto& panorama = Panorama();
    const auto& maps = Maps();
    cv::Mat face(kFace, kFace, CV_8UC3);
    for (auto _ : state) {
        for (const FaceMaps& f : maps) {
            cv::remap(panorama.mat, face, f.x, f.y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(face.data);
        }
    }
    state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}

BENCHMARK(BM_Ours_CubeFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_CubeFacesWithMaps)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairCubeFaces("BM_Ours_CubeFaces", "BM_OpenCV_CubeFacesWithMaps");
BENCHMARK(BM_Ours_CubeFaceSampling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_CubeFaces)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairCubeSampling("BM_Ours_CubeFaceSampling", "BM_OpenCV_CubeFaces");

} // namespace
