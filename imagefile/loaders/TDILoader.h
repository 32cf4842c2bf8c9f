#pragma once

#include "imagefile/loaders/pztLoader.h"

// Tiled IFF images ("FOR4" groups).
class TDILoader : public CpztLoader {
public:
    // Bytes 0-3 are "FOR4".
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
