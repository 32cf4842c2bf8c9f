// The capture upload, the single-image upload every upload goes through, the bookkeeping after an
// upload and the user records.
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqJobWizard.h"
#include "cloud/wqJobHelpers.h"
#include "cloud/wqProjectServices.h"
#include "cloud/wqUploadThreads.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "scenegraph/sgLocator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace {

QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }

// UTC in ISO form, so stored dates do not depend on the time zone of the machine.
QString NowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// Whether the scene holds a locator that is not locked and was reconstructed.
bool HasFreeReconstructedLocator(CztDatabase* database) {
    if (database == nullptr) {
        return false;
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        // The cast gives null for entities of other kinds, which are passed over. One match is
        // enough to end the search.
        const auto* locator = dynamic_cast<const CsgLocator*>(it.Current());
        if (locator != nullptr && !locator->IsPointLocked() && locator->IsReconstructed()) {
            return true;
        }
    }
    return false;
}

} // namespace

// The sender is known here only as a QObject, so the connection uses signature strings. A mismatch
// in them is not caught at compile time; it shows only as a Qt warning at run time.
void CwqSkyloomWebBlackBox::ConnectUploadFinished() {
    QObject* sender = m_pWizard != nullptr ? m_pWizard->UploadFinishedSender() : nullptr;
    if (sender != nullptr) {
        // Once only: a re-mesh without new images leaves it connected until the next bookkeeping.
        connect(sender, SIGNAL(signalUploadFinished(bool)), this, SLOT(OnUploadFinished(bool)),
                Qt::UniqueConnection);
    }
}

// Undoes ConnectUploadFinished at the end of AfterUpload. Its signature strings have to match the
// ones used there, or the connection stays in place.
void CwqSkyloomWebBlackBox::DisconnectUploadFinished() {
    QObject* sender = m_pWizard != nullptr ? m_pWizard->UploadFinishedSender() : nullptr;
    if (sender != nullptr) {
        disconnect(sender, SIGNAL(signalUploadFinished(bool)), this, SLOT(OnUploadFinished(bool)));
    }
}

void CwqSkyloomWebBlackBox::OnUploadFinished(bool stopThreads) { AfterUpload(stopThreads); }

