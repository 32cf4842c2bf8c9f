#include "app/ztWQProgramCapture.h"

#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "ui/mainwindow/dvApp.h"

namespace {

CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }
QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// The export options of the wizard's saves: every part but the one of value 64.
constexpr int kIntermediateParts = -65;

CdvCommandHandler* Handler(CdvApp& app) { return dynamic_cast<CdvCommandHandler*>(app.GetCommandHandler()); }
} // namespace

QWidget* CztWQProgramCapture::MainWindowWidget() { return &m_mainWindow; }

QString CztWQProgramCapture::DocumentPath() {
    CztKernel* kernel = m_mainWindow.GetMainKernel();
    return kernel != nullptr ? ToQt(kernel->GetDocumentPath()) : QString();
}

void CztWQProgramCapture::SetDocumentPath(const QString& path) {
    if (CztKernel* kernel = m_mainWindow.GetMainKernel()) {
        kernel->SetDocumentPath(FromQt(path));
    }
}

bool CztWQProgramCapture::SaveProject(const QString& path, bool asDocument, QString& writtenName) {
    CztKernel* kernel = m_mainWindow.GetMainKernel();
    if (kernel == nullptr) {
        return false;
    }
    CztString written;
    const bool saved = asDocument ? kernel->SaveAs(FromQt(path), &written)
                                  : kernel->SaveCopy(FromQt(path), kIntermediateParts, &written);
    writtenName = ToQt(written);
    return saved;
}

void CztWQProgramCapture::OpenProject(const QString& path, bool keepView, bool addToRecent) {
    if (CdvCommandHandler* handler = Handler(m_mainWindow)) {
        handler->OpenProject(path, keepView, addToRecent);
    }
}

void CztWQProgramCapture::SetSaveOrigin(int origin) {
    if (CdvCommandHandler* handler = Handler(m_mainWindow)) {
        handler->SetSaveOrigin(origin);
    }
}

void CztWQProgramCapture::SetWizardFlag(bool on) {
    if (CdvCommandHandler* handler = Handler(m_mainWindow)) {
        handler->SetWizardFlag(on);
    }
}

void CztWQProgramCapture::SetPendingProjectPath(const QString& path) {
    if (CdvCommandHandler* handler = Handler(m_mainWindow)) {
        handler->SetPendingProjectPath(path);
    }
}

QString CztWQProgramCapture::PendingProjectPath() {
    CdvCommandHandler* handler = Handler(m_mainWindow);
    return handler != nullptr ? handler->PendingProjectPath() : QString();
}

void CztWQProgramCapture::ArchivePendingProject() {
    if (CdvCommandHandler* handler = Handler(m_mainWindow)) {
        handler->ArchivePendingProject();
    }
}

void CztWQProgramCapture::RemoveUnreferencedFiles(const QString& folder) {
    if (CdvCommandHandler* handler = Handler(m_mainWindow)) {
        handler->RemoveUnreferencedFiles(folder);
    }
}

void CztWQProgramCapture::UpdateWindowTitle() {
    CztKernel* kernel = m_mainWindow.GetMainKernel();
    CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    m_mainWindow.UpdateWindowTitle(database != nullptr && database->IsModified());
}

// The scene keeps no compact mesh yet: no flag to keep.
bool CztWQProgramCapture::MeshSaveFlag(bool& on) {
    on = false;
    return false;
}

void CztWQProgramCapture::SetMeshSaveFlag(bool /*on*/) {}
