/*
 * Decodes an uncompressed bitmap row by row into a gray, RGB or RGBA image. Probe looks only at
 * the header bytes it is handed, and Load reads the headers again from the start of the file. Load
 * does not repeat the plane and compression tests, so it needs a file that Probe accepted. It
 * settles the pixel type, colour table and pixel position and checks the file's length before it
 * makes the image, which is released to the caller only after the last row is read.
 */
#include "imagefile/loaders/BMPLoader.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ztLoaderInput.h"

#include <cstdint>
#include <cstring>
#include <vector>

bool BMPLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    // Both headers (54 bytes) lie inside the probe bytes; a shorter file reads as zeros there.
    if (header[0] != 'B' || header[1] != 'M') {
        return false;
    }
    const std::uint32_t planes = ZtLe16(header + 26);
    const std::uint32_t bits = ZtLe16(header + 28);
    const std::uint32_t compression = ZtLe32(header + 30);
    return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32) &&
           compression == 0;
}

CztImage* BMPLoader::Load(std::FILE* file, CztImage* reuse) {
    CztLoadReport report("BMP");
    unsigned char h[54];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, file) != sizeof h) {
        return nullptr;
    }
    const std::uint32_t dataOffset = ZtLe32(h + 10);
    const std::uint32_t infoSize = ZtLe32(h + 14);
    const std::int64_t width = static_cast<std::int32_t>(ZtLe32(h + 18));
    // Widened before the sign is dropped: -2147483648 negates without overflow here and then fails
    // the size limit below.
    const std::int64_t signedHeight = static_cast<std::int32_t>(ZtLe32(h + 22));
    const int bits = ZtLe16(h + 28);
    const std::uint32_t colorsUsed = ZtLe32(h + 46);
    const bool topDown = signedHeight < 0;
    const std::int64_t height = topDown ? -signedHeight : signedHeight;
    // The older 12-byte core header has 16-bit fields this layout does not describe.
    if (infoSize < 40 || infoSize > 4096 || width <= 0 || height <= 0 || width > 0xFFFFFF ||
        height > 0xFFFFFF) {
        return nullptr;
    }
    int type = 0;
    switch (bits) {
    case 1:
        type = kZtGray8;
        break;
    case 4:
    case 8:
    case 24:
        type = kZtColor8;
        break;
    case 32:
        type = kZtRGBA8;
        break;
    default:
        return nullptr;
    }

    // The colour table follows the information header; a short table holds the colours used only.
    std::vector<CztColor> table;
    const long tableStart = 14 + static_cast<long>(infoSize);
    long pixelStart = tableStart;
    if (bits == 4 || bits == 8) {
        const std::uint32_t full = 1U << bits;
        // At 4 bits full is 16: a count of 5 reads 20 bytes, while 0 or 300 reads all 64. The
        // table still gets full entries, so no index a pixel can hold runs past its end.
        const std::uint32_t entries = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
        std::vector<unsigned char> raw(static_cast<std::size_t>(entries) * 4);
        if (std::fseek(file, tableStart, SEEK_SET) != 0 ||
            std::fread(raw.data(), 1, raw.size(), file) != raw.size()) {
            return nullptr;
        }
        table.resize(full, CztColor{0, 0, 0}); // indices past the colours used are black
        for (std::uint32_t i = 0; i < entries; ++i) {
            // Entries are four bytes in the file; the fourth is dropped.
            table[i] = CztColor{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
        }
        pixelStart += static_cast<long>(raw.size());
    } else if (bits == 1) {
        // Two four-byte table entries are stepped over; 1-bit pixels become 0 or 255 without them.
        pixelStart += 8;
    }
    // An offset given in the header overrides the computed position.
    if (dataOffset != 0) {
        pixelStart = static_cast<long>(dataOffset);
    }
    // Rows are padded to four bytes: 5 pixels of 24 bits use 15 bytes and occupy 16.
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::int64_t usedBytes = (width * bits + 7) / 8;
    // A header that claims more rows than the file holds is refused before the image is allocated.
    if (std::fseek(file, pixelStart, SEEK_SET) != 0 ||
        ZtFileBytesLeft(file) < rowBytes * (height - 1) + usedBytes) {
        return nullptr;
    }
    CztLoadTarget target("BMP");
    if (!target.Make(reuse, type, static_cast<int>(width), static_cast<int>(height))) {
        return nullptr;
    }
    CztImage& image = *target.Get();
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    for (std::int64_t fileRow = 0; fileRow < height; ++fileRow) {
        // The last row may come without its padding.
        const std::size_t want = fileRow + 1 < height ? row.size() : static_cast<std::size_t>(usedBytes);
        // Bottom-up files start with the lowest row: of 3 rows, file row 0 fills image row 2.
        const int imageRow = static_cast<int>(topDown ? fileRow : height - 1 - fileRow);
        unsigned char* out = image.GetRowBytes(imageRow);
        if (bits >= 24) {
            // Whole pixels: straight into the image row, whose padding is the file's.
            if (std::fread(out, 1, static_cast<std::size_t>(usedBytes), file) !=
                    static_cast<std::size_t>(usedBytes) ||
                (want > static_cast<std::size_t>(usedBytes) &&
                 std::fread(row.data(), 1, want - usedBytes, file) != want - usedBytes)) {
                return nullptr;
            }
            continue;
        }
        if (std::fread(row.data(), 1, want, file) != want) {
            return nullptr;
        }
        switch (bits) {
        case 1:
            for (std::int64_t x = 0; x < width; ++x) {
                // The highest bit is the leftmost pixel: x = 10 tests 0x20 in byte 1.
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
            break;
        case 4: {
            auto* colour = reinterpret_cast<CztColor*>(out);
            for (std::int64_t x = 0; x < width; ++x) {
                const unsigned byte = row[x >> 1];
                // Even columns take the high half of the byte, odd ones the low half.
                colour[x] = table[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
            }
            break;
        }
        case 8: {
            auto* colour = reinterpret_cast<CztColor*>(out);
            for (std::int64_t x = 0; x < width; ++x) {
                colour[x] = table[row[x]];
            }
            break;
        }
        default:
            break;
        }
    }
    return report.Done(target.Release());
}
