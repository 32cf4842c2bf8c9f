#include "commands/dvPhotoFolders.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <vector>

namespace {

// The most recent ones; an old folder is asked for again at worst.
constexpr qsizetype kRemembered = 500;
const QString kKey = QStringLiteral("ChosenPhotoFolders");

QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_FOLDERS"));
}

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

} // namespace

void ZtAdmitRememberedPhotoFolders(CztDatabase& database) {
    const QStringList folders = Settings().value(kKey).toStringList();
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isAbsolute()) {
            database.GetFileArea().AddFolder(FromQt(folder));
        }
    }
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
    QSettings settings = Settings();
    QStringList folders = settings.value(kKey).toStringList();
    for (const QString& folder : found) {
        folders.removeAll(folder);
        folders.prepend(folder);
    }
    if (folders.size() > kRemembered) {
        folders.resize(kRemembered);
    }
    settings.setValue(kKey, folders);
}
