#include "imagefile/loaders/BMPLoader.h"

#include <cstdint>

namespace {

std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

bool BMPLoader::Probe(std::FILE*, const unsigned char* header, CztString) {
    // Both headers (54 bytes) lie inside the probe bytes; a shorter file reads as zeros there.
    if (header[0] != 'B' || header[1] != 'M') {
        return false;
    }
    const std::uint32_t planes = Le16(header + 26);
    const std::uint32_t bits = Le16(header + 28);
    const std::uint32_t compression = Le32(header + 30);
    return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32) &&
           compression == 0;
}

CztImage* BMPLoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("BMP", "reading this format is not supported yet");
    return nullptr;
}
