/*
 * Carries out the commands on photos: removing, locking onto, unstitching, adding and uploading
 * them. Removal and unstitching choose their targets alike: the whole marked set when the chosen
 * shot belongs to it, otherwise that shot alone, with the marks cleared. Changes to the view and
 * the shots go through the command environment. For uploads, QueueImagesForUpload lists the photos
 * whose key the project store lacks, and StartUploadThreads hands a request's photos to the job
 * host with the thread count and force flag from the user's settings.
 */
#include "commands/dvCommandHandler.h"
#include "commands/dvPhotoServices.h"

#include "cloud/store/wqStoreNames.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztApplication.h"

#include <QPointer>
#include <QProgressDialog>
#include <QSettings>

#include <algorithm>

namespace {

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// QSettings cannot be copied, so the object has to be returned as a temporary, which is built
// straight in the caller's variable; a named local would not compile here.
QSettings Settings(const char* application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QString::fromLatin1(application));
}

// The file the shot shows now: the current frame's of a sequence.
CztString PhotoFile(const CztShot& shot) {
    CztImageSequence* source = shot.GetImageSource();
    return source != nullptr ? source->GetFrameFileName(shot.GetCurrentFrame()) : shot.GetImagePath();
}

bool Contains(const std::vector<std::int32_t>& shots, std::int32_t shot) {
    return std::find(shots.begin(), shots.end(), shot) != shots.end();
}

} // namespace

void CdvCommandHandler::RemovePhotos() {
    CdvCommandEnvironment_Itf& env = Environment();
    // The view is tested first, so the user is not asked to confirm a removal that could not go
    // ahead.
    if (!env.HasCurrent3DView() || !env.ConfirmRemovePhotos()) {
        return;
    }
    const std::int32_t shot = env.ContextShot();
    if (shot == -1) {
        return;
    }
    const std::vector<std::int32_t> marked = env.MarkedShots();
    // With 3, 5 and 8 marked, removing from shot 5 takes all three; removing from shot 4 takes
    // only 4, and the marks are dropped.
    std::vector<std::int32_t> going{shot};
    if (Contains(marked, shot)) {
        going = marked;
    } else if (!marked.empty()) {
        env.ClearMarkedShots();
    }
    // The view leaves the shot's camera while the shot still exists, before RemoveShots below.
    if (env.IsViewOnShot(shot)) {
        env.LeaveShotCamera();
        LookThroughFirstCalibratedShot(true);
    }
    // The ids to remove were copied into their own list, so clearing the marks does not shorten
    // it.
    env.ClearMarkedShots();
    env.RemoveShots(going);
}

void CdvCommandHandler::SelectAndLockPhoto() {
    CdvCommandEnvironment_Itf& env = Environment();
    const std::int32_t shot = env.ContextShot();
    // When the view does not lock onto the shot, the tools keep their present forms.
    if (shot == -1 || !env.LockOnShot(shot)) {
        return;
    }
    // The navigation tools take their photo forms.
    const bool dolly = env.IsCurrentTool("CdvDollyTool");
    // Both answers are taken before a tool is started, because starting the zoom tool may change
    // which tool is current.
    const bool pan = env.IsCurrentTool("CdvPanTool");
    if (dolly) {
        env.StartNavigationTool("CdvZoomTool");
    }
    if (pan) {
        env.StartNavigationTool("Cdv2DpanTool");
    }
}

void CdvCommandHandler::UnstitchPhotos(std::int32_t target) {
    CdvCommandEnvironment_Itf& env = Environment();
    // -1 stands for the context shot; if there is none either, nothing is unstitched.
    if (target == -1) {
        target = env.ContextShot();
    }
    if (target == -1) {
        return;
    }
    const std::vector<std::int32_t> marked = env.MarkedShots();
    if (Contains(marked, target)) {
        env.UnstitchShots(marked);
        return;
    }
    if (!marked.empty()) {
        env.ClearMarkedShots();
    }
    env.UnstitchShots({target});
}

void CdvCommandHandler::AddPhotos() {
    if (CdvPhotoServices_Itf* services = Environment().PhotoServices()) {
        services->AddPhotos();
    }
}

void CdvCommandHandler::QueueImagesForUpload(std::vector<CdvPhotoUpload>& queue, int number) {
    if (CdvProjectStore_Itf* store = ProjectStore()) {
        QueueImagesForUpload(*store, queue, number);
    }
}

// Appends to the queue and leaves what it already holds. An entry keeps a bare pointer to its
// shot, so the queue must not outlive the database's shots.
void CdvCommandHandler::QueueImagesForUpload(CdvProjectStore_Itf& store, std::vector<CdvPhotoUpload>& queue,
                                             int number) {
    CztDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        const CztString& stored = shot->GetImageHash();
        // A stored hash gives the key directly: ab12 becomes IMAGES/ab12. Without one, the key is
        // worked out from the file the shot shows now and the number passed in.
        const QString key = stored.IsEmpty() ? CwqPhotoStorageKey(PhotoFile(*shot), number)
                                             : QStringLiteral("IMAGES/") + ToQt(stored);
        if (!store.HasObject(key)) {
            queue.push_back({ZtElementSerial(shot->m_nId), key, shot});
        }
    }
}

CdvPhotoUploadOutcome CdvCommandHandler::StartUploadThreads(const CdvPhotoUploadRequest& request) {
    CdvPhotoUploadOutcome outcome;
    // Starts with the full count, so the early return below reports the whole request as not
    // uploaded.
    outcome.notUploaded = static_cast<int>(request.photos.size());
    if (!m_pJobHost || request.photos.empty()) {
        return outcome;
    }
    QSettings preferences = Settings("KVE_PREF");
    preferences.beginGroup(QStringLiteral("PrefKernel"));
    const int maxThreads = preferences.value(QStringLiteral("MaxUploadThreadNb"), 4).toInt();
    QSettings wizard = Settings("KVE_UI");
    wizard.beginGroup(QStringLiteral("WQWizard"));
    const bool force = wizard.value(QStringLiteral("forceCalculation"), false).toBool();

    // Stays empty when the request has no dialog, and is passed on that way.
    std::function<bool(int)> step;
    if (request.progress != nullptr) {
        // The dialog may go with its parent while the pass runs: then nobody watches, and the pass goes on.
        const QPointer<QProgressDialog> progress = request.progress;
        const int first = request.firstStep;
        step = [progress, first](int steps) {
            if (progress.isNull()) {
                return true;
            }
            if (!progress->wasCanceled()) {
                // Two steps move the bar by one, up to its maximum: with a first step of 10, step
                // 7 shows 10 + 3 = 13.
                progress->setValue(std::min(progress->maximum(), first + steps / 2));
            }
            // Asked again because setValue on a modal dialog handles events, and the user's cancel
            // may arrive during it.
            return !progress->wasCanceled();
        };
    }
    return m_pJobHost->UploadPhotos(request.photos, request.resolution, maxThreads, force, step);
}
