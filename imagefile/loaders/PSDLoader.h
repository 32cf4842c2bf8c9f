#pragma once

#include "foundation/ztString.h"
#include "imagefile/loaders/pztLoader.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The header of an "8BPS" document.
class CPhotoshopInfo {
public:
    virtual ~CPhotoshopInfo() = default;

    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nLayerCount = 0;
    std::int32_t m_nChannelCount = 0;
    std::int32_t m_nDepth = 0;
    std::int32_t m_nColourMode = 0;
    std::int64_t m_nLayerSectionLength = 0;
    bool m_bLarge = false; // version 2: lengths of 64 bits
};

// One layer record.
class CPhotoshopLayerInfo {
public:
    virtual ~CPhotoshopLayerInfo() = default;

    std::int32_t m_nTop = 0, m_nLeft = 0, m_nBottom = 0, m_nRight = 0;
    std::int32_t m_nMaskTop = 0, m_nMaskLeft = 0, m_nMaskBottom = 0, m_nMaskRight = 0;
    std::uint8_t m_nMaskDefault = 0;
    std::uint8_t m_nMaskFlags = 0;
    CztString m_strName;
    std::int32_t m_nChannelCount = 0;
    std::int64_t m_nDataPosition = 0; // the layer's channel image data in the file
    std::vector<std::pair<std::int16_t, std::int64_t>> m_channels; // (id, data length)
};

// Layered "8BPS" documents, versions 1 and 2, 8 or 16 bits per channel. A document of exactly one
// layer loads as that layer's colour image, any other as its merged image. Every length, rectangle
// and count is checked against the file before use; a short read fails the load.
class PSDLoader : public CpztLoader {
public:
    PSDLoader();
    ~PSDLoader() override;

    // Bytes 0-3 are "8BPS".
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    // The document has one layer and that layer a user-supplied mask (channel -2). The file
    // position is kept.
    bool HasMaskChannel(std::FILE* file) override;

    // The inverted user mask of a single-layer document as a gray image of the document's size
    // (255 - default colour outside the mask rectangle), or the merged image of any other; null on
    // failure.
    CztImage* ReadMask(std::FILE* file);
    // Reads the header, the layer count and the layer records again.
    bool ReadStructure(std::FILE* file);

private:
    class Reader;

    bool ReadHeader(Reader& reader);
    bool ReadLayerCount(Reader& reader);
    bool ReadLayerRecords(Reader& reader);
    CztImage* ReadSingleLayer(Reader& reader, CztImage* reuse, bool& failed);
    CztImage* ReadMerged(Reader& reader, CztImage* reuse);

    std::unique_ptr<CPhotoshopInfo> m_pInfo;
    std::map<int, std::unique_ptr<CPhotoshopLayerInfo>> m_layers;
    std::int64_t m_nLayerSectionStart = 0;
    std::int64_t m_nImageDataStart = 0;
    int m_nCurrentLayer = 0;
};

// Reads the mask of a layered document for an image sequence.
class CztPSDLoader {
public:
    CztPSDLoader();
    CztPSDLoader(const CztPSDLoader&) = delete;
    CztPSDLoader& operator=(const CztPSDLoader&) = delete;
    virtual ~CztPSDLoader();

    // Opens and keeps the file, returns its loaded image (reuse filled when it fits), then reads
    // its structure again. Null for an empty path or a file that does not open.
    virtual CztImage* Open(const CztString& path, CztImage* reuse);

    // The inverted user mask of a single-layer document, the merged image of any other; null on
    // failure. Opens and closes the file itself.
    CztImage* GetLayer(const CztString& path);

private:
    std::unique_ptr<PSDLoader> m_pLoader;
    std::FILE* m_file = nullptr;
};
