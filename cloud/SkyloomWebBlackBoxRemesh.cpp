// The re-mesh upload: an existing capture sent back for a new reconstruction.
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqJobWizard.h"
#include "cloud/wqJobHelpers.h"
#include "cloud/wqProjectServices.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztXreference.h"
#include "foundation/ztCacheManager.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <map>
#include <utility>

namespace {

QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }

} // namespace

// A backslash is refused on every platform, and so is a null character, at which a C file call
// would end the name. Just the whole names "." and ".." are special: "a..b" passes.
bool CwqIsPlainFileName(const QString& name) {
    // The names come from documents: nothing may lead out of the side folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0)) && !QDir::isAbsolutePath(name);
}

// Asks the bridge until it gives a version that is not empty, then keeps that answer. Without a
// bridge the result can be empty.
QString CwqSkyloomWebBlackBox::CachedServiceVersion() {
    if (m_strServiceVersion.isEmpty() && m_pBridge != nullptr) {
        m_strServiceVersion = m_pBridge->GetServiceVersion();
    }
    return m_strServiceVersion;
}

// Returns 1 once the service has accepted the start, otherwise -1. The steps build on each other:
// the scene id comes first because the uploads carry it, then new photos, the project snapshot,
// the locator files, and last the start. An exception also gives -1, but without signalProblem.
int CwqSkyloomWebBlackBox::StartRemeshUpload(const QString& sceneNameIn, int imageNaming,
                                             QString* snapshotText, const QStringList* newImages) {
    try {
        m_bAllImagesMessaged = false;
        ConnectUploadFinished();
        const bool byEmail = m_pWizard != nullptr && m_pWizard->EmailNotification();
        const bool hasNewImages = newImages != nullptr && !newImages->isEmpty();
        m_nWorkMessageCount = 0;
        m_nPollIdleCount = 0;
        m_nPhotoCount = 0;
        m_nProgressTotal = 0;
        m_nProgressCurrent = 0;
        m_bPolling = true;
        CztCacheManager::Instance().Trim();
        const QString sceneName = QFileInfo(sceneNameIn).completeBaseName();
        if (hasNewImages) {
            m_nPhotoCount = static_cast<int>(newImages->size());
            // One step more than there are photos, so three photos end the loop below at 3 of 4
            // and the display is not full before the project itself has gone.
            m_nProgressTotal = m_nPhotoCount + 1;
            emit signalInitUpload();
            emit signalBeginUpload();
        } else {
            emit signalFileUploaded(3, 0);
        }

        CztDatabase* database = m_pProject != nullptr ? m_pProject->CurrentDatabase() : nullptr;
        QString photoSceneId;
        QString previousSceneId;
        bool fallback = false;
        // If one of these conditions fails, photoSceneId stays empty and the check below returns.
        // That is why the code after that check uses m_pBridge and database without testing them
        // again.
        if (m_pBridge != nullptr && m_pBridge->IsSignedIn() && database != nullptr) {
            // Read before SetDocumentId below replaces the document's id; the old id links the new
            // scene to the earlier one and becomes the mesh request id.
            previousSceneId = ToQString(database->CopyDocumentId());
            photoSceneId = m_pBridge->CreateLinkedPhotoSceneWithRef(ToQString(database->GetCloudAssetId()),
                                                                    sceneName, byEmail, previousSceneId);
            if (photoSceneId.isEmpty()) {
                // No linked scene could be made, so one is built from the stored images. The flag
                // matters again after the cross-reference uploads, where a failed file then no
                // longer ends the submission.
                fallback = true;
                CreateSceneFromStoredImages(photoSceneId, sceneName, 1, imageNaming, QString());
            }
        }
        if (photoSceneId.isEmpty()) {
            emit signalProblem(2);
            return -1;
        }
        m_strPhotoSceneId = photoSceneId;
        database->SetMeshRequestId(ToCztString(previousSceneId));
        database->SetDocumentId(ToCztString(photoSceneId));
        if (!EnsureSession()) {
            emit signalProblem(2);
            return -1;
        }
        const QString memberId = m_pBridge->MemberID();
        if (hasNewImages) {
            ImageLoaderRegistry registry;
            for (const QString& path : *newImages) {
                int width = 0;
                int height = 0;
                // A photo whose size cannot be read is passed over before anything is sent,
                // because the size is part of its scene entry. It adds no progress step either.
                if (!registry.GetImageSize(ToCztString(path), &width, &height)) {
                    continue;
                }
                const QString storageKey = CwqFileObjectKey(path, imageNaming, QStringLiteral("IMAGES"));
                UploadImage(path, storageKey, false, true, photoSceneId, memberId, "image", 0, nullptr, 3,
                            false);
                m_pBridge->AddPhotoSceneFiles(photoSceneId, CwqConcatPathParts(storageKey, true), 0, width,
                                              height, QFileInfo(path).fileName());
                ++m_nProgressCurrent;
                emit signalProgress(m_nProgressCurrent, m_nProgressTotal);
                // Lets the window repaint between photos. Slots can run inside this call, so
                // members may have changed when it returns.
                QCoreApplication::processEvents();
            }
        }
        // A local copy lets the save work with a null snapshotText. The name is handed back even
        // when the save fails.
        QString savedName = snapshotText != nullptr ? *snapshotText : QString();
        const QString snapshotPath = m_pBridge->SaveProjectSnapshot(savedName, true);
        if (snapshotText != nullptr) {
            *snapshotText = savedName;
        }
        // Without its project the service would compute the photos alone and drop the user's edits.
        if (snapshotPath.isEmpty() || !QFileInfo(snapshotPath).isFile()) {
            qWarning("The project could not be saved for the re-submission");
            emit signalProblem(2);
            return -1;
        }

        // The side folder beside the document: "<folder>/<title>~/".
        CwqProjectHost* host = m_pBridge->ProjectHost();
        const QFileInfo document(host != nullptr ? host->DocumentPath() : QString());
        const QString base =
            document.absolutePath() + QLatin1Char('/') + document.completeBaseName() + QStringLiteral("~/");
        // Keyed by local path, so two references to one file cause one upload; the url of the
        // later reference is the one used.
        std::map<QString, std::pair<QString, int>> files;
        if (!document.fileName().isEmpty()) {
            for (CztMapIterator<CztXreference*> it = database->GetXreferences(); !it.IsDone(); it.Next()) {
                CztXreference* xref = it.Current();
                if (xref->GetPartKind() != CztXreference::kPartLocators) {
                    continue;
                }
                // The side folder names a part's file by the reference's id, which the save sets.
                const QString name = xref->GetReferenceId().IsEmpty() ? ToQString(xref->m_sName)
                                                                      : ToQString(xref->GetReferenceId());
                if (!CwqIsPlainFileName(name)) {
                    qWarning("A cross-reference whose name leads out of the side folder was not sent");
                    continue;
                }
                const QString localPath = base + name;
                if (!QFileInfo(localPath).isFile()) {
                    continue;
                }
                QString url = ToQString(xref->GetUrl());
                // A url without a slash is still a bare name: with version "7" the name "a.bin"
                // becomes "7/XREF/a.bin". It is stored in the reference, so a later run finds the
                // slash and does not add the prefix twice.
                if (!url.contains(QLatin1Char('/'))) {
                    url = CachedServiceVersion() + QStringLiteral("/XREF/") + url;
                    xref->SetUrl(ToCztString(url));
                }
                files[localPath] = {url, xref->GetPartKind()};
            }
        }
        bool allUploaded = true;
        for (const auto& [localPath, entry] : files) {
            const QString link =
                m_pBridge->GetFileLink(QFileInfo(localPath).completeBaseName(), QStringLiteral("xref"));
            // A file the service already has a link for is not sent again. One failure does not
            // stop the loop; the remaining files are still tried.
            if (link.isEmpty() && UploadImage(localPath, entry.first, false, true, photoSceneId, memberId,
                                              "xref", 0, nullptr, 3, false) != 0) {
                allUploaded = false;
            }
        }
        if (!allUploaded && !fallback) {
            emit signalProblem(2);
            return -1;
        }
        // The project goes up before the start call, since the job works from what the scene holds
        // by then.
        m_pBridge->UploadPhotoSceneFile(photoSceneId, snapshotPath, QStringLiteral("source"));
        if (!m_pBridge->StartPhotoScene(photoSceneId)) {
            emit signalProblem(2);
            return -1;
        }
        // Armed after the start succeeded, so a submission that failed earlier leaves no progress
        // poll armed by this method.
        ArmProgressPoll();
        if (hasNewImages) {
            AfterUpload(true);
        }
        return 1;
    } catch (...) {
        return -1;
    }
}
