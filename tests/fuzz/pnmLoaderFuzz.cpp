// Fuzzes the PNM loader with whole files.
#include "imagefile/loaders/PNMLoader.h"
#include "tests/fuzz/legacyLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLegacyLoader<PNMLoader>(data, size);
}
