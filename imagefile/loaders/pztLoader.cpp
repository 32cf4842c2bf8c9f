/*
 * Supplies the fallback behaviour of a loader and the checks and error lines that loaders share.
 * The fallbacks for windows and fitted pictures go through the format's own Load and then cut or
 * shrink its result. A per-thread count of printed error lines links ZtReportLoaderError with
 * CztLoadReport, which speaks up only if a failed load printed none. A per-thread file name, set
 * by CztLoadingFile, goes into the refusal ZtCheckDecodeBudget makes over the machine's memory.
 * The budget has to be asked before the pixels are allocated, since it works on claimed sizes
 * alone.
 */
#include "imagefile/loaders/pztLoader.h"

#include "image/ztAreaAverage.h"
#include "image/ztImage.h"
#include "image/ztImageDispatch.h"
#include "imagefile/imagefileLog.h"
#include "platform/ztMemoryStatus.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

CpztLoader::~CpztLoader() = default;

CztImage* CpztLoader::LoadWindow(std::FILE* file, int x, int y, int width, int height) {
    // Passing no reuse image makes the result a fresh one owned here, so it can be freed on every
    // way out.
    const std::unique_ptr<CztImage> whole(Load(file, nullptr));
    if (!whole) {
        return nullptr;
    }
    // The window copy gives an empty image for a window outside the picture: that is no result.
    std::unique_ptr<CztImage> window(whole->CopyWindow(x, y, width, height));
    if (!window || window->GetWidth() <= 0 || window->GetHeight() <= 0) {
        return nullptr;
    }
    return window.release();
}

// A picture whose fitted size equals its own is handed out as decoded, without a pass of
// averaging. Otherwise the full-size image lives until the smaller one is made, so both are in
// memory at once.
CztImage* CpztLoader::LoadFitted(std::FILE* file, int boxWidth, int boxHeight) {
    std::unique_ptr<CztImage> whole(Load(file, nullptr));
    if (!whole) {
        return nullptr;
    }
    const ZtFittedSize size = ZtFitInBox(whole->GetWidth(), whole->GetHeight(), boxWidth, boxHeight);
    if (size.width == whole->GetWidth() && size.height == whole->GetHeight()) {
        return whole.release();
    }
    try {
        return ZtAreaAverage(*whole, size.width, size.height);
    } catch (CztImage::EException) {
        ZtReportNoImageMemory("image", size.width, size.height);
    }
    return nullptr;
}

bool CpztLoader::HasMaskChannel(std::FILE*) { return false; }

bool CpztLoader::GetPixelType(std::FILE*, int& type) {
    type = 0;
    return false;
}

// The false result goes with the unknown values; info.known keeps whatever the caller had in it.
bool CpztLoader::GetImageInfo(std::FILE*, ImageFileInfo& info) {
    info.type = 0;
    info.byteSize = -1;
    info.width = 0;
    info.height = 0;
    return false;
}

int ZtImageByteSize(std::int64_t rowBytes, std::int64_t height) {
    if (rowBytes < 0 || height < 0) {
        return 0;
    }
    // Rows of 10 bytes become 12, so 3 of them give 36 bytes.
    const std::int64_t padded = (rowBytes + 3) / 4 * 4;
    // Dividing the limit instead of multiplying keeps the test itself from overflowing; the zero
    // check guards that division.
    if (padded != 0 && height > INT_MAX / padded) {
        return INT_MAX;
    }
    return static_cast<int>(padded * height);
}

// The caller tells ownership by allocated alone: false means the result is its own reuse image, or
// null. If a constructor throws, the flag is still false.
CztImage* ZtImageForLoad(CztImage* reuse, int type, int width, int height, bool& allocated) {
    allocated = false;
    if (reuse && reuse->GetTypeCode() == type && reuse->GetWidth() == width && reuse->GetHeight() == height) {
        return reuse;
    }
    CztImage* image = nullptr;
    ZtWithTypeCode(type, [&](auto tag) {
        using P = typename decltype(tag)::Type;
        // Float gray has a class of its own, so it must not be built as the plain template image.
        if constexpr (std::is_same_v<P, CztGrayT<float>>) {
            image = new CztImageFloat(width, height);
        } else {
            image = new CztImageT<P>(width, height);
        }
    });
    allocated = image != nullptr;
    return image;
}

namespace {

// The error lines this thread's loads have printed, so that a load can tell whether it said why.
thread_local long t_nLoaderReports = 0;

// The file this thread decodes, when a registry load named it.
thread_local const CztString* t_pLoadingFile = nullptr;

// Atomic because loads on several threads may read it while another replaces it. It never holds
// null, so the budget check calls it untested.
std::atomic<ZtDecodeMemoryReader> g_decodeMemoryReader{&ZtPhysicalMemoryBytes};

constexpr std::int64_t kMegabyte = std::int64_t{1} << 20;

} // namespace

