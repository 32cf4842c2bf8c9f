/*
 * Claims a file by its four-byte signature; Load then reads nothing, reports an error and returns
 * null.
 */
#include "imagefile/loaders/CINLoader.h"

bool CINLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    return header[0] == 0x80 && header[1] == 0x2A && header[2] == 0x5F && header[3] == 0xD7;
}

CztImage* CINLoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("Cineon", "reading this format is not supported yet");
    return nullptr;
}
