#pragma once

#include "imagefile/movies/ztMovieLoader.h"

#include <cstdint>
#include <cstdio>

// Norpix ".seq" recordings: a 1024-byte header, then raw frames at a fixed stride, each followed by
// its time stamp (seconds since 1970, milliseconds). Gray frames of up to 8 and colour frames of 25
// to 32 bits per pixel are read.
class CztNorpixSeqLoader : public CztMovieLoader {
public:
    static constexpr std::uint32_t kMagic = 0xFEED;

    CztNorpixSeqLoader() = default;
    ~CztNorpixSeqLoader() override;

    bool Probe(const CztString& path) override;
    // Fails for a header whose sizes do not fit the file; a recording cut short keeps the frames it
    // holds whole.
    int Open(const CztString& path) override;
    void Close() override;
    CztImage* LoadFrame(int frame) override;
    int GetWidth() override { return m_nWidth; }
    int GetHeight() override { return m_nHeight; }
    int GetFirstFrame() override { return m_nFirst; }
    int GetFrameCount() override { return m_nFrameCount; }
    int GetFrameRate() override { return m_nFrameRate; }
    CztFrameTime GetFrameTime(int frame) override;
    int GetBitsPerPixel() const { return m_nBitsPerPixel; }

private:
    std::int64_t FrameBytes() const;
    std::int64_t FrameOffset(int frame) const;

    std::FILE* m_file = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitsPerPixel = 0;
    int m_nFirst = 0;
    int m_nFrameCount = 0;
    int m_nFrameRate = 0;
    std::uint32_t m_nHeaderSize = 0;
    char m_description[512] = {};
    std::uint32_t m_nStride = 0;
};
