// Fuzzes the JPEG loader with whole files.
#include "imagefile/loaders/JPGLoader.h"
#include "tests/fuzz/imageLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLoader<JPGLoader>(data, size, [](JPGLoader&, std::FILE*, const CztImage*) {});
}
