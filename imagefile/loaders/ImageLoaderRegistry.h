#pragma once

#include "foundation/ztString.h"
#include "imagefile/loaders/pztLoader.h"

#include <memory>
#include <vector>

class CztImage;

// The one entry point for reading image files: recognises a file by its content (never by its
// name) and decodes it with the loader of its format. Short-lived and used by one thread: every
// caller, and every worker thread, makes its own. Probe and decode of one file must run on the same
// registry, since loaders keep what their probe learnt.
class ImageLoaderRegistry {
public:
    ImageLoaderRegistry();
    ImageLoaderRegistry(const ImageLoaderRegistry&) = delete;
    ImageLoaderRegistry& operator=(const ImageLoaderRegistry&) = delete;
    ~ImageLoaderRegistry();

    // The decoded file: reuse filled, or a new image the caller owns; null when the file cannot be
    // opened, is of no known format or does not decode.
    CztImage* loadImageByProbing(const CztString& path, CztImage* reuse = nullptr);
    // A new image of the window whose top-left pixel is (x, y), row 0 the top row of the picture;
    // null on failure. An allocation failure of the window image reaches the caller as
    // CztImage::EException.
    CztImage* LoadWindow(const CztString& path, int x, int y, int width, int height);
    // A new image of the picture shrunk to fit boxWidth x boxHeight with its aspect kept, never
    // enlarged, by area averaging: a thumbnail. JPEG files are decoded at the smallest of libjpeg's
    // reduced sizes that still covers the box. Null on failure.
    CztImage* LoadFitted(const CztString& path, int boxWidth, int boxHeight);
    // Header information through the format's loader; false when no loader accepts the file or it
    // cannot tell without decoding. A record already known for this very path answers at once.
    bool ReadImageInfo(const CztString& path, ImageFileInfo& info);
    bool GetImageByteSize(const CztString& path, int* size);
    bool GetImageSize(const CztString& path, int* width, int* height);

    // Whether the file of the last loadImageByProbing that found a loader has a mask channel.
    bool HasMaskChannel() const { return m_bHasMaskChannel; }
    // The loader that accepts the file (it has probed it and is ready to decode it), or null.
    CpztLoader* FindLoader(const CztString& path);
    // The usual file-name endings of the formats the loaders read, lower case with their dot: what a
    // file dialog offers and a drop accepts by name (the loaders themselves go by the content).
    static const std::vector<const char*>& FileSuffixes();

private:
    struct ProbedFile;
    ProbedFile Probe(const CztString& path);

    std::vector<std::unique_ptr<CpztLoader>> m_loaders; // in probing order
    bool m_bHasMaskChannel = false;
    ImageFileInfo m_info;
    CztString m_strKnownPath; // the path a known record was filled from
};
