#pragma once

#include "imagefile/loaders/pztLoader.h"

// Radiance RGBE files, into float RGBA images (alpha 1) whose luminance mean and standard deviation
// give their display range.
class HDRLoader : public CpztLoader {
public:
    // Bytes 0-1 are "#?"; keeps the path, by which the file is read again.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Decodes in blocks of 100 rows; rows a damaged scan line leaves undecoded are black.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    // From the header alone, read from the start of the file; known is set.
    bool GetImageInfo(std::FILE* file, ImageFileInfo& info) override;

private:
    CztString m_strPath;
};
