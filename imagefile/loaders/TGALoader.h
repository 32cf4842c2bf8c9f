#pragma once

#include "image/ztPixel.h"
#include "imagefile/loaders/pztLoader.h"

#include <cstdint>
#include <vector>

// Truevision TGA files: colour-mapped, true-colour and gray pictures, uncompressed or run-length
// encoded, into 8-bit gray, RGB and RGBA images.
class TGALoader : public CpztLoader {
public:
    // The footer signature "TRUEVISION-XFILE" in the file's last 26 bytes, or else an image type
    // (byte 2) of 1, 2, 3, 9, 10 or 11. Keeps the footer.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    // Uncompressed pictures read only the window's rows; run-length ones decode the whole picture.
    CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height) override;

private:
    // Reads the header, skips the ID and reads or skips the colour map; false when the file cannot
    // be decoded. Leaves the file at the first pixel.
    bool ReadHeader(std::FILE* file);
    // The pixel type code of the result, or 0 for a combination that is not decoded.
    int ResultType() const;
    // One row of file pixels (depth / 8 bytes each) into an image row of the result type.
    void ConvertRow(const unsigned char* source, unsigned char* target, int count) const;
    void Orient(CztImage& image) const;

    // The footer of the last probed file; cleared when the file has none.
    std::uint32_t m_nExtensionOffset = 0;
    std::uint32_t m_nDeveloperOffset = 0;
    char m_szSignature[18] = {};

    // The header of the file being read.
    int m_nIdLength = 0;
    int m_nColorMapType = 0;
    int m_nImageType = 0;
    int m_nColorMapFirst = 0;
    int m_nColorMapLength = 0;
    int m_nColorMapEntrySize = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nDepth = 0;
    int m_nDescriptor = 0;
    bool m_bRightToLeft = false;
    bool m_bTopToBottom = false;
    std::vector<CztColor> m_colorMap;
};
