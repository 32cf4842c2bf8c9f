// Fuzzes the camera override file, which the user (or anyone who can write the working folder)
// edits by hand.
#include "wizard/wqCameraOverride.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& field : ZtSplitCameraLine(text)) {
        if (field.empty() || field.find(',') != std::string::npos) {
            std::abort();
        }
    }
    std::istringstream in(text);
    // At most one entry a line.
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (ZtReadCameraOverrides(in) > lines) {
        std::abort();
    }
    return 0;
}
