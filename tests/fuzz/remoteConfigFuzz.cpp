// Fuzzes the remote configuration from the service's reply to the map the wizard reads: the
// app-info text of the reply, then its "key<=>value" lines.
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString reply = jsinterop::DecodeReplyBody(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const QString& text : {jsinterop::AppInfoText(reply), reply}) {
        const QMap<QString, QString> map = CwqKeyValueMap(text);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A key or value holding a separator or a line end, or a comment read as a key, is a
            // misread line.
            if (it.key().contains("<=>") || it.value().contains("<=>") || it.key().startsWith('#') ||
                it.key().contains('\n') || it.value().contains('\n')) {
                std::abort();
            }
        }
    }
    return 0;
}
