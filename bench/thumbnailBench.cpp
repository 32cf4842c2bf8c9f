// Thumbnails of 12-megapixel photos, the photo board's first view of a project: our loader's reduced
// decode and area average beside libjpeg-turbo's own reduced decode (TurboJPEG's scaling factors)
// and OpenCV's area resize, both on one thread; and ours on every core beside ours on one. Four
// photos are written at start-up (our saver, quality 90) and reused, each run making eight or
// thirty-two thumbnails of 256 x 256 at most: the ratio per photo is the ratio of a run, and 500
// photos take 500 / 8 of a one-thread run.
#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "platform/ztParallelFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kBox = 256;
constexpr int kPhotos = 4;
constexpr int kRunOneThread = 8;
constexpr int kRunAllCores = 32;

// Photo-like content that differs from photo to photo: shading, edges and grain.
std::unique_ptr<CztImageT<CztColor>> MakePhoto(int seedOffset) {
    auto image = std::make_unique<CztImageT<CztColor>>(kWidth, kHeight);
    std::uint32_t seed = 1 + static_cast<std::uint32_t>(seedOffset);
    for (int r = 0; r < kHeight; ++r) {
        CztColor* row = image->GetRow(r);
        for (int c = 0; c < kWidth; ++c) {
            seed = seed * 1664525U + 1013904223U;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const double shade = 0.5 + 0.5 * std::sin(c * 0.004 + seedOffset) * std::cos(r * 0.003);
            const int edge = ((c / (150 + 7 * seedOffset)) + (r / 110)) % 3 * 30;
            const auto channel = [&](double weight, int offset) {
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(shade * weight) + edge + offset + grain, 0, 255));
            };
            row[c] = CztColor{channel(150, 20), channel(180, 10), channel(200, 0)};
        }
    }
    return image;
}

const std::vector<std::string>& Photos() {
    struct Files {
        Files() {
            CztJPGSaver saver;
            saver.m_nQuality = 90;
            for (int i = 0; i < kPhotos; ++i) {
                paths.push_back(
                    (std::filesystem::temp_directory_path() /
                     ("kilvo-thumb-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".jpg"))
                        .string());
                if (!saver.Save(MakePhoto(i).get(), CztString(paths.back()))) {
                    std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
                    std::exit(1);
                }
            }
        }
        ~Files() {
            for (const std::string& path : paths) {
                std::filesystem::remove(path);
            }
        }
        std::vector<std::string> paths;
    };
    static const Files files;
    return files.paths;
}

bool OursOne(const std::string& path) {
    ImageLoaderRegistry registry;
    const std::unique_ptr<CztImage> thumbnail(registry.LoadFitted(CztString(path), kBox, kBox));
    benchmark::DoNotOptimize(thumbnail.get());
    return thumbnail && thumbnail->GetWidth() == kBox;
}

// What a user of libjpeg-turbo writes: the file into memory, the smallest scaling factor whose size
// covers the box's fit, the decode at that size and OpenCV's area resize to the fit.
bool TurboOne(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> jpeg(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!handle || tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                       &colorspace) != 0) {
        tjDestroy(handle);
        return false;
    }
    const double scale =
        std::min(1.0, std::min(static_cast<double>(kBox) / width, static_cast<double>(kBox) / height));
    const int fitWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int fitHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    int factorCount = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    tjscalingfactor best{1, 1};
    for (int i = 0; i < factorCount; ++i) {
        const tjscalingfactor f = factors[i];
        if (TJSCALED(width, f) >= fitWidth && TJSCALED(height, f) >= fitHeight &&
            f.num * best.denom < best.num * f.denom) {
            best = f;
        }
    }
    const int scaledWidth = TJSCALED(width, best);
    const int scaledHeight = TJSCALED(height, best);
    cv::Mat scaled(scaledHeight, scaledWidth, CV_8UC3);
    const bool ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), scaled.data, scaledWidth,
                                  static_cast<int>(scaled.step), scaledHeight, TJPF_BGR, 0) == 0;
    tjDestroy(handle);
    cv::Mat thumbnail;
    cv::resize(scaled, thumbnail, cv::Size(fitWidth, fitHeight), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(thumbnail.data);
    return ok && thumbnail.cols == kBox;
}

template <bool (*One)(const std::string&)>
void Run(benchmark::State& state, int count, bool allCores) {
    const std::vector<std::string>& photos = Photos();
    cv::setNumThreads(1);
    for (auto _ : state) {
        std::atomic<int> failures{0};
        // The loaders' own parallel loops run on the calling worker inside this one.
        ZtParallelFor(count, 1, allCores, [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                if (!One(photos[static_cast<std::size_t>(i) % photos.size()])) {
                    ++failures;
                }
            }
        });
        if (failures != 0) {
            state.SkipWithError("a thumbnail failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ThumbnailOurs(benchmark::State& s) { Run<OursOne>(s, kRunOneThread, false); }
void BM_ThumbnailTurbo(benchmark::State& s) { Run<TurboOne>(s, kRunOneThread, false); }
void BM_ThumbnailOurs32(benchmark::State& s) { Run<OursOne>(s, kRunAllCores, false); }
void BM_ThumbnailOurs32AllCores(benchmark::State& s) { Run<OursOne>(s, kRunAllCores, true); }

BENCHMARK(BM_ThumbnailOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailTurbo)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairOneThread("BM_ThumbnailOurs", "BM_ThumbnailTurbo");
// The goal is at most 1/6: every core six times as fast as one.
BENCHMARK(BM_ThumbnailOurs32AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailOurs32)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration pairAllCores("BM_ThumbnailOurs32AllCores/real_time", "BM_ThumbnailOurs32");

} // namespace
