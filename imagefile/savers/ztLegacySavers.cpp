/*
 * Writes the TGA, PNM and Softimage PIC formats byte by byte, without a library. Each Save picks
 * an 8-bit target type, gets the pixels through Converted, opens a CztSaverFile, writes a header
 * and the rows with Put, and commits at the end. Any earlier return leaves the file uncommitted.
 * The byte helpers fix the order of multi-byte fields: little-endian for TGA, big-endian for PIC.
 * TGA rows go out from the bottom up, those of the other two from the top down.
 */
#include "imagefile/savers/ztPICTSaver.h"
#include "imagefile/savers/ztPNMSaver.h"
#include "imagefile/savers/ztSaverFile.h"
#include "imagefile/savers/ztTGASaver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace {

using Gray8 = CztGrayT<std::uint8_t>;

constexpr int kMaxSide = 65535; // sizes are 16-bit fields

// The image to write: the source, or a converted copy held in holder.
const CztImage& Converted(const CztImage& image, int targetType, std::unique_ptr<CztImage>& holder) {
    if (image.GetTypeCode() == targetType) {
        return image;
    }
    switch (targetType) {
    case kZtGray8:
        holder = std::make_unique<CztImageT<Gray8>>(image);
        break;
    case kZtColor8:
        holder = std::make_unique<CztImageT<CztColor>>(image);
        break;
    // The callers here ask for kZtRGBA8 in the remaining case.
    default:
        holder = std::make_unique<CztImageT<CztRGBA>>(image);
        break;
    }
    // The reference is into holder, which must therefore outlive its use.
    return *holder;
}

bool Put(std::FILE* file, const void* data, std::size_t size) {
    // An empty write succeeds without touching the file.
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Low byte first: 0x1234 becomes 34 12.
void Le16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Le32(unsigned char* p, std::uint32_t v) {
    Le16(p, v & 0xFFFF);
    Le16(p + 2, v >> 16);
}

// High byte first: 0x1234 becomes 12 34.
void Be16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void BeFloat(unsigned char* p, float f) {
    std::uint32_t bits = 0;
    // Copies the bit pattern, not the numeric value: 1.0f is 0x3F800000 and is stored as 3F 80 00
    // 00.
    std::memcpy(&bits, &f, sizeof bits);
    Be16(p, bits >> 16);
    Be16(p + 2, bits & 0xFFFF);
}

// Text in a fixed-width header field: its bytes only, the field's zero fill ends it where the format
// wants a terminator.
void PutText(unsigned char* field, std::string_view text) { std::copy(text.begin(), text.end(), field); }

constexpr std::string_view kSoftware = "Varnholt";

} // namespace

// Appends one row to out as TGA run-length packets. Two or more equal pixels become a run packet,
// with header 127 + n and the pixel once; single pixels gather in a raw packet whose header is its
// count less one. The row A A A B C gives 0x82 A, then 0x01 B C. Since packet state is local, no
// packet crosses into the next row.
void CztTGASaver::EncodeRow(const unsigned char* row, int count, int pixelBytes,
                            std::vector<unsigned char>& out) {
    const auto bytes = static_cast<std::size_t>(pixelBytes);
    // An index and not a pointer, because out can reallocate as it grows.
    std::size_t rawHeader = 0; // index of the open raw packet's header byte
    bool rawOpen = false;
    int i = 0;
    while (i < count) {
        const unsigned char* pixel = row + i * bytes;
        int n = 1;
        while (i + n < count && std::memcmp(row + (i + n) * bytes, pixel, bytes) == 0) {
            ++n;
        }
        i += n;
        if (n >= 2) {
            // A run ends the raw packet; later single pixels must start a new one behind it.
            rawOpen = false;
            // A packet holds at most 128 pixels: a run of 300 is written as 0xFF, 0xFF and 0xAB,
            // for 128, 128 and 44.
            while (n > 128) {
                out.push_back(0xFF);
                out.insert(out.end(), pixel, pixel + bytes);
                n -= 128;
            }
            // A run of 129 leaves one pixel after the full packet; it falls through and is stored
            // raw.
            if (n >= 2) {
                out.push_back(static_cast<unsigned char>(127 + n));
                out.insert(out.end(), pixel, pixel + bytes);
                continue;
            }
        }
        // A single pixel: into the open raw packet, or a new one.
        if (rawOpen) {
            ++out[rawHeader];
            out.insert(out.end(), pixel, pixel + bytes);
            // 127 means 128 pixels, the limit. One more would set the top bit and turn the header
            // into that of a run.
            if (out[rawHeader] == 127) {
                rawOpen = false;
            }
        } else {
            rawHeader = out.size();
            out.push_back(0);
            out.insert(out.end(), pixel, pixel + bytes);
            rawOpen = true;
        }
    }
}

