#pragma once

// Fixtures of the image-file tests: pattern images of every pixel type, pixel comparison, files
// written straight through libpng, libtiff and libjpeg for the layouts our savers do not write, and
// the loaders' standard-error messages.
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztImageSaver.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Gray8 = CztGrayT<std::uint8_t>;
using Gray16 = CztGrayT<std::uint16_t>;
using GrayF = CztGrayT<float>;

inline std::uint32_t ZtTestHash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Every channel of every pixel different-looking, over the whole range of its type: 16-bit values
// have distinct high and low bytes, so a byte-order mistake shows.
template <typename P>
std::unique_ptr<CztImage> PatternImage(int w, int h, std::uint32_t seed = 1) {
    std::unique_ptr<CztImageT<P>> image;
    if constexpr (std::is_same_v<P, GrayF>) {
        image = std::make_unique<CztImageFloat>(w, h);
    } else {
        image = std::make_unique<CztImageT<P>>(w, h);
    }
    using Channel = typename CztPixelTraits<P>::Channel;
    for (int r = 0; r < h; ++r) {
        auto* channels = reinterpret_cast<Channel*>(image->GetRow(r));
        for (int i = 0; i < w * CztPixelTraits<P>::kChannels; ++i) {
            const std::uint32_t v = ZtTestHash(seed * 7919U + static_cast<std::uint32_t>(r * 100003 + i));
            if constexpr (std::is_floating_point_v<Channel>) {
                channels[i] = static_cast<float>(v % 100000) / 300.0f;
            } else {
                channels[i] = static_cast<Channel>(v);
            }
        }
    }
    return image;
}

// Gradients with some texture: what JPEG is made for, so that a round trip stays close.
template <typename P>
std::unique_ptr<CztImage> SmoothImage(int w, int h) {
    auto image = std::make_unique<CztImageT<P>>(w, h);
    using Channel = typename CztPixelTraits<P>::Channel;
    for (int r = 0; r < h; ++r) {
        auto* channels = reinterpret_cast<Channel*>(image->GetRow(r));
        for (int c = 0; c < w; ++c) {
            for (int k = 0; k < CztPixelTraits<P>::kChannels; ++k) {
                const int v = c * 160 / w + r * 40 / h + k * 20 + ((c / 8 + r / 8) % 2) * 15;
                channels[c * CztPixelTraits<P>::kChannels + k] = static_cast<Channel>(v);
            }
        }
    }
    return image;
}

inline int BytesPerPixel(const CztImage& image) {
    return image.GetChannelCount() * image.GetBitsPerChannel() / 8;
}

// Same type, size and pixels (padding aside).
inline testing::AssertionResult SamePixels(const CztImage* a, const CztImage* b) {
    if (!a || !b) {
        return testing::AssertionFailure() << "null image";
    }
    if (a->GetTypeCode() != b->GetTypeCode() || a->GetWidth() != b->GetWidth() ||
        a->GetHeight() != b->GetHeight()) {
        return testing::AssertionFailure()
               << "type/size " << a->GetTypeCode() << " " << a->GetWidth() << "x" << a->GetHeight()
               << " against " << b->GetTypeCode() << " " << b->GetWidth() << "x" << b->GetHeight();
    }
    const std::size_t bytes = static_cast<std::size_t>(a->GetWidth()) * BytesPerPixel(*a);
    for (int r = 0; r < a->GetHeight(); ++r) {
        if (std::memcmp(a->GetRowBytes(r), b->GetRowBytes(r), bytes) != 0) {
            return testing::AssertionFailure() << "row " << r << " differs";
        }
    }
    return testing::AssertionSuccess();
}

// The largest difference of two 8-bit images of one type and size.
inline int MaxDifference(const CztImage& a, const CztImage& b) {
    int worst = 0;
    const int bytes = a.GetWidth() * BytesPerPixel(a);
    for (int r = 0; r < a.GetHeight(); ++r) {
        for (int i = 0; i < bytes; ++i) {
            worst = std::max(worst, std::abs(a.GetRowBytes(r)[i] - b.GetRowBytes(r)[i]));
        }
    }
    return worst;
}

template <typename P>
const P& PixelAt(const CztImage& image, int row, int column) {
    return reinterpret_cast<const P*>(image.GetRowBytes(row))[column];
}

// Loads through a registry of its own, as the application's callers do.
inline std::unique_ptr<CztImage> LoadFile(const CztString& path, CztImage* reuse = nullptr) {
    ImageLoaderRegistry registry;
    return std::unique_ptr<CztImage>(registry.loadImageByProbing(path, reuse));
}

