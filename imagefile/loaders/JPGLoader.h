#pragma once

#include "imagefile/loaders/pztLoader.h"

// JPEG files, into 8-bit gray or 8-bit RGB images (colour in blue, green, red order). CMYK and YCCK
// files are recognised but libjpeg cannot turn them into RGB, so they do not load.
class JPGLoader : public CpztLoader {
public:
    // Bytes 0-1 are 0xFF 0xD8.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // A file cut short in its scan data loads as far as its data go; libjpeg fills in the rest.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    // Decodes no row below the window; the rows above it are decoded and dropped.
    CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height) override;
    // Decoded at the smallest of libjpeg's reduced sizes (1/8 to 8/8) that covers the fitted size,
    // then area-averaged to it.
    CztImage* LoadFitted(std::FILE* file, int boxWidth, int boxHeight) override;
    // From the header alone; known stays false.
    bool GetImageInfo(std::FILE* file, ImageFileInfo& info) override;
};
