#include "imagefile/loaders/PNMLoader.h"

bool PNMLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return header[0] == 'P' && (header[1] == '5' || header[1] == '6');
}

CztImage* PNMLoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("PNM", "reading this format is not supported yet");
    return nullptr;
}
