// Fuzzes the PNG loader with whole files.
#include "imagefile/loaders/PNGLoader.h"
#include "tests/fuzz/imageLoaderFuzz.h"

// Runs the loader through the shared harness; its callback compares the pixel type the loader
// reports with the type code of the decoded image.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLoader<PNGLoader>(
        data, size, [](PNGLoader& loader, std::FILE* file, const CztImage* image) {
            int type = 0;
            // A reported type of 0 passes with any image.
            if (loader.GetPixelType(file, type) && image && type != image->GetTypeCode() && type != 0) {
                std::abort();
            }
        });
}
