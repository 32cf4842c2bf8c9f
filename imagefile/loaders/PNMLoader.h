#pragma once

#include "imagefile/loaders/pztLoader.h"

// Binary portable graymaps and pixmaps ("P5", "P6"): one byte per sample, or two big-endian bytes
// when the maximum value is above 255. Samples are not scaled by the maximum value.
class PNMLoader : public CpztLoader {
public:
    // Byte 0 is "P" and byte 1 is "5" or "6".
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height) override;

private:
    // Reads the header up to the first raster byte; false for a header that is not whole.
    bool ReadHeader(std::FILE* file);
    int ResultType() const;
    int BytesPerPixel() const;
    // File samples (red first, big-endian when 16-bit) into an image row.
    void ConvertRow(const unsigned char* source, unsigned char* target, int count) const;

    bool m_bColour = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nMaximum = 0;
};
