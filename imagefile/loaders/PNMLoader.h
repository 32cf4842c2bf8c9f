#pragma once

#include "imagefile/loaders/pztLoader.h"

// Binary portable graymaps and pixmaps ("P5", "P6").
class PNMLoader : public CpztLoader {
public:
    // Byte 0 is "P" and byte 1 is "5" or "6".
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
