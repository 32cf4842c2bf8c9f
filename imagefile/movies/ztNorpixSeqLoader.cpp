/*
 * Reads raw frames and their time stamps straight from a recording by computing file offsets. Open
 * checks the header against the file's real size and keeps the sizes; LoadFrame and GetFrameTime
 * then work only from those and the open file. Both seek before reading, so they may be called in
 * any order, but they share one file position and must not run at the same time on one object.
 * Close sets the frame count to 0, which makes every frame number out of range.
 */
#include "imagefile/movies/ztNorpixSeqLoader.h"

#include "foundation/ztPath.h"
#include "image/ztImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kHeaderFieldsEnd = 592;
constexpr int kTimeStampBytes = 6;
// Frames are images: no larger than an image may be.
constexpr std::int64_t kMaxDimension = 1 << 20;

// Little-endian bytes to a number: ED FE 00 00 gives 0xFEED. The top byte is made unsigned first,
// since 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::FILE* OpenRead(const CztString& path) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return nullptr;
    }
    return std::fopen(native.c_str(), "rbe");
}

bool HasMagic(std::FILE* file) {
    unsigned char magic[4];
    return std::fread(magic, 1, 4, file) == 4 && Le32(magic) == CztNorpixSeqLoader::kMagic;
}

} // namespace

CztNorpixSeqLoader::~CztNorpixSeqLoader() { Close(); }

bool CztNorpixSeqLoader::Probe(const CztString& path) {
    std::FILE* file = OpenRead(path);
    if (!file) {
        return false;
    }
    const bool magic = HasMagic(file);
    std::fclose(file);
    return magic;
}

int CztNorpixSeqLoader::Open(const CztString& path) {
    Close();
    m_file = OpenRead(path);
    if (!m_file) {
        return 1;
    }
    unsigned char header[kHeaderFieldsEnd];
    struct stat st {};
    if (std::fread(header, 1, sizeof header, m_file) != sizeof header || Le32(header) != kMagic ||
        ::fstat(fileno(m_file), &st) != 0) {
        Close();
        return 1;
    }
    m_nHeaderSize = Le32(header + 32);
    // The 512 bytes from 36 end at 548, where the width starts. No terminator is added.
    std::memcpy(m_description, header + 36, sizeof m_description);
    const std::uint32_t width = Le32(header + 548);
    const std::uint32_t height = Le32(header + 552);
    const std::uint32_t bits = Le32(header + 556);
    const std::uint32_t count = Le32(header + 572);
    m_nStride = Le32(header + 580);
    double rate = 0.0; // little-endian, as the host
    static_assert(sizeof rate == 8);
    std::memcpy(&rate, header + 584, sizeof rate);

    // Everything that sizes a read or an allocation is checked against the file first; the
    // dimensions before their product, which then fits in 64 bits.
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || bits == 0 ||
        bits > 32) {
        Close();
        return 1;
    }
    // At most 2^20 * 2^20 * 32 = 2^45 bits, so the product cannot overflow. Bits are multiplied
    // before dividing, which keeps depths that are not whole bytes.
    const std::int64_t frameBytes = std::int64_t{width} * height * bits / 8;
    if (frameBytes == 0 || frameBytes > CztImage::kMaxPixelBytes || m_nStride < frameBytes ||
        m_nHeaderSize > st.st_size || st.st_size - m_nHeaderSize < frameBytes) {
        Close();
        return 1;
    }
    m_nWidth = static_cast<int>(width);
    m_nHeight = static_cast<int>(height);
    m_nBitsPerPixel = static_cast<int>(bits);
    // The last frame needs its pixels but not its full stride. With 2950 bytes after the header,
    // frames of 900 and a stride of 1000, (2950 - 900) / 1000 + 1 = 3 frames.
    const std::int64_t stored = (st.st_size - m_nHeaderSize - frameBytes) / m_nStride + 1;
    m_nFrameCount =
        static_cast<int>(std::min<std::int64_t>({std::int64_t{count}, stored, std::int64_t{INT_MAX}}));
    // The range is tested before the cast, which is undefined for values an int cannot hold. The
    // fraction is dropped: 29.97 becomes 29.
    m_nFrameRate = std::isfinite(rate) && rate >= 0.0 && rate < INT_MAX ? static_cast<int>(rate) : 0;
    if (m_nFrameCount == 0) {
        Close();
        return 1;
    }
    return 0;
}

void CztNorpixSeqLoader::Close() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_nFrameCount = 0;
}

std::int64_t CztNorpixSeqLoader::FrameBytes() const {
    return std::int64_t{m_nWidth} * m_nHeight * m_nBitsPerPixel / 8;
}

std::int64_t CztNorpixSeqLoader::FrameOffset(int frame) const {
    return std::int64_t{m_nHeaderSize} + std::int64_t{frame} * m_nStride;
}

CztImage* CztNorpixSeqLoader::LoadFrame(int frame) {
    if (!m_file || frame < 0 || frame >= m_nFrameCount) {
        return nullptr;
    }
    const bool gray = m_nBitsPerPixel <= 8;
    // Open accepts depths of 9 to 24 bits, but their frames come back null.
    if (!gray && m_nBitsPerPixel < 25) {
        return nullptr;
    }
    if (fseeko(m_file, FrameOffset(frame), SEEK_SET) != 0) {
        return nullptr;
    }
    std::unique_ptr<CztImage> image;
    try {
        if (gray) {
            image = std::make_unique<CztImageT<CztGrayT<unsigned char>>>(m_nWidth, m_nHeight);
        } else {
            image = std::make_unique<CztImageT<CztRGBA>>(m_nWidth, m_nHeight);
        }
    } catch (CztImage::EException) {
        return nullptr;
    }
    // Rows follow each other in the file without padding, so one seek serves the whole frame and
    // each row is read into its own place in the image.
    const std::size_t rowBytes = static_cast<std::size_t>(std::int64_t{m_nWidth} * m_nBitsPerPixel / 8);
    std::size_t left = static_cast<std::size_t>(FrameBytes());
    for (int row = 0; row < m_nHeight && left > 0; ++row) {
        const std::size_t n = std::min(rowBytes, left);
        if (std::fread(image->GetRowBytes(row), 1, n, m_file) != n) {
            return nullptr;
        }
        left -= n;
    }
    return image.release();
}

CztFrameTime CztNorpixSeqLoader::GetFrameTime(int frame) {
    CztFrameTime time;
    if (!m_file || frame < 0 || frame >= m_nFrameCount) {
        // Year 0 marks a frame that does not exist; a stamp that cannot be read gives year -1
        // instead.
        time.Set(0, -1, -1, -1, -1, -1, 0xFFFF);
        return time;
    }
    unsigned char stamp[kTimeStampBytes];
    // The stamp follows the pixels directly. The last frame of a shortened recording may lack it,
    // as Open counts frames by their pixels alone.
    if (fseeko(m_file, FrameOffset(frame) + FrameBytes(), SEEK_SET) != 0 ||
        std::fread(stamp, 1, sizeof stamp, m_file) != sizeof stamp) {
        time.Reset();
        return time;
    }
    time.SetFromTime(Le32(stamp), stamp[4] | (stamp[5] << 8));
    return time;
}
