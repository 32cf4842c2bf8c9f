// The tool loupe's crop on every pan event: a 256 x 256 bilinear crop of a 12 MP RGB photo, beside
// OpenCV's getRectSubPix cutting the same window from the same photo.
#include "markers/dvMagnifier.h"

#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Size 255 at zoom 1 gives a loupe image of trunc(255 / 1 + 1) = 256 pixels a side.
constexpr int kLoupeSize = 255;
constexpr int kCrop = 256;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_loupe";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        if (std::getenv("DISPLAY") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        static QApplication application(argc, argv);
    }
}

// Smooth noise, so that neither side meets uniform memory.
const CztImageT<CztColor>& Photo() {
    static const std::unique_ptr<CztImageT<CztColor>> photo = [] {
        auto image = std::make_unique<CztImageT<CztColor>>(kWidth, kHeight);
        std::mt19937 random(81);
        for (int y = 0; y < kHeight; ++y) {
            CztColor* row = image->GetRow(y);
            for (int x = 0; x < kWidth; ++x) {
                const auto v = static_cast<std::uint8_t>((x * 7 + y * 3 + (random() & 31)) & 255);
                row[x] = {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x ^ y)};
            }
        }
        return image;
    }();
    return *photo;
}

// The same pixels top row first, as OpenCV keeps them.
const cv::Mat& PhotoMat() {
    static const cv::Mat mat = [] {
        cv::Mat m(kHeight, kWidth, CV_8UC3);
        for (int y = 0; y < kHeight; ++y) {
            const CztColor* row = Photo().GetRow(y);
            std::memcpy(m.ptr(y), row, sizeof(CztColor) * kWidth);
        }
        return m;
    }();
    return mat;
}

// Pans back and forth by a few widget pixels, as the tool does on every mouse move.
void BM_LoupeRefreshCrop(benchmark::State& state) {
    EnsureApplication();
    CdvMagnifier loupe(nullptr, nullptr, const_cast<CztImageT<CztColor>*>(&Photo()), nullptr, 2000.25,
                       1500.75, 1, kLoupeSize, false);
    int step = 3;
    for (auto _ : state) {
        loupe.PanBy(step, step);
        step = -step;
        benchmark::DoNotOptimize(loupe.GetLoupeImage().constBits());
    }
}
BENCHMARK(BM_LoupeRefreshCrop)->Unit(benchmark::kMicrosecond);

void BM_CvGetRectSubPix(benchmark::State& state) {
    const cv::Mat& photo = PhotoMat();
    cv::Mat crop;
    float step = 3.0f;
    float x = 2000.25f;
    for (auto _ : state) {
        x += step;
        step = -step;
        cv::getRectSubPix(photo, cv::Size(kCrop, kCrop), cv::Point2f(x, 1500.75f), crop);
        benchmark::DoNotOptimize(crop.data);
    }
}
BENCHMARK(BM_CvGetRectSubPix)->Unit(benchmark::kMicrosecond);

const KilvoBenchPairRegistration kPair("BM_LoupeRefreshCrop", "BM_CvGetRectSubPix");

} // namespace
