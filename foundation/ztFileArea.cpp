/*
 * Keeps a list of folders and tells whether a path lies below one of them, first as written and
 * then with links followed. AddFolder and AddFolderOf fill the list, and Holds tests against it
 * and the caller's extra folders. The listener and the remembered real folders are shared by the
 * whole process, each behind a mutex; an object's own lists have no lock.
 */
#include "foundation/ztFileArea.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace {

std::mutex& ListenerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const CztString&)>& Listener() {
    static std::function<void(const CztString&)> listener;
    return listener;
}

QString ToQt(const CztString& s) { return QString::fromStdU16String(s.Text()); }

// The clean absolute form of a path, ending in "/" for a folder; empty for a relative path.
QString Clean(const QString& path, bool folder) {
    if (!QDir::isAbsolutePath(path)) {
        return QString();
    }
    // Dot segments are resolved in the text alone: "/a/b/../c" becomes "/a/c".
    QString clean = QDir::cleanPath(path);
    // Without the ending slash, "/a/pic" would also match "/a/pictures/x.jpg" in the prefix test.
    if (folder && !clean.endsWith('/')) {
        clean += '/';
    }
    return clean;
}

// The real place of a folder (links followed), or the folder itself when it is not there. Kept once
// found: every candidate of every photo of a load is measured against all the remembered folders.
QString RealFolder(const QString& folder) {
    static std::mutex mutex;
    static QHash<QString, QString> known;
    {
        // Released before the disk lookup, so a slow folder does not hold up other threads. Two
        // threads may then look up the same folder, and the later insert replaces the earlier.
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.constFind(folder);
        if (it != known.constEnd()) {
            return *it;
        }
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) {
        return folder; // not there yet: looked for again next time
    }
    QString real = Clean(canonical, true);
    std::lock_guard<std::mutex> lock(mutex);
    known.insert(folder, real);
    return real;
}

bool Below(const QString& path, const QString& folder) {
    // Every text starts with an empty one, so an empty folder has to be ruled out first.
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
    // The clean form only decides whether the folder is accepted. It is stored as given and
    // cleaned again in Holds.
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
    const CztString folder(QFileInfo(path).path().toStdU16String());
    // A bare file name gives the folder ".", which is relative, so it stops here and the listener
    // is not called.
    if (Clean(ToQt(folder), true).isEmpty()) {
        return;
    }
    AddFolder(folder);
    std::function<void(const CztString&)> listener;
    {
        std::lock_guard<std::mutex> lock(ListenerMutex());
        // Copied under the lock and called outside it, so a listener may itself call
        // SetChosenFolderListener without a deadlock.
        listener = Listener();
    }
    if (listener) {
        listener(folder);
    }
}

void CztFileArea::SetChosenFolderListener(std::function<void(const CztString&)> listener) {
    std::lock_guard<std::mutex> lock(ListenerMutex());
    Listener() = std::move(listener);
}

void CztFileArea::NoteLeftOut(const CztString& path, LeftOut why) {
    for (const CztLeftOutFile& known : m_leftOut) {
        // The first reason noted for a path stays.
        if (known.path == path) {
            return;
        }
    }
    m_leftOut.push_back({path, why});
}

std::vector<CztFileArea::CztLeftOutFile> CztFileArea::TakeLeftOut() { return std::exchange(m_leftOut, {}); }

CztFileArea::Kind CztFileArea::KindAt(const CztString& path) {
    const QString text = ToQt(path);
    struct stat status {};
    // stat follows links, so a link to a regular file counts as a regular file.
    if (text.isEmpty() || ::stat(QFile::encodeName(text).constData(), &status) != 0) {
        return Kind::kNothing;
    }
    return S_ISREG(status.st_mode) ? Kind::kRegularFile : Kind::kOther;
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
            // A listed folder may itself be a link: if "/a" leads to "/m/a", the file's real path
            // starts with "/m/a/", not "/a/".
            real.push_back(RealFolder(folder));
        }
    }
    if (!BelowAny(clean, folders)) {
        return false;
    }
    const Kind kind = KindAt(CztString(clean.toStdU16String()));
    if (kind == Kind::kNothing) {
        return true; // nothing there to open; the caller's check finds it missing
    }
    if (kind != Kind::kRegularFile) {
        return false;
    }
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    // With only "/a" listed, "/a/x.jpg" linking to "/d/x.jpg" passes the first test and is refused
    // here. The real place may lie below any listed folder, not just the one matched before.
    return !canonical.isEmpty() && BelowAny(canonical, real);
}
