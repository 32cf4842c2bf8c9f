#pragma once

#include "imagefile/loaders/pztLoader.h"

#include <cstdint>
#include <vector>

// Tiled IFF images: a "FOR4" group of type "CIMG" with a "TBHD" header and a "TBMP" group of "RGBA"
// tiles, 8 or 16 bits per channel, gray, RGB or RGBA, each tile raw or run-length encoded.
class TDILoader : public CpztLoader {
public:
    // Bytes 0-3 are "FOR4".
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Null for a tile outside the picture.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;

private:
    struct Chunk {
        std::uint32_t tag = 0;
        std::int64_t position = 0; // of the tag
        std::int64_t size = 0;
        std::uint32_t group = 0; // the group type; 0 for plain chunks
    };
    // Reads the chunk header at the current position; false at the end of the file or for a chunk
    // that passes the end of its parent.
    bool ReadChunk(std::FILE* file, Chunk& chunk);
    // Seeks past the chunk and its padding and pops it.
    bool SkipChunk(std::FILE* file);
    bool DecodeTile(std::FILE* file, const Chunk& chunk, CztImage& image);

    std::vector<Chunk> m_stack;
    std::int64_t m_nFileSize = 0;
    int m_nChannels = 0;
    int m_nBytesPerChannel = 0;
};
