/*
 * Decodes tiled IFF pictures into a gray, RGB or RGBA image. Load walks the nested chunks in file
 * order: the outer CIMG group, the TBHD header that fixes size, channels and depth, then the TBMP
 * group, whose RGBA chunks go one by one to DecodeTile. ReadChunk pushes each chunk it accepts on
 * m_stack and SkipChunk pops it, so the groups still open bound the chunks read inside them. The
 * channel count and sample size must be taken from the header before a tile is decoded.
 */
#include "imagefile/loaders/TDILoader.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ztLoaderInput.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs four characters with the first in the highest byte, the order in which ZtBe32 reads a tag,
// so tags compare as plain integers. The casts through unsigned char keep a negative char from
// spreading its sign over the other bytes.
constexpr std::uint32_t Tag(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<unsigned char>(s[1]) << 16) | (static_cast<unsigned char>(s[2]) << 8) |
           static_cast<unsigned char>(s[3]);
}

constexpr std::uint32_t kFor4 = Tag("FOR4");
constexpr std::uint32_t kCimg = Tag("CIMG");
constexpr std::uint32_t kTbhd = Tag("TBHD");
constexpr std::uint32_t kTbmp = Tag("TBMP");
constexpr std::uint32_t kRgba = Tag("RGBA");

// Decodes one run-length plane of size bytes; stops when the next packet would pass the plane's
// end or the data ends. What is not reached stays 0.
void DecodePlane(const unsigned char*& in, const unsigned char* end, unsigned char* plane, std::size_t size) {
    std::fill(plane, plane + size, 0);
    std::size_t at = 0;
    // The caller's read position is advanced through the reference, so each plane starts where the
    // one before it stopped.
    while (in < end) {
        const int b = *in;
        // The low seven bits hold the count less one and the top bit selects a run: 0x85 repeats
        // the next byte 6 times, 0x05 copies the 6 bytes that follow.
        const std::size_t n = static_cast<std::size_t>(b & 0x7F) + 1;
        // Tested before the input moves on, so a packet too long for this plane stays unread and
        // is the first one the next plane sees.
        if (at + n > size) {
            break;
        }
        ++in;
        if (b & 0x80) {
            if (in >= end) {
                break;
            }
            std::memset(plane + at, *in++, n);
        } else {
            const std::size_t copy = std::min<std::size_t>(n, static_cast<std::size_t>(end - in));
            std::memcpy(plane + at, in, copy);
            in += copy;
        }
        at += n;
        if (at == size) {
            break;
        }
    }
}

} // namespace

bool TDILoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return std::memcmp(header, "FOR4", 4) == 0;
}

bool TDILoader::ReadChunk(std::FILE* file, Chunk& chunk) {
    unsigned char h[12];
    const long position = std::ftell(file);
    if (position < 0 || std::fread(h, 1, 8, file) != 8) {
        return false;
    }
    chunk.tag = ZtBe32(h);
    chunk.position = position;
    chunk.size = ZtBe32(h + 4);
    chunk.group = 0;
    // The size counts from after the 8 bytes of tag and size: a chunk at 12 with size 20 ends at
    // 40.
    const std::int64_t end = position + 8 + chunk.size;
    // The innermost open group is the parent; the outermost chunk is bounded by the file alone.
    const std::int64_t limit =
        m_stack.empty() ? m_nFileSize : m_stack.back().position + 8 + m_stack.back().size;
    if (end > limit || end > m_nFileSize) {
        return false;
    }
    if (chunk.tag == kFor4) {
        // A group's size includes its 4-byte type. Reading the type leaves the file at the group's
        // first child.
        if (chunk.size < 4 || std::fread(h + 8, 1, 4, file) != 4) {
            return false;
        }
        chunk.group = ZtBe32(h + 8);
    }
    m_stack.push_back(chunk);
    return true;
}

