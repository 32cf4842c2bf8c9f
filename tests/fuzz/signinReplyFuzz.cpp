// Fuzzes the sign-in program's reading of the service's sign-in reply: what it accepts is two plain
// words that its one line of output can carry.
#include "cloud/web/wqSignIn.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString session;
    QString secure;
    if (CwqParseSignInReply(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                            session, secure)) {
        static const QRegularExpression word("^[A-Za-z0-9._-]+$");
        if (!word.match(session).hasMatch() || !word.match(secure).hasMatch()) {
            std::abort();
        }
    }
    return 0;
}
