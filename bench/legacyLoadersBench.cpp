// Uncompressed BMP and PNM loading, the legacy formats that come in largest: a 24-megapixel RGB
// picture through the loader registry, beside OpenCV's imread of the same file, one thread each.
// The files go to /dev/shm where it exists, so that the disk does not decide the figures.
#include "bench/benchImread.h"
#include "bench/benchLoad.h"
#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPNMSaver.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// One generated picture is written twice, as a bitmap by WriteBmp and as a pixmap by the PNM
// saver, and both files are then read by our loaders and by OpenCV. Shared creates the files on
// its first call and hands out the same paths afterwards, so the two sides of a pair read the same
// bytes. The files stay until the static Pictures object is destroyed at exit.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::filesystem::path Folder() {
    const std::filesystem::path shm("/dev/shm");
    return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

// Writes the lowest byte first, whatever the machine's byte order: 54 in 4 bytes goes out as 54,
// 0, 0, 0. The count must not exceed 4, the width of v.
void Le(std::ofstream& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>(v >> (8 * i)));
    }
}

// A 24-bit bitmap with a 40-byte header, rows bottom-up, as most programs write them.
bool WriteBmp(const CztImageT<CztColor>& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // Bitmap rows are padded to a multiple of 4 bytes; 6000 pixels take 18000, which already is
    // one.
    const std::uint32_t rowBytes = (kWidth * 3 + 3) / 4 * 4;
    out.write("BM", 2);
    // 54 is the 14-byte file header plus the 40-byte info header, so the total is 54 + 18000 *
    // 4000 = 72,000,054.
    Le(out, 54 + rowBytes * kHeight, 4);
    Le(out, 0, 4);
    Le(out, 54, 4);
    Le(out, 40, 4);
    Le(out, kWidth, 4);
    Le(out, kHeight, 4);
    Le(out, 1, 2);
    Le(out, 24, 2);
    Le(out, 0, 4);
    Le(out, rowBytes * kHeight, 4);
    for (int i = 0; i < 4; ++i) {
        Le(out, 0, 4);
    }
    // A positive height in the header means that the bottom row is stored first.
    for (int r = kHeight - 1; r >= 0; --r) {
        out.write(reinterpret_cast<const char*>(image.GetRowBytes(r)), rowBytes);
    }
    // Stream errors stick, so this also reports a failed open or an earlier failed write; the
    // flush brings out errors of bytes still buffered.
    return static_cast<bool>(out.flush());
}

struct Pictures {
    Pictures() {
        CztImageT<CztColor> image(kWidth, kHeight);
        std::uint32_t seed = 1;
        for (int r = 0; r < kHeight; ++r) {
            CztColor* row = image.GetRow(r);
            for (int c = 0; c < kWidth; ++c) {
                seed = seed * 1664525U + 1013904223U;
                // The casts wrap at 256, giving ramps along columns and rows with noise on top.
                // The first pixel is (1, 0, 60).
                row[c] = CztColor{static_cast<std::uint8_t>(c + (seed >> 29)), static_cast<std::uint8_t>(r),
                                  static_cast<std::uint8_t>(seed >> 24)};
            }
        }
        CztPNMSaver pnm;
        if (!WriteBmp(image, bmpPath) || !pnm.Save(&image, CztString(pnmPath))) {
            std::fprintf(stderr, "cannot write the pictures to %s\n", Folder().c_str());
            std::exit(1);
        }
    }
    ~Pictures() {
        std::filesystem::remove(bmpPath);
        std::filesystem::remove(pnmPath);
    }

    // Both paths are set before the constructor's body runs and uses them; the process id keeps
    // simultaneous runs apart.
    std::string bmpPath = (Folder() / ("kilvo-bench-" + std::to_string(::getpid()) + ".bmp")).string();
    std::string pnmPath = (Folder() / ("kilvo-bench-" + std::to_string(::getpid()) + ".ppm")).string();
};

Pictures& Shared() {
    static Pictures pictures;
    return pictures;
}

void BM_BmpLoad(benchmark::State& state) {
    // Shared is evaluated before the call, so making the files stays outside the helper's timing.
    KilvoBenchLoadThroughRegistry(state, Shared().bmpPath, kWidth, kHeight);
}
void BM_BmpLoadOpenCV(benchmark::State& state) { KilvoBenchImread(state, Shared().bmpPath, kWidth, kHeight); }
void BM_PnmLoad(benchmark::State& state) {
    KilvoBenchLoadThroughRegistry(state, Shared().pnmPath, kWidth, kHeight);
}
void BM_PnmLoadOpenCV(benchmark::State& state) { KilvoBenchImread(state, Shared().pnmPath, kWidth, kHeight); }
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BmpLoadOpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PnmLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PnmLoadOpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const KilvoBenchPairRegistration bmpPair("BM_BmpLoad/min_time:2.000", "BM_BmpLoadOpenCV/min_time:2.000");
const KilvoBenchPairRegistration pnmPair("BM_PnmLoad/min_time:2.000", "BM_PnmLoadOpenCV/min_time:2.000");

} // namespace
