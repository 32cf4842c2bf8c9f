#pragma once

#include "imagefile/savers/ztImageSaver.h"

#include <memory>

class CztSaverFile;

// Radiance RGBE files of float RGBA images (alpha is not stored), run-length encoded rows of 8 to
// 32767 pixels. Also writes strip by strip: rows are always appended, and End puts the file in place
// only when every row of the picture was written.
class CztHDRSaver : public CztImageSaver {
public:
    CztHDRSaver();
    // Options only: a copy has no open file.
    CztHDRSaver(const CztHDRSaver& other);
    CztHDRSaver& operator=(const CztHDRSaver&) = delete;
    ~CztHDRSaver() override;

    CztHDRSaver* Clone() const override { return new CztHDRSaver(*this); }
    // Float RGBA images only, in blocks of 100 rows.
    bool Save(const CztImage* image, const CztString& path) override;

    // type must be 128 (float RGBA).
    bool Begin(int type, int width, int height, const CztString& path) override;
    // The window (the whole strip when null) must lie inside the strip and be as wide as the file.
    // firstRow other than -1 sets the row counter; the rows go to the file in order all the same.
    bool WriteRows(const CztImage* strip, int firstRow, const CztRect* window) override;
    // True when no file is open; false, and the old file kept, after a failed write or when rows
    // are missing.
    bool End() override;

    int m_nRowsWritten = 0;
    int m_nType = 0;

private:
    std::unique_ptr<CztSaverFile> m_pFile;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nAppended = 0;
    bool m_bFailed = false;
};
