#pragma once

#include "imagefile/savers/ztImageSaver.h"

#include <cstdint>
#include <vector>

// Truevision TGA 2.0 files of 8-bit gray, RGB or RGBA, rows bottom-up, with an extension area and
// the footer. 16-bit images are written reduced to 8 bits; float images tone-mapped to 8-bit RGB
// (float gray to 8-bit gray), as the PNG saver writes them. Sizes above 65535 are refused.
class CztTGASaver : public CztImageSaver {
public:
    CztTGASaver* Clone() const override { return new CztTGASaver(*this); }
    bool Save(const CztImage* image, const CztString& path) override;

    bool m_bCompression = false; // run-length encoded pixel data

    // Appends one row of count pixels of pixelBytes bytes, run-length encoded; packets never cross
    // rows.
    static void EncodeRow(const unsigned char* row, int count, int pixelBytes,
                          std::vector<unsigned char>& out);
};
