/*
 * Runs the two video exports, the movie dialog and the share dialog, on an animation path the user
 * has defined. ExportVideo passes its checks in order: a video service, pixel buffers, the path
 * tool and two key frames. The share dialog is made on first use and kept, so SetVideoExport has
 * to delete it before the service behind it changes.
 */
#include "commands/dvCommandHandler.h"

#include "commands/dvVideoExport.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"

#include <QCoreApplication>
#include <QDialog>

namespace {

constexpr const char* kPathTool = "CdvAnimationPathTool";

QString Tr(const char* text) { return QCoreApplication::translate("CdvCommandHandler", text); }

} // namespace

void CdvCommandHandler::SetVideoExport(std::unique_ptr<CdvVideoExport_Itf> video) {
    // The kept dialog uses the renderer of the one it replaces.
    delete m_pVideoShareDialog.data();
    m_pVideoExport = std::move(video);
}

QDialog* CdvCommandHandler::VideoShareDialog() const { return m_pVideoShareDialog.data(); }

// Gives false only when the path tool cannot be selected; the other early exits give true.
bool CdvCommandHandler::ExportVideo(int id) {
    CdvVideoExport_Itf* video = m_pVideoExport.get();
    if (video == nullptr) {
        return true;
    }
    video->StopPlayback();
    if (!video->HasPixelBuffers()) {
        ZtWarningBox(App(), Tr("OpenGL 1.1 not supported"),
                     Tr("Please note that your system do not support OpenGL 1.1, which is required to use "
                        "this feature.\n\nPlease try to update your video card driver and launch the "
                        "application again."));
        return true;
    }
    if (!m_pEnvironment->IsSelectedTool(kPathTool)) {
        video->ShowAnimationRow();
        // Showing the animation row should select the path tool, so the selection is asked again.
        if (!m_pEnvironment->IsSelectedTool(kPathTool)) {
            return false;
        }
    }
    if (video->AnimationKeyCount() < 2) {
        video->ShowStripMessage("You must define an Animation Path before you can export a video");
        return true;
    }
    if (id == kCmdExportVideo) {
        video->RunMovieDialog(App());
        return true;
    }
    if (m_pVideoShareDialog.isNull()) {
        m_pVideoShareDialog = video->MakeShareDialog(App());
    }
    if (!m_pVideoShareDialog.isNull()) {
        m_pVideoShareDialog->exec();
    }
    return true;
}
