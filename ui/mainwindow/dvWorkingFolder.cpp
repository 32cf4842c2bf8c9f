/*
 * Records the entry names of one folder and later deletes what has appeared there since, with both
 * steps bringing paths to the same clean absolute form before they are compared.
 */
#include "ui/mainwindow/dvWorkingFolder.h"

#include "foundation/ztFolderUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An empty path stays empty, because QDir would take it for the current directory.
QString CleanAbsolute(const QString& folder) {
    return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

// Both listings must use the same filters: an entry that Remember missed would look new to Clean
// and be deleted.
constexpr QDir::Filters kEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

} // namespace

void CdvWorkingFolder::Remember(const QString& folder) {
    m_sFolder = CleanAbsolute(folder);
    m_names.clear();
    for (const QString& name : QDir(m_sFolder).entryList(kEntries)) {
        m_names.insert(name);
    }
}

void CdvWorkingFolder::Clean(const QString& folder, const QString& keep) const {
    const QString path = CleanAbsolute(folder);
    if (m_sFolder.isEmpty() || path != m_sFolder) {
        return;
    }
    const QString kept = CleanAbsolute(keep);
    for (const QFileInfo& entry : QDir(path).entryInfoList(kEntries)) {
        if (m_names.contains(entry.fileName()) || entry.absoluteFilePath() == kept) {
            continue;
        }
        // A link goes as a link; what it points to is not the program's.
        if (entry.isDir() && !entry.isSymLink()) {
            ZtRemoveFolderTree(QDir(entry.absoluteFilePath()));
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}
