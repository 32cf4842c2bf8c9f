// Radiance RGBE files, the panorama and texture format: save and load of an 8000 x 4000 float
// picture through our saver and the loader registry, beside OpenCV's Radiance codec (imwrite and
// imread, run-length encoded) on the same pixels, one thread each. The files go to /dev/shm where
// it exists, so that the disk and our saver's sync do not decide the figures.
#include "bench/benchImread.h"
#include "bench/benchLoad.h"
#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztHDRSaver.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 4000;

std::filesystem::path Folder() {
    const std::filesystem::path shm("/dev/shm");
    return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

std::string PathFor(const char* what) {
    return (Folder() / ("kilvo-bench-" + std::to_string(::getpid()) + "-" + what + ".hdr")).string();
}

// A sky-like panorama: smooth light over several stops with grain, so that run-length coding finds
// runs in the exponents and little else, as in real pictures.
struct Pictures {
    Pictures() : ours(kWidth, kHeight), peer(kHeight, kWidth, CV_32FC3) {
        std::uint32_t seed = 1;
        for (int r = 0; r < kHeight; ++r) {
            CztRGBA32* row = ours.GetRow(r);
            auto* bgr = peer.ptr<float>(r);
            for (int c = 0; c < kWidth; ++c) {
                seed = seed * 1664525U + 1013904223U;
                const float grain = 1.0f + static_cast<float>(seed >> 24) / 2048.0f;
                const float light = std::exp2(4.0f * std::sin(c * 0.0007f) * std::cos(r * 0.0011f)) * grain;
                row[c] = CztRGBA32{0.6f * light, 0.8f * light, light, 1.0f};
                bgr[3 * c] = row[c].blue;
                bgr[3 * c + 1] = row[c].green;
                bgr[3 * c + 2] = row[c].red;
            }
        }
        CztHDRSaver saver;
        if (!saver.Save(&ours, CztString(oursPath))) {
            std::fprintf(stderr, "cannot write %s\n", oursPath.c_str());
            std::exit(1);
        }
    }
    ~Pictures() {
        std::filesystem::remove(oursPath);
        std::filesystem::remove(peerPath);
    }

    CztImageT<CztRGBA32> ours;
    cv::Mat peer;
    std::string oursPath = PathFor("ours");
    std::string peerPath = PathFor("peer");
};

Pictures& Shared() {
    static Pictures pictures;
    return pictures;
}

void BM_HdrSave(benchmark::State& state) {
    Pictures& p = Shared();
    const CztString path(PathFor("save"));
    for (auto _ : state) {
        CztHDRSaver saver;
        if (!saver.Save(&p.ours, path)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    std::filesystem::remove(path.ToUtf8());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HdrSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HdrSaveOpenCV(benchmark::State& state) {
    Pictures& p = Shared();
    cv::setNumThreads(1);
    for (auto _ : state) {
        if (!cv::imwrite(p.peerPath, p.peer)) {
            state.SkipWithError("OpenCV's save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HdrSaveOpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HdrLoad(benchmark::State& state) {
    KilvoBenchLoadThroughRegistry(state, Shared().oursPath, kWidth, kHeight);
}
BENCHMARK(BM_HdrLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HdrLoadOpenCV(benchmark::State& state) {
    KilvoBenchImread(state, Shared().oursPath, kWidth, kHeight);
}
BENCHMARK(BM_HdrLoadOpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const KilvoBenchPairRegistration savePair("BM_HdrSave/min_time:2.000", "BM_HdrSaveOpenCV/min_time:2.000");
const KilvoBenchPairRegistration loadPair("BM_HdrLoad/min_time:2.000", "BM_HdrLoadOpenCV/min_time:2.000");

} // namespace
