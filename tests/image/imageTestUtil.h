#pragma once

#include "image/ztImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using Gray8 = CztGrayT<std::uint8_t>;
using Gray16 = CztGrayT<std::uint16_t>;
using GrayF = CztGrayT<float>;

using AllPixelTypes =
    testing::Types<Gray8, CztColor, CztRGBA, Gray16, CztColor16, CztRGBA16, GrayF, CztRGBA32>;

// A pixel whose channels all derive from id, different for every id below 60, in every type.
template <typename P>
P PixelFromId(int id) {
    P p{};
    auto* channels = reinterpret_cast<typename CztPixelTraits<P>::Channel*>(&p);
    for (int k = 0; k < CztPixelTraits<P>::kChannels; ++k) {
        channels[k] = static_cast<typename CztPixelTraits<P>::Channel>(id * 4 + k + 1);
    }
    return p;
}

// An image of w x h whose pixel (row r, column c) is PixelFromId(r * w + c).
template <typename P>
std::unique_ptr<CztImageT<P>> NumberedImage(int w, int h) {
    auto image = std::make_unique<CztImageT<P>>(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            image->GetRow(r)[c] = PixelFromId<P>(r * w + c);
        }
    }
    return image;
}

// An image of one row of the given pixels.
template <typename P>
std::unique_ptr<CztImageT<P>> RowImage(const std::vector<P>& pixels) {
    auto image = std::make_unique<CztImageT<P>>(static_cast<int>(pixels.size()), 1);
    for (std::size_t c = 0; c < pixels.size(); ++c) {
        image->GetRow(0)[c] = pixels[c];
    }
    return image;
}

// The pixels of an image, row by row from the top.
template <typename P>
std::vector<std::vector<P>> PixelsOf(const CztImageT<P>& image) {
    std::vector<std::vector<P>> rows;
    for (int r = 0; r < image.GetHeight(); ++r) {
        rows.emplace_back(image.GetRow(r), image.GetRow(r) + image.GetWidth());
    }
    return rows;
}

// Replaces the pixel heap for the life of the object.
class PixelHeapOverride {
public:
    explicit PixelHeapOverride(ZtPixelHeapAllocate allocate) : m_previous(ZtSetPixelHeapAllocate(allocate)) {}
    ~PixelHeapOverride() { ZtSetPixelHeapAllocate(m_previous); }
    PixelHeapOverride(const PixelHeapOverride&) = delete;
    PixelHeapOverride& operator=(const PixelHeapOverride&) = delete;

private:
    ZtPixelHeapAllocate m_previous;
};
