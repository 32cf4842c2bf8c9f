// Fuzzes the readers of the photo-scene API's XML replies with the tag names the bridge reads. An
// element found by one reader is found by the other.
#include "cloud/web/jsinterop.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString xml = jsinterop::DecodeReplyBody(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const char* tag : {"keyID", "secret", "bucket", "photosceneid", "fileid", "Error", "progressmsg",
                            "progress", "scenelink", "filelink", "appinfo"}) {
        const bool present = jsinterop::HasXmlElement(xml, tag);
        for (int index = -1; index < 3; ++index) {
            if (!jsinterop::GetXmlValue(xml, tag, index).isEmpty() && !present) {
                std::abort();
            }
        }
    }
    return 0;
}
