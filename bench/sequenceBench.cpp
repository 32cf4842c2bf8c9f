// The first fetch of a single photo in a fit-to-1000-pixels image sequence: decode of a 24-megapixel
// JPEG, quick resample and the reduced PNG copy, beside OpenCV doing the same (imread, a linear
// resize, PNG imwrite at its defaults, the fastest zlib level) and ours writing its copy
// at that level too, both on one thread. Then the cached fetch alone.
#include "bench/benchPhoto.h"
#include "bench/benchRatio.h"
#include "database/sequences/ztImageSequence.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

namespace {

constexpr int kTarget = 1000;

const std::string& PhotoPath() { return KilvoBenchPhotoPath(); }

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
    for (auto _ : state) {
        const cv::Mat image = cv::imread(photo, cv::IMREAD_COLOR);
        cv::Mat reduced;
        cv::resize(image, reduced, cv::Size(kTarget, image.rows * kTarget / image.cols), 0, 0,
                   cv::INTER_LINEAR);
        if (!cv::imwrite(copy, reduced)) {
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
