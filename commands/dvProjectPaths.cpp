/*
 * Derives the file names a save writes from the path of the open document, by text alone: nothing
 * here looks at the disk. Version tags and suffixes are searched from the last match, so an
 * earlier match in a folder name loses to one in the file name.
 */
#include "commands/dvProjectPaths.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The start of the last match; -1 when none.
qsizetype LastMatch(const QString& text, const QRegularExpression& pattern) {
    qsizetype last = -1;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        last = it.next().capturedStart();
    }
    return last;
}

} // namespace

QString ZtSaveTargetOfDocument(const QString& documentPath) {
    QString target = documentPath;
    if (QFileInfo(target).suffix() == QLatin1String("zti")) {
        target.remove(QStringLiteral(".zti"));
    }
    return target;
}

QString ZtWithProjectSuffix(const QString& target) {
    return QFileInfo(target).suffix() == QLatin1String("3dp") ? target : target + QStringLiteral(".3dp");
}

QString ZtNextVersionPath(const QString& path, qsizetype& tagEnd) {
    static const QRegularExpression kTag(QStringLiteral("_v\\d\\d\\d\\d"));
    static const QRegularExpression kProject(QStringLiteral(".3dp"));
    const qsizetype tag = LastMatch(path, kTag);
    if (tag >= 0) {
        // For "a_v0009.3dp" the tag starts at 1, the digits at 3; the result is "a_v0010.3dp" and
        // tagEnd is 7.
        const int number = path.mid(tag + 2, 4).toInt();
        const int next = number < 9999 ? number + 1 : 1;
        QString result = path;
        result.replace(tag + 2, 4, QStringLiteral("%1").arg(next, 4, 10, QLatin1Char('0')));
        tagEnd = tag + 6;
        return result;
    }
    const QString added = QStringLiteral("_v0001");
    const qsizetype suffix = LastMatch(path, kProject);
    // "/p/a.3dp" matches at 4 and becomes "/p/a_v0001.3dp", with tagEnd 10.
    if (suffix > 0) {
        tagEnd = suffix + added.size();
        return QString(path).insert(suffix, added);
    }
    if (suffix == 0) {
        tagEnd = path.size() + added.size();
        return path + added + QStringLiteral(".3dp");
    }
    // Neither tag nor ".3dp": the version becomes a project of the document's folder.
    const QFileInfo info(path);
    // The folder is cut from the path as written, so a relative path stays relative: "p/a.zti"
    // gives "p/a_v0001.3dp".
    const QString folder = path.left(path.size() - info.fileName().size());
    const QString title = folder + info.completeBaseName();
    tagEnd = title.size() + added.size();
    return title + added + QStringLiteral(".3dp");
}
