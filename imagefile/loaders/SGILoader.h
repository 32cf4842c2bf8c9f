#pragma once

#include "imagefile/loaders/pztLoader.h"

#include <cstdint>
#include <vector>

// SGI image files: 8- or 16-bit samples, one, three or four channels, verbatim or run-length
// encoded (8-bit only).
class SGILoader : public CpztLoader {
public:
    // Bytes 0-1 are 0x01 0xDA.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height) override;

private:
    bool ReadHeader(std::FILE* file);
    int ResultType() const;
    // Decodes the picture rows [firstRow, firstRow + rows) (row 0 the top) and the columns
    // [x, x + width) into image, whose row 0 is the picture row firstRow.
    bool Decode(std::FILE* file, CztImage& image, int x, int firstRow, int width, int rows);
    bool DecodeVerbatim(std::FILE* file, CztImage& image, int x, int firstRow, int width, int rows);
    bool DecodeRunLength(std::FILE* file, CztImage& image, int x, int firstRow, int width, int rows);

    int m_nStorage = 0;
    int m_nBytesPerChannel = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nChannels = 0;
};
