// Fuzzes the TIFF loader with whole files, also through its row reader.
#include "imagefile/loaders/TIFFLoader.h"
#include "tests/fuzz/imageLoaderFuzz.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kilvo_fuzz::FuzzLoader<TIFFLoader>(
        data, size, [](TIFFLoader& loader, std::FILE* file, const CztImage* image) {
            if (!image || !loader.OpenRows(file)) {
                return;
            }
            // Rows in an order that goes back and forth, into one-row images of the file's kind.
            const std::unique_ptr<CztImage> row(image->CopyWindow(0, 0, image->GetWidth(), 1));
            for (const int r : {image->GetHeight() - 1, 0, image->GetHeight() / 2, image->GetHeight()}) {
                loader.ReadRow(std::max(r, 0), row.get());
            }
            loader.CloseRows();
        });
}
