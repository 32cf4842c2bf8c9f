#pragma once

#include "imagefile/loaders/pztLoader.h"

// SGI image files.
class SGILoader : public CpztLoader {
public:
    // Bytes 0-1 are 0x01 0xDA.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
