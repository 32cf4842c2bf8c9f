#include "imagefile/loaders/TDILoader.h"

#include <cstring>

bool TDILoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return std::memcmp(header, "FOR4", 4) == 0;
}

CztImage* TDILoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("IFF", "reading this format is not supported yet");
    return nullptr;
}
