#pragma once

#include <QString>

class QWidget;

// What the capture road asks of the main kernel and the command handler beyond CztWQHost: the
// document path, the intermediate save, the opening of a result and the pending project. The
// program fills it over its main window; the tests give their own.
class CztWQCaptureHost {
public:
    virtual ~CztWQCaptureHost() = default;

    // The parent of the job's message boxes; null lets the wizard be the parent.
    virtual QWidget* MainWindowWidget() = 0;
    virtual QString DocumentPath() = 0;
    virtual void SetDocumentPath(const QString& path) = 0;
    // Writes the open project to the path through the document road: as the document (which then
    // counts as saved) or as a copy. The written text goes to writtenName. False when nothing was
    // written; the old file at the path is then as it was.
    virtual bool SaveProject(const QString& path, bool asDocument, QString& writtenName) = 0;
    // The command handler's opening: keepView keeps the views, addToRecent lists the path.
    virtual void OpenProject(const QString& path, bool keepView, bool addToRecent) = 0;
    // The command handler's save origin while the wizard saves (3 or 4; 0 afterwards).
    virtual void SetSaveOrigin(int origin) = 0;
    // Set around the opening of a downloaded capture.
    virtual void SetWizardFlag(bool on) = 0;
    virtual void SetPendingProjectPath(const QString& path) = 0;
    virtual QString PendingProjectPath() = 0;
    // Moves the pending project and its side folder into the working folder.
    virtual void ArchivePendingProject() = 0;
    // Deletes the files of the side folder that this program wrote and no reference names now.
    virtual void RemoveUnreferencedFiles(const QString& folder) = 0;
    // The title shows the document's modified state.
    virtual void UpdateWindowTitle() = 0;
    // The compact mesh's save flag: false when there is no compact mesh.
    virtual bool MeshSaveFlag(bool& on) = 0;
    virtual void SetMeshSaveFlag(bool on) = 0;
};
