// Fuzzes the reading of proxy lists and of proxy auto-configuration answers, which come from the
// system's settings and from scripts of the network.
#include "cloud/store/wqProxy.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string proxy = CwqPickHttpProxy(text);
    // The pick is a piece of the list, without the separator of the entries.
    if (proxy.size() > text.size() ||
        (text.find("http=") != std::string::npos && proxy.find(';') != std::string::npos)) {
        std::abort();
    }
    const std::string answer = CwqProxyFromPacAnswer(text);
    if (answer.find(';') != std::string::npos) {
        std::abort();
    }
    return 0;
}
