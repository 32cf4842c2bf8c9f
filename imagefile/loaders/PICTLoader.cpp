#include "imagefile/loaders/PICTLoader.h"

#include <bit>

namespace {

constexpr long kHeaderBytes = 104;

} // namespace

bool PICTLoader::Probe(std::FILE* file, const unsigned char* header, CztString) {
    if (header[0] != 0x53 || header[1] != 0x80 || header[2] != 0xF6 || header[3] != 0x34) {
        return false;
    }
    unsigned char fixed[kHeaderBytes];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(fixed, 1, sizeof fixed, file) != sizeof fixed) {
        return false;
    }
    const int fields = (fixed[100] << 8) | fixed[101];
    if (fields != 0 && fields != 3) {
        return false;
    }
    int channels = 0;
    for (;;) {
        unsigned char packet[4]; // chained, sample bits, compression, channel mask
        if (std::fread(packet, 1, sizeof packet, file) != sizeof packet || packet[1] != 8) {
            return false;
        }
        channels += std::popcount(static_cast<unsigned>(packet[3]));
        if (channels > 4) {
            return false; // no later packet can bring the count back
        }
        if (packet[0] == 0) {
            return channels == 3 || channels == 4;
        }
    }
}

CztImage* PICTLoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("Softimage PIC", "reading this format is not supported yet");
    return nullptr;
}
