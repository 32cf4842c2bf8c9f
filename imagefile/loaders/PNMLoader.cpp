/*
 * Reads binary graymaps and pixmaps, whole or as a window. Both Load and LoadWindow start with
 * ReadHeader, which fills the member fields that ResultType, BytesPerPixel and ConvertRow work
 * from and leaves the file at the first raster byte. Load then reads the rows one after another,
 * while LoadWindow seeks to each row of the window. The fields describe the last header read, so
 * the helpers mean nothing before ReadHeader has returned true.
 */
#include "imagefile/loaders/PNMLoader.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ztLoaderInput.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void SkipComment(std::FILE* file) {
    int c = 0;
    do {
        c = std::fgetc(file);
    } while (c != EOF && c != '\n' && c != '\r');
}

// The next header number; -1 when none comes or it does not fit an int. The character that ends
// the number is consumed.
int ReadNumber(std::FILE* file) {
    int c = std::fgetc(file);
    while (IsSpace(c) || c == '#') {
        if (c == '#') {
            SkipComment(file);
        }
        c = std::fgetc(file);
    }
    if (c < '0' || c > '9') {
        return -1;
    }
    std::int64_t value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        // Tested after each digit, so value still fits an int before it is multiplied and the
        // 64-bit product cannot overflow; 2147483648 gives -1.
        if (value > 0x7FFFFFFF) {
            return -1;
        }
        c = std::fgetc(file);
    }
    if (c == '#') {
        SkipComment(file);
    }
    return static_cast<int>(value);
}

} // namespace

bool PNMLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return header[0] == 'P' && (header[1] == '5' || header[1] == '6');
}

bool PNMLoader::ReadHeader(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    const int p = std::fgetc(file);
    const int digit = std::fgetc(file);
    if (p != 'P' || (digit != '5' && digit != '6')) {
        return false;
    }
    m_bColour = digit == '6';
    m_nWidth = ReadNumber(file);
    m_nHeight = ReadNumber(file);
    // The single character ReadNumber consumes after the maximum is the separator in front of the
    // raster, so no further byte may be skipped here.
    m_nMaximum = ReadNumber(file);
    // The end-of-file flag is set when the file stops right after the last digit.
    if (m_nWidth <= 0 || m_nHeight <= 0 || m_nMaximum <= 0 || m_nMaximum > 65535 || std::feof(file)) {
        return false;
    }
    // The raster must be in the file: nothing is allocated for more than it holds.
    const std::int64_t rowBytes = static_cast<std::int64_t>(m_nWidth) * BytesPerPixel();
    // Dividing avoids the product of height and row size, which can exceed a signed 64-bit value:
    // 2147483647 rows of 12884901882 bytes would.
    return m_nHeight <= ZtFileBytesLeft(file) / rowBytes;
}

int PNMLoader::ResultType() const {
    if (m_nMaximum > 255) {
        return m_bColour ? kZtColor16 : kZtGray16;
    }
    return m_bColour ? kZtColor8 : kZtGray8;
}

int PNMLoader::BytesPerPixel() const { return (m_bColour ? 3 : 1) * (m_nMaximum > 255 ? 2 : 1); }

void PNMLoader::ConvertRow(const unsigned char* source, unsigned char* target, int count) const {
    const int channels = m_bColour ? 3 : 1;
    if (m_nMaximum <= 255) {
        if (channels == 1) {
            std::memcpy(target, source, static_cast<std::size_t>(count));
            return;
        }
        for (int i = 0; i < count; ++i, source += 3, target += 3) {
            // Kept aside because source and target may be the same row, where the next line
            // overwrites it.
            const unsigned char red = source[0]; // red first in the file, blue first here
            target[0] = source[2];
            target[1] = source[1];
            target[2] = red;
        }
        return;
    }
    auto* out = reinterpret_cast<std::uint16_t*>(target);
    for (int i = 0; i < count; ++i, source += 2 * channels, out += channels) {
        for (int k = 0; k < channels; ++k) {
            // Channels are taken in reverse: in colour, out[0] comes from bytes 4-5 (blue) and
            // out[2] from bytes 0-1. This needs separate buffers, since out[0] would overwrite red
            // before it is read.
            out[k] = ZtBe16(source + 2 * (channels - 1 - k));
        }
    }
}

CztImage* PNMLoader::Load(std::FILE* file, CztImage* reuse) {
    CztLoadReport report("PNM");
    if (!ReadHeader(file)) {
        return nullptr;
    }
    const std::int64_t rowBytes = static_cast<std::int64_t>(m_nWidth) * BytesPerPixel();
    CztLoadTarget target("PNM");
    if (!target.Make(reuse, ResultType(), m_nWidth, m_nHeight)) {
        return nullptr;
    }
    CztImage& image = *target.Get();
    std::vector<unsigned char> row(m_nMaximum > 255 ? static_cast<std::size_t>(rowBytes) : 0);
    const bool inPlace = m_nMaximum <= 255; // 8-bit samples convert in the image row itself
    for (int r = 0; r < m_nHeight; ++r) {
        unsigned char* out = image.GetRowBytes(r);
        unsigned char* in = inPlace ? out : row.data();
        if (std::fread(in, 1, static_cast<std::size_t>(rowBytes), file) !=
            static_cast<std::size_t>(rowBytes)) {
            return nullptr;
        }
        // Gray 8-bit rows are already final, and ConvertRow would copy them onto themselves with
        // memcpy, which forbids overlap.
        if (!inPlace || m_bColour) {
            ConvertRow(in, out, m_nWidth);
        }
    }
    return report.Done(target.Release());
}

CztImage* PNMLoader::LoadWindow(std::FILE* file, int x, int y, int width, int height) {
    if (!ReadHeader(file)) {
        return nullptr;
    }
    const long rasterStart = std::ftell(file);
    // Written as differences, because x + width could overflow an int.
    if (rasterStart < 0 || x < 0 || y < 0 || width <= 0 || height <= 0 || x > m_nWidth - width ||
        y > m_nHeight - height) {
        return nullptr;
    }
    const std::int64_t pixelBytes = BytesPerPixel();
    std::unique_ptr<CztImage> window = ZtNewImageOfType(ResultType(), width, height);
    std::vector<unsigned char> row(static_cast<std::size_t>(width * pixelBytes));
    for (int i = 0; i < height; ++i) {
        // With 100 colour pixels of 3 bytes a row, x = 10, y = 2 and i = 1 give (3 * 100 + 10) * 3
        // = 930 bytes past the raster start.
        const std::int64_t at =
            rasterStart + ((static_cast<std::int64_t>(y) + i) * m_nWidth + x) * pixelBytes;
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(row.data(), 1, row.size(), file) != row.size()) {
            return nullptr;
        }
        ConvertRow(row.data(), window->GetRowBytes(i), width);
    }
    return window.release();
}
