#include "imagefile/loaders/SGILoader.h"

bool SGILoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return header[0] == 0x01 && header[1] == 0xDA;
}

CztImage* SGILoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("SGI", "reading this format is not supported yet");
    return nullptr;
}
