#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

class CztImage;

// Helpers of the loaders that decode files byte by byte: a buffered reader over the loader's file,
// the bytes a file still holds (to refuse headers that claim more pixels than the file can carry
// before anything is allocated) and the image a load fills, freed on every failure.

// The bytes from the current position to the end of the file; 0 when that cannot be told.
std::int64_t ZtFileBytesLeft(std::FILE* file);

// Reads a file forward from its current position through a block buffer of its own; the file's
// position runs ahead of what was consumed.
class CztByteReader {
public:
    explicit CztByteReader(std::FILE* file) : m_pFile(file) {}
    CztByteReader(const CztByteReader&) = delete;
    CztByteReader& operator=(const CztByteReader&) = delete;

    // The next byte, or -1 at the end of the file.
    int Get() {
        if (m_nPos == m_nEnd && !Fill()) {
            return -1;
        }
        return m_buffer[m_nPos++];
    }
    // Exactly size bytes, or false.
    bool Read(void* out, std::size_t size);
    // Skips size bytes; false when the file ends first.
    bool Skip(std::int64_t size);

private:
    bool Fill();

    std::FILE* m_pFile;
    unsigned char m_buffer[1 << 16];
    std::size_t m_nPos = 0;
    std::size_t m_nEnd = 0;
};

// The image a load fills: the caller's image when its type and size fit, else a new one that is
// freed unless Release hands it out. Pictures beyond the decode budget are refused before anything
// is allocated, with the module's error line.
class CztLoadTarget {
public:
    explicit CztLoadTarget(const char* module) : m_pModule(module) {}
    CztLoadTarget(const CztLoadTarget&) = delete;
    CztLoadTarget& operator=(const CztLoadTarget&) = delete;
    ~CztLoadTarget();

    // False when the picture is beyond the budget or its pixels cannot be had; both are reported.
    bool Make(CztImage* reuse, int type, int width, int height);
    CztImage* Get() const { return m_pImage; }
    CztImage* Release();

private:
    const char* m_pModule;
    CztImage* m_pImage = nullptr;
    bool m_bAllocated = false;
};

// A new image of the type for a window; lets the image exception pass to the caller.
std::unique_ptr<CztImage> ZtNewImageOfType(int type, int width, int height);

inline std::uint16_t ZtBe16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t ZtBe32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline std::uint16_t ZtLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ZtLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