bool CztTGASaver::Save(const CztImage* image, const CztString& path) {
    if (!image || image->GetWidth() > kMaxSide || image->GetHeight() > kMaxSide) {
        return false;
    }
    // Types not named below, float RGBA among them, are written as RGB without alpha.
    int type = kZtColor8;
    switch (image->GetTypeCode()) {
    case kZtGray8:
    case kZtGray16:
    case kZtGrayFloat:
        type = kZtGray8;
        break;
    case kZtRGBA8:
    case kZtRGBA16:
        type = kZtRGBA8;
        break;
    default:
        break;
    }
    std::unique_ptr<CztImage> holder;
    const CztImage& source = Converted(*image, type, holder);
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    const int pixelBytes = type == kZtGray8 ? 1 : type == kZtColor8 ? 3 : 4;

    CztSaverFile file(path);
    std::FILE* stream = file.Stream();
    if (!stream) {
        return false;
    }
    unsigned char header[18] = {};
    // TGA image type: 2 for colour and 3 for gray, or 10 and 11 when run-length encoded.
    header[2] = static_cast<unsigned char>((type == kZtGray8 ? 3 : 2) + (m_bCompression ? 8 : 0));
    Le16(header + 12, static_cast<unsigned>(width));
    Le16(header + 14, static_cast<unsigned>(height));
    header[16] = static_cast<unsigned char>(pixelBytes * 8);
    // The low bits give the number of alpha bits. The origin bits stay 0, which means bottom left,
    // so the loop below has to start with the last row.
    header[17] = type == kZtRGBA8 ? 8 : 0;
    if (!Put(stream, header, sizeof header)) {
        return false;
    }
    // Counts the bytes after the header, whose sum gives the footer the extension area's position.
    std::uint32_t pixelBytesWritten = 0;
    std::vector<unsigned char> encoded;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    for (int r = height - 1; r >= 0; --r) {
        // Rows need no reordering: TGA also stores blue, green, red and then alpha.
        const unsigned char* row = source.GetRowBytes(r);
        if (m_bCompression) {
            encoded.clear();
            EncodeRow(row, width, pixelBytes, encoded);
            if (!Put(stream, encoded.data(), encoded.size())) {
                return false;
            }
            pixelBytesWritten += static_cast<std::uint32_t>(encoded.size());
        } else {
            if (!Put(stream, row, rowBytes)) {
                return false;
            }
            pixelBytesWritten += static_cast<std::uint32_t>(rowBytes);
        }
    }

    unsigned char extension[495] = {};
    // The extension area starts with its own size.
    Le16(extension, 495);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the time can't be had, the date fields keep their zeros.
    if (now != static_cast<std::time_t>(-1) && ::localtime_r(&now, &local)) {
        const int stamp[6] = {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                              local.tm_hour,    local.tm_min,  local.tm_sec};
        for (int i = 0; i < 6; ++i) {
            Le16(extension + 367 + 2 * i, static_cast<unsigned>(stamp[i]));
        }
    }
    PutText(extension + 426, kSoftware);
    Le16(extension + 467, 100);
    extension[469] = ' ';
    // Two ratios, each as numerator and denominator: pixel aspect 1/1 and gamma 1000/1000.
    Le16(extension + 474, 1);
    Le16(extension + 476, 1);
    Le16(extension + 478, 1000);
    Le16(extension + 480, 1000);
    // Tells readers whether the fourth channel is usable alpha (3) or there is none (0).
    extension[494] = type == kZtRGBA8 ? 3 : 0;
    unsigned char footer[26] = {};
    // File offset of the extension area: an uncompressed RGB image of 100 by 50 gives 18 + 15000 =
    // 15018.
    Le32(footer, 18 + pixelBytesWritten);
    // The 17 characters end at byte 24; the last footer byte stays 0 as the terminator the format
    // requires.
    PutText(footer + 8, "TRUEVISION-XFILE.");
    if (!Put(stream, extension, sizeof extension) || !Put(stream, footer, sizeof footer)) {
        return false;
    }
    return file.Commit();
}

