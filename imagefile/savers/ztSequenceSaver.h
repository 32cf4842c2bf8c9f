#pragma once

#include "foundation/ztString.h"
#include "image/ztImage.h"

// Writes a sequence of frame images. Open starts a file, WriteFrame appends one frame, Close
// finishes it. Results are 0 on success, -1 when the saver is not open, other values for errors.
class CztSequenceSaver : public CztClonable {
public:
    CztSequenceSaver* Clone() const override = 0;
    virtual int Open(CztString path) = 0;
    virtual int WriteFrame(const CztImage* image) = 0;
    virtual int Close() = 0;
    // The file that holds the frame.
    virtual CztString GetFrameFileName(int frame) = 0;
    virtual CztString GetFileName() = 0;
};
