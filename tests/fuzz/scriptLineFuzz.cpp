// Fuzzes the batch-script line reader: any bytes (read as UTF-8) give a line whose tokens rebuild
// the text before the comment, and whose command is a keyword among them.
#include "commands/dvScriptRunner.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const CdvScriptLine parsed = ParseScriptLine(line);
        if (parsed.text.contains(QLatin1Char('#')) || !line.startsWith(parsed.text)) {
            std::abort();
        }
        if ((parsed.command == CdvScriptLine::Command::Skip) != parsed.text.isEmpty()) {
            std::abort();
        }
        if (!parsed.text.isEmpty() && parsed.tokens.join(QLatin1Char(' ')) != parsed.text) {
            std::abort();
        }
        if (parsed.Argument() != (parsed.tokens.size() >= 2 ? parsed.tokens[1] : QString())) {
            std::abort();
        }
    }
    return 0;
}
