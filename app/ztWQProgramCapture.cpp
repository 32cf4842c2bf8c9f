/*
 * Carries out the capture road's requests on whatever kernel, command handler and main window the
 * program's objects hold at the moment of the call. Path reads and saves go through Kernel(),
 * while opening, the pending project path and the wizard's flags go to the command handler.
 * Nothing is cached between calls, so a replaced document is picked up by the next one. Where the
 * target is null, a setter does nothing, a path getter gives an empty string and a save gives
 * false.
 */
#include "app/ztWQProgramCapture.h"

#include "app/dvkKernel.h"
#include "app/ztWQProgramObjects.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "ui/mainwindow/dvApp.h"

namespace {

// The text crosses as UTF-16, so a path with non-Latin letters does not depend on the locale's
// 8-bit encoding.
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }
QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// The export options of the wizard's saves: every part but the one of value 64.
constexpr int kIntermediateParts = -65;

} // namespace

// GetKernel() gives a reference, so null here means only that no document is set.
CztKernel* CztWQProgramCapture::Kernel() const {
    CdvkKernel* document = m_objects.Document();
    return document != nullptr ? &document->GetKernel() : nullptr;
}

QWidget* CztWQProgramCapture::MainWindowWidget() { return m_objects.MainWindow(); }

QString CztWQProgramCapture::DocumentPath() {
    CztKernel* kernel = Kernel();
    return kernel != nullptr ? ToQt(kernel->GetDocumentPath()) : QString();
}

void CztWQProgramCapture::SetDocumentPath(const QString& path) {
    if (CztKernel* kernel = Kernel()) {
        kernel->SetDocumentPath(FromQt(path));
    }
}

// Without a kernel writtenName keeps the caller's value; otherwise it is overwritten even when the
// save fails, so test the result before using the name.
bool CztWQProgramCapture::SaveProject(const QString& path, bool asDocument, QString& writtenName) {
    CztKernel* kernel = Kernel();
    if (kernel == nullptr) {
        return false;
    }
    CztString written;
    // Only the copy takes the part options: -65 is ~64, every bit set except 64.
    const bool saved = asDocument ? kernel->SaveAs(FromQt(path), &written)
                                  : kernel->SaveCopy(FromQt(path), kIntermediateParts, &written);
    writtenName = ToQt(written);
    return saved;
}

void CztWQProgramCapture::OpenProject(const QString& path, bool keepView, bool addToRecent) {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->OpenProject(path, keepView, addToRecent);
    }
}

void CztWQProgramCapture::SetSaveOrigin(int origin) {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->SetSaveOrigin(origin);
    }
}

void CztWQProgramCapture::SetWizardFlag(bool on) {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->SetWizardFlag(on);
    }
}

void CztWQProgramCapture::SetPendingProjectPath(const QString& path) {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->SetPendingProjectPath(path);
    }
}

QString CztWQProgramCapture::PendingProjectPath() {
    CdvCommandHandler* handler = m_objects.CommandHandler();
    return handler != nullptr ? handler->PendingProjectPath() : QString();
}

void CztWQProgramCapture::ArchivePendingProject() {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->ArchivePendingProject();
    }
}

void CztWQProgramCapture::RemoveUnreferencedFiles(const QString& folder) {
    if (CdvCommandHandler* handler = m_objects.CommandHandler()) {
        handler->RemoveUnreferencedFiles(folder);
    }
}

// A missing kernel or active database counts as unmodified, so the title is still refreshed as
// long as there is a window.
void CztWQProgramCapture::UpdateWindowTitle() {
    CztKernel* kernel = Kernel();
    CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    if (CdvApp* window = m_objects.MainWindow()) {
        window->UpdateWindowTitle(database != nullptr && database->IsModified());
    }
}

// The project save writes the compact mesh whatever its flags: there is no flag to keep.
bool CztWQProgramCapture::MeshSaveFlag(bool& on) {
    // The flag always reads as off; the result tells instead whether the scene has a compact mesh.
    on = false;
    return m_objects.CompactMesh() != nullptr;
}

void CztWQProgramCapture::SetMeshSaveFlag(bool /*on*/) {}
