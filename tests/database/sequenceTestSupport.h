#pragma once

// Fixtures of the image-sequence tests: small frames told apart by their width, written with our
// own savers into a private folder.
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using ZtGray8Image = CztImageT<CztGrayT<std::uint8_t>>;

// A colour picture whose pixels vary with their position and the seed.
inline std::unique_ptr<CztImage> ZtTestPicture(int width, int height, int seed = 0) {
    auto image = std::make_unique<CztImageT<CztColor>>(width, height);
    for (int y = 0; y < height; ++y) {
        CztColor* row = image->GetRow(y);
        for (int x = 0; x < width; ++x) {
            row[x] = {static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 5 + seed),
                      static_cast<std::uint8_t>((x ^ y) + seed * 3)};
        }
    }
    return image;
}

inline bool ZtTestSaveJpeg(const CztImage& image, const CztString& path) {
    CztJPGSaver saver;
    return saver.Save(&image, path);
}

inline bool ZtTestSavePng(const CztImage& image, const CztString& path) {
    CztPNGSaver saver;
    saver.m_nCompressionLevel = 1;
    return saver.Save(&image, path);
}