// Makes the photo scene first, because its id goes into each file record and registration, then
// sends the photos, starts the processing and arms the poll. It runs the whole upload on the
// calling thread. Failures to get an asset, a scene, a session or a start end it with problem 2; a
// single photo that fails does not.
int CwqSkyloomWebBlackBox::StartCaptureUpload(CztMapIterator<CztShot*> shots, const QString& captureName,
                                              const QString& /*projectPath*/, const QString* /*unusedText*/,
                                              const QString& /*projectPathAgain*/, const QString& /*version*/,
                                              int imageNaming, const QString& /*unusedFurther*/,
                                              bool /*forceUpload*/, QString& /*jobText1*/,
                                              QString& /*jobText2*/, QString& /*jobText3*/,
                                              const QString& title, const QString& tags, int category,
                                              const QString& description) {
    // Exceptions from the steps below become -1 here, so they do not travel on into the Qt event
    // code that may have called this method.
    try {
        m_bAllImagesMessaged = false;
        ConnectUploadFinished();
        const bool byEmail = m_pWizard != nullptr && m_pWizard->EmailNotification();
        m_nWorkMessageCount = 0;
        m_nPollIdleCount = 0;
        int photoCount = 0;
        // Counts on a copy of the iterator, so that shots still stands at the first photo for the
        // upload loop.
        for (CztMapIterator<CztShot*> count = shots; !count.IsDone(); count.Next()) {
            ++photoCount;
        }
        m_nPhotoCount = photoCount;
        // One step more than there are shots: with 12 valid photos the loop ends at 12 of 13, so
        // the photos alone do not complete the progress.
        m_nProgressTotal = m_nPhotoCount + 1;
        m_nProgressCurrent = 0;
        m_bPolling = true;
        CztCacheManager::Instance().Trim();
        emit signalInitUpload();
        emit signalBeginUpload();

        if (m_pBridge == nullptr) {
            emit signalProblem(2);
            return -1;
        }
        CztDatabase* database = m_pProject != nullptr ? m_pProject->CurrentDatabase() : nullptr;
        QString photoSceneId;
        // Signed-in users get an asset with a scene attached to it; others get a scene without an
        // asset, and the e-mail choice is not passed on for them.
        if (m_pBridge->IsSignedIn()) {
            const QString metadata = m_pBridge->CreateAssetMetadata(
                title, description, tags, QString::number(category), QString(), "1");
            const QString assetId = m_pBridge->CreateAsset(metadata);
            if (assetId.isEmpty()) {
                emit signalProblem(2);
                return -1;
            }
            if (database != nullptr) {
                // FinishMeshRequest reads this id back from the database when it later asks for a
                // mesh of the same asset.
                database->SetCloudAssetId(ToCztString(assetId));
            }
            photoSceneId = m_pBridge->CreatePhotoScene(assetId, title, byEmail);
        } else {
            photoSceneId = m_pBridge->CreateUnlinkedPhotoScene(captureName, 1, QString());
        }
        if (photoSceneId.isEmpty()) {
            emit signalProblem(2);
            return -1;
        }
        // The progress poll asks about the scene stored in this member, so it must be set before
        // ArmProgressPoll. The database copy serves later requests, such as FinishMeshRequest.
        m_strPhotoSceneId = photoSceneId;
        if (database != nullptr) {
            database->SetDocumentId(ToCztString(photoSceneId));
        }
        // The constructor may have failed to get credentials, so this is a second chance; an
        // existing session is simply kept.
        if (!EnsureSession()) {
            emit signalProblem(2);
            return -1;
        }
        const QString memberId = m_pBridge->MemberID();
        for (; !shots.IsDone(); shots.Next()) {
            CztShot* shot = shots.Current();
            if (!shot->IsImageValid()) {
                continue;
            }
            const QString imagePath = ToQString(shot->GetImagePath());
            const QString fileName = QFileInfo(imagePath).fileName();
            // The key depends on imageNaming. CreateSceneFromStoredImages has to be given the same
            // number later to arrive at the same keys.
            const QString storageKey = CwqImageObjectKey(shot, imageNaming);
            // A photo that fails leaves only a gap on the service; the loop goes on with the next.
            const int stored = UploadImage(imagePath, storageKey, false, true, photoSceneId, memberId,
                                           "image", 0, nullptr, 3, false);
            // Registered whether or not the file was stored. Both results are judged together
            // below, so one photo raises problem 3 at most once.
            const bool registered =
                m_pBridge->AddPhotoSceneFiles(photoSceneId, CwqConcatPathParts(storageKey, true), 0,
                                              shot->GetImageWidth(), shot->GetImageHeight(), fileName);
            if (stored != 0 || !registered) {
                emit signalProblem(3);
            }
            ++m_nProgressCurrent;
            emit signalProgress(m_nProgressCurrent, m_nProgressTotal);
            // Lets the window redraw between photos. It also lets other slots and user actions run
            // in the middle of the upload, so members may change between two passes of the loop.
            QCoreApplication::processEvents();
        }
        // The start comes after the loop because the service is to process the files registered by
        // then.
        if (!m_pBridge->StartPhotoScene(photoSceneId)) {
            emit signalProblem(2);
            return -1;
        }
        ArmProgressPoll();
        // Called with true, so threads still listed are asked to stop before they are waited for.
        // The poll is already armed, but on the GUI thread it can fire only once control returns
        // to the event loop.
        AfterUpload(true);
        return 1;
    } catch (...) {
        return -1;
    }
}

// Sends a possibly temporary copy of the file together with a record that ties it to project, user
// and ancestor. The record is passed in the same PutObject call, and that call's result is
// returned unchanged.
int CwqSkyloomWebBlackBox::UploadImage(const QString& localPath, const QString& storageKey, bool compress,
                                       bool binary, const QString& projectId, const QString& userId,
                                       const std::string& fileType, int subtype,
                                       const std::map<std::string, std::string>* extraAttributes, int retries,
                                       bool verify) {
    if (!m_pSession) {
        return 1;
    }
    const CztString original = ToCztString(localPath);
    const CztString sendPath = ZtCopyToTemp(original);
    // ZtCopyToTemp may hand back the path it was given. Only a different path is ours to delete;
    // without this comparison the user's own photo would be removed after the upload.
    const bool temporary = !(sendPath == original);
    CwqFileRecord record;
    record.projectId = projectId.toStdString();
    record.type = fileType;
    record.subtype = subtype;
    record.userId = userId.toStdString();
    if (extraAttributes != nullptr) {
        record.extraAttributes = *extraAttributes;
    }
    // Set after the caller's attributes are copied, so m_strAncestor replaces an "ancestor" passed
    // in. ListOrDeleteProjects relies on this attribute to find the family of a project.
    record.extraAttributes["ancestor"] = m_strAncestor;
    const int result = m_pSession->PutObject(sendPath.ToUtf8(), storageKey.toUtf8().toStdString(), nullptr,
                                             &record, compress, binary, true, retries, verify, true);
    if (temporary) {
        QFile::remove(ToQString(sendPath));
    }
    return result;
}

