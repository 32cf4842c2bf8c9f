// The background road of a shot image (request, wait until ready, take the image, release it)
// beside a direct load of the same 24-megapixel JPEG on the calling thread.
#include "bench/benchPhoto.h"
#include "bench/benchRatio.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "scenegraph/sgImageLoader.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

void BM_ShotImageThroughLoader(benchmark::State& state) {
    const CztString path(KilvoBenchPhotoPath());
    CsgImageLoader& loader = CsgImageLoader::Instance();
    CztCacheManager& cache = CztCacheManager::Instance();
    constexpr std::uint32_t kKey = 1;
    for (auto _ : state) {
        if (!loader.RequestImage(kKey, path)) {
            state.SkipWithError("the request was refused");
            break;
        }
        // The view asks once a frame; here as soon as the thread gets the processor again.
        while (!loader.IsImageReady(kKey)) {
            if (loader.HasFailed(kKey)) {
                state.SkipWithError("the load failed");
                return;
            }
            std::this_thread::yield();
        }
        CztImage* image = loader.GetLoadedImage(kKey);
        benchmark::DoNotOptimize(image->GetPixelBuffer());
        loader.ReleaseImage(kKey);
        // The cache drops the image, so that the next round loads it again.
        cache.Purge();
        benchmark::DoNotOptimize(loader.IsImageReady(kKey));
    }
    loader.Shutdown();
}
BENCHMARK(BM_ShotImageThroughLoader)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ShotImageDirectLoad(benchmark::State& state) {
    const CztString path(KilvoBenchPhotoPath());
    for (auto _ : state) {
        ImageLoaderRegistry registry;
        std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
        benchmark::DoNotOptimize(image->GetPixelBuffer());
    }
}
BENCHMARK(BM_ShotImageDirectLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

const KilvoBenchPairRegistration pair("BM_ShotImageThroughLoader/min_time:2.000/real_time",
                                      "BM_ShotImageDirectLoad/min_time:2.000/real_time");

} // namespace
