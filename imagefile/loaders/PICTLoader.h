#pragma once

#include "imagefile/loaders/pztLoader.h"

#include <vector>

// Softimage PIC pictures: 8-bit red, green and blue with or without alpha, each channel packet
// uncompressed, pure run-length or mixed run-length.
class PICTLoader : public CpztLoader {
public:
    // The magic 0x53 0x80 0xF6 0x34, a whole 104-byte header with 0 or 3 fields, and a packet chain
    // read to its end of 8-bit packets describing 3 or 4 channels.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // RGB for three channels, else RGBA. A packet carries the channels of its mask bits, one byte
    // each per pixel in the order red, green, blue, alpha.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;

private:
    struct Packet {
        int compression = 0;
        int mask = 0;
        int channels = 0; // mask bits set
    };
};
