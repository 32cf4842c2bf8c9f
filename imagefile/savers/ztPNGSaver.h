#pragma once

#include "imagefile/savers/ztImageSaver.h"

// PNG files of 8- or 16-bit gray, RGB and RGBA. Float RGBA images are written as tone-mapped 8-bit
// RGB, float gray images as 8-bit gray.
class CztPNGSaver : public CztImageSaver {
public:
    CztPNGSaver* Clone() const override { return new CztPNGSaver(*this); }
    bool Save(const CztImage* image, const CztString& path) override;

    int m_nCompressionLevel = 6; // zlib level; a save holds it to 0..9 and keeps the held value
    bool m_bInterlace = false;   // Adam7
};
