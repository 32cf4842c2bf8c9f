/*
 * Runs the client side of a cloud reconstruction job: it opens the store session, asks the service
 * through the bridge for a mesh, polls the progress and reports the outcome through Qt signals.
 * FinishMeshRequest resets the counters, puts the new scene id into the database and arms the
 * first poll; each poll then arms its successor until the job ends. Store work goes through
 * m_pSession, which can stay null and has to be tested before use. A pause on the object's own
 * thread runs a nested event loop, so m_bBusy holds polls back while a download is under way.
 * Deleting a project cleans up its whole family of records.
 */
#include "cloud/SkyloomWebBlackBox.h"

#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqJobWizard.h"
#include "cloud/wqJobHelpers.h"
#include "cloud/wqProjectServices.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztMapIterator.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "foundation/ztProgressFeedback.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <utility>

// Work messages and refused deletions are logged under this category, so a Qt logging rule for its
// name turns them on or off together.
Q_LOGGING_CATEGORY(lcCloud, "kilvo.cloud")

namespace {

// The program's version; the store's version text and the app-info request use it up to its last ".".
constexpr const char* kProgramVersion = "2.2.3.296";

QString ShortVersion() {
    const QString version = QString::fromLatin1(kProgramVersion);
    return version.left(version.lastIndexOf(QLatin1Char('.')));
}

// Both conversions go through UTF-16, so paths and names with characters outside Latin-1 survive
// the round trip.
QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }

// An absent attribute and an empty one look the same to the caller; both give an empty string.
// Using find() instead of operator[] also leaves the map unchanged.
std::string Attribute(const std::map<std::string, std::string>& values, const char* name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

} // namespace

QMap<QString, QString> CwqKeyValueMap(const QString& text) {
    QMap<QString, QString> map;
    QString copy = text;
    // QTextStream reads from a pointer to a QString, which is why the const argument is copied
    // first. The copy has to outlive the stream.
    QTextStream stream(&copy, QIODevice::ReadOnly);
    QString line;
    while (stream.readLineInto(&line)) {
        // Only a "#" in the first column makes a comment; a line with a space before it is parsed
        // like any other.
        if (line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Empty parts are kept so that "key<=>" still yields two parts and stores an empty value
        // instead of being skipped as a line without a separator.
        const QStringList parts = line.split(QStringLiteral("<=>"), Qt::KeepEmptyParts, Qt::CaseSensitive);
        // A line without a separator has no value: skipped.
        if (parts.size() < 2) {
            continue;
        }
        map[parts[0]] = parts[1];
    }
    return map;
}

QMap<QString, QString> CwqParseKeyValueText(jsinterop& bridge, const QString& applicationName,
                                            const QString& version) {
    return CwqKeyValueMap(bridge.GetAppInfo(applicationName, version));
}

// This is a whitelist: quotes, spaces, brackets and any byte outside ASCII are refused, so an
// accepted text cannot end the quoted value it is placed in. Empty text passes, so a caller that
// needs a value must test for that itself.
bool CwqIsQuerySafe(const std::string& text) {
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && c != '.' && c != '_' && c != '=' && c != '/' && c != '+' && c != '-') {
            return false;
        }
    }
    return true;
}