bool TDILoader::SkipChunk(std::FILE* file) {
    if (m_stack.empty()) {
        return false;
    }
    const Chunk chunk = m_stack.back();
    m_stack.pop_back();
    // Chunks start at multiples of 4 from the start of the file: one at 12 with size 5 ends at 25,
    // and the next begins at 28. The seek is absolute, so it does not matter how much of the chunk
    // was read.
    const std::int64_t next = (chunk.position + 8 + chunk.size + 3) / 4 * 4;
    return std::fseek(file, static_cast<long>(next), SEEK_SET) == 0;
}

bool TDILoader::DecodeTile(std::FILE* file, const Chunk& chunk, CztImage& image) {
    unsigned char rect[8];
    if (chunk.size < 8 || std::fread(rect, 1, sizeof rect, file) != sizeof rect) {
        return false;
    }
    const int x1 = ZtBe16(rect);
    const int y1 = ZtBe16(rect + 2);
    const int x2 = ZtBe16(rect + 4);
    const int y2 = ZtBe16(rect + 6);
    // Both corners are inclusive, so equal corners describe a tile of one pixel.
    if (x2 < x1 || y2 < y1 || x2 >= image.GetWidth() || y2 >= image.GetHeight()) {
        return false;
    }
    const int tileWidth = x2 - x1 + 1;
    const int tileHeight = y2 - y1 + 1;
    const int pixelSize = m_nChannels * m_nBytesPerChannel;
    const std::size_t pixels = static_cast<std::size_t>(tileWidth) * tileHeight;
    const std::size_t rawSize = pixels * pixelSize;
    const auto dataSize = static_cast<std::size_t>(chunk.size - 8);
    std::vector<unsigned char> data(std::min(dataSize, rawSize));
    if (std::fread(data.data(), 1, data.size(), file) != data.size()) {
        return false;
    }
    // The tile in the file's pixel layout: channels gray; blue, green, red; or alpha, blue,
    // green, red; 16-bit values big-endian.
    std::vector<unsigned char> tile(rawSize);
    // The length alone tells the two encodings apart: data shorter than the raw pixels is
    // run-length encoded. An RGBA tile of 64 by 64 pixels at 8 bits is raw from 16384 bytes on.
    if (dataSize >= rawSize) {
        tile = std::move(data);
    } else {
        // Planes of one byte of one channel each: the channels in file order, and for 16 bits first
        // all the high bytes, then all the low bytes.
        std::vector<unsigned char> plane(pixels);
        const unsigned char* in = data.data();
        const unsigned char* end = in + data.size();
        for (int p = 0; p < pixelSize; ++p) {
            DecodePlane(in, end, plane.data(), pixels);
            const int channel = p % m_nChannels;
            // With four 16-bit channels, plane 5 is channel 1 and its low byte, so it fills byte 3
            // of each 8-byte pixel.
            const int byte = m_nBytesPerChannel == 2 ? (p < m_nChannels ? 0 : 1) : 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                tile[i * pixelSize + channel * m_nBytesPerChannel + byte] = plane[i];
            }
        }
    }
    // To blue, green, red (, alpha) in host order; the file's alpha comes first.
    for (int j = 0; j < tileHeight; ++j) {
        // Tile coordinates count rows from the bottom: in a picture 100 rows high, file row 0
        // lands in image row 99.
        unsigned char* row = image.GetRowBytes(image.GetHeight() - 1 - (y1 + j));
        const unsigned char* source = tile.data() + static_cast<std::size_t>(j) * tileWidth * pixelSize;
        for (int i = 0; i < tileWidth; ++i, source += pixelSize) {
            for (int k = 0; k < m_nChannels; ++k) {
                // For RGBA, targets 0, 1, 2, 3 take file channels 1, 2, 3, 0, which moves alpha
                // from first to last.
                const int from = m_nChannels == 4 ? (k + 1) % 4 : k;
                const unsigned char* s = source + from * m_nBytesPerChannel;
                const std::size_t at = (static_cast<std::size_t>(x1 + i) * m_nChannels + k);
                if (m_nBytesPerChannel == 1) {
                    row[at] = s[0];
                } else {
                    reinterpret_cast<std::uint16_t*>(row)[at] = ZtBe16(s);
                }
            }
        }
    }
    return true;
}