ZtDecodeMemoryReader ZtSetDecodeMemoryReader(ZtDecodeMemoryReader reader) {
    return g_decodeMemoryReader.exchange(reader ? reader : &ZtPhysicalMemoryBytes);
}

// Only the address of the path is kept, so the string must outlive this object. Objects on one
// thread must end in reverse order of their making, or the wrong name is restored.
CztLoadingFile::CztLoadingFile(const CztString& path) : m_pOuter(t_pLoadingFile) { t_pLoadingFile = &path; }

CztLoadingFile::~CztLoadingFile() { t_pLoadingFile = m_pOuter; }

CztLoadReport::CztLoadReport(const char* module) : m_pModule(module), m_nReportsBefore(t_nLoaderReports) {}

CztLoadReport::~CztLoadReport() {
    // Any error line this thread printed since the constructor, even by a nested load, counts as
    // the explanation. Lines printed on other threads do not.
    if (!m_bDone && t_nLoaderReports == m_nReportsBefore) {
        ZtReportLoaderError(m_pModule, "the file could not be read");
    }
}

void ZtReportLoaderError(const char* module, const char* message) {
    ++t_nLoaderReports;
    std::string line = std::string(module) + ": " + message;
    // The format below adds the full stop, so a message ending in ".\n" loses both characters
    // first and ends in a single stop.
    while (!line.empty() && (line.back() == '\n' || line.back() == '.')) {
        line.pop_back();
    }
    qCWarning(lcImagefile, "%s.", line.c_str());
}

bool ZtCheckDecodeBudget(const char* module, std::int64_t width, std::int64_t height, std::int64_t imageBytes,
                         std::int64_t decoderBytes) {
    char text[200];
    // Division avoids overflow in width x height for sizes taken from a header. A width of zero or
    // less skips this test.
    if (width > 0 && height > CztImage::kMaxDecodedPixels / width) {
        std::snprintf(text, sizeof text,
                      "the picture of %lld x %lld pixels is larger than the %lld pixels an image may have",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(CztImage::kMaxDecodedPixels));
        ZtReportLoaderError(module, text);
        return false;
    }
    // Each term held to 2^60 bytes, so that the sum cannot wrap.
    const auto held = [](std::int64_t bytes) {
        return std::clamp<std::int64_t>(bytes, 0, std::int64_t{1} << 60);
    };
    // Two held terms reach 2^61 at most, well inside 64 bits.
    const std::int64_t needed = held(imageBytes) + held(decoderBytes);
    // Negative sizes are refused here explicitly, because holding them to 0 would make them look
    // free.
    if (imageBytes < 0 || decoderBytes < 0 || needed > CztImage::kMaxPixelBytes) {
        std::snprintf(
            text, sizeof text,
            "the picture of %lld x %lld pixels needs %lld MB with its decoder, more than the %lld MB a "
            "load may take",
            static_cast<long long>(width), static_cast<long long>(height),
            static_cast<long long>(needed / kMegabyte),
            static_cast<long long>(CztImage::kMaxPixelBytes / kMegabyte));
        ZtReportLoaderError(module, text);
        return false;
    }
    // A header of a few bytes may claim gigabytes: more than half of what the process may use
    // would push the rest of the program out, or end in the kernel's out-of-memory killer, long
    // after the decode began.
    const std::uint64_t memory = g_decodeMemoryReader.load()();
    // With 1024 MB reported, a need of 512 MB passes this test and one byte more is refused. A
    // reading of 0 skips it.
    if (memory > 0 && static_cast<std::uint64_t>(needed) > memory / 2) {
        // A path with no UTF-8 form (a lone surrogate) leaves the line without it.
        std::string file = t_pLoadingFile != nullptr ? t_pLoadingFile->ToUtf8() : std::string();
        if (!file.empty()) {
            file += ": ";
        }
        std::snprintf(text, sizeof text,
                      "the picture of %lld x %lld pixels needs %lld MB with its decoder, more than half of "
                      "the %llu MB of memory the program may use",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(needed / kMegabyte),
                      static_cast<unsigned long long>(memory / kMegabyte));
        // The path is joined as a string, outside the fixed buffer, so a long one cannot cut off
        // the message.
        ZtReportLoaderError(module, (file + text).c_str());
        return false;
    }
    return true;
}

void ZtReportNoImageMemory(const char* module, std::int64_t width, std::int64_t height) {
    char text[120];
    std::snprintf(text, sizeof text, "not enough memory for a picture of %lld x %lld pixels",
                  static_cast<long long>(width), static_cast<long long>(height));
    ZtReportLoaderError(module, text);
}
