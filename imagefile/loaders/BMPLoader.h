#pragma once

#include "imagefile/loaders/pztLoader.h"

// Uncompressed Windows bitmaps.
class BMPLoader : public CpztLoader {
public:
    // "BM", one plane, 1, 4, 8, 24 or 32 bits per pixel, no compression.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Honours the information-header size, the colours-used count and the pixel-data offset; a
    // negative height is a top-down bitmap. 1 bit gives gray, 4 and 8 bits and 24 bits RGB, 32
    // bits RGBA; null for a file cut short.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
