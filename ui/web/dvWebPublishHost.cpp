// The main window's side of publishing and downloading captures.
#include "ui/web/dvWebPublishHost.h"

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/mainwindow/dvApp.h"

#include <QCoreApplication>
#include <QDir>

CdvWebPublishHost::CdvWebPublishHost(CdvApp& window, QWidget* dialogParent)
    : m_window(window), m_pDialogParent(dialogParent) {}

// With no saveProjectCopy set, the test ends before the call and gives false, just as a call that
// returns false does.
bool CdvWebPublishHost::SaveProjectCopy(const QString& path) {
    return saveProjectCopy && saveProjectCopy(path);
}

// Without a command handler the request is dropped and the caller is not told.
void CdvWebPublishHost::OpenProject(const QString& path) {
    if (CdvCommandHandler_Itf* handler = m_window.GetCommandHandler()) {
        handler->OpenProject(path, true, false);
    }
}

// The kernel is tested first because the database is reached through it. When either is missing
// the result is an empty string, which a caller cannot tell from an empty stored id.
QString CdvWebPublishHost::SourceAssetId() {
    CztKernel* kernel = m_window.GetMainKernel();
    if (kernel == nullptr || kernel->GetDatabase() == nullptr) {
        return QString();
    }
    return QString::fromStdU16String(kernel->GetDatabase()->GetDownloadId().Text());
}

// With no kernel or database the id is dropped silently; a later SourceAssetId call is the way to
// find out whether it was stored.
void CdvWebPublishHost::SetSourceAssetId(const QString& assetId) {
    CztKernel* kernel = m_window.GetMainKernel();
    if (kernel != nullptr && kernel->GetDatabase() != nullptr) {
        kernel->GetDatabase()->SetDownloadId(CztString(assetId.toStdU16String()));
    }
}

QStringList CdvWebPublishHost::PhotoThumbnailFiles() {
    return photoThumbnailFiles ? photoThumbnailFiles() : QStringList();
}

QString CdvWebPublishHost::AskDownloadPath() {
    return ZtGetSaveFileName(&m_window, QCoreApplication::translate("DVUI", "Saving..."),
                             QStringLiteral("Projects"), QString(), CdvApp::SaveCaptureFilter());
}

QString CdvWebPublishHost::AskPicturePath() {
    // The dialog comes from a replaceable set of functions, so the entry is tested before use;
    // without one the answer is an empty path.
    const CztFileDialogFunctions dialogs = ZtGetFileDialogFunctions();
    if (!dialogs.openFileName) {
        return QString();
    }
    // Each ";;" starts a separate filter, so the dialog lists one picture type at a time. The null
    // argument means the chosen filter is not reported back.
    return dialogs.openFileName(
        m_pDialogParent, QCoreApplication::translate("jsinterop", "Open Document"), QDir::currentPath(),
        QCoreApplication::translate(
            "jsinterop", "*.jpg (*.jpg);;*.jpeg (*.jpeg);;*.gif (*.gif);;*.bmp (*.bmp);;*.png (*.png)"),
        nullptr, QFileDialog::Options());
}
