#pragma once

// Fixtures of the tests of the TGA, BMP, PNM, SGI, Cineon, PIC and IFF files: byte builders for the
// files made by hand, and ImageMagick's decode of a file for the ones it writes.
#include "tests/imagefile/imagefileTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void PutLe16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void PutLe32(Bytes& b, std::uint32_t v) {
    PutLe16(b, v & 0xFFFF);
    PutLe16(b, v >> 16);
}
inline void PutBe16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
inline void PutBe32(Bytes& b, std::uint32_t v) {
    PutBe16(b, v >> 16);
    PutBe16(b, v & 0xFFFF);
}
inline void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void PutBytes(Bytes& b, std::initializer_list<int> values) {
    for (int v : values) {
        b.push_back(static_cast<unsigned char>(v));
    }
}

inline bool WriteBytes(const CztString& path, const Bytes& b) {
    return ZtTestWrite(path, std::string(b.begin(), b.end()));
}

// The pixels in file order: rows from the top, channels red, green, blue (, alpha) or gray, 16-bit
// samples big-endian: the layout of ImageMagick's raw "rgb", "rgba" and "gray" output.
inline std::string RawPixels(const CztImage& image) {
    std::string raw;
    const int channels = image.GetChannelCount();
    const int sample = image.GetBitsPerChannel() / 8;
    for (int r = 0; r < image.GetHeight(); ++r) {
        const unsigned char* row = image.GetRowBytes(r);
        for (int x = 0; x < image.GetWidth(); ++x) {
            for (int k = 0; k < channels; ++k) {
                const int from = channels >= 3 && k < 3 ? 2 - k : k;
                const unsigned char* s = row + (x * channels + from) * sample;
                if (sample == 2) {
                    const unsigned v = s[0] | (s[1] << 8);
                    raw.push_back(static_cast<char>(v >> 8));
                    raw.push_back(static_cast<char>(v & 0xFF));
                } else {
                    raw.push_back(static_cast<char>(s[0]));
                }
            }
        }
    }
    return raw;
}

// ImageMagick's decode of the file as raw samples of the map ("rgb", "rgba", "gray") and depth.
inline std::string ImageMagickPixels(const ZtTestFolder& folder, const CztString& name,
                                     const std::string& map, int depth, bool keepColourspace = false) {
    // ImageMagick keeps a TGA file's rows in file order and only notes their bottom-left origin:
    // -auto-orient applies it (ffmpeg's decode agrees).
    std::vector<std::string> args{"convert", folder.Native(name), "-auto-orient"};
    if (keepColourspace) {
        args.insert(args.end(), {"-set", "colorspace", "sRGB"});
    }
    args.insert(args.end(),
                {"-depth", std::to_string(depth), "-endian", "MSB", map + ":" + folder.Native(u"im.raw")});
    if (ZtTestRun(args) != 0) {
        return "convert failed";
    }
    return ZtTestRead(folder / "im.raw").value_or("no output");
}

// Window loads equal a copy out of the whole load; a window one column wider than fits fails.
inline void ExpectWindowsMatch(const CztString& path, const CztImage& whole) {
    const int w = whole.GetWidth();
    const int h = whole.GetHeight();
    const struct {
        int x, y, width, height;
    } windows[] = {{0, 0, w, h}, {1, 2, w - 3, h - 3}, {w - 2, h - 1, 2, 1}, {0, 1, 1, h - 1}};
    for (const auto& window : windows) {
        if (window.width <= 0 || window.height <= 0) {
            continue; // the picture is too small for this one
        }
        SCOPED_TRACE(testing::Message()
                     << window.x << "," << window.y << " " << window.width << "x" << window.height);
        const auto loaded = LoadFileWindow(path, window.x, window.y, window.width, window.height);
        const std::unique_ptr<CztImage> copy(
            whole.CopyWindow(window.x, window.y, window.width, window.height));
        EXPECT_TRUE(SamePixels(loaded.get(), copy.get()));
    }
    EXPECT_EQ(LoadFileWindow(path, 1, 0, w, h), nullptr);
    EXPECT_EQ(LoadFileWindow(path, 0, 1, w, h), nullptr);
    EXPECT_EQ(LoadFileWindow(path, -1, 0, 2, 2), nullptr);
}
