#pragma once

#include "imagefile/loaders/pztLoader.h"

// PNG files, into 8- or 16-bit gray, RGB and RGBA images (colour in blue, green, red order, 16-bit
// samples in host order). Palette files load as gray images of their indices; alpha of gray files
// is dropped. Every libpng warning fails the load as an error does.
class PNGLoader : public CpztLoader {
public:
    // libpng's signature comparison of the first 4 bytes.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    // The type code the header gives for 8- and 16-bit files, 0 for others; false on a decoder error.
    bool GetPixelType(std::FILE* file, int& type) override;
    // Reads only the header: photos in PNG need their size before their pixels.
    bool GetImageInfo(std::FILE* file, ImageFileInfo& info) override;
};
