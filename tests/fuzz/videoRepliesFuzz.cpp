// Fuzzes the video-sharing client's reading of the service's sign-in and upload replies: a token it
// accepts fits in one header line, and a link it accepts is the watch prefix and a plain video id.
#include "export/wqSkyloomYoutubeUpload.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray token;
    if (CwqParseVideoSignInReply(bytes, token) &&
        (token.isEmpty() || token.contains('\r') || token.contains('\n'))) {
        std::abort();
    }
    const QString prefix = QStringLiteral("https://video.example/watch?v=");
    QString link;
    QString id;
    if (CwqParseVideoUploadReply(QString::fromUtf8(bytes), prefix, link, id)) {
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
        if (link != prefix + id || !plain.match(id).hasMatch()) {
            std::abort();
        }
    }
    return 0;
}
