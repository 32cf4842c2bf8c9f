/*
 * Adapts the program's objects to the capture host interface. It holds no state but a reference to
 * those objects, and the overrides reach the document through the private Kernel() or ask the
 * objects directly.
 */
#pragma once

#include "wizard/ztWQCaptureHost.h"

class CztKernel;
class CztWQProgramObjects;

// The capture road's view of the main window: its kernel's document and its command handler.
class CztWQProgramCapture : public CztWQCaptureHost {
public:
    explicit CztWQProgramCapture(CztWQProgramObjects& objects) : m_objects(objects) {}

    QWidget* MainWindowWidget() override;
    QString DocumentPath() override;
    void SetDocumentPath(const QString& path) override;
    bool SaveProject(const QString& path, bool asDocument, QString& writtenName) override;
    void OpenProject(const QString& path, bool keepView, bool addToRecent) override;
    void SetSaveOrigin(int origin) override;
    void SetWizardFlag(bool on) override;
    void SetPendingProjectPath(const QString& path) override;
    QString PendingProjectPath() override;
    void ArchivePendingProject() override;
    void RemoveUnreferencedFiles(const QString& folder) override;
    void UpdateWindowTitle() override;
    bool MeshSaveFlag(bool& on) override;
    void SetMeshSaveFlag(bool on) override;

private:
    // Null while no document is set; look it up in each call, since the document can change
    // between calls.
    CztKernel* Kernel() const;

    // Not owned: the objects must outlive this adapter.
    CztWQProgramObjects& m_objects;
};
