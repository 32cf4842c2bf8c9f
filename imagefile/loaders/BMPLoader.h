#pragma once

#include "imagefile/loaders/pztLoader.h"

// Uncompressed Windows bitmaps.
class BMPLoader : public CpztLoader {
public:
    // "BM", one plane, 1, 4, 8, 24 or 32 bits per pixel, no compression.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
