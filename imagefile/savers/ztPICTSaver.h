#pragma once

#include "imagefile/savers/ztImageSaver.h"

// Softimage PIC files (".pic"), uncompressed: RGB, or RGB and an alpha packet. Gray and 16-bit
// images are written as 8-bit RGB or RGBA; float images and sizes above 65535 are refused.
class CztPICTSaver : public CztImageSaver {
public:
    CztPICTSaver* Clone() const override { return new CztPICTSaver(*this); }
    bool Save(const CztImage* image, const CztString& path) override;
};
