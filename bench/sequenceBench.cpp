// The first fetch of a single photo in a fit-to-1000-pixels image sequence: decode of a 24-megapixel
// JPEG, quick resample and the reduced PNG copy, beside OpenCV doing the same (imread, a linear
// resize, PNG imwrite at the same zlib level), both on one thread. Then the cached fetch alone.
#include "bench/benchRatio.h"
#include "database/sequences/ztImageSequence.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kTarget = 1000;

// A photo-like picture: smooth shading, edges and grain.
std::unique_ptr<CztImageT<CztColor>> MakePhoto() {
    auto image = std::make_unique<CztImageT<CztColor>>(kWidth, kHeight);
    std::uint32_t seed = 1;
    for (int r = 0; r < kHeight; ++r) {
        CztColor* row = image->GetRow(r);
        for (int c = 0; c < kWidth; ++c) {
            seed = seed * 1664525U + 1013904223U;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const double shade = 0.5 + 0.5 * std::sin(c * 0.004) * std::cos(r * 0.003);
            const int edge = ((c / 150) + (r / 110)) % 3 * 30;
            const auto channel = [&](double weight, int offset) {
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(shade * weight) + edge + offset + grain, 0, 255));
            };
            row[c] = CztColor{channel(150, 20), channel(180, 10), channel(200, 0)};
        }
    }
    return image;
}

const std::string& PhotoPath() {
    struct Photo {
        Photo() {
            path = (std::filesystem::temp_directory_path() /
                    ("kilvo-seq-bench-" + std::to_string(::getpid()) + ".jpg"))
                       .string();
            CztJPGSaver saver;
            if (!saver.Save(MakePhoto().get(), CztString(path))) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(1);
            }
        }
        ~Photo() { std::filesystem::remove(path); }
        std::string path;
    };
    static const Photo photo;
    return photo.path;
}

const bool singleThreadedOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();

void BM_SequenceFirstFetch(benchmark::State& state) {
    const CztString photo(PhotoPath());
    for (auto _ : state) {
        CztImageSequence sequence(photo, 0, 0, 25, 1, 0, 3, false);
        sequence.SetFitSize(kTarget);
        const CztImage* frame = sequence.GetFrame(0);
        if (!frame || frame->GetWidth() != kTarget || sequence.GetReducedCopy().IsEmpty()) {
            state.SkipWithError("no reduced frame");
            return;
        }
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_SequenceFirstFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVFitAndWrite(benchmark::State& state) {
    const std::string photo = PhotoPath();
    const std::string copy = photo + ".png";
    const std::vector<int> options{cv::IMWRITE_PNG_COMPRESSION, 6};
    for (auto _ : state) {
        const cv::Mat image = cv::imread(photo, cv::IMREAD_COLOR);
        cv::Mat reduced;
        cv::resize(image, reduced, cv::Size(kTarget, image.rows * kTarget / image.cols), 0, 0,
                   cv::INTER_LINEAR);
        if (!cv::imwrite(copy, reduced, options)) {
            state.SkipWithError("imwrite failed");
            return;
        }
        std::filesystem::remove(copy);
    }
}
BENCHMARK(BM_OpenCVFitAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SequenceCachedFetch(benchmark::State& state) {
    CztImageSequence sequence(CztString(PhotoPath()), 0, 0, 25, 1, 0, 3, false);
    sequence.SetFitSize(kTarget);
    if (!sequence.GetFrame(0)) {
        state.SkipWithError("no frame");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sequence.GetFrame(0));
    }
}
BENCHMARK(BM_SequenceCachedFetch);

const KilvoBenchPairRegistration pair("BM_SequenceFirstFetch/real_time", "BM_OpenCVFitAndWrite/real_time");

} // namespace
