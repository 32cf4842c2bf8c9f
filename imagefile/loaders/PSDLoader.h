#pragma once

#include "imagefile/loaders/pztLoader.h"

// Layered "8BPS" documents.
class PSDLoader : public CpztLoader {
public:
    // Bytes 0-3 are "8BPS".
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
