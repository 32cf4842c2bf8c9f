#include "app/batch/ztSkyloomBatch.h"

#include <QCoreApplication>

#include <cstdio>

// A stop reaches the program's whole process group: COLMAP ends at once, and this program ends at its
// next step through its failure road, which removes its work folder (ZtRunSkyloomBatch).
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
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