// Works in steps: ask and collect under the lock, wait for the proxies without it, then take over
// the list and wait for the rest. Without stopThreads nothing is interrupted and the call lasts as
// long as the slowest thread.
void CwqSkyloomWebBlackBox::ReleaseThreads(bool stopThreads) {
    QList<QThread*> proxies;
    {
        // Under the list lock: a proxy lists and starts a new upload thread only while it was not asked
        // to stop, so every thread it starts from now on is one we see here.
        QMutexLocker locker(&m_threadsLock);
        for (QThread* thread : m_threads) {
            // A listed thread of another class gives null here; it cannot be asked to stop and is
            // only waited for.
            auto* stoppable = qobject_cast<CwqStoppableThread*>(thread);
            if (stopThreads && stoppable != nullptr) {
                stoppable->RequestStop();
            }
            if (qobject_cast<CwqSkyloomBlackBoxProxyThread*>(thread) != nullptr) {
                proxies.append(thread);
            }
        }
    }
    // The proxies first: each waits for the upload threads it listed, which use its lock.
    for (QThread* proxy : proxies) {
        // The lock must be free during this wait. The upload threads need it to finish, and the
        // proxy waits for them, so holding it here would block all sides for good.
        proxy->wait();
        disconnect(static_cast<CwqSkyloomBlackBoxProxyThread*>(proxy),
                   &CwqSkyloomBlackBoxProxyThread::signalProblem, this,
                   &CwqSkyloomWebBlackBox::OnSignalProblem);
    }
    QList<QThread*> threads;
    {
        QMutexLocker locker(&m_threadsLock);
        // Taken only after the proxies have ended, so upload threads they added in the meantime
        // are included. The proxies are in this list as well; waiting again for a finished thread
        // returns at once.
        threads.swap(m_threads);
    }
    for (QThread* thread : threads) {
        thread->wait();
    }
    // A separate loop, so no thread is deleted while another one is still running. Deleting a
    // QThread that still runs would end the program.
    for (QThread* thread : threads) {
        delete thread;
    }
}

// Closes an upload: it notes the date and status, updates the user's project count, releases the
// threads and then tells the listeners. Called from another thread it only queues itself and
// returns, so the caller must not assume that anything has been done yet.
void CwqSkyloomWebBlackBox::AfterUpload(bool stopThreads) {
    if (QThread::currentThread() != thread()) {
        // The bookkeeping touches the wizard's connection and deletes threads: GUI thread only.
        QMetaObject::invokeMethod(
            this, [this, stopThreads] { AfterUpload(stopThreads); }, Qt::QueuedConnection);
        return;
    }
    const std::string projectId = m_jobTexts[1].toStdString();
    if (m_pSession) {
        m_pSession->IgnoreString(projectId, "uploadDate", NowText().toStdString(), true,
                                 CwqProjectsDomainName(CztString()));
    }
    SetProjectClientStatus(m_jobTexts[1], QStringLiteral("SENT"));
    CztDatabase* database = m_pProject != nullptr ? m_pProject->CurrentDatabase() : nullptr;
    // A scene that holds an unlocked, reconstructed locator skips the user part: no id is looked
    // up and the project count is left alone. Without a database the user part runs.
    if (!HasFreeReconstructedLocator(database)) {
        if (m_strUserId.isEmpty()) {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                               CztApplication::SettingsOrganization(), QStringLiteral("KVE_AGR"));
            const QString email = settings.value(QStringLiteral("UserSettings/EMail")).toString();
            if (!email.isEmpty()) {
                // Passing true allows a new id to be made for an unknown address. This only fills
                // m_strUserId; storing the user is left to RegisterUserAndProject.
                bool isNew = true;
                FindOrCreateUserId(email, NowText(), m_strUserId, isNew);
            }
        }
        if (m_pSession) {
            const std::string users = CwqUsersDomainName(CztString());
            const std::string item = m_strUserId.toStdString();
            std::string value;
            m_pSession->GetAttribute(item, "nbReturningProject", value, users);
            // A missing or non-numeric count is taken as 0, so an empty value leads to "1" and "4"
            // leads to "5".
            const int count = value.empty() ? 0 : QString::fromStdString(value).toInt();
            m_pSession->IgnoreString(item, "nbReturningProject", std::to_string(count + 1), true, users);
        }
    }
    // Threads go first, then the connection, then the signals, so a listener reacting to the
    // signals finds no upload thread left and may start another upload.
    ReleaseThreads(stopThreads);
    DisconnectUploadFinished();
    emit signalFileToUpload(3, 0);
    emit signalFileUploaded(3, 0);
}

