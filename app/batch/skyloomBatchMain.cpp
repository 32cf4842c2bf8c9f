#include "app/batch/ztSkyloomBatch.h"

#include <QCoreApplication>

#include <cstdio>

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
