// Photos reduced to the upload budget of 800,000 pixels, as the cloud client's proxy thread does
// before each upload: a 12 MP and a 50 MP photo, each beside OpenCV's area resize to the same size.
// Both sides run on one thread, the proxy thread's share of the machine.
// The jobs are not equal: ours samples a 4 x 4 Mitchell window per output pixel, as the upload
// asks, while the area resize reads every source pixel, so the ratio says how the upload path
// compares with the usual way to shrink a photo, not which filter is quicker.
#include "bench/benchRatio.h"
#include "image/ztExtractor.h"
#include "image/ztImage.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <random>

namespace {

// Smooth colour with some noise, the same for both sides: our image and a top-down OpenCV copy.
struct Picture {
    Picture(int width, int height) : image(width, height) {
        std::mt19937 random(5);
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

const Picture& Photo12() {
    static const Picture photo(4000, 3000);
    return photo;
}

const Picture& Photo50() {
    static const Picture photo(8160, 6120);
    return photo;
}

void Ours(benchmark::State& state, const Picture& photo) {
    ZtSetParallelWorkers(1);
    const CztExtractor extractor;
    int width = 0;
    int height = 0;
    extractor.ComputeReducedSize(photo.image.GetWidth(), photo.image.GetHeight(), width, height);
    for (auto _ : state) {
        bool owned = false;
        std::unique_ptr<CztImage> reduced(
            extractor.ReduceImage(const_cast<CztImageT<CztColor>*>(&photo.image), owned));
        benchmark::DoNotOptimize(reduced->GetPixelBuffer());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void OpenCv(benchmark::State& state, const Picture& photo) {
    cv::setNumThreads(1);
    int width = 0;
    int height = 0;
    CztExtractor().ComputeReducedSize(photo.image.GetWidth(), photo.image.GetHeight(), width, height);
    for (auto _ : state) {
        cv::Mat result;
        cv::resize(photo.mat, result, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(result.data);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_Ours_Reduce12MP(benchmark::State& s) { Ours(s, Photo12()); }
void BM_OpenCV_Reduce12MP(benchmark::State& s) { OpenCv(s, Photo12()); }
void BM_Ours_Reduce50MP(benchmark::State& s) { Ours(s, Photo50()); }
void BM_OpenCV_Reduce50MP(benchmark::State& s) { OpenCv(s, Photo50()); }

BENCHMARK(BM_Ours_Reduce12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_Reduce12MP)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pair12("BM_Ours_Reduce12MP", "BM_OpenCV_Reduce12MP");
BENCHMARK(BM_Ours_Reduce50MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_Reduce50MP)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pair50("BM_Ours_Reduce50MP", "BM_OpenCV_Reduce50MP");

} // namespace
