/*
 * Runs one export through an external converter program and reports how it ended as a result code.
 * ZtExportThroughConverter makes the temporary folder, hands it to Convert for the whole run and
 * removes it afterwards, so Convert may return early at any step without cleaning up.
 */
#include "export/dvConverterExport.h"

#include "database/kernels/ztIOKernel.h"
#include "foundation/ztApplication.h"
#include "foundation/ztFolderUtils.h"
#include "foundation/ztPath.h"

#include <QDir>
#include <QFileInfo>

namespace {

CztString ToCzt(const QString& text) { return CztString(text.toStdU16String()); }

// All names come from the target's base name: for "/out/my.scan.las" the converter reads
// "my.scan.obj" and writes "my.scan.las" in the folder.
CdvConverterResult Convert(const CdvConverterRun& run, const QString& folder) {
    const QString title = QFileInfo(run.target).completeBaseName();
    const QString input = folder + QLatin1Char('/') + title + QStringLiteral(".obj");
    const QString output = folder + QLatin1Char('/') + title + QLatin1Char('.') + run.extension;
    // The callback is tested first because calling an empty std::function throws; the file test
    // catches a writer that reports success without leaving a file.
    if (!run.writeObj || !run.writeObj(ToCzt(input)) || !QFileInfo(input).isFile()) {
        return CdvConverterResult::kNoInput;
    }
    std::vector<CztString> arguments = {ToCzt(input), ToCzt(output)};
    if (run.withTitle) {
        arguments.push_back(ToCzt(title));
        arguments.push_back(ToCzt(CztApplication::ProductName()));
    }
    if (!CztIOKernel::RunProgram(ToCzt(run.program), arguments)) {
        return CdvConverterResult::kProgramFailed;
    }
    if (!QFileInfo(output).isFile()) {
        return CdvConverterResult::kNoOutput;
    }
    return ZtCopyFile(ToCzt(output), ToCzt(run.target)) ? CdvConverterResult::kDone
                                                        : CdvConverterResult::kNotCopied;
}

} // namespace

CdvConverterResult ZtExportThroughConverter(const CdvConverterRun& run) {
    const CztString made = ZtMakeTempFolder(true);
    if (made.IsEmpty()) {
        return CdvConverterResult::kNoTempFolder;
    }
    // Convert adds its own "/", so trailing ones are dropped here.
    QString folder = QString::fromStdU16String(made.Text());
    while (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    const CdvConverterResult result = Convert(run, folder);
    ZtRemoveFolderTree(QDir(folder));
    return result;
}

QString ZtConverterProgram(const QString& folder, const QString& name) {
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path + name;
}
