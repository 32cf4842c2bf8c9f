// Fuzzes the Softimage PIC loader with whole files.
#include "imagefile/loaders/PICTLoader.h"
#include "tests/fuzz/legacyLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLegacyLoader<PICTLoader>(data, size);
}