// The address is lowercased before the search, so "Ann@" and "ann@" lead to the same user. Without
// a session the search finds nothing, and the outcome then depends on whether a new id is allowed.
void CwqSkyloomWebBlackBox::FindOrCreateUserId(const QString& email, const QString& dateText, QString& userId,
                                               bool& isNew) {
    const QString lower = email.toLower();
    CwqQueryResult found;
    if (m_pSession) {
        m_pSession->Query(found, QStringLiteral("['email' = '%1']").arg(lower).toStdString(), false,
                          CwqUsersDomainName(CztString()), -1);
    }
    // With no match and no permission to create, userId keeps the value the caller passed in. With
    // matches, the item name of the first one is the id.
    if (!found.empty() || !isNew) {
        if (!found.empty()) {
            userId = QString::fromStdString(found.begin()->first);
        }
        isNew = false;
        return;
    }
    // The id stays opaque; the number only keeps two registrations of one address apart.
    const quint32 r = QRandomGenerator::global()->generate();
    userId = CwqContentKeyText((lower + dateText + QString::number(r)).toLatin1());
    isNew = true;
}

// Makes sure the user exists, then writes the project's attributes in one call. Each call replaces
// m_strUserId with the id that belongs to this address. Without a session nothing is written, and
// that counts as success.
bool CwqSkyloomWebBlackBox::RegisterUserAndProject(const QString& email, const QString& projectId,
                                                   const QString& captureName, bool sendEmail) {
    const QString now = NowText();
    const QString lower = email.toLower();
    bool isNew = true;
    FindOrCreateUserId(lower, now, m_strUserId, isNew);
    // A known user is not written again, so the original creation date stays as it is.
    if (isNew && m_pSession) {
        const std::vector<CwqAttribute> user = {{"email", lower.toUtf8().toStdString(), true},
                                                {"userID", m_strUserId.toStdString(), true},
                                                {"userCreationDate", now.toStdString(), true}};
        if (!m_pSession->PutAttributes(m_strUserId.toStdString(), user, CwqUsersDomainName(CztString()),
                                       false, false)) {
            return false;
        }
    }
    // Without a project id the call serves to register the user alone.
    if (projectId.isEmpty()) {
        return true;
    }
    const std::string projects = CwqProjectsDomainName(CztString());
    const std::string item = projectId.toStdString();
    std::vector<CwqAttribute> attributes;
    if (!captureName.isEmpty()) {
        attributes.push_back({"name", captureName.toUtf8().toStdString(), true});
        std::string current;
        if (m_pSession) {
            m_pSession->GetAttribute(item, "outFilename", current, projects);
        }
        const QString old = QString::fromStdString(current);
        // Swaps the file name but keeps the folder and the last four characters, which fits a dot
        // and a three-letter extension: "jobs/7/scan.obj" with the name "vase" becomes
        // "jobs/7/vase.obj". If no old name was stored, lastIndexOf gives -1, both kept parts are
        // empty and only the capture name remains.
        const QString outFilename =
            old.left(old.lastIndexOf(QLatin1Char('/')) + 1) + captureName + old.right(4);
        attributes.push_back({"outFilename", outFilename.toUtf8().toStdString(), true});
    }
    if (sendEmail) {
        attributes.push_back({"sendEmail", "true", true});
    }
    // Added whatever the other arguments are, so the list is not empty and the project is tied to
    // its user even without a name or an e-mail wish.
    attributes.push_back({"userID", m_strUserId.toStdString(), true});
    return !m_pSession || m_pSession->PutAttributes(item, attributes, projects, false, false);
}
