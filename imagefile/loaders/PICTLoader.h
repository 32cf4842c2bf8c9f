#pragma once

#include "imagefile/loaders/pztLoader.h"

// Softimage PIC pictures.
class PICTLoader : public CpztLoader {
public:
    // The magic 0x53 0x80 0xF6 0x34, a whole 104-byte header with 0 or 3 fields, and a packet chain
    // read to its end of 8-bit packets describing 3 or 4 channels.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
};
