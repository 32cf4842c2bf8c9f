// Fuzzes the EXIF tag reader with whole files: the tag list, its getters on every entry read, and
// the focal estimate over the same file.
#include "imagefile/exif/ztCameraTable.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile memory;
    static const bool table = (buildBuiltInCameraTable(), true);
    (void)table;
    const CztString path(memory.Write(data, size));

    CztExifTagList list;
    const bool read = list.ReadFile(path);
    for (int i = 0; i < list.GetCount(); ++i) {
        const int tag = list.GetAt(i).tag;
        CztString text;
        int n = 0;
        double r = 0.0;
        (void)list.GetString(tag, text);
        (void)list.GetInteger(tag, n);
        (void)list.GetRational(tag, r);
    }

    // The memory file's name has no ".hdr": only a readable EXIF block gives a code, and then a value.
    CztExifTagList estimated;
    const int code = estimateFocal35(path, estimated);
    double focal = 0.0;
    if (read != (code != 0) || (code != 0 && (code < 3 || code > 8)) ||
        (code != 0 && !estimated.GetRational(CztExifTagList::kFocal35Tag, focal))) {
        std::abort();
    }
    return 0;
}
