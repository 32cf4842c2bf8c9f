#include "app/batch/ztSkyloomBatch.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

// A stop reaches the program's whole process group: COLMAP ends at once, and this program then ends
// through its failure road, which removes its work folder. Outside a COLMAP step the caller's kill
// after its grace period ends it.
extern "C" void ZtTakeStop(int /*signal*/) {}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::signal(SIGTERM, ZtTakeStop);
    CztSkyloomBatchOptions options;
    QString error;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!ZtParseSkyloomBatchArguments(arguments, options, error)) {
        std::fprintf(stderr, "SkyloomBatch: %s\n", qPrintable(error));
        return 2;
    }
    return ZtRunSkyloomBatch(options);
}
