#pragma once

#include "imagefile/loaders/pztLoader.h"

#include <cstdint>

struct tiff;

// TIFF files: gray, RGB and RGBA of 8 and 16 bits, 32-bit float gray and colour-mapped images, in
// contiguous or separate planes, with any compression libtiff decodes. The file is read again by
// the path its probe saw. libtiff's errors go to the log; its warnings are dropped.
class TIFFLoader : public CpztLoader {
public:
    ~TIFFLoader() override;

    // Bytes 0-1 are "II" or "MM"; keeps the path.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    CztImage* Load(std::FILE* file, CztImage* reuse) override;
    // Row 0 is the file's first row; decodes only the rows of the window.
    CztImage* LoadWindow(std::FILE* file, int x, int y, int width, int height) override;
    // From the tags alone; sets known.
    bool GetImageInfo(std::FILE* file, ImageFileInfo& info) override;

    // Row by row: OpenRows keeps the probed file open (false for files this loader does not read),
    // ReadRow decodes file row row into the first row of an image of the file's width and pixel
    // type, CloseRows closes the file.
    virtual bool OpenRows(std::FILE* file);
    virtual bool ReadRow(int row, CztImage* image);
    virtual bool CloseRows();

    // The tags this loader reads, with libtiff's defaults for the absent ones.
    struct Tags {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t planar = 0;
        std::uint16_t bits = 0;
        std::uint16_t samples = 0;
        std::uint16_t compression = 0;
        std::uint16_t photometric = 0;
        std::uint16_t sampleFormat = 0;
    };

private:
    CztString m_strPath;
    Tags m_tags;
    int m_nRowType = 0; // the pixel type of the rows OpenRows makes ready
    tiff* m_pTiff = nullptr;
};