CztImage* TDILoader::Load(std::FILE* file, CztImage* reuse) {
    CztLoadReport report("IFF");
    m_stack.clear();
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    m_nFileSize = ZtFileBytesLeft(file);
    Chunk chunk;
    if (!ReadChunk(file, chunk) || chunk.group != kCimg) {
        return nullptr;
    }
    // The header chunk, past any chunk before it.
    for (;;) {
        if (!ReadChunk(file, chunk)) {
            return nullptr;
        }
        if (chunk.tag == kTbhd) {
            break;
        }
        if (!SkipChunk(file)) {
            return nullptr;
        }
    }
    unsigned char h[24];
    if (chunk.size < 24 || std::fread(h, 1, sizeof h, file) != sizeof h || !SkipChunk(file)) {
        return nullptr;
    }
    const std::uint32_t width = ZtBe32(h);
    const std::uint32_t height = ZtBe32(h + 4);
    const std::uint32_t flags = ZtBe32(h + 12);
    const int bytesMinusOne = ZtBe16(h + 16);
    const int tiles = ZtBe16(h + 18);
    const std::uint32_t compression = ZtBe32(h + 20);
    // Bit 0 adds three colour channels and bit 1 adds alpha. Alpha without colour gives a count of
    // 1 and is read as gray.
    m_nChannels = (flags & 1 ? 3 : 0) + (flags & 2 ? 1 : 0);
    if (m_nChannels < 2) {
        m_nChannels = 1;
    }
    m_nBytesPerChannel = bytesMinusOne + 1;
    // Tiles place pixels by 16-bit coordinates; a run-length plane packet of two bytes gives 128
    // bytes at most.
    if (compression > 1 || bytesMinusOne > 1 || width == 0 || height == 0 || width > 65536 ||
        height > 65536 || static_cast<std::int64_t>(width) * height > (m_nFileSize + 1) * 64) {
        return nullptr;
    }
    // Indexed by bytes per channel less one, then by channel count. The count is 1, 3 or 4 by now,
    // so columns 0 and 2 are not reached.
    static const int kTypes[2][5] = {{kZtGray8, kZtGray8, 0, kZtColor8, kZtRGBA8},
                                     {kZtGray16, kZtGray16, 0, kZtColor16, kZtRGBA16}};
    CztLoadTarget target("IFF");
    if (!target.Make(reuse, kTypes[bytesMinusOne][m_nChannels], static_cast<int>(width),
                     static_cast<int>(height))) {
        return nullptr;
    }
    CztImage& image = *target.Get();
    if (image.GetBitsPerChannel() == 16 || target.Get() == reuse) {
        image.Clear(); // pixels no tile covers
    }
    // The tile group, past any other chunk or group.
    for (;;) {
        if (!ReadChunk(file, chunk)) {
            return nullptr;
        }
        // The group is left on the stack, so the tile chunks that follow must end inside it.
        if (chunk.group == kTbmp) {
            break;
        }
        if (!SkipChunk(file)) {
            return nullptr;
        }
    }
    // Only RGBA chunks count towards the header's tile number. If the group ends too early,
    // ReadChunk meets its limit and the load fails.
    for (int decoded = 0; decoded < tiles;) {
        if (!ReadChunk(file, chunk)) {
            return nullptr;
        }
        if (chunk.tag == kRgba) {
            try {
                if (!DecodeTile(file, chunk, image)) {
                    return nullptr;
                }
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            ++decoded;
        }
        if (!SkipChunk(file)) {
            return nullptr;
        }
    }
    return report.Done(target.Release());
}
