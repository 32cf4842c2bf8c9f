#pragma once

#include <QString>
#include <QStringList>

// The local batch reconstruction program: reads the project of "--infile", reconstructs its photos
// with COLMAP (run as a program) and our calibration, and saves the calibrated project over
// "--output", reporting progress in the file of "--progress". The output is replaced only by a
// successful run; the program's work folder is always removed.
struct CztSkyloomBatchOptions {
    QString infile;
    QString output;
    QString progress;
    QString reffile;
    // Photos read from a folder instead of the project's shots.
    QString images;
    qint64 proxy = 3200000;
    bool fkp = false;
    // The COLMAP program; "colmap" on the path unless KILVO_COLMAP names another.
    QString colmap;
    // 0: COLMAP's own choice.
    int threads = 0;
};

// False with a message for an unknown option, a missing value or a missing required option.
bool ZtParseSkyloomBatchArguments(const QStringList& arguments, CztSkyloomBatchOptions& options,
                                  QString& error);

// The process exit code: 0 on success.
int ZtRunSkyloomBatch(const CztSkyloomBatchOptions& options);
