// Fuzzes the reading of the local job's progress file, which another program rewrites while the
// poll reads it: any bytes give a reading whose percentage stays within 0..100 and whose end test
// follows the two stage numbers.
#include "commands/dvMeshJob.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CdvJobProgress progress = ZtParseJobProgress(bytes);
    const int percent = ZtJobPercent(progress.current, progress.total);
    if (percent < 0 || percent > 100) {
        std::abort();
    }
    if (progress.Finished() != (progress.current >= 1 && progress.current >= progress.total)) {
        std::abort();
    }
    if (progress.message.contains(QLatin1Char('\n'))) {
        std::abort();
    }
    return 0;
}
