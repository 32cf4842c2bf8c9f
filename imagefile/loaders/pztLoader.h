#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <cstdio>

class CztImage;

// What a file's header tells of its pixels without decoding them.
struct ImageFileInfo {
    int type = 0;      // pixel type code; 0 when unknown
    int byteSize = -1; // rows rounded up to 4 bytes, times the height; -1 when unknown
    int width = 0;
    int height = 0;
    bool known = false; // filled completely (TIFF, HDR): the registry may answer again from it
};

// One image file format. The registry opens the file, shows each loader its first bytes and lets
// the first that accepts decode it. A loader never closes the file; it seeks where it needs to.
// Row 0 of every image a loader returns is the top row of the picture.
class CpztLoader {
public:
    static constexpr int kHeaderSize = 256;

    CpztLoader() = default;
    CpztLoader(const CpztLoader&) = delete;
    CpztLoader& operator=(const CpztLoader&) = delete;
    virtual ~CpztLoader();

    // header holds the first kHeaderSize bytes of the file, zero past its end.
    virtual bool Probe(std::FILE* file, const unsigned char* header, CztString path) = 0;
    // The decoded picture, in reuse when that has the file's size and pixel type, otherwise in a new
    // image the caller owns; null when the file cannot be decoded (reuse is then never deleted).
    virtual CztImage* Load(std::FILE* file, CztImage* reuse) = 0;
    // A new image of the window whose top-left pixel is (x, y); null when the file cannot be decoded
    // or the window leaves the picture. This base decodes the whole picture and copies the window.
    virtual CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height);
    // A new image of the picture shrunk to fit the box with its aspect kept (ZtFitInBox), each pixel
    // the mean of the area it covers (ZtAreaAverage); null when the file cannot be decoded. This
    // base decodes the whole picture; a format that can decode at a reduced size does so.
    virtual CztImage* LoadFitted(std::FILE* file, int boxWidth, int boxHeight);
    virtual bool HasMaskChannel(std::FILE* file);
    virtual bool GetPixelType(std::FILE* file, int& type);
    virtual bool GetImageInfo(std::FILE* file, ImageFileInfo& info);
};

// The byte size of an image of rows of rowBytes bytes: each row rounded up to 4 bytes, times the
// height; held at INT_MAX for sizes no image can have.
int ZtImageByteSize(std::int64_t rowBytes, std::int64_t height);

// The image a load fills: reuse when it has the size and the pixel type code, otherwise a new one
// (allocated is then set). Throws CztImage::EException when the pixels cannot be had.
CztImage* ZtImageForLoad(CztImage* reuse, int type, int width, int height, bool& allocated);

// A decoder's failure, one warning of the log "kilvo.imagefile" as the TIFF library words its own:
// "module: message.".
void ZtReportLoaderError(const char* module, const char* message);

// Says why a load gave nothing when it ends without an image and without a line of its own: the
// module's error line "the file could not be read". Made at the start of a load; the load's image
// goes out through Done.
class CztLoadReport {
public:
    explicit CztLoadReport(const char* module);
    CztLoadReport(const CztLoadReport&) = delete;
    CztLoadReport& operator=(const CztLoadReport&) = delete;
    ~CztLoadReport();

    CztImage* Done(CztImage* image) {
        m_bDone = image != nullptr;
        return image;
    }

private:
    const char* m_pModule;
    long m_nReportsBefore;
    bool m_bDone = false;
};

// Whether a picture of width x height pixels may be decoded into an image of imageBytes while the
// decoder holds decoderBytes of working memory of its own: at most CztImage::kMaxDecodedPixels
// pixels, and image and decoder together within CztImage::kMaxPixelBytes and within half the
// memory the process may use (when that can be read). Otherwise reports why, as module's error
// line naming the file being loaded, and returns false. Loaders ask before they allocate anything
// large.
bool ZtCheckDecodeBudget(const char* module, std::int64_t width, std::int64_t height, std::int64_t imageBytes,
                         std::int64_t decoderBytes);

// The bytes of memory the decode budget takes its half of; 0 when unknown, which leaves only the
// fixed limits. Tests replace the reader to play a smaller machine; null restores
// ZtPhysicalMemoryBytes. Returns the previous reader.
using ZtDecodeMemoryReader = std::uint64_t (*)();
ZtDecodeMemoryReader ZtSetDecodeMemoryReader(ZtDecodeMemoryReader reader);

// Names the file this thread decodes while it lives, for the budget's refusals; the registry makes
// one around each load. Nested loads name their own file and give the outer name back.
class CztLoadingFile {
public:
    explicit CztLoadingFile(const CztString& path);
    CztLoadingFile(const CztLoadingFile&) = delete;
    CztLoadingFile& operator=(const CztLoadingFile&) = delete;
    ~CztLoadingFile();

private:
    const CztString* m_pOuter;
};

// The error line of a load whose image memory could not be had.
void ZtReportNoImageMemory(const char* module, std::int64_t width, std::int64_t height);