bool CztPNMSaver::Save(const CztImage* image, const CztString& path) {
    if (!image) {
        return false;
    }
    const int code = image->GetTypeCode();
    const bool gray = code == kZtGray8 || code == kZtGray16 || code == kZtGrayFloat;
    std::unique_ptr<CztImage> holder;
    const CztImage& source = Converted(*image, gray ? kZtGray8 : kZtColor8, holder);
    CztSaverFile file(path);
    std::FILE* stream = file.Stream();
    if (!stream) {
        return false;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s\n%d %d\n255\n", gray ? "P5" : "P6",
                                     source.GetWidth(), source.GetHeight());
    // The shortest header, with one-digit sizes, has 11 characters; the test also catches
    // snprintf's negative error result.
    if (length < 10 || !Put(stream, text, static_cast<std::size_t>(length))) {
        return false;
    }
    const int channels = gray ? 1 : 3;
    std::vector<unsigned char> row(static_cast<std::size_t>(source.GetWidth()) * channels);
    for (int r = 0; r < source.GetHeight(); ++r) {
        const unsigned char* in = source.GetRowBytes(r);
        for (std::size_t i = 0; i < row.size(); i += channels) {
            // Reverses each pixel: with three channels, k = 0 reads byte 2, the red one. With one
            // channel it is a plain copy.
            for (int k = 0; k < channels; ++k) {
                row[i + k] = in[i + channels - 1 - k]; // red first in the file
            }
        }
        if (!Put(stream, row.data(), row.size())) {
            return false;
        }
    }
    return file.Commit();
}

bool CztPICTSaver::Save(const CztImage* image, const CztString& path) {
    if (!image || image->GetWidth() > kMaxSide || image->GetHeight() > kMaxSide) {
        return false;
    }
    const int code = image->GetTypeCode();
    // Refused before the file is opened.
    if (code == kZtGrayFloat || code == kZtRGBAFloat) {
        return false;
    }
    const bool alpha = code == kZtRGBA8 || code == kZtRGBA16;
    std::unique_ptr<CztImage> holder;
    const CztImage& source = Converted(*image, alpha ? kZtRGBA8 : kZtColor8, holder);
    const int width = source.GetWidth();
    CztSaverFile file(path);
    std::FILE* stream = file.Stream();
    if (!stream) {
        return false;
    }
    unsigned char header[104] = {0x53, 0x80, 0xF6, 0x34};
    BeFloat(header + 4, 1.0f);
    PutText(header + 8, kSoftware);
    PutText(header + 88, "PICT");
    Be16(header + 92, static_cast<unsigned>(width));
    Be16(header + 94, static_cast<unsigned>(source.GetHeight()));
    BeFloat(header + 96, 1.0f);
    Be16(header + 100, 3);
    // The first byte says whether another packet description follows, so it is 1 only with alpha.
    // The last byte is the mask of the channels the packet carries.
    const unsigned char rgbPacket[4] = {static_cast<unsigned char>(alpha ? 1 : 0), 8, 0, 0xE0};
    const unsigned char alphaPacket[4] = {0, 8, 0, 0x10};
    if (!Put(stream, header, sizeof header) || !Put(stream, rgbPacket, sizeof rgbPacket) ||
        (alpha && !Put(stream, alphaPacket, sizeof alphaPacket))) {
        return false;
    }
    const int pixelBytes = alpha ? 4 : 3;
    // One output row holds all colour triples and then all alpha bytes, matching the order of the
    // packets. At width 100, colour fills bytes 0 to 299 and alpha 300 to 399.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
    for (int r = 0; r < source.GetHeight(); ++r) {
        const unsigned char* in = source.GetRowBytes(r);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = in + x * pixelBytes;
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
            if (alpha) {
                row[3 * static_cast<std::size_t>(width) + x] = p[3];
            }
        }
        if (!Put(stream, row.data(), row.size())) {
            return false;
        }
    }
    return file.Commit();
}
