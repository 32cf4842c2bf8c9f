// Patch correlation: one 17 × 17 template scored at every window of a 217 × 217 region of a
// 4000 × 3000 photo (40,401 windows), gray, RGB and a gray tile, beside OpenCV's matchTemplate
// (TM_CCOEFF_NORMED) over the same region. The peer does the same reading of the pixels as ours:
// for RGB it converts the region to luma first (cvtColor), for the tile it samples the region
// through the tile's mapping, bilinear (warpAffine). Scores must agree as (1 − ρ)/2; the largest
// difference is reported as the counter "maxScoreDiff". One thread on both sides.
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
// A 17-wide window fits at 217 − 17 + 1 = 201 offsets along each axis, and 201 × 201 gives the
// 40,401 windows.
constexpr int kRegion = 217;
constexpr int kPatch = 17;
constexpr int kX0 = 1800;
constexpr int kY0 = 1400;
const cv::Rect kRegionRect(kX0, kY0, kRegion, kRegion);

// Holds the same picture in the forms both libraries read. The gray image is declared before the
// tile made from it, so it's destroyed after it.
struct Data {
    std::unique_ptr<CztGrayImage> gray;
    std::unique_ptr<CztColorImage> colour;
    std::unique_ptr<CztGrayTile> tile;
    std::unique_ptr<CztGrayImage> templ;
    CztPatchPositions positions;
    cv::Mat grayMat;
    cv::Mat colourMat;
    cv::Mat templMat;

    Data() {
        std::mt19937 random(17);
        gray = std::make_unique<CztGrayImage>(kWidth, kHeight);
        colour = std::make_unique<CztColorImage>(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The noise term runs from −10 to 10, so the sum stays between 128 − 110 = 18 and
                // 128 + 110 = 238. The clamp therefore doesn't bite with these amplitudes, but
                // guards the cast if they are raised.
                const auto v = static_cast<std::uint8_t>(std::clamp(
                    128.0 + 60 * std::sin(x * 0.37 + y * 0.11) + 40 * std::sin(y * 0.53 - x * 0.07) +
                        static_cast<double>(random() % 21) - 10.0,
                    0.0, 255.0));
                gray->GetRow(y)[x].value = v;
                // Equal channels make the luma of each pixel equal to its gray value, so the
                // colour run can be checked against the gray reference scores.
                colour->GetRow(y)[x] = CztColor{v, v, v};
            }
        }
        tile = std::make_unique<CztGrayTile>(*gray, 0, 0, kWidth, kHeight, kWidth, kHeight, 1.0, 1.0, false);
        templ = std::make_unique<CztGrayImage>(kPatch, kPatch);
        for (int y = 0; y < kPatch; ++y) {
            for (int x = 0; x < kPatch; ++x) {
                // The template is cut from the photo at (1861, 1497), inside the region, so the
                // window at offset (61, 97) matches exactly: ρ = 1 and a score of 0.
                templ->GetRow(y)[x] = gray->GetRow(kY0 + 97 + y)[kX0 + 61 + x];
            }
        }
        // Offsets run from 0 to 200, the last at which the window still ends inside the region.
        // Positions are stored in photo coordinates, not relative to the region.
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
        cv::cvtColor(grayMat, colourMat, cv::COLOR_GRAY2BGR);
        // The same cut as the template above. clone() gives it compact storage of its own instead
        // of a view with the photo's row stride.
        templMat = grayMat(cv::Rect(kX0 + 61, kY0 + 97, kPatch, kPatch)).clone();
    }
};

// Runs during static initialization, ahead of main and so of the first benchmark. It sets OpenCV's
// thread count only.
const bool g_singleThread = [] {
    cv::setNumThreads(1);
    return true;
}();

Data& Shared() {
    static Data data;
    return data;
}

// OpenCV's result is indexed by row and column from the region's corner, so the photo origin is
// subtracted: candidate (1861, 1497) is compared with result(97, 61). Only candidates in the list
// are compared, and an empty list yields 0.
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
    // The reference is computed once, outside the timing, from the gray region. It serves all
    // three targets, so the colour and tile counters also show how far their pixel reading departs
    // from plain gray.
    cv::matchTemplate(d.grayMat(kRegionRect), d.templMat, result, cv::TM_CCOEFF_NORMED);
    CztPatchCandidateList list;
    for (auto _ : state) {
        // Emptied each round so that the candidates of the previous one don't pile up. After the
        // loop the list holds the last round, which the counter is computed from.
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
    // Fetched before the loop, as this call may build the 12-megapixel images.
    Data& d = Shared();
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(d.grayMat(kRegionRect), d.templMat, result, cv::TM_CCOEFF_NORMED);
        benchmark::DoNotOptimize(result.data);
    }
}

void BM_OpenCvMatchTemplateColour(benchmark::State& state) {
    Data& d = Shared();
    cv::Mat luma;
    cv::Mat result;
    for (auto _ : state) {
        // The region is a view into the photo, so only its 217 × 217 pixels are converted. The
        // conversion belongs inside the loop as part of the peer's work.
        cv::cvtColor(d.colourMat(kRegionRect), luma, cv::COLOR_BGR2GRAY);
        cv::matchTemplate(luma, d.templMat, result, cv::TM_CCOEFF_NORMED);
        benchmark::DoNotOptimize(result.data);
    }
}

// The region in the tile's frame: tile position (x, y) reads the parent at (x - origin) · scale.
void BM_OpenCvMatchTemplateTile(benchmark::State& state) {
    Data& d = Shared();
    const CztGrayTile& tile = *d.tile;
    const double sx = tile.GetScaleX();
    const double sy = tile.GetScaleY();
    // Maps an output pixel of the region to the photo position to sample. With scale 1 and origin
    // 0, output (61, 97) reads (1861, 1497), where the template was cut.
    const cv::Matx23d toParent(sx, 0.0, (kX0 - tile.GetOriginX()) * sx, 0.0, sy,
                               (kY0 - tile.GetOriginY()) * sy);
    cv::Mat sampled;
    cv::Mat result;
    for (auto _ : state) {
        // WARP_INVERSE_MAP says the matrix already leads from output to source; without it
        // warpAffine would invert the matrix first and shift the region the wrong way.
        cv::warpAffine(d.grayMat, sampled, toParent, cv::Size(kRegion, kRegion),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        cv::matchTemplate(sampled, d.templMat, result, cv::TM_CCOEFF_NORMED);
        benchmark::DoNotOptimize(result.data);
    }
}

BENCHMARK(BM_NccGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NccColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NccTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMatchTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMatchTemplateColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMatchTemplateTile)->Unit(benchmark::kMillisecond);

// The names must equal the registered ones. They carry no suffix because these benchmarks fix
// neither iterations nor arguments.
const KilvoBenchPairRegistration kGray("BM_NccGray", "BM_OpenCvMatchTemplate");
const KilvoBenchPairRegistration kColour("BM_NccColour", "BM_OpenCvMatchTemplateColour");
const KilvoBenchPairRegistration kTile("BM_NccTile", "BM_OpenCvMatchTemplateTile");

} // namespace
