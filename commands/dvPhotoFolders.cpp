/*
 * Keeps a list of folders, most recent first, in a per-user INI settings file. Folders arrive
 * singly through the file area's listener, or as a batch taken from a document's shots and file
 * area; both ways end in Remember, which writes the list. Before a load the list flows back into
 * the database's file area. A separate helper turns the files a load left out into the text shown
 * to the user.
 */
#include "commands/dvPhotoFolders.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <vector>

namespace {

// The most recent ones; an old folder is asked for again at worst.
constexpr qsizetype kRemembered = 500;
const QString kKey = QStringLiteral("ChosenPhotoFolders");

// QSettings cannot be copied, so the object has to be built in the return statement itself; a
// named local returned here would not compile.
QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_FOLDERS"));
}

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }
QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

} // namespace

void ZtAdmitRememberedPhotoFolders(CztDatabase& database) {
    const QStringList folders = Settings().value(kKey).toStringList();
    for (const QString& folder : folders) {
        // Checked again on reading, since a batch stores the file area's folders without this
        // test.
        if (QFileInfo(folder).isAbsolute()) {
            database.GetFileArea().AddFolder(FromQt(folder));
        }
    }
}

namespace {

void Remember(const QStringList& found) {
    if (found.isEmpty()) {
        return;
    }
    QSettings settings = Settings();
    QStringList folders = settings.value(kKey).toStringList();
    // Later entries end up nearer the front: with A, B stored and B, C found, the list becomes C,
    // B, A.
    for (const QString& folder : found) {
        folders.removeAll(folder);
        folders.prepend(folder);
    }
    // The oldest folders sit at the tail, so shrinking the list drops those.
    if (folders.size() > kRemembered) {
        folders.resize(kRemembered);
    }
    settings.setValue(kKey, folders);
}

} // namespace

void ZtRememberPhotoFolder(const QString& folder) {
    if (QFileInfo(folder).isAbsolute()) {
        Remember({folder});
    }
}

void ZtRememberChosenPhotoFolders() {
    CztFileArea::SetChosenFolderListener([](const CztString& folder) {
        // A photo import names the same folder once per photo.
        thread_local QString last;
        const QString text = ToQt(folder);
        if (text != last) {
            last = text;
            ZtRememberPhotoFolder(text);
        }
    });
}

QString ZtLeftOutFilesText(const std::vector<CztFileArea::CztLeftOutFile>& files) {
    if (files.empty()) {
        return QString();
    }
    // A long list is cut: the user learns the kind of trouble from the first ones.
    constexpr std::size_t kNamed = 10;
    QStringList lines;
    for (std::size_t i = 0; i < files.size() && i < kNamed; ++i) {
        const QString why = files[i].why == CztFileArea::LeftOut::kNotAFile
                                ? Dvui("not a photo file")
                                : Dvui("outside the project's folder and the folders photos were chosen in");
        // Both values go in through one arg call, so a path that itself contains "%2" is not taken
        // for a placeholder.
        lines << QStringLiteral("%1 (%2)").arg(ToQt(files[i].path), why);
    }
    // With 12 files, ten are named and the last line reads "and 2 more".
    if (files.size() > kNamed) {
        lines << Dvui("and %1 more").arg(files.size() - kNamed);
    }
    return Dvui("These files that the project names were not opened, and are left out:\n%1\n\nTo use "
                "them, add the photos to the project again or move them into its folder.")
        .arg(lines.join(QLatin1Char('\n')));
}

void ZtRememberPhotoFolders(CztDatabase& database, const QString& projectFile) {
    QStringList found;
    const std::vector<CztString> projectFolder = {FromQt(QFileInfo(projectFile).absolutePath())};
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        const QString image = ToQt(it.Current()->GetImagePath());
        // Only a photo that is there now: the load or the user found it inside the area.
        if (!image.isEmpty() && QFileInfo(image).isFile() &&
            database.GetFileArea().Holds(FromQt(image), projectFolder)) {
            found << QFileInfo(image).absolutePath();
        }
    }
    for (const CztString& folder : database.GetFileArea().Folders()) {
        found << ToQt(folder);
    }
    // Many photos share a folder; one pass per folder is enough for Remember.
    found.removeDuplicates();
    Remember(found);
}
