#pragma once

#include "foundation/ztString.h"

#include <QString>
#include <functional>

// How an export through an external converter ("Obj2VKP", "Obj2Las") ended.
enum class CdvConverterResult {
    kDone = 0,
    kNoTempFolder,  // no temporary folder could be made
    kNoInput,       // the OBJ given to the converter was not written
    kProgramFailed, // missing, not started, crashed or a non-zero exit code
    kNoOutput,      // the program ended well but left no output file
    kNotCopied,     // the output could not be put at the target
};

// One converter run. The OBJ is written by writeObj (the scene's compact mesh in the dialog) into a
// fresh temporary folder, the program gets the input and output paths there, then the title and
// product name when withTitle is set. Its output lands at the target through a temporary file beside
// it, so the old target stays when anything fails. The temporary folder is removed on every path.
struct CdvConverterRun {
    std::function<bool(const CztString&)> writeObj;
    QString program;   // absolute path of the converter
    QString extension; // of its output: "vkp" or "las"
    bool withTitle = false;
    QString target;
};

CdvConverterResult ZtExportThroughConverter(const CdvConverterRun& run);

// The converter's program in the application's folder; the Linux builds drop the ".exe".
QString ZtConverterProgram(const QString& folder, const QString& name);
