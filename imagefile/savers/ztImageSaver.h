#pragma once

#include "foundation/ztString.h"
#include "image/ztImage.h"

class CztRect;

// Writes an image to a file in one format. Callers pick the class by format, set its options
// (directly or through CztPreferences_Itf::ConfigureSaver), call Save and delete the saver.
//
// Every saver writes through a temporary file beside the target that replaces it only when the
// whole file was written: a failed save returns false and leaves an existing file as it was.
// Conversions are made on a copy; the caller's image is never changed. Row 0 is written first.
class CztImageSaver : public CztClonable {
public:
    // A new saver of the same class with the same options (and no open file).
    CztImageSaver* Clone() const override = 0;
    virtual bool Save(const CztImage* image, const CztString& path) = 0;

    // Strip by strip, for formats that support it (this base: false): Begin makes the file for an
    // image of the pixel type code and size, each WriteRows writes the rows of a strip image
    // (appended, or from firstRow when that is not -1), End finishes the file and puts it in place.
    virtual bool Begin(int type, int width, int height, const CztString& path);
    virtual bool WriteRows(const CztImage* strip, int firstRow, const CztRect* window);
    virtual bool End();
};

// The empty routine that stands where a library wants a callback and nothing is to be done.
void DoNothing();
