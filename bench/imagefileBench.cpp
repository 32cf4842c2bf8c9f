// JPEG photo decoding, the hot path of photo import, thumbnails and textures: a 24-megapixel photo
// through the loader registry, beside libjpeg-turbo's own TurboJPEG decode of the same file to the
// same blue, green, red layout. The photo is made at start-up with our saver (quality 85).
#include "bench/benchLoad.h"
#include "bench/benchPhoto.h"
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

constexpr int kWidth = kKilvoBenchPhotoWidth;
constexpr int kHeight = kKilvoBenchPhotoHeight;

const std::string& PhotoPath() { return KilvoBenchPhotoPath(); }

void BM_JpegLoadRegistry(benchmark::State& state) {
    KilvoBenchLoadThroughRegistry(state, PhotoPath(), kWidth, kHeight);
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
