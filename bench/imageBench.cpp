// Pixel-type conversions of a 24-megapixel image, each beside OpenCV doing the same conversion on the
// same pixels. Both sides convert into a target made, and written once, before the timing; OpenCV runs
// on one thread, as ours do.
#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "image/ztImageConvert.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Random pixels, the same for both sides: our image, and an OpenCV copy of it.
template <typename P>
struct Source {
    Source() : image(kWidth, kHeight) {
        std::mt19937 random(7);
        auto* bytes = image.GetPixelBuffer();
        const std::size_t size = static_cast<std::size_t>(image.GetBytesPerLine()) * kHeight;
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<unsigned char>(random());
        }
        constexpr int channels = CztPixelTraits<P>::kChannels;
        // Our block holds the rows bottom-up; OpenCV gets a top-down copy of the same picture.
        const cv::Mat bottomUp(kHeight, kWidth, CV_8UC(channels), image.GetPixelBuffer(),
                               image.GetBytesPerLine());
        cv::flip(bottomUp, mat, 0);
    }
    CztImageT<P> image;
    cv::Mat mat;
};

template <typename P>
const Source<P>& SourceOf() {
    static const Source<P> source;
    return source;
}

const bool singleThreadedOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();

// Both sides convert into a target made before the timing, so that neither pays the kernel's page
// faults of a fresh 24-144 MB block on every iteration.
template <typename D, typename S>
void Ours(benchmark::State& state) {
    const auto& source = SourceOf<S>();
    CztImageT<D> target(kWidth, kHeight);
    // Once before the timing, as OpenCV's side does: the target's pages are touched here.
    ZtConvertPixels(source.image, target);
    for (auto _ : state) {
        ZtConvertPixels(source.image, target);
        benchmark::DoNotOptimize(target.GetPixelBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

template <typename S>
void OpenCvColor(benchmark::State& state, int code) {
    const auto& source = SourceOf<S>();
    cv::Mat target;
    cv::cvtColor(source.mat, target, code);
    for (auto _ : state) {
        cv::cvtColor(source.mat, target, code);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Ours_RGBToGray(benchmark::State& s) { Ours<CztGrayT<std::uint8_t>, CztColor>(s); }
void BM_OpenCV_RGBToGray(benchmark::State& s) { OpenCvColor<CztColor>(s, cv::COLOR_BGR2GRAY); }
void BM_Ours_RGBAToGray(benchmark::State& s) { Ours<CztGrayT<std::uint8_t>, CztRGBA>(s); }
void BM_OpenCV_RGBAToGray(benchmark::State& s) { OpenCvColor<CztRGBA>(s, cv::COLOR_BGRA2GRAY); }
void BM_Ours_RGBAToRGB(benchmark::State& s) { Ours<CztColor, CztRGBA>(s); }
void BM_OpenCV_RGBAToRGB(benchmark::State& s) { OpenCvColor<CztRGBA>(s, cv::COLOR_BGRA2BGR); }
void BM_Ours_RGBToRGBA(benchmark::State& s) { Ours<CztRGBA, CztColor>(s); }
void BM_OpenCV_RGBToRGBA(benchmark::State& s) { OpenCvColor<CztColor>(s, cv::COLOR_BGR2BGRA); }
void BM_Ours_GrayToRGB(benchmark::State& s) { Ours<CztColor, CztGrayT<std::uint8_t>>(s); }
void BM_OpenCV_GrayToRGB(benchmark::State& s) { OpenCvColor<CztGrayT<std::uint8_t>>(s, cv::COLOR_GRAY2BGR); }

// 8 to 16 bits per channel: OpenCV's cvtColor keeps the depth, so its peer is convertTo with x257.
void BM_Ours_RGBToRGB16(benchmark::State& s) { Ours<CztColor16, CztColor>(s); }
void BM_OpenCV_RGBToRGB16(benchmark::State& state) {
    const auto& source = SourceOf<CztColor>();
    cv::Mat target;
    source.mat.convertTo(target, CV_16UC3, 257.0);
    for (auto _ : state) {
        source.mat.convertTo(target, CV_16UC3, 257.0);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_Ours_RGBToGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_RGBToGray)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairRGBToGray("BM_Ours_RGBToGray", "BM_OpenCV_RGBToGray");

BENCHMARK(BM_Ours_RGBAToGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_RGBAToGray)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairRGBAToGray("BM_Ours_RGBAToGray", "BM_OpenCV_RGBAToGray");

BENCHMARK(BM_Ours_RGBAToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_RGBAToRGB)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairRGBAToRGB("BM_Ours_RGBAToRGB", "BM_OpenCV_RGBAToRGB");

BENCHMARK(BM_Ours_RGBToRGBA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_RGBToRGBA)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairRGBToRGBA("BM_Ours_RGBToRGBA", "BM_OpenCV_RGBToRGBA");

BENCHMARK(BM_Ours_GrayToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_GrayToRGB)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairGrayToRGB("BM_Ours_GrayToRGB", "BM_OpenCV_GrayToRGB");

BENCHMARK(BM_Ours_RGBToRGB16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_RGBToRGB16)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairRGBToRGB16("BM_Ours_RGBToRGB16", "BM_OpenCV_RGBToRGB16");

} // namespace
