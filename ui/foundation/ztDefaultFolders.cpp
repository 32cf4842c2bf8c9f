/*
 * Wraps the file dialogs so that each starts in a folder remembered in the settings and stores the
 * folder of the answer. A call looks up its start folder through FindStartFolder, runs the
 * matching function from the shared Dialogs() table, and writes the new folder back only if
 * something was chosen. Replacing entries of that table changes the dialogs shown while the lookup
 * and storing stay the same. The table is process-wide state without a lock.
 */
#include "ui/foundation/ztDefaultFolders.h"

#include "foundation/ztApplication.h"
#include "foundation/ztPath.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

// The function pointers carry no default arguments, so callers of the table must pass every
// argument, options included.
CztFileDialogFunctions ToolkitDialogs() {
    return {&QFileDialog::getOpenFileName, &QFileDialog::getOpenFileNames, &QFileDialog::getSaveFileName,
            &QFileDialog::getExistingDirectory};
}

// Built on first use, so it is ready even for a caller that runs during static initialisation. The
// reference lets ZtSetFileDialogFunctions assign a new table in place.
CztFileDialogFunctions& Dialogs() {
    static CztFileDialogFunctions dialogs = ToolkitDialogs();
    return dialogs;
}

// The store is opened and closed within each operation, so every dialog sees the last answer.
QSettings FolderStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_FOLDER"));
}

// An empty id shares one common entry, so all callers without an id see each other's folder.
QString FolderKey(const QString& pathId) {
    return pathId.isEmpty() ? QStringLiteral("defaultPathID") : pathId;
}

// The drive and folder of a chosen file, joined as the path functions join them.
QString FolderOf(const QString& path) {
    CztString drive, folder, title, extension;
    ZtSplitPath(CztString(path.toStdU16String()), drive, folder, title, extension);
    return QString::fromStdU16String(ZtJoinPath(drive, folder).Text());
}

// Where a dialog starts, paired with the path id under which ChooseFile stores the answer.
struct StartFolder {
    QString folder;
    QString rememberKey;
};

// The folder of the path id, else that of the fallback id (which then keeps the answer), else, when
// asked, the user's pictures folder.
StartFolder FindStartFolder(const QString& pathId, const QString& fallbackId, bool pictures) {
    // With nothing stored for "a" and "/x" stored for "b", ids "a" and "b" give folder "/x" and
    // key "b". If "b" is empty too, the key goes back to "a" when pictures is true but stays "b"
    // when it is false.
    StartFolder start{ZtGetDefaultFolder(pathId), pathId};
    if (start.folder.isEmpty()) {
        start = {ZtGetDefaultFolder(fallbackId), fallbackId};
    }
    if (pictures && start.folder.isEmpty()) {
        start = {QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pathId};
    }
    return start;
}

// An empty choice means the dialog was cancelled; the folder stored earlier then stays as it is.
void RememberFolderOf(const QString& key, const QString& chosen) {
    if (!chosen.isEmpty()) {
        ZtSetDefaultFolder(key, FolderOf(chosen));
    }
}

// One file chosen in a dialog that starts in the remembered folder; its folder is remembered.
QString ChooseFile(const decltype(CztFileDialogFunctions::openFileName)& dialog, bool pictures,
                   QWidget* parent, const QString& caption, const QString& pathId, const QString& fallbackId,
                   const QString& filter, QString* selectedFilter, QFileDialog::Options options) {
    const StartFolder start = FindStartFolder(pathId, fallbackId, pictures);
    QString chosen = dialog(parent, caption, start.folder, filter, selectedFilter, options);
    RememberFolderOf(start.rememberKey, chosen);
    return chosen;
}

} // namespace

QString ZtGetDefaultFolder(const QString& pathId) {
    return FolderStore().value(FolderKey(pathId)).toString();
}

void ZtSetDefaultFolder(const QString& pathId, const QString& folder) {
    FolderStore().setValue(FolderKey(pathId), folder);
}

QString ZtGetOpenFileName(QWidget* parent, const QString& caption, const QString& pathId,
                          const QString& fallbackId, const QString& filter, QString* selectedFilter,
                          QFileDialog::Options options) {
    return ChooseFile(Dialogs().openFileName, true, parent, caption, pathId, fallbackId, filter,
                      selectedFilter, options);
}

QStringList ZtGetOpenFileNames(QWidget* parent, const QString& caption, const QString& pathId,
                               const QString& fallbackId, const QString& filter, QString* selectedFilter,
                               QFileDialog::Options options) {
    const StartFolder start = FindStartFolder(pathId, fallbackId, true);
    // The start may come from the fallback id or the pictures folder, but the answer is stored
    // under pathId itself. The first file stands for the whole selection.
    QStringList chosen =
        Dialogs().openFileNames(parent, caption, start.folder, filter, selectedFilter, options);
    if (!chosen.isEmpty()) {
        RememberFolderOf(pathId, chosen.first());
    }
    return chosen;
}

QString ZtGetSaveFileName(QWidget* parent, const QString& caption, const QString& pathId,
                          const QString& fallbackId, const QString& filter, QString* selectedFilter,
                          QFileDialog::Options options) {
    // No pictures folder here: with nothing remembered the dialog starts in the toolkit's place.
    return ChooseFile(Dialogs().saveFileName, false, parent, caption, pathId, fallbackId, filter,
                      selectedFilter, options);
}

QString ZtGetExistingFolder(QWidget* parent, const QString& caption, const QString& pathId,
                            const QString& fallbackId, QFileDialog::Options options) {
    const StartFolder start = FindStartFolder(pathId, fallbackId, false);
    QString chosen = Dialogs().existingFolder(parent, caption, start.folder, options);
    // The choice is already a folder, so it is stored whole; FolderOf would split off its last
    // part as if it were a file name.
    if (!chosen.isEmpty()) {
        ZtSetDefaultFolder(pathId, chosen);
    }
    return chosen;
}

CztFileDialogFunctions ZtSetFileDialogFunctions(const CztFileDialogFunctions& functions) {
    // This must be a copy: Dialogs() returns the live table, which the assignment below
    // overwrites. Passing the returned value back in later restores the earlier state.
    CztFileDialogFunctions previous = Dialogs();
    const CztFileDialogFunctions toolkit = ToolkitDialogs();
    // Each member falls back by itself, so a caller can replace one dialog and get the toolkit's
    // for the other three.
    Dialogs() = {functions.openFileName ? functions.openFileName : toolkit.openFileName,
                 functions.openFileNames ? functions.openFileNames : toolkit.openFileNames,
                 functions.saveFileName ? functions.saveFileName : toolkit.saveFileName,
                 functions.existingFolder ? functions.existingFolder : toolkit.existingFolder};
    return previous;
}

CztFileDialogFunctions ZtGetFileDialogFunctions() { return Dialogs(); }
