// Patch correlation: one 17 × 17 template scored at every window of a 217 × 217 region of a
// 4000 × 3000 photo (40,401 windows), gray, RGB and a gray tile, beside OpenCV's matchTemplate
// (TM_CCOEFF_NORMED) over the same region. Scores must agree as (1 − ρ)/2; the largest difference
// is reported as the counter "maxScoreDiff". One thread on both sides.
#include "bench/benchRatio.h"
#include "matching/ztPatchCorrelation.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRegion = 217;
constexpr int kPatch = 17;
constexpr int kX0 = 1800;
constexpr int kY0 = 1400;

struct Data {
    std::unique_ptr<CztGrayImage> gray;
    std::unique_ptr<CztColorImage> colour;
    std::unique_ptr<CztGrayTile> tile;
    std::unique_ptr<CztGrayImage> templ;
    CztPatchPositions positions;
    cv::Mat grayMat;
    cv::Mat templMat;

    Data() {
        std::mt19937 random(17);
        gray = std::make_unique<CztGrayImage>(kWidth, kHeight);
        colour = std::make_unique<CztColorImage>(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const auto v = static_cast<std::uint8_t>(std::clamp(
                    128.0 + 60 * std::sin(x * 0.37 + y * 0.11) + 40 * std::sin(y * 0.53 - x * 0.07) +
                        static_cast<double>(random() % 21) - 10.0,
                    0.0, 255.0));
                gray->GetRow(y)[x].value = v;
                colour->GetRow(y)[x] = CztColor{v, v, v};
            }
        }
        tile = std::make_unique<CztGrayTile>(*gray, 0, 0, kWidth, kHeight, kWidth, kHeight, 1.0, 1.0, false);
        templ = std::make_unique<CztGrayImage>(kPatch, kPatch);
        for (int y = 0; y < kPatch; ++y) {
            for (int x = 0; x < kPatch; ++x) {
                templ->GetRow(y)[x] = gray->GetRow(kY0 + 97 + y)[kX0 + 61 + x];
            }
        }
        for (int y = 0; y + kPatch <= kRegion; ++y) {
            for (int x = 0; x + kPatch <= kRegion; ++x) {
                positions.push_back({kX0 + x, kY0 + y});
            }
        }
        grayMat = cv::Mat(kHeight, kWidth, CV_8UC1);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                grayMat.at<std::uint8_t>(y, x) = gray->GetRow(y)[x].value;
            }
        }
        templMat = grayMat(cv::Rect(kX0 + 61, kY0 + 97, kPatch, kPatch)).clone();
    }
};

Data& Shared() {
    static Data data;
    return data;
}

double MaxDifference(const CztPatchCandidateList& list, const cv::Mat& result) {
    double worst = 0.0;
    for (const CztPatchCandidate& c : list) {
        const double rho = result.at<float>(c.y - kY0, c.x - kX0);
        worst = std::max(worst, std::abs(c.score - (1.0 - rho) / 2.0));
    }
    return worst;
}

void Run(benchmark::State& state, const CztImage& target) {
    Data& d = Shared();
    cv::Mat result;
    cv::matchTemplate(d.grayMat(cv::Rect(kX0, kY0, kRegion, kRegion)), d.templMat, result,
                      cv::TM_CCOEFF_NORMED);
    CztPatchCandidateList list;
    for (auto _ : state) {
        list.clear();
        ScorePatchCandidatesByType(d.positions, *d.templ, 0, 0, target, kPatch, kPatch, list, 10);
        benchmark::DoNotOptimize(list.front());
    }
    state.counters["maxScoreDiff"] = MaxDifference(list, result);
}

void BM_NccGray(benchmark::State& state) { Run(state, *Shared().gray); }
void BM_NccColour(benchmark::State& state) { Run(state, *Shared().colour); }
void BM_NccTile(benchmark::State& state) { Run(state, *Shared().tile); }

void BM_OpenCvMatchTemplate(benchmark::State& state) {
    Data& d = Shared();
    cv::setNumThreads(1);
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(d.grayMat(cv::Rect(kX0, kY0, kRegion, kRegion)), d.templMat, result,
                          cv::TM_CCOEFF_NORMED);
        benchmark::DoNotOptimize(result.data);
    }
}

BENCHMARK(BM_NccGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NccColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NccTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMatchTemplate)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kGray("BM_NccGray", "BM_OpenCvMatchTemplate");
const KilvoBenchPairRegistration kColour("BM_NccColour", "BM_OpenCvMatchTemplate");
const KilvoBenchPairRegistration kTile("BM_NccTile", "BM_OpenCvMatchTemplate");

} // namespace
