#include "foundation/ztFileArea.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

namespace {

QString ToQt(const CztString& s) { return QString::fromStdU16String(s.Text()); }

// The clean absolute form of a path, ending in "/" for a folder; empty for a relative path.
QString Clean(const QString& path, bool folder) {
    if (!QDir::isAbsolutePath(path)) {
        return QString();
    }
    QString clean = QDir::cleanPath(path);
    if (folder && !clean.endsWith('/')) {
        clean += '/';
    }
    return clean;
}

bool Below(const QString& path, const QString& folder) {
    return !folder.isEmpty() && path.startsWith(folder);
}

bool BelowAny(const QString& path, const std::vector<QString>& folders) {
    for (const QString& f : folders) {
        if (Below(path, f)) {
            return true;
        }
    }
    return false;
}

} // namespace

void CztFileArea::AddFolder(const CztString& folder) {
    if (Clean(ToQt(folder), true).isEmpty()) {
        return;
    }
    for (const CztString& known : m_folders) {
        if (known == folder) {
            return;
        }
    }
    m_folders.push_back(folder);
}

void CztFileArea::AddFolderOf(const CztString& file) {
    const QString path = ToQt(file);
    AddFolder(CztString(QFileInfo(path).path().toStdU16String()));
}

bool CztFileArea::Holds(const CztString& path, const std::vector<CztString>& more) const {
    const QString clean = Clean(ToQt(path), false);
    if (clean.isEmpty()) {
        return false;
    }
    std::vector<QString> folders;
    std::vector<QString> real;
    for (const std::vector<CztString>* list : {&m_folders, &more}) {
        for (const CztString& f : *list) {
            const QString folder = Clean(ToQt(f), true);
            if (folder.isEmpty()) {
                continue;
            }
            folders.push_back(folder);
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            real.push_back(canonical.isEmpty() ? folder : Clean(canonical, true));
        }
    }
    if (!BelowAny(clean, folders)) {
        return false;
    }
    struct stat status {};
    if (::stat(clean.toUtf8().constData(), &status) != 0) {
        return true; // nothing there to open; the caller's check finds it missing
    }
    if (!S_ISREG(status.st_mode)) {
        return false;
    }
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return !canonical.isEmpty() && BelowAny(canonical, real);
}
