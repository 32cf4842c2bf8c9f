/*
 * Recognises "8BPS" documents by their first four bytes; Load reports the format as unsupported
 * and returns null.
 */
#include "imagefile/loaders/PSDLoader.h"

#include <cstring>

bool PSDLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return std::memcmp(header, "8BPS", 4) == 0;
}

CztImage* PSDLoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("PSD", "reading this format is not supported yet");
    return nullptr;
}
