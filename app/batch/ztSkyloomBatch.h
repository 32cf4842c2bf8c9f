#pragma once

#include <QString>
#include <QStringList>

// The local batch reconstruction program: reads the project of "--infile", reconstructs its photos
// with COLMAP (run as a program) and our calibration, and saves the calibrated project over
// "--output", reporting progress in the file of "--progress". With "--runkp" it meshes the calibrated
// project instead. The output is replaced only by a successful run; the program's work folder is
// always removed.
struct CztSkyloomBatchOptions {
    QString infile;
    QString output;
    QString progress;
    QString reffile;
    // Photos read from a folder instead of the project's shots.
    QString images;
    qint64 proxy = 3200000;
    bool fkp = false;
    // "--runkp": a new mesh of the calibrated project of --infile, saved over it (--output is the same).
    bool mesh = false;
    // 1 mobile, 2 standard, 3 maximum, 5 very high.
    int meshQuality = 2;
    // "x0,y0,z0,x1,y1,z1" or empty for the whole scene.
    QString meshBox;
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
