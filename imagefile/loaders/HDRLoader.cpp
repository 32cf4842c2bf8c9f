#include "imagefile/loaders/HDRLoader.h"

#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "imagefile/ztRgbe.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kBlockRows = 100;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A run-length row of w pixels takes at least 4 + 8 * ceil(w / 127) bytes, so no file holds more
// than about 16 pixels per byte: a header that claims far more than its file can hold is refused
// before its image is allocated.
bool Plausible(std::FILE* file, int width, int height) {
    struct stat st {};
    const long position = std::ftell(file);
    if (::fstat(::fileno(file), &st) != 0 || position < 0) {
        return false;
    }
    const std::int64_t left = std::max<std::int64_t>(st.st_size - position, 0);
    return static_cast<std::int64_t>(width) * height <= left * 16 + 1024;
}

} // namespace

bool HDRLoader::Probe(std::FILE*, const unsigned char* header, CztString path) {
    if (header[0] != '#' || header[1] != '?') {
        return false;
    }
    m_strPath = path;
    return true;
}

CztImage* HDRLoader::Load(std::FILE*, CztImage* reuse) {
    std::string native;
    if (!ZtNativePath(m_strPath, native)) {
        return nullptr;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(native.c_str(), "rbe"));
    if (!file) {
        return nullptr;
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    int width = 0;
    int height = 0;
    if (ReadRgbeHeader(file.get(), width, height, nullptr, nullptr) != 0 ||
        !Plausible(file.get(), width, height)) {
        return nullptr;
    }
    // Beside the image the decoder holds one block of rows as three floats a pixel.
    const std::int64_t blockBytes = std::int64_t{width} * 3 * std::min(height, kBlockRows) * 4;
    if (!ZtCheckDecodeBudget("HDR", width, height, CztImage::PixelBytes(kZtRGBAFloat, width, height),
                             blockBytes)) {
        return nullptr;
    }
    CztImage* image = nullptr;
    bool allocated = false;
    std::vector<float> block;
    try {
        image = ZtImageForLoad(reuse, kZtRGBAFloat, width, height, allocated);
        block.resize(static_cast<std::size_t>(width) * 3 * std::min(height, kBlockRows));
    } catch (const CztImage::EException&) {
        ZtReportNoImageMemory("HDR", width, height);
        return nullptr;
    } catch (const std::bad_alloc&) {
        if (allocated) {
            delete image;
        }
        ZtReportNoImageMemory("HDR", width, height);
        return nullptr;
    }
    auto* rgba = static_cast<CztImageT<CztRGBA32>*>(image);
    double sum = 0.0;
    double sumSquares = 0.0;
    for (int first = 0; first < height; first += kBlockRows) {
        const int rows = std::min(kBlockRows, height - first);
        std::fill(block.begin(), block.end(), 0.0f);
        // A damaged scan line has printed its message: the rest of its block stays black.
        (void)ReadRgbePixels(file.get(), block.data(), width, rows);
        const float* p = block.data();
        for (int r = first; r < first + rows; ++r) {
            CztRGBA32* row = rgba->GetRow(r);
            for (int c = 0; c < width; ++c, p += 3) {
                row[c] = CztRGBA32{p[2], p[1], p[0], 1.0f};
                const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
                sum += y;
                sumSquares += static_cast<double>(y) * y;
            }
        }
    }
    const double n = static_cast<double>(width) * height;
    const double mean = sum / n;
    // Rounding can leave a slightly negative variance for a nearly constant picture.
    const double variance = std::max(0.0, sumSquares / n - mean * mean);
    image->SetLuminanceStatistics(static_cast<float>(mean), static_cast<float>(std::sqrt(variance)));
    return image;
}

bool HDRLoader::GetImageInfo(std::FILE* file, ImageFileInfo& info) {
    int width = 0;
    int height = 0;
    if (std::fseek(file, 0, SEEK_SET) != 0 || ReadRgbeHeader(file, width, height, nullptr, nullptr) != 0) {
        return false;
    }
    info.type = kZtRGBAFloat;
    info.byteSize = ZtImageByteSize(static_cast<std::int64_t>(width) * 16, height);
    info.width = width;
    info.height = height;
    info.known = true;
    return true;
}
