#pragma once

#include "imagefile/loaders/pztLoader.h"

// Radiance RGBE files.
class HDRLoader : public CpztLoader {
public:
    // Bytes 0-1 are "#?"; keeps the path, by which the file is read again.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;

private:
    CztString m_strPath;
};
