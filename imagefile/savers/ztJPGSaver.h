#pragma once

#include "imagefile/savers/ztImageSaver.h"

// Baseline or progressive JPEG files of 8-bit gray or RGB. Other types are written as 8-bit RGB
// (alpha dropped) or, for 16-bit and float gray, as 8-bit gray. No EXIF data is written.
class CztJPGSaver : public CztImageSaver {
public:
    CztJPGSaver* Clone() const override { return new CztJPGSaver(*this); }
    bool Save(const CztImage* image, const CztString& path) override;

    int m_nQuality = 85;
    bool m_bProgressive = false; // libjpeg's simple progression
    bool m_bOptimize = false;    // optimised Huffman tables
    int m_nSmoothing = 0;        // libjpeg's smoothing factor, used above 0, at most 100
};
