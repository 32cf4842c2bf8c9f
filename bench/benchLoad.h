#pragma once

// The loads the image-file benchmarks time: a file through our loader registry, and the same file
// through OpenCV's imread, each checked to give a picture of the expected width.
#include "foundation/ztString.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

inline void KilvoBenchLoadThroughRegistry(benchmark::State& state, const std::string& file, int width,
                                          int height) {
    const CztString path(file);
    for (auto _ : state) {
        ImageLoaderRegistry registry;
        const std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
        if (!image || image->GetWidth() != width) {
            state.SkipWithError("the picture did not load");
            break;
        }
        benchmark::DoNotOptimize(image->GetPixelBuffer());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{width} * height);
}
