// Fuzzes the reading of the session words from the sign-in program's output: at most two words, each
// without white space, and a secure session only after a session.
#include "cloud/web/jsinterop.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [session, secure] = jsinterop::SessionWords(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    static const QRegularExpression space("\\s");
    if (session.contains(space) || secure.contains(space) || (session.isEmpty() && !secure.isEmpty())) {
        std::abort();
    }
    return 0;
}
