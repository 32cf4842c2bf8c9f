// Fuzzes the Norpix recording reader: header-driven sizes, seeks and frame times.
#include "image/ztImage.h"
#include "imagefile/movies/ztNorpixSeqLoader.h"
#include "tests/fuzz/imageLoaderFuzz.h"

#include <algorithm>

// Hands the input to the loader as a file, then asks for frames at and just past both ends of the
// sequence. A file that opens must also have passed the probe and report positive frame count,
// width and height.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile memory;
    static const bool capped = (ZtSetPixelHeapAllocate(&kilvo_fuzz::CappedPixelHeap), true);
    (void)capped;
    const CztString path(memory.Write(data, size));
    CztNorpixSeqLoader loader;
    const bool probed = loader.Probe(path);
    if (loader.Open(path) != 0) {
        return 0;
    }
    if (!probed || loader.GetFrameCount() <= 0 || loader.GetWidth() <= 0 || loader.GetHeight() <= 0) {
        std::abort();
    }
    const int last = loader.GetFrameCount() - 1;
    // With a single frame, last is 0 and the list becomes -1, 0, 1, 0, 1, so an image for frame 1
    // aborts.
    for (const int frame : {-1, 0, 1, last, last + 1}) {
        const std::unique_ptr<CztImage> image(loader.LoadFrame(frame));
        if (image && (frame < 0 || frame > last || image->GetWidth() != loader.GetWidth())) {
            std::abort();
        }
        (void)loader.GetFrameTime(frame);
    }
    return 0;
}
