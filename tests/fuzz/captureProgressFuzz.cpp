// Fuzzes the reading of the local batch program's progress file: any bytes give a reading whose bar
// value is defined, and only stage 99 at progress 1 ends the poll.
#include "wizard/ztWQCaptureRoad.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CztCaptureProgress reading =
        ZtParseCaptureProgress(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!std::isfinite(reading.progress)) {
        std::abort();
    }
    const int percent = reading.Percent();
    if (percent < -1000000 || percent > 1000000) {
        std::abort();
    }
    if (reading.Finished() != (reading.stage == 99 && reading.progress == 1.0)) {
        std::abort();
    }
    return 0;
}
