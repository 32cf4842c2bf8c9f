// Fuzzes the reading of an asset's information for its download, and the path a download opened at
// once is written to: whatever the reply holds, the path stays one asset folder and one project file
// inside the download folder.
#include "cloud/web/jsinterop.h"

#include <QDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString reply = jsinterop::DecodeReplyBody(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const CwqAssetDownload download = jsinterop::ReadAssetDownload(reply, QStringLiteral("requested"));
    if (!std::isfinite(download.price) || download.assetId.isEmpty()) {
        std::abort();
    }
    const QString folder = QStringLiteral("/downloads");
    const QString path = jsinterop::DownloadTargetPath(folder, download.assetId, download.assetName);
    const QStringList parts = path.mid(folder.size() + 1).split('/');
    if (!path.startsWith(folder + "/") || QDir::cleanPath(path) != path || parts.size() != 2 ||
        !parts[1].endsWith(".3dp") || path.contains(QChar(0)) || path.contains('\\')) {
        std::abort();
    }
    for (const QString& part : parts) {
        if (part.isEmpty() || part == "." || part == "..") {
            std::abort();
        }
    }
    return 0;
}
