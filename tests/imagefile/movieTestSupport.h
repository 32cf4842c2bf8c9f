/*
 * Assembles a complete recording in memory as one string: the sequence builder fills the header
 * through the little-endian writer, then appends one zero-padded block per frame. Block size comes
 * from the width, height and bit depth alone, so each frame's pixel vector has to match them.
 */
#pragma once

// Norpix ".seq" recordings built byte by byte: a 1024-byte header, then each frame's pixels and
// time stamp at a fixed stride.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ZtTestSeqFrame {
    std::vector<std::uint8_t> pixels; // width x height x bits / 8 bytes
    std::uint32_t seconds = 0;
    std::uint16_t milliseconds = 0;
};

// Overwrites four bytes in place; the string must already reach at + 4, because nothing here grows
// it.
inline void ZtTestPutLe32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(v >> (8 * i));
    }
}

inline std::string ZtTestNorpixSeq(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                                   const std::vector<ZtTestSeqFrame>& frames, double rate,
                                   std::uint32_t storedCount = UINT32_MAX) {
    const std::uint32_t frameBytes = width * height * bits / 8;
    // Rounds pixels plus the 6-byte time stamp up to a multiple of 512: 506 pixel bytes give 512,
    // 507 give 1024.
    const std::uint32_t stride = (frameBytes + 6 + 511) / 512 * 512;
    std::string bytes(1024, '\0');
    ZtTestPutLe32(bytes, 0, 0xFEED);
    ZtTestPutLe32(bytes, 32, 1024);
    std::memcpy(&bytes[36], "test recording", 14);
    ZtTestPutLe32(bytes, 548, width);
    ZtTestPutLe32(bytes, 552, height);
    ZtTestPutLe32(bytes, 556, bits);
    // A caller can store a frame count that differs from the frames written; UINT32_MAX selects
    // the true count.
    ZtTestPutLe32(bytes, 572,
                  storedCount == UINT32_MAX ? static_cast<std::uint32_t>(frames.size()) : storedCount);
    ZtTestPutLe32(bytes, 580, stride);
    std::memcpy(&bytes[584], &rate, 8);
    for (const ZtTestSeqFrame& frame : frames) {
        std::string block(stride, '\0');
        std::memcpy(block.data(), frame.pixels.data(), frame.pixels.size());
        ZtTestPutLe32(block, frameBytes, frame.seconds);
        block[frameBytes + 4] = static_cast<char>(frame.milliseconds & 0xFF);
        block[frameBytes + 5] = static_cast<char>(frame.milliseconds >> 8);
        bytes += block;
    }
    return bytes;
}
