#pragma once

#include "imagefile/loaders/pztLoader.h"

// Kodak Cineon film scans.
class CINLoader : public CpztLoader {
public:
    // Bytes 0-3 are 0x80 0x2A 0x5F 0xD7.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
