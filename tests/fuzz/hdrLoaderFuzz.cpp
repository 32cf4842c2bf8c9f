// Fuzzes the Radiance loader with whole files, and the header reader with every record asked for,
// as the focal estimate reads it.
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "imagefile/loaders/HDRLoader.h"
#include "imagefile/ztRgbe.h"
#include "tests/fuzz/imageLoaderFuzz.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLoader<HDRLoader>(data, size, [](HDRLoader&, std::FILE* file, const CztImage*) {
        std::rewind(file);
        int width = 0;
        int height = 0;
        RgbeHeaderInfo info;
        RgbeFocalInfo focal;
        if (ReadRgbeHeader(file, width, height, &info, &focal) == 0 && (width <= 0 || height <= 0)) {
            std::abort();
        }
        CztExifTagList list;
        list.Init();
        (void)estimateFocal35FromHdrHeader(list,
                                           CztString("/proc/self/fd/" + std::to_string(::fileno(file))));
    });
}
