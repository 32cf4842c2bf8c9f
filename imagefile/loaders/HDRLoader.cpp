#include "imagefile/loaders/HDRLoader.h"

bool HDRLoader::Probe(std::FILE*, const unsigned char* header, CztString path) {
    if (header[0] != '#' || header[1] != '?') {
        return false;
    }
    m_strPath = path;
    return true;
}

CztImage* HDRLoader::Load(std::FILE*, CztImage*) { return nullptr; }
