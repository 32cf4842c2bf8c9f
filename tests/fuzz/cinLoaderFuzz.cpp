// Fuzzes the Cineon loader with whole files.
#include "imagefile/loaders/CINLoader.h"
#include "tests/fuzz/legacyLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLegacyLoader<CINLoader>(data, size);
}
