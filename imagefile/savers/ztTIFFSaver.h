#pragma once

#include "foundation/ztAtomicFile.h"
#include "imagefile/savers/ztImageSaver.h"

#include <memory>

struct tiff;

// TIFF files of every pixel type, contiguous, red first; float RGBA is written tone-mapped as 8-bit
// RGBA. Also writes strip by strip (Begin, WriteRows, End), where End puts the file in place.
class CztTIFFSaver : public CztImageSaver {
public:
    CztTIFFSaver() = default;
    // Options only: a copy has no open file.
    CztTIFFSaver(const CztTIFFSaver& other);
    CztTIFFSaver& operator=(const CztTIFFSaver&) = delete;
    ~CztTIFFSaver() override;

    CztTIFFSaver* Clone() const override { return new CztTIFFSaver(*this); }
    bool Save(const CztImage* image, const CztString& path) override;

    // type must be one of the eight pixel type codes.
    bool Begin(int type, int width, int height, const CztString& path) override;
    // The strip must have the type and width given to Begin, lie inside its height and start at the
    // next row of the file (rows go to a TIFF file in order); the window is not used. A failed write
    // makes End discard the file.
    bool WriteRows(const CztImage* strip, int firstRow, const CztRect* window) override;
    // True when no file is open or the file was written whole and put in place.
    bool End() override;

    int m_nCompression = 0; // 0 none, 1 LZW, 2 PackBits; other values none

    tiff* m_pTiff = nullptr; // the file of a strip-wise write, between Begin and End
    int m_nRow = 0;          // the file row the next appended strip starts at
    int m_nType = 0;         // the pixel type given to Begin

private:
    void CloseStrips();

    std::unique_ptr<CztAtomicFile> m_pFile;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nNextRow = 0; // rows written so far
    bool m_bFailed = false;
};
