#pragma once

// The shared body of the image loader fuzz targets: the input becomes a file (the TIFF loader reads
// by path), the loader probes it and, when it accepts, every entry point decodes it.
#include "image/ztImage.h"
#include "imagefile/loaders/pztLoader.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace kilvo_fuzz {

// Headers may claim any size: images past 64 MB are refused as an exhausted heap would refuse them,
// which the loaders must survive.
inline void* CappedPixelHeap(std::size_t bytes, bool zeroed) {
    if (bytes > (std::size_t{64} << 20)) {
        return nullptr;
    }
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Loads the input through Loader's Load (fresh and into the image it gave), LoadWindow and
// GetImageInfo, then hands the loader and file to more. Aborts when the answers disagree.
template <typename Loader, typename More>
int FuzzLoader(const std::uint8_t* data, std::size_t size, More more) {
    static MemoryFile memory;
    static const bool capped = (ZtSetPixelHeapAllocate(&CappedPixelHeap), true);
    (void)capped;
    const std::string& path = memory.Write(data, size);
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        std::abort();
    }
    unsigned char header[CpztLoader::kHeaderSize] = {};
    (void)std::fread(header, 1, sizeof header, file.get());
    Loader loader;
    if (!loader.Probe(file.get(), header, CztString(path))) {
        return 0;
    }
    const std::unique_ptr<CztImage> image(loader.Load(file.get(), nullptr));
    if (image) {
        // The same file again into the image it gave: filled in place.
        if (loader.Load(file.get(), image.get()) != image.get()) {
            std::abort();
        }
        ImageFileInfo info;
        if (loader.GetImageInfo(file.get(), info) &&
            (info.width != image->GetWidth() || info.height != image->GetHeight())) {
            std::abort();
        }
    }
    try {
        const std::unique_ptr<CztImage> window(loader.LoadWindow(file.get(), 1, 1, 3, 2));
        if (window && (window->GetWidth() != 3 || window->GetHeight() != 2)) {
            std::abort();
        }
    } catch (CztImage::EException) {
        // a window's allocation failure reaches the caller
    }
    more(loader, file.get(), image.get());
    return 0;
}

} // namespace kilvo_fuzz
