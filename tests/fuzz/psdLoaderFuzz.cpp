// Fuzzes the PSD loader with whole files, and the mask reader of image sequences on the same file.
#include "imagefile/loaders/PSDLoader.h"
#include "tests/fuzz/imageLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLoader<PSDLoader>(
        data, size, [](PSDLoader& loader, std::FILE* file, const CztImage*) {
            const long position = std::ftell(file);
            (void)loader.HasMaskChannel(file);
            if (std::ftell(file) != position) {
                std::abort(); // the mask test keeps the file position
            }
            CztPSDLoader reader;
            const std::unique_ptr<CztImage> mask(
                reader.GetLayer(CztString("/proc/self/fd/" + std::to_string(fileno(file)))));
            if (mask && (mask->GetWidth() <= 0 || mask->GetHeight() <= 0)) {
                std::abort();
            }
        });
}
