#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The folder remembered for each purpose of a file dialog. Every caller names its purpose by a path
// id; the folder of the last file chosen for it is kept in the settings application "KVE_FOLDER"
// (key: the id, "defaultPathID" for an empty id) and offered again next time.
QString ZtGetDefaultFolder(const QString& pathId);
void ZtSetDefaultFolder(const QString& pathId, const QString& folder);

// Dialogs that start in the folder of the path id, else of the fallback id, else (open dialogs only)
// in the user's pictures folder, and remember the folder of the choice. Empty when cancelled.
QString ZtGetOpenFileName(QWidget* parent, const QString& caption, const QString& pathId,
                          const QString& fallbackId, const QString& filter, QString* selectedFilter = nullptr,
                          QFileDialog::Options options = QFileDialog::Options());
QStringList ZtGetOpenFileNames(QWidget* parent, const QString& caption, const QString& pathId,
                               const QString& fallbackId, const QString& filter,
                               QString* selectedFilter = nullptr,
                               QFileDialog::Options options = QFileDialog::Options());
QString ZtGetSaveFileName(QWidget* parent, const QString& caption, const QString& pathId,
                          const QString& fallbackId, const QString& filter, QString* selectedFilter = nullptr,
                          QFileDialog::Options options = QFileDialog::Options());
QString ZtGetExistingFolder(QWidget* parent, const QString& caption, const QString& pathId,
                            const QString& fallbackId, QFileDialog::Options options = QFileDialog::Options());

// The toolkit's static file dialogs that the functions above run; tests put others in their place
// so that the folder logic runs without showing a dialog.
struct CztFileDialogFunctions {
    std::function<QString(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                          QString* selectedFilter, QFileDialog::Options)>
        openFileName;
    std::function<QStringList(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                              QString* selectedFilter, QFileDialog::Options)>
        openFileNames;
    std::function<QString(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                          QString* selectedFilter, QFileDialog::Options)>
        saveFileName;
    std::function<QString(QWidget*, const QString& caption, const QString& folder, QFileDialog::Options)>
        existingFolder;
};

// Installs dialog functions and returns the ones they replace; default-constructed members restore
// the toolkit's.
CztFileDialogFunctions ZtSetFileDialogFunctions(const CztFileDialogFunctions& functions);
// The dialog functions in force, for callers that pick their own start folder.
CztFileDialogFunctions ZtGetFileDialogFunctions();
