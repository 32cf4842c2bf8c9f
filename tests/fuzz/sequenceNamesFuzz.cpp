// Fuzzes the sequence name functions: 16 bytes of frame, first, last and step, then the name as
// UTF-8. The folder scan runs on a private empty folder.
#include "database/sequences/ztImageSequence.h"
#include "database/sequences/ztSequenceFileName.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Splits the input into four integers and a name, builds a frame file name from the name and from
// its converted format, and bounds the length of the first result. The folder scan must then agree
// with MakePattern for the same name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        char path[] = "/tmp/kilvo-names-XXXXXX";
        if (!::mkdtemp(path)) {
            std::abort();
        }
        return std::string(path) + "/";
    }();
    // Exactly 16 bytes is accepted and gives an empty name.
    if (size < 16) {
        return 0;
    }
    std::int32_t numbers[4];
    std::memcpy(numbers, data, sizeof numbers);
    const CztString name(std::string(reinterpret_cast<const char*>(data) + 16, size - 16));
    const CztString format = ZtPatternToFormat(name);
    const CztString file = ZtFrameFileName(numbers[0], name, numbers[1], numbers[2], numbers[3]);
    (void)ZtFrameFileName(numbers[0], format, numbers[1], numbers[2], numbers[3]);
    if (file.GetLength() > CztString::kMaxLength + name.GetLength()) {
        std::abort();
    }
    int first = 0, last = 0;
    const CztString pattern = CztImageSequence::ScanFolder(name, &first, &last, false);
    if (CztImageSequence::MakePattern(name) != pattern) {
        std::abort();
    }
    // Only a name without a slash is appended to the private folder, because one such as "../x"
    // would lead the scan out of it.
    if (name.Text().find(u'/') == std::u16string::npos) {
        (void)CztImageSequence::ScanFolder(CztString(folder) + name, &first, &last, true);
    }
    return 0;
}
