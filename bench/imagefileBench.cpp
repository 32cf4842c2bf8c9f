// JPEG photo decoding, the hot path of photo import, thumbnails and textures: a 24-megapixel photo
// through the loader registry, beside libjpeg-turbo's own TurboJPEG decode of the same file to the
// same blue, green, red layout. The photo is made at start-up with our saver (quality 85).
#include "bench/benchRatio.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: smooth shading with edges and some grain, so that the file has the size and
// the entropy-coded share of a real photo.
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
                const int v = static_cast<int>(shade * weight) + edge + offset + grain;
                return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            };
            row[c] = CztColor{channel(150, 20), channel(180, 10), channel(200, 0)};
        }
    }
    return image;
}

// The benchmark's photo, written once into the temporary folder and removed at exit.
const std::string& PhotoPath() {
    struct Photo {
        Photo() {
            path = (std::filesystem::temp_directory_path() /
                    ("kilvo-bench-" + std::to_string(::getpid()) + ".jpg"))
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

void BM_JpegLoadRegistry(benchmark::State& state) {
    const CztString path(PhotoPath());
    for (auto _ : state) {
        ImageLoaderRegistry registry;
        const std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
        if (!image || image->GetWidth() != kWidth) {
            state.SkipWithError("the photo did not load");
            break;
        }
        benchmark::DoNotOptimize(image->GetPixelBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegLoadRegistry)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The peer reads the file and decodes it into rows of the same padded length as our images.
void BM_JpegTurboDecompress(benchmark::State& state) {
    const std::string& path = PhotoPath();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<unsigned char> jpeg(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        if (!handle || tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                           &colorspace) != 0) {
            state.SkipWithError("TurboJPEG cannot read the photo");
            break;
        }
        const int pitch = (width * 3 + 3) / 4 * 4;
        const std::unique_ptr<unsigned char[]> pixels(
            new unsigned char[static_cast<std::size_t>(pitch) * height]);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.get(), width, pitch, height, TJPF_BGR,
                          0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
        }
        tjDestroy(handle);
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegTurboDecompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The names carry the minimum time, as the benchmark library reports them.
const KilvoBenchPairRegistration pair("BM_JpegLoadRegistry/min_time:2.000",
                                      "BM_JpegTurboDecompress/min_time:2.000");

} // namespace
