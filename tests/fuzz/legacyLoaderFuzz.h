#pragma once

// The body of the fuzz targets of the TGA, BMP, PNM, SGI, Cineon, PIC and IFF loaders: besides the
// checks every loader gets, a window over the whole picture must give the picture's pixels.
#include "tests/fuzz/imageLoaderFuzz.h"

#include <cstring>

namespace kilvo_fuzz {

template <typename Loader>
int FuzzLegacyLoader(const std::uint8_t* data, std::size_t size) {
    return FuzzLoader<Loader>(data, size, [](Loader& loader, std::FILE* file, const CztImage* image) {
        if (!image || image->GetWidth() <= 0) {
            return;
        }
        std::unique_ptr<CztImage> window;
        try {
            window.reset(loader.LoadWindow(file, 0, 0, image->GetWidth(), image->GetHeight()));
        } catch (CztImage::EException) {
            return;
        }
        if (!window || window->GetTypeCode() != image->GetTypeCode()) {
            std::abort();
        }
        const auto bytes = static_cast<std::size_t>(image->GetWidth()) * image->GetChannelCount() *
                           image->GetBitsPerChannel() / 8;
        for (int r = 0; r < image->GetHeight(); ++r) {
            if (std::memcmp(window->GetRowBytes(r), image->GetRowBytes(r), bytes) != 0) {
                std::abort();
            }
        }
    });
}

} // namespace kilvo_fuzz
