// Fuzzes the four readers of the asset API's JSON replies and the split of the avatar upload's reply.
// The readers never run anything; an array read gives one entry per element at most.
#include "cloud/web/jsinterop.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString reply = jsinterop::DecodeReplyBody(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const char* path : {"CODE", "ASSETID", "ASSET.ASSET_NAME", "FILEITEMIDS", "", "a..b"}) {
        jsinterop::JsonValue(reply, path);
        const QStringList names = jsinterop::JsonArrayField(reply, path, "name");
        if (names.size() > reply.size()) {
            std::abort();
        }
        jsinterop::JsonFindInArray(reply, path, "name", "3dp", "id");
    }
    if (jsinterop::JsonRootArrayField(reply, "photoSceneId").size() > reply.size()) {
        std::abort();
    }
    if (jsinterop::AvatarUploadId(reply).contains(':')) {
        std::abort();
    }
    return 0;
}
