#pragma once

#include "imagefile/loaders/pztLoader.h"

#include <cstdint>

// Kodak Cineon film scans: three 10-bit printing-density channels packed in one 32-bit word per
// pixel, converted through a fixed log-to-linear table into a 16-bit RGB image.
class CINLoader : public CpztLoader {
public:
    // Bytes 0-3 are 0x80 0x2A 0x5F 0xD7.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height) override;

    // The 16-bit linear value of each 10-bit code: reference black 95, reference white 685, a soft
    // shoulder above code 615 that reaches 65535 at code 965.
    static const std::uint16_t kLogToLinear[1024];

private:
    // Reads the header; false for every layout but the one decoded.
    bool ReadHeader(std::FILE* file);
    // Reads rows of width words from word (y * picture width + x) on into image.
    bool ReadPixels(std::FILE* file, CztImage& image, int x, int y, int width, int height);

    std::uint32_t m_nDataOffset = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
