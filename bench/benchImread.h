#pragma once

// OpenCV's imread of a file on one thread, the peer of our loads, checked to give a picture of the
// expected width.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <string>

inline void KilvoBenchImread(benchmark::State& state, const std::string& path, int width, int height) {
    cv::setNumThreads(1);
    for (auto _ : state) {
        const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (image.cols != width) {
            state.SkipWithError("OpenCV did not load the picture");
            break;
        }
        benchmark::DoNotOptimize(image.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{width} * height);
}
