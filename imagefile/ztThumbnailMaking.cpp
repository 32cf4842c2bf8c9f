/*
 * Decodes photos at a reduced size, resamples them to thumbnail size and hands them on as 8-bit
 * colour; a separate batch runner spreads such work over the cores. A null from an earlier stage
 * passes through as a null picture. The runner knows nothing of files: it calls the function it is
 * given and stores each result by index.
 */
#include "imagefile/ztThumbnailMaking.h"

#include "image/ztInterpolation.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "platform/ztParallelFor.h"

#include <cstddef>

using ColorImage = CztImageT<CztColor>;

std::unique_ptr<ColorImage> ZtToColorImage(std::unique_ptr<CztImage> image) {
    if (!image) {
        return nullptr;
    }
    if (dynamic_cast<ColorImage*>(image.get()) != nullptr) {
        // Ownership is released only after the type test, so an image of another type is still
        // freed on return.
        return std::unique_ptr<ColorImage>(static_cast<ColorImage*>(image.release()));
    }
    return std::make_unique<ColorImage>(*image);
}

std::unique_ptr<ColorImage> ZtThumbnailFromFile(const CztString& path, int boxWidth, int boxHeight, int width,
                                                int height) {
    ImageLoaderRegistry registry;
    const std::unique_ptr<CztImage> reduced(registry.LoadFitted(path, boxWidth, boxHeight));
    if (!reduced || reduced->GetWidth() <= 0 || reduced->GetHeight() <= 0) {
        return nullptr;
    }
    return ZtToColorImage(
        std::unique_ptr<CztImage>(reduced->Resample(width, height, kZtInterpolationBicubic)));
}

std::vector<ZtMadeThumbnail> ZtMakeThumbnails(int count,
                                              const std::function<std::unique_ptr<ColorImage>(int)>& make) {
    std::vector<ZtMadeThumbnail> made(static_cast<std::size_t>(count > 0 ? count : 0));
    ZtParallelFor(count, 1, true, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            ZtMadeThumbnail& one = made[static_cast<std::size_t>(i)];
            try {
                one.image = make(i);
                // Set after make returns, so a throw leaves it false.
                one.tried = true;
            } catch (...) {
                // Out of memory for this photo: it is tried again on its own.
                one.image.reset();
            }
        }
    });
    return made;
}
