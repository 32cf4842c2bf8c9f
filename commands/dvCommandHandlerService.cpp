// The project on the service: its link sent by mail (saved and synchronised first, so that the link
// names what the user sees), its source photos fetched where they are missing, and its data deleted.
#include "commands/dvCommandHandler.h"

#include "commands/commandsLog.h"
#include "commands/dvMeshJob.h"
#include "commands/ztQFeedback.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztPath.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgScene.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProgressDialog>
#include <QUrl>

#include <memory>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

// Percent-encoding leaves plain ASCII, so reading it as Latin-1 loses nothing: a&b=c becomes
// a%26b%3Dc.
QString Encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

QUrl ZtShareMailUrl(const QString& link, const QString& updateLink) {
    // The character 0x2019 is the typographic apostrophe of the mail's first sentence.
    const QString body =
        QStringLiteral("Hi,\n\nI") + QChar(0x2019) +
        QStringLiteral("d like to share my Orvex Kilvo project with you!\n\nHere is a link to download the "
                       "project: ") +
        link +
        QStringLiteral(
            "\n\nOrvex Kilvo is a free application from Varnholt which lets you turn photographs into "
            "3D models. You can get your own copy here: ") +
        updateLink + QStringLiteral("\n");
    // Each value encoded whole: a link's own "&" or "=" must not end the body.
    QUrl url(QStringLiteral("mailto:"));
    // The values are already encoded, so strict mode can take the query as it stands; only the &
    // and = written here separate its fields.
    url.setQuery(QStringLiteral("subject=") + Encoded(QStringLiteral("Orvex Kilvo")) +
                     QStringLiteral("&body=") + Encoded(body),
                 QUrl::StrictMode);
    return url;
}

void CdvCommandHandler::ShareByMail() {
    // Evaluated from left to right: without a job host the user is not troubled with a save, and a
    // cancelled save or failed synchronisation ends the command before a link is asked for.
    if (!m_pJobHost || !SaveProject(false, QString()) || !SynchronizeWithServer(true)) {
        return;
    }
    CdvProjectStore_Itf* store = ProjectStore();
    QString link;
    if (store == nullptr || !ProjectStoreText(*store, link, true)) {
        qCWarning(lcCommands) << "The project's link could not be had: no mail";
        return;
    }
    QDesktopServices::openUrl(ZtShareMailUrl(link, m_pJobHost->UpdateLink()));
}

// Walks the shots and looks up the images still missing. Shots already found are skipped, so a run
// after a cancelled one carries on with the rest.
void CdvCommandHandler::DownloadSourceImages() {
    CztKernel* kernel = Kernel();
    CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    if (database == nullptr) {
        return;
    }
    const CztString folder = ZtPathFolder(kernel->GetDocumentPath());
    // The range counts all shots, not just the missing ones. The window flags give a title bar
    // without a close button, which leaves Cancel as the visible way out. The unique_ptr deletes
    // the dialog before its parent would.
    auto progress = std::make_unique<QProgressDialog>(
        Dvui("Downloading images"), Dvui("Cancel"), 0, database->GetShots().Count(), App(),
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->show();
    Cdv3DView* view = Current3DView();
    int position = 0;
    CztMapIterator<CztShot*> shots = database->GetShots();
    // The position advances in the loop header, so shots passed over by continue move the bar as
    // well. Cancel is looked at between shots; a lookup already begun runs to its end.
    for (shots.First(); !shots.IsDone() && !progress->wasCanceled(); shots.Next(), ++position) {
        progress->setValue(position);
        CztShot* shot = shots.Current();
        if (shot == nullptr || shot->m_bImageFound) {
            continue;
        }
        // Raised for one lookup only and lowered before the next setValue, during which other
        // events may run.
        m_bOpeningJobResult = true;
        // The image path the load looked for: the shot's name is a label in this document.
        if (kernel->LocateShotImage(shot, folder, CztString(), shot->GetImagePath())) {
            shot->m_bImageFound = true;
            shot->SetImageValid(true);
            CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(shot->m_nId, *database);
            // A shot without a camera, or a missing view, still gets its image; only the fitting
            // of the frustum is left out.
            if (camera != nullptr && view != nullptr && view->GetDrawContext() != nullptr) {
                CsgShotCamEditor(camera).FitFrustumToImage(*view->GetDrawContext(), *shot);
            }
        }
        m_bOpeningJobResult = false;
    }
    progress->hide();
}

void CdvCommandHandler::DeleteProjectFromServer() {
    CwqMsDNSA box(App(), Dvui("Delete project Confirmation"),
                  Dvui("Are you sure you want to delete this project from the cloud? This action cannot be "
                       "undone."),
                  Dvui("OK"), Dvui("Cancel"), 0);
    // The question comes before the cloud client is set up, so declining it costs no connection.
    const bool accepted = box.ExecUnlessSuppressed(QStringLiteral("deleteProjectConfirm")) != 0;
    if (!accepted || !m_pJobHost || !m_pJobHost->EnsureCloudClient()) {
        return;
    }
    QProgressDialog progress(Dvui("Deleting project data from server"), QString(), 0, 100, App());
    // Without a cancel button the user is not offered a way to stop a deletion that is half done.
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    // Holds a pointer to the dialog and is declared after it, so it is destroyed first.
    CztQFeedback feedback(&progress);
    if (!m_pJobHost->DeleteProjectOnService(&feedback)) {
        qCWarning(lcCommands) << "The service did not delete the project's data";
    }
}