CwqSkyloomWebBlackBox::CwqSkyloomWebBlackBox(const CztString& /*version*/, QObject* parent,
                                             CwqJobWizard* wizard, jsinterop* bridge,
                                             CwqProjectServices* project)
    : QObject(parent), m_pWizard(wizard), m_pBridge(bridge), m_pProject(project) {
    // The session is opened last, at the end of this constructor, after the domain names, the
    // version text and the configuration suffix have been set.
    CwqAwsSession::BuildDomainNames();
    // A version text that is already set wins; the built-in short version only fills the gap.
    if (CwqVersionText().IsEmpty()) {
        CwqSetVersionText(ToCztString(ShortVersion()));
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_CONFIG"));
    settings.beginGroup(QStringLiteral("RemoteConfig"));
    QString suffix = settings.value(QStringLiteral("SkyloomConfigSuffix"), QString()).toString();
    // The dash is added only to a real suffix: "beta" becomes "-beta", while a missing setting
    // stays empty and adds nothing to the names built with it.
    if (!suffix.isEmpty()) {
        suffix = QLatin1Char('-') + suffix;
    }
    m_furtherTexts[3] = suffix;
    CwqSetConfigSuffix(suffix.toStdString());
    // The result is ignored on purpose of construction: without credentials the object still
    // exists with a null session, and StartCaptureUpload tries again before it sends anything.
    EnsureSession();
}

// Defined here and not in the header because the unique_ptr needs the complete CwqAwsSession type
// to delete it, and the header only declares that class.
CwqSkyloomWebBlackBox::~CwqSkyloomWebBlackBox() = default;

void CwqSkyloomWebBlackBox::SetSession(std::unique_ptr<CwqAwsSession> session) {
    m_pSession = std::move(session);
}

// Idempotent: an existing session is kept, including one handed in through SetSession, and the
// bridge is asked only when there is none. A failure leaves m_pSession null, so a later call can
// try again.
bool CwqSkyloomWebBlackBox::EnsureSession() {
    if (m_pSession) {
        return true;
    }
    QString keyId;
    QString secret;
    QString bucket;
    if (m_pBridge == nullptr || !m_pBridge->GetStorageCredentials(keyId, secret, bucket, 3)) {
        return false;
    }
    // The provider's public hosts, unless the installation names the service's own (the stand-in).
    const int endpoint = CwqGetStoreInstallation().storageHost.empty() ? 0 : 1;
    m_pSession = std::make_unique<CwqAwsSession>(endpoint, keyId.toStdString(), secret.toStdString(),
                                                 ToCztString(bucket), CztString(), CztString());
    return true;
}

QMap<QString, QString> CwqSkyloomWebBlackBox::ReadRemoteConfig(const QString& /*unused*/) {
    if (m_pBridge == nullptr) {
        return {};
    }
    // The application name sent to the service includes the client id, so the text returned can
    // differ from one client to another.
    return CwqParseKeyValueText(*m_pBridge, QStringLiteral("OrvexKilvo_") + m_pBridge->ClientID(),
                                ShortVersion());
}

bool CwqSkyloomWebBlackBox::SetAncestorAttribute(CwqFileRecord& record) const {
    record.extraAttributes["ancestor"] = m_strAncestor;
    return true;
}

// Waits in one of two ways, depending on whether the caller runs on the thread this object lives
// in. In the event loop case timers and slots of this object can run before the call returns, so
// callers must expect its state to change meanwhile. Zero or a negative time returns at once.
void CwqSkyloomWebBlackBox::Pause(int ms) {
    if (ms <= 0) {
        return;
    }
    if (QThread::currentThread() != thread()) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    // On the GUI thread the window keeps drawing while we wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tries the transfer twice with a pause between, whatever the first error was. The busy flag is
// set for the whole call because that pause may run the event loop, from which a second download
// or a progress poll could otherwise start.
int CwqSkyloomWebBlackBox::DownloadObject(const QString& key, const QString& localPath, bool gunzip) {
    if (!m_pSession || m_bBusy) {
        return 1;
    }
    m_bBusy = true;
    QString working = localPath;
    // The Latin-1 and UTF-8 forms are equal only for pure ASCII paths. A path with "é" is one byte
    // there in Latin-1 but two in UTF-8, so it is downloaded to a narrow temporary path first and
    // copied to its real place afterwards.
    const bool viaTemporary = localPath.toLatin1() != localPath.toUtf8();
    if (viaTemporary) {
        working = ToQString(ZtNarrowSafeTempPath(true));
    }
    const std::string storageKey = key.toStdString();
    int result = m_pSession->DownloadToFile(storageKey, ToCztString(working), nullptr, gunzip);
    if (result != 0) {
        Pause(m_nRetryPauseMs);
        result = m_pSession->DownloadToFile(storageKey, ToCztString(working), nullptr, gunzip);
    }
    if (viaTemporary) {
        // Code 4 means the download itself worked but the copy to the wanted path did not. The
        // temporary file is removed in either case.
        if (result == 0 && !ZtCopyFile(ToCztString(working), ToCztString(localPath))) {
            result = 4;
        }
        QFile::remove(working);
    }
    m_bBusy = false;
    return result;
}

// Builds a "STITCH" message ending in a comma-separated list of image ids and sends it when the
// period or the last image calls for it. Status -1 puts an id in the list; a status of 3 or more
// counts towards completion only with countGivenUp. With four photos, countGivenUp set and
// statuses 1:-1, 2:-1, 3:5, 4:-1, the count is 4 and the message is final.
void CwqSkyloomWebBlackBox::SendWorkMessage(const std::map<int, int>& statuses, bool countGivenUp) {
    QMutexLocker locker(&m_lock);
    int count = 0;
    QString images;
    // Ids are prepended while the map is walked in ascending order, so 1, 2 and 4 end up as
    // "4,2,1".
    const auto putInFront = [&images](int id) {
        images = images.isEmpty() ? QString::number(id) : QString::number(id) + QLatin1Char(',') + images;
    };
    for (const auto& [id, status] : statuses) {
        if (status == -1 || (countGivenUp && status >= 3)) {
            ++count;
        }
        if (status == -1) {
            putInFront(id);
        }
    }
    const QString head = QStringLiteral("STITCH ") + m_jobTexts[0] + QLatin1Char(' ') + m_jobTexts[1] +
                         QLatin1Char(' ') + m_furtherTexts[1] + QLatin1Char(' ') + m_furtherTexts[2];
    std::string queue;
    const int period = m_nWorkMessagePeriod;
    // The period counts calls to this method, not messages sent. A period of 1 matches on each
    // call; a period of 3 matches when the counter is 2, 5, 8 and so on. The test for a positive
    // period also prevents a modulo by zero.
    if (period > 0 && m_nWorkMessageCount % period == period - 1 && !m_bAllImagesMessaged) {
        queue = CwqExtractQueueName(true);
    }
    const bool final = count == m_nPhotoCount;
    // The final message lists the images of status 3 or more as well, in front of the others: the
    // example with four photos gives "3,4,2,1". It goes to the calibration queue, which replaces
    // the extraction queue chosen above.
    if (final && !m_bAllImagesMessaged) {
        for (const auto& [id, status] : statuses) {
            if (status >= 3) {
                putInFront(id);
            }
        }
        queue = CwqCalibQueueName(true);
    }
    const QString message = head + QLatin1Char(' ') + images;
    bool postFailed = false;
    if (!queue.empty() && !m_bAllImagesMessaged) {
        const std::string text = message.toStdString();
        // Without a session the attempt counts as not posted, so it takes the same pause and
        // second try as a refused message.
        bool posted = m_pSession && m_pSession->SendQueueMessage(text, queue);
        if (!posted) {
            Pause(m_nRetryPauseMs);
            posted = m_pSession && m_pSession->SendQueueMessage(text, queue);
        }
        postFailed = !posted;
        // Once the final message is accepted this flag blocks later sends, until a new mesh
        // request or capture upload resets it.
        if (posted && final) {
            m_bAllImagesMessaged = true;
        }
        qCInfo(lcCloud).noquote() << "Sending Message : '" + message + "'";
    }
    ++m_nWorkMessageCount;
    if (final && !m_bAllImagesMessaged) {
        emit signalAllMessagesSent();
        if (postFailed) {
            emit signalProblem(11);
        }
    }
}

// Asks for a mesh of the current project and starts following it. If the service gives no id for
// the direct request, a new photo scene is made from images already in the store. Returns 1 only
// when the scene was started and the poll armed; other outcomes give -1.
int CwqSkyloomWebBlackBox::FinishMeshRequest(const QString& sceneName, int meshQuality, int withBoundingBox,
                                             const QString& boundingBox, int imageNamingNumber) {
    try {
        // The counters belong to one job, so they are reset before anything is requested; left
        // over values would shift the message period or use up part of the allowance for failed
        // polls.
        m_bAllImagesMessaged = false;
        ConnectUploadFinished();
        // Without a wizard nobody asked for an e-mail.
        const bool byEmail = m_pWizard != nullptr && m_pWizard->EmailNotification();
        m_nPollIdleCount = 0;
        m_nWorkMessageCount = 0;
        m_nPhotoCount = 0;
        m_nProgressTotal = 0;
        m_nProgressCurrent = 0;
        m_bPolling = true;
        CztCacheManager::Instance().Trim();
        emit signalInitUpload();
        emit signalFileUploaded(3, 0);
        if (m_pProject != nullptr) {
            // The project is saved before its ids are read and replaced below.
            m_pProject->SaveProject();
        }
        CztDatabase* database = m_pProject != nullptr ? m_pProject->CurrentDatabase() : nullptr;
        QString newId;
        if (m_pBridge != nullptr && m_pBridge->IsSignedIn() && database != nullptr) {
            const QString assetId = ToQString(database->GetCloudAssetId());
            const QString photoSceneId = ToQString(database->CopyDocumentId());
            newId = m_pBridge->RequestMesh(assetId, sceneName, byEmail, meshQuality, photoSceneId,
                                           withBoundingBox != 0, boundingBox);
            if (newId.isEmpty()) {
                // newId is passed by reference and is filled here when the fallback works, so the
                // test below serves both ways of getting an id.
                CreateSceneFromStoredImages(newId, sceneName, meshQuality, imageNamingNumber, QString());
            }
        }
        // A non-empty id can only come from the branch that checked the bridge, which is why
        // m_pBridge is used below without another test.
        if (!newId.isEmpty() && database != nullptr) {
            m_strPhotoSceneId = newId;
            // The order matters: the old document id is saved as the mesh request id before the
            // new scene id overwrites it. Swapped, both fields would hold the new id and the link
            // to the earlier scene would be lost.
            database->SetMeshRequestId(database->CopyDocumentId());
            database->SetDocumentId(ToCztString(newId));
            QString keyId;
            QString secret;
            QString bucket;
            // The credentials only prove the account may go on; they are not kept.
            const bool credentials = m_pSession || m_pBridge->GetStorageCredentials(keyId, secret, bucket, 3);
            if (credentials && m_pBridge->StartPhotoScene(newId)) {
                ArmProgressPoll();
                return 1;
            }
        }
    } catch (...) {
        return -1;
    }
    emit signalProblem(2);
    return -1;
}

// Makes a scene from photos already in the store: nothing is uploaded, only the keys are
// registered. imageNamingNumber must be the one used for the upload, since CwqImageObjectKey
// derives the key from it. The id is overwritten even on failure, with an empty text. Without a
// database the result is still true, with a scene that has no files yet.
bool CwqSkyloomWebBlackBox::CreateSceneFromStoredImages(QString& photoSceneId, const QString& sceneName,
                                                        int meshQuality, int imageNamingNumber,
                                                        const QString& referenceId) {
    photoSceneId = m_pBridge != nullptr
                       ? m_pBridge->CreateUnlinkedPhotoScene(sceneName, meshQuality, referenceId)
                       : QString();
    if (photoSceneId.isEmpty()) {
        return false;
    }
    CztDatabase* database = m_pProject != nullptr ? m_pProject->CurrentDatabase() : nullptr;
    if (database == nullptr) {
        return true;
    }
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        // Shots without a valid image are left out here just as StartCaptureUpload leaves them
        // out, so no key is registered for a photo that was not sent.
        if (!shot->IsImageValid()) {
            continue;
        }
        const QString fileName = QFileInfo(ToQString(shot->GetImagePath())).fileName();
        const QString key = CwqImageObjectKey(shot, imageNamingNumber);
        m_pBridge->AddPhotoSceneFiles(photoSceneId, CwqConcatPathParts(key, true), 0, shot->GetImageWidth(),
                                      shot->GetImageHeight(), fileName);
    }
    return true;
}

// The third text, at index 2, is not handed out; the gap between projectId and fourth is
// deliberate in the indices.
void CwqSkyloomWebBlackBox::GetJobStrings(QString& first, QString& projectId, QString& fourth,
                                          QString& fifth) const {
    first = m_jobTexts[0];
    projectId = m_jobTexts[1];
    fourth = m_jobTexts[3];
    fifth = m_jobTexts[4];
}

// A missing key gives an empty string, which lets ReplyHasError treat "no error key" and "empty
// error" alike.
QString CwqSkyloomWebBlackBox::MapValue(const RequestReturnedMap& map, const std::string& key) {
    return map.value(QString::fromStdString(key));
}

// The error text decides, not the code. On success errorText is emptied but errorCode keeps the
// caller's value; on an error without a numeric code it becomes 0.
bool CwqSkyloomWebBlackBox::ReplyHasError(const RequestReturnedMap& map, QString& errorText, int& errorCode) {
    errorText = MapValue(map, "error");
    if (errorText.isEmpty()) {
        return false;
    }
    errorCode = MapValue(map, "code").toInt();
    return true;
}

void CwqSkyloomWebBlackBox::SetProjectClientStatus(const QString& projectId, const QString& status) {
    if (!m_pSession) {
        return;
    }
    const std::string item = projectId.toStdString();
    const std::string domain = CwqProjectsDomainName(CztString());
    std::map<std::string, std::string> values;
    m_pSession->IgnoreString2(item, std::string(), values, domain);
    // The attribute tested is "Status", the one written is "clientStatus": a project that already
    // has a Status is left alone.
    if (!Attribute(values, "Status").empty()) {
        return;
    }
    m_pSession->IgnoreString(item, "clientStatus", status.toStdString(), true, domain);
}

// Single shot, so a slow poll cannot overlap with the next; the slot must arm it again to go on.
// With this object as receiver, a pending shot is dropped when the object is destroyed.
void CwqSkyloomWebBlackBox::ArmProgressPoll() {
    QTimer::singleShot(m_nPollPeriodMs, this, &CwqSkyloomWebBlackBox::slotTimerUpdateProgress);
}

// Asks the service once, publishes the state and then either ends the job or arms another poll.
// signalJobState goes out before the finishing signals, so listeners see the last state first.
void CwqSkyloomWebBlackBox::slotTimerUpdateProgress() {
    if (m_bBusy) {
        // A download waits in the event loop; the poll comes back after it.
        ArmProgressPoll();
        return;
    }
    QString value;
    const QString message =
        m_pBridge != nullptr ? m_pBridge->GetPhotoSceneProgress(m_strPhotoSceneId, value) : QString();
    RequestReturnedMap map;
    map[QStringLiteral("ProgressMessage")] = message;
    map[QStringLiteral("ProgressStatus")] = value;
    emit signalJobState(map);
    if (message.compare(QLatin1String("DONE"), Qt::CaseInsensitive) == 0) {
        emit signalJobFinished(map);
        return;
    }
    if (message.compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0 ||
        message.compare(QLatin1String("ISSUE"), Qt::CaseInsensitive) == 0) {
        // Added after signalJobState was emitted, so only signalJobError carries it. It gives the
        // error map the same key that the poll through the cloud database fills in.
        map[QStringLiteral("workerStatus")] = QStringLiteral("ERROR");
        emit signalJobError(map);
        return;
    }
    // A service that stays unreachable ends the job instead of being asked for ever.
    m_nPollIdleCount = message.isEmpty() ? m_nPollIdleCount + 1 : 0;
    // Any non-empty message resets the run. At the default period of 5000 ms, ten empty answers in
    // a row from the start take about 50 seconds; a missing bridge counts as an empty answer too.
    if (m_nPollIdleCount >= kMaxFailedPolls) {
        emit signalProblem(2);
        return;
    }
    // Turning polling off does not cancel a shot already armed; it only keeps this poll from
    // arming another one.
    if (m_bPolling) {
        ArmProgressPoll();
    }
}

// Follows a job through the cloud database instead of the bridge. Only the first job record is
// read, and it is not removed here when the job finishes.
void CwqSkyloomWebBlackBox::slotTimerUpdateOnAmazon() {
    if (m_jobRecords.isEmpty()) {
        emit signalProblem(1);
        return;
    }
    // The item reads of the cloud database are inert: they succeed and give empty values.
    const QString projectId = m_jobRecords.first();
    const std::string item = projectId.toStdString();
    std::map<std::string, std::string> progress;
    const bool read = m_pSession && m_pSession->IgnoreString2(item, std::string(), progress,
                                                              CwqProgressDomainName(CztString()));
    m_nPollIdleCount = read ? 0 : m_nPollIdleCount + 1;
    // Equality reports a run of failures once, on the tenth. Unlike slotTimerUpdateProgress, this
    // slot goes on polling afterwards, and one successful read starts the count afresh.
    if (m_nPollIdleCount == kMaxFailedPolls) {
        emit signalProblem(2);
    }
    RequestReturnedMap map;
    map[QStringLiteral("projectID")] = projectId;
    for (const auto& [name, value] : progress) {
        map[QString::fromStdString(name)] = QString::fromStdString(value);
    }
    std::string workerStatus;
    std::string newMessage;
    if (m_pSession) {
        const std::string projects = CwqProjectsDomainName(CztString());
        m_pSession->GetAttribute(item, "workerStatus", workerStatus, projects);
        m_pSession->GetAttribute(item, "new_msg", newMessage, projects);
    }
    const QString status = QString::fromStdString(workerStatus);
    // Set after the progress attributes were copied, so the value from the projects domain wins
    // over a progress attribute of the same name.
    map[QStringLiteral("workerStatus")] = status;
    emit signalJobState(map);
    if (status.compare(QLatin1String("DONE"), Qt::CaseInsensitive) == 0) {
        emit signalJobFinished(map);
        return;
    }
    const bool failed = status.compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0 ||
                        status.compare(QLatin1String("ISSUE"), Qt::CaseInsensitive) == 0;
    // An error status alone does not end the job: it is reported once "new_msg" is "true" as well,
    // and until then the poll continues.
    if (failed &&
        QString::fromStdString(newMessage).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        emit signalJobError(map);
        return;
    }
    if (m_bPolling) {
        QTimer::singleShot(m_nPollPeriodMs, this, &CwqSkyloomWebBlackBox::slotTimerUpdateOnAmazon);
    }
}

void CwqSkyloomWebBlackBox::OnSignalProblem(int code) { emit signalProblem(code); }

void CwqSkyloomWebBlackBox::OnSignalAddToProgressCurrent() {
    ++m_nProgressCurrent;
    emit signalProgress(m_nProgressCurrent, m_nProgressTotal);
}

// The attribute and value are put between quotes without escaping, giving for example ['projectID'
// = 'p1']. Callers must therefore pass the value through CwqIsQuerySafe first, and must have a
// session.
void CwqSkyloomWebBlackBox::Query(std::map<std::string, std::map<std::string, std::string>>& result,
                                  const std::string& attribute, const std::string& value,
                                  const std::vector<std::string>& names) {
    // Wanted count below 0: every page (0 would ask the session for no item at all).
    m_pSession->QueryWithAttributes(result, "['" + attribute + "' = '" + value + "']", names, -1,
                                    CwqFilesDomainName(CztString()), nullptr);
}

// Works in three stages: find the ancestor from the project's own records, collect the records of
// the family, then delete each record along with its object if nobody outside needs it. An empty
// project id falls back to the document id of the open database and is kept for later calls.
bool CwqSkyloomWebBlackBox::ListOrDeleteProjects(CztProgressFeedback* feedback) {
    if (m_jobTexts[1].isEmpty()) {
        CztDatabase* database = m_pProject != nullptr ? m_pProject->CurrentDatabase() : nullptr;
        if (database != nullptr) {
            m_jobTexts[1] = ToQString(database->CopyDocumentId());
        }
        if (m_jobTexts[1].isEmpty()) {
            return true;
        }
    }
    const std::string project = m_jobTexts[1].toStdString();
    // The id goes into query expressions of a deletion: anything but an id's characters is refused.
    if (!CwqIsQuerySafe(project)) {
        qCWarning(lcCloud) << "Refused to delete the records of a project whose id is no plain id";
        return false;
    }
    if (!m_pSession) {
        return true;
    }
    const std::string projects = CwqProjectsDomainName(CztString());
    const std::string files = CwqFilesDomainName(CztString());
    m_pSession->IgnoreString(project, "deleted", "processing", true, projects);

    const std::vector<std::string> keyAndAncestor = {"key", "ancestor"};
    std::map<std::string, std::map<std::string, std::string>> records;
    Query(records, "projectID", project, keyAndAncestor);
    if (records.empty()) {
        return true;
    }
    // One record is enough to learn the ancestor, which assumes that the records of a project
    // agree on it. It also comes from stored data, so it is checked before it goes into a query.
    const std::string ancestor = Attribute(records.begin()->second, "ancestor");
    if (!CwqIsQuerySafe(ancestor)) {
        qCWarning(lcCloud) << "Refused to delete a project family whose ancestor is no plain id";
        return false;
    }
    records.clear();
    Query(records, "projectID", project, keyAndAncestor);
    // The results gather in one map keyed by item name, so a record that matches several of these
    // queries is handled once.
    Query(records, "projectID", ancestor, keyAndAncestor);
    Query(records, "ancestor", ancestor, keyAndAncestor);

    const bool started = feedback != nullptr && !records.empty();
    if (started) {
        feedback->Start(static_cast<int>(records.size()));
    }
    int index = 0;
    for (const auto& [item, values] : records) {
        if (feedback != nullptr) {
            feedback->Step(index);
        }
        ++index;
        const std::string key = Attribute(values, "key");
        // A key that could rewrite the query keeps its object; the record itself still goes.
        if (CwqIsQuerySafe(key)) {
            std::map<std::string, std::map<std::string, std::string>> users;
            Query(users, "key", key, {"ancestor", "projectID"});
            bool shared = false;
            for (const auto& [userItem, userValues] : users) {
                const std::string userAncestor = Attribute(userValues, "ancestor");
                const std::string userProject = Attribute(userValues, "projectID");
                // A record is outside the family only if all three comparisons differ. With
                // project P and ancestor A, a record of project Q with ancestor A is family, while
                // one of project R with ancestor B keeps the object alive.
                if (userAncestor != ancestor && userProject != ancestor && userProject != project) {
                    shared = true;
                    break;
                }
            }
            // An empty key passes CwqIsQuerySafe, so it has to be excluded here before a deletion
            // is requested.
            if (!shared && !key.empty()) {
                m_pSession->DeleteObject(key);
            }
        }
        // The record goes after its object. If the run stops between the two, the record still
        // names the key and a repeat can find it; the other order could leave an object that no
        // record refers to.
        m_pSession->DeleteAttributes(item, {}, files);
    }
    m_pSession->PutAttributes(project, {{"deleted", "true", true}}, projects, false, false);
    // Finish() is paired with Start(), which was called only when there was a feedback object and
    // something to delete.
    if (started) {
        feedback->Finish();
    }
    return true;
}
