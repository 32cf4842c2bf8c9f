/*
 * Builds the export dialog's file names by plain string work; the disk is not consulted.
 */
#include "export/dvExportNames.h"

#include <QFileInfo>

// For example, "/jobs/hall.zti" with "obj" gives "/jobs/hall.obj".
QString ZtProposedExportName(const QString& documentPath, const QString& extension) {
    QString name = documentPath;
    name.remove(QStringLiteral(".zti"), Qt::CaseSensitive);
    name.remove(QStringLiteral(".3dp"), Qt::CaseSensitive);
    return name + QLatin1Char('.') + extension;
}

QString ZtSwitchExportExtension(const QString& fileName, const QString& formatText) {
    const int open = formatText.indexOf(QLatin1Char('('));
    if (open < 0) {
        return fileName;
    }
    QString name = fileName;
    const QString suffix = QFileInfo(fileName).completeSuffix();
    if (!suffix.isEmpty()) {
        name.remove(QLatin1Char('.') + suffix, Qt::CaseSensitive);
    }
    const int close = formatText.indexOf(QLatin1Char(')'), open + 1);
    // For "Mesh (obj)" open is 5 and close is 9, so 3 characters are taken; without ")" the length
    // -1 takes the rest.
    const QString extension = formatText.mid(open + 1, close < 0 ? -1 : close - open - 1);
    return name + QLatin1Char('.') + extension;
}

QString ZtPathWithExtension(const QString& fileName, const QString& extension) {
    const QString ending = QLatin1Char('.') + extension;
    // Case matters: "a.OBJ" with "obj" becomes "a.OBJ.obj".
    return fileName.endsWith(ending, Qt::CaseSensitive) ? fileName : fileName + ending;
}
