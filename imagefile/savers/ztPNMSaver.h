#pragma once

#include "imagefile/savers/ztImageSaver.h"

// Raw PGM ("P5", gray images) and PPM ("P6", all others) files with one byte per sample. 16-bit
// images are reduced to 8 bits, alpha is dropped, float images are tone-mapped as the PNG saver
// does it.
class CztPNMSaver : public CztImageSaver {
public:
    CztPNMSaver* Clone() const override { return new CztPNMSaver(*this); }
    bool Save(const CztImage* image, const CztString& path) override;
};