inline std::unique_ptr<CztImage> LoadFileWindow(const CztString& path, int x, int y, int w, int h) {
    ImageLoaderRegistry registry;
    return std::unique_ptr<CztImage>(registry.LoadWindow(path, x, y, w, h));
}

// A pattern image of type P saved by the saver loads back bit for bit.
template <typename P>
void ExpectSavedImageLoadsBack(CztImageSaver& saver, const CztString& path, std::uint32_t seed) {
    const auto image = PatternImage<P>(19, 11, seed);
    ASSERT_TRUE(saver.Save(image.get(), path));
    EXPECT_TRUE(SamePixels(LoadFile(path).get(), image.get()));
}

// Writes a PNG through libpng: rows in file layout (16-bit samples big-endian, colour red first).
struct PngFixture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_GRAY;
    int depth = 8;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<std::vector<unsigned char>> rows;
};

inline bool WritePngFixture(const CztString& path, const PngFixture& f) {
    std::FILE* file = std::fopen(path.ToUtf8().c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    for (const auto& row : f.rows) {
        rows.push_back(const_cast<png_bytep>(row.data()));
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colorType,
                 f.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) {
        png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Writes a strip TIFF through libtiff. planes holds the file's scan lines: one list of rows for a
// contiguous file, one per sample for separate planes. A tile size makes a tiled file instead, of
// which only the tags matter here.
struct TiffFixture {
    int width = 0;
    int height = 0;
    int samples = 1;
    int bits = 8;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int planar = PLANARCONFIG_CONTIG;
    int compression = COMPRESSION_NONE;
    int sampleFormat = SAMPLEFORMAT_UINT;
    bool bigEndian = false;
    int tile = 0;
    std::vector<std::uint16_t> colorMap[3];
    std::vector<std::vector<std::vector<unsigned char>>> planes;
};

inline bool WriteTiffFixture(const CztString& path, const TiffFixture& f) {
    TIFF* tif = TIFFOpen(path.ToUtf8().c_str(), f.bigEndian ? "wb" : "wl");
    if (!tif) {
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.sampleFormat);
    if (f.samples == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!f.colorMap[0].empty()) {
        TIFFSetField(tif, TIFFTAG_COLORMAP, f.colorMap[0].data(), f.colorMap[1].data(), f.colorMap[2].data());
    }
    bool ok = true;
    if (f.tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, f.tile);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0x55);
        for (int y = 0; y < f.height; y += f.tile) {
            for (int x = 0; x < f.width; x += f.tile) {
                ok = ok && TIFFWriteTile(tif, tile.data(), x, y, 0, 0) >= 0;
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3);
        for (std::size_t s = 0; s < f.planes.size(); ++s) {
            for (int y = 0; y < f.height; ++y) {
                std::vector<unsigned char> line = f.planes[s][y];
                ok = ok && TIFFWriteScanline(tif, line.data(), y, static_cast<std::uint16_t>(s)) >= 0;
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

// The file's scan lines of an image as our TIFF saver lays them out (red first), for fixtures
// that must match a saved twin: one list per plane for separate planes, else one list.
inline std::vector<std::vector<std::vector<unsigned char>>> TiffPlanesOf(const CztImage& image,
                                                                         bool separate) {
    const int channels = image.GetChannelCount();
    const int sampleBytes = image.GetBitsPerChannel() / 8;
    const int planeCount = separate ? channels : 1;
    std::vector<std::vector<std::vector<unsigned char>>> planes(planeCount);
    for (int y = 0; y < image.GetHeight(); ++y) {
        const unsigned char* row = image.GetRowBytes(y);
        for (int s = 0; s < planeCount; ++s) {
            std::vector<unsigned char> line;
            for (int x = 0; x < image.GetWidth(); ++x) {
                for (int k = 0; k < channels; ++k) {
                    if (separate && k != s) {
                        continue;
                    }
                    // Our images hold blue, green, red: the file wants red, green, blue.
                    const int source = channels >= 3 && k < 3 ? 2 - k : k;
                    const unsigned char* sample = row + (x * channels + source) * sampleBytes;
                    line.insert(line.end(), sample, sample + sampleBytes);
                }
            }
            planes[s].push_back(std::move(line));
        }
    }
    return planes;
}

// Writes a JPEG through libjpeg from rows of the given colour space (CMYK for the fixtures our
// saver cannot make).
inline bool WriteJpegFixture(const CztString& path, int width, int height, int components,
                             J_COLOR_SPACE space, const std::vector<std::vector<unsigned char>>& rows) {
    std::FILE* file = std::fopen(path.ToUtf8().c_str(), "wb");
    if (!file) {
        return false;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& row : rows) {
        JSAMPROW line = const_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

// Runs f and returns what it wrote on standard error.
inline std::string StderrOf(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}
