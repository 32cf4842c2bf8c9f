/*
 * Signs in to a video service with an account and password, then sends a video file with its Atom
 * description in one multipart post and reads the watch link from the answer. Requests are
 * asynchronous: a method posts one and keeps its reply in m_pReply, and a slot on the manager's
 * finished signal takes over, ignoring any reply other than m_pReply. An upload runs through
 * StartUpload, handleNetworkReply, SendUpload and handleUploadReply, and SendUpload needs the
 * token that the sign-in stored. Requests go out only to https addresses.
 */
#include "export/wqSkyloomYoutubeUpload.h"

#include "foundation/ztApplication.h"
#include "platform/ztSecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>

namespace {

constexpr const char* kSource = "Varnholt-OrvexKilvo-desktop1.0";
constexpr const char* kKeywords = "Varnholt, Orvex Kilvo, Skyloom, 3D model photo";

// Trailing slashes go because Request appends a path that starts with one: a value ending in "//"
// loses both. A missing key gives an empty host, which IsTlsAddress refuses.
QString Host(QSettings& settings, const char* key) {
    QString value = settings.value(key).toString().trimmed();
    while (value.endsWith('/')) {
        value.chop(1);
    }
    return value;
}

// A developer key travels in a header: anything but its own characters is refused.
QString CheckedKey(const QString& key) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return allowed.match(key).hasMatch() ? key : QString();
}

QByteArray XmlText(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// An address that may carry the password, token and key: https only.
bool IsTlsAddress(const QString& host) { return QUrl(host).scheme() == QLatin1String("https"); }

} // namespace

CwqYoutubeInstallation CwqReadYoutubeInstallation(const QString& applicationFolder) {
    CwqYoutubeInstallation installation;
    QString file = qEnvironmentVariable("KILVO_WEB_SETTINGS");
    if (file.isEmpty()) {
        file = QDir(applicationFolder).filePath(QStringLiteral("kilvo-web.ini"));
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("youtube"));
    installation.accountHost = Host(settings, "account");
    installation.uploadHost = Host(settings, "upload");
    installation.apiHost = Host(settings, "api");
    installation.watchPrefix = settings.value("watchPrefix").toString().trimmed();
    installation.termsUrl = settings.value("terms").toString().trimmed();
    installation.atomNamespace = settings.value("atomNamespace").toString();
    installation.mediaNamespace = settings.value("mediaNamespace").toString();
    installation.serviceNamespace = settings.value("serviceNamespace").toString();
    installation.categoriesScheme = settings.value("categoriesScheme").toString();
    installation.developerTagsScheme = settings.value("developerTagsScheme").toString();
    installation.extraCaFile = settings.value("extraCaFile").toString();
    bool ok = false;
    // toInt yields 0 with ok false for text or a missing key. Only a positive number replaces the
    // struct's own timeout, since Qt takes 0 as no timeout at all.
    if (const int ms = settings.value("transferTimeoutMs").toInt(&ok); ok && ms > 0) {
        installation.transferTimeoutMs = ms;
    }
    settings.endGroup();
    // A local run hands the key over in the environment; an installation keeps it in the secret store.
    QString key = qEnvironmentVariable("KILVO_VIDEO_DEVELOPER_KEY");
    // The store is asked only when the variable is empty. Any result but Found empties the key, so
    // a failed read cannot pass on a half-filled value.
    if (key.isEmpty() && CztSecretStore::Instance().Read(kCwqVideoSecretService, kCwqVideoDeveloperKey,
                                                         key) != CztSecretStore::ReadResult::Found) {
        key.clear();
    }
    installation.developerKey = CheckedKey(key);
    return installation;
}

// The token is what follows the first equals sign of the third line, so a third line of "k=ab=c"
// yields "ab=c". Trimming that line drops the carriage return of a CRLF ending. On every false
// return the token is empty.
bool CwqParseVideoSignInReply(const QByteArray& body, QByteArray& token) {
    token.clear();
    const QList<QByteArray> lines = body.split('\n');
    if (lines.size() < 3) {
        return false;
    }
    const QByteArray third = lines[2].trimmed();
    const qsizetype equals = third.indexOf('=');
    if (equals < 0) {
        return false;
    }
    token = third.mid(equals + 1);
    // The token goes back in a header.
    if (token.isEmpty() || token.contains('\r') || token.contains('\n')) {
        token.clear();
        return false;
    }
    return true;
}

// Looks only at the first place where the prefix occurs; if the text after it is no valid id,
// later places are not tried. Both outputs are empty after a false return, which handleUploadReply
// relies on.
bool CwqParseVideoUploadReply(const QString& body, const QString& watchPrefix, QString& link,
                              QString& videoId) {
    link.clear();
    videoId.clear();
    if (watchPrefix.isEmpty()) {
        return false;
    }
    const qsizetype start = body.indexOf(watchPrefix);
    if (start < 0) {
        return false;
    }
    // The link ends at the nearest stop. With prefix "P=" and body "href='P=ab1&amp;f=x'" the
    // start is 6, "&amp" is at 11 and the closing quote at 19, so the link is "P=ab1" and the id
    // "ab1".
    qsizetype end = body.indexOf(QLatin1String("&amp"), start);
    // Without "&amp" the link ends with its attribute or element.
    for (const QChar stop : {QChar('\''), QChar('"'), QChar('<'), QChar(' '), QChar('\n')}) {
        const qsizetype at = body.indexOf(stop, start);
        if (at >= 0 && (end < 0 || at < end)) {
            end = at;
        }
    }
    const QString found = end < 0 ? body.mid(start) : body.mid(start, end - start);
    const QString id = found.mid(watchPrefix.size());
    // The pattern also bounds the length to 64 characters. handleAddToFavorite puts the id into
    // XML unescaped and depends on this narrow alphabet.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!idPattern.match(id).hasMatch()) {
        return false;
    }
    link = found;
    videoId = id;
    return true;
}

// Builds the XML part that describes the video. The two flags act separately: notPrivate false
// adds the private element inside the media group, and listed false adds the access-control
// element after it, so either, both or neither may appear.
QByteArray CwqYoutubeAtomEntry(const CwqYoutubeInstallation& installation, const QString& title,
                               const QString& description, const QString& keywords,
                               const QString& developerTags, bool notPrivate, bool listed) {
    const QByteArray crlf("\r\n");
    const auto attribute = [](const QString& value) {
        return value.toHtmlEscaped().toUtf8();
    };
    QByteArray entry;
    entry += "<?xml version=\"1.0\"?>" + crlf;
    entry += "<entry xmlns=\"" + attribute(installation.atomNamespace) + "\"" + crlf;
    entry += "xmlns:media=\"" + attribute(installation.mediaNamespace) + "\"" + crlf;
    entry += "xmlns:yt=\"" + attribute(installation.serviceNamespace) + "\">" + crlf;
    entry += "<media:group>" + crlf;
    if (!notPrivate) {
        entry += "<yt:private xmlns:yt=\"" + attribute(installation.serviceNamespace) + "\"/>" + crlf;
    }
    entry += "<media:title type=\"plain\">" + XmlText(title) + "</media:title>" + crlf;
    entry += "<media:description type=\"plain\">" + crlf + XmlText(description) + crlf +
             "</media:description>" + crlf;
    entry += "<media:category scheme=\"" + attribute(installation.categoriesScheme) + "\">People" + crlf +
             "</media:category>" + crlf;
    entry += "<media:category scheme=\"" + attribute(installation.developerTagsScheme) + "\">" +
             XmlText(developerTags) + crlf + "</media:category>" + crlf;
    entry += "<media:keywords>" + XmlText(keywords) + "</media:keywords>" + crlf;
    entry += "</media:group>" + crlf;
    if (!listed) {
        entry += "<yt:accessControl action=\"list\" permission=\"denied\"/>" + crlf;
    }
    entry += "</entry>" + crlf;
    return entry;
}

QString CwqYoutubeDeveloperTags(const QString& version) {
    return QStringLiteral("Varnholt, OrvexKilvo, desktop, ") +
           QString(version).replace(QLatin1Char('.'), QLatin1Char('_'));
}

CwqSkyloomYoutubeUpload::CwqSkyloomYoutubeUpload(QObject* parent)
    : CwqSkyloomYoutubeUpload(parent, CwqReadYoutubeInstallation(QString())) {}

CwqSkyloomYoutubeUpload::CwqSkyloomYoutubeUpload(QObject* parent, const CwqYoutubeInstallation& installation)
    : QObject(parent), m_strKeywords(QLatin1String(kKeywords)), m_installation(installation) {
    const std::array<int, 4> v = CztApplication::ProgramVersion();
    m_strDeveloperTags =
        CwqYoutubeDeveloperTags(QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]));
}

CwqSkyloomYoutubeUpload::~CwqSkyloomYoutubeUpload() {
    // The password leaves no copy in freed memory.
    std::fill(m_strPassword.begin(), m_strPassword.end(), QChar(u'\0'));
    m_token.fill('\0');
    // A reply still running ends without calling back into a half-destroyed object.
    DisconnectManager();
    if (m_pReply) {
        disconnect(m_pReply, nullptr, this, nullptr);
        m_pReply->abort();
    }
}

QNetworkRequest CwqSkyloomYoutubeUpload::Request(const QString& host, const QString& path) const {
    QNetworkRequest request(QUrl(host + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_installation.extraCaFile.isEmpty()) {
        ssl.addCaCertificates(QSslCertificate::fromPath(m_installation.extraCaFile));
    }
    request.setSslConfiguration(ssl);
    request.setTransferTimeout(m_installation.transferTimeoutMs);
    // A redirect could carry the token elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // With the manual policy a 3xx answer reaches the reply slots as it is. ReadSignInReply wants
    // status 200 and handleUploadReply a 2xx, so both count it as a failure.
    return request;
}

// The stages of an exchange share one manager, and each connects its own slot to finished. The old
// slot has to go before the next is connected, or it would also run for the next stage's reply.
void CwqSkyloomYoutubeUpload::DisconnectManager() {
    if (m_pNetwork) {
        disconnect(m_pNetwork, &QNetworkAccessManager::finished, this, nullptr);
    }
}

// Posts the credentials and leaves the answer to replySlot, or to handleCheckLoginPassword when
// that is null. Account and password are replaced only together: if either is empty the stored
// pair is used, which is how StartUpload signs in again.
void CwqSkyloomYoutubeUpload::SignIn(const QString& account, const QString& password,
                                     void (CwqSkyloomYoutubeUpload::*replySlot)(QNetworkReply*)) {
    if (!account.isEmpty() && !password.isEmpty()) {
        m_strAccount = account;
        std::fill(m_strPassword.begin(), m_strPassword.end(), QChar(u'\0'));
        m_strPassword = password;
    }
    if (m_pNetwork) {
        m_pNetwork->deleteLater();
    }
    m_pNetwork = new QNetworkAccessManager(this);
    m_strNetworkError.clear();
    m_bBusy = true;
    const auto slot = replySlot ? replySlot : &CwqSkyloomYoutubeUpload::handleCheckLoginPassword;
    connect(m_pNetwork, &QNetworkAccessManager::finished, this, slot);
    if (!IsTlsAddress(m_installation.accountHost)) {
        // No host, or one that would see the password in the clear: nothing is sent.
        m_strNetworkError = m_installation.accountHost.isEmpty()
                                ? tr("no video-sharing service is configured")
                                : tr("the service's address is not secure");
        m_pReply = nullptr;
        // The call is queued so that the failure arrives after SignIn has returned, as a network
        // answer would. The slot gets a null reply, which FinishSignInReply accepts, and the
        // message set above survives because ReadSignInReply returns early on null.
        QMetaObject::invokeMethod(
            this, [this, slot] { (this->*slot)(nullptr); }, Qt::QueuedConnection);
        return;
    }
    m_request = Request(m_installation.accountHost, QStringLiteral("/accounts/ClientLogin"));
    m_request.setHeader(QNetworkRequest::ContentTypeHeader,
                        QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Percent encoding keeps a password such as "a&b+c" in one field: it is sent as "a%26b%2Bc",
    // where a bare ampersand would begin a new field and a bare plus would be read as a space.
    const QByteArray body = "Email=" + QUrl::toPercentEncoding(m_strAccount) +
                            "&Passwd=" + QUrl::toPercentEncoding(m_strPassword) +
                            "&service=youtube&source=" + kSource;
    m_pReply = m_pNetwork->post(m_request, body);
}

// Stores the token on success. The old token is dropped first, so a failed sign-in leaves none
// that a later request could send. After a false return an empty m_strNetworkError means that the
// account or password was refused; otherwise it holds the text for the user.
bool CwqSkyloomYoutubeUpload::ReadSignInReply(QNetworkReply* reply) {
    m_token.clear();
    if (!reply) {
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray token;
    if (reply->error() == QNetworkReply::NoError && status == 200 &&
        CwqParseVideoSignInReply(reply->readAll(), token)) {
        m_token = token;
        m_strNetworkError.clear();
        return true;
    }
    // A refusal is the user's to mend; anything else is the network's or the service's, which the
    // user is told.
    if (status == 401 || status == 403) {
        // Qt reports 401 and 403 as reply errors too, so the status has to be tested before
        // error(), or a wrong password would show up as a network fault.
        m_strNetworkError.clear();
    } else if (reply->error() != QNetworkReply::NoError) {
        m_strNetworkError = reply->errorString();
    } else {
        m_strNetworkError = tr("the service's answer could not be read");
    }
    return false;
}

// Shared end of a sign-in. The return value tells whether the reply belongs to the current
// request; false means an outdated one, and the caller must then do nothing. signedIn is the
// actual outcome and is set only when true is returned.
bool CwqSkyloomYoutubeUpload::FinishSignInReply(QNetworkReply* reply, bool& signedIn) {
    if (reply && reply != m_pReply) {
        return false;
    }
    DisconnectManager();
    signedIn = ReadSignInReply(reply);
    if (reply) {
        reply->deleteLater();
    }
    // Both are reset before the caller emits or posts, so a receiver can start the next request
    // from its slot.
    m_pReply = nullptr;
    m_bBusy = false;
    return true;
}

void CwqSkyloomYoutubeUpload::handleCheckLoginPassword(QNetworkReply* reply) {
    bool signedIn = false;
    if (!FinishSignInReply(reply, signedIn)) {
        return;
    }
    if (signedIn) {
        emit youtubeLoginPasswordSucceeded();
    } else {
        emit youtubeLoginPasswordFailed();
    }
}

void CwqSkyloomYoutubeUpload::StartUpload() {
    SignIn(QString(), QString(), &CwqSkyloomYoutubeUpload::handleNetworkReply);
}

void CwqSkyloomYoutubeUpload::handleNetworkReply(QNetworkReply* reply) {
    bool signedIn = false;
    if (!FinishSignInReply(reply, signedIn)) {
        return;
    }
    if (!signedIn) {
        emit youtubeLoginPasswordFailed();
        return;
    }
    SendUpload();
}

void CwqSkyloomYoutubeUpload::SendUpload() {
    auto file = std::make_unique<QFile>(m_strVideoPath);
    if (!IsTlsAddress(m_installation.uploadHost) || !file->open(QIODevice::ReadOnly)) {
        m_strLink.clear();
        m_strNetworkError = file->isOpen() ? tr("the service's address is not secure") : file->errorString();
        emit youtubeUploadError();
        return;
    }
    // The parts stream from the file; the multipart object and the file go with the reply.
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::RelatedType);
    QHttpPart entry;
    entry.setRawHeader("Content-Type", "application/atom+xml; charset=UTF-8");
    entry.setBody(CwqYoutubeAtomEntry(m_installation, m_strTitle, m_strDescription, m_strKeywords,
                                      m_strDeveloperTags, m_bNotPrivate, m_bListed));
    multipart->append(entry);
    QHttpPart video;
    video.setRawHeader("Content-Type", "video/mpeg");
    video.setRawHeader("Content-Transfer-Encoding", "binary");
    // The part only borrows the device, which must stay open until the upload ends; the next line
    // therefore hands the file to the multipart object.
    video.setBodyDevice(file.get());
    file.release()->setParent(multipart);
    multipart->append(video);

    // The network layer sends "Host" with the port when it is not the scheme's own.
    m_request = Request(m_installation.uploadHost, QStringLiteral("/feeds/api/users/default/uploads"));
    m_request.setRawHeader("Authorization", "GoogleLogin auth=" + m_token);
    m_request.setRawHeader("GData-Version", "2");
    m_request.setRawHeader("X-GData-Key", "key=" + m_installation.developerKey.toLatin1());
    m_request.setRawHeader("Slug", m_strSlug.toLatin1());
    m_request.setHeader(QNetworkRequest::ContentTypeHeader,
                        QByteArray("multipart/related; boundary=\"" + multipart->boundary() + "\""));
    m_request.setRawHeader("Connection", "close");
    m_strLink.clear();
    m_strVideoId.clear();
    m_pReply = m_pNetwork->post(m_request, multipart);
    // The reply exists only after post, so the ownership chain closes here: deleting the reply
    // deletes the multipart object, and that deletes the file.
    multipart->setParent(m_pReply);
    connect(m_pReply, &QNetworkReply::uploadProgress, this, &CwqSkyloomYoutubeUpload::handleProgress);
    connect(m_pNetwork, &QNetworkAccessManager::finished, this, &CwqSkyloomYoutubeUpload::handleUploadReply);
}

void CwqSkyloomYoutubeUpload::handleProgress(qint64 sent, qint64 total) {
    // Before the size is known the reply reports a total of 0 or -1: no percentage from it.
    if (!m_pReply || total <= 0) {
        return;
    }
    // The division is done in double, so 3 of 8 bytes gives 37.5 and large files cannot overflow
    // the product.
    emit youtubeUploadProgress(static_cast<double>(sent) * 100.0 / static_cast<double>(total));
}

void CwqSkyloomYoutubeUpload::handleUploadReply(QNetworkReply* reply) {
    if (reply != m_pReply) {
        return;
    }
    DisconnectManager();
    disconnect(reply, &QNetworkReply::uploadProgress, this, nullptr);
    m_pReply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        m_strLink.clear();
        m_strNetworkError = reply->errorString();
        emit youtubeUploadError();
        return;
    }
    // The service has the video: complete, with a link to open only when the reply names one.
    (void)CwqParseVideoUploadReply(QString::fromUtf8(reply->readAll()), m_installation.watchPrefix, m_strLink,
                                   m_strVideoId);
    emit youtubeUploadFinish();
    if (!m_strLink.isEmpty()) {
        emit youtubeLinkAvailable();
    }
}

// Fits SignIn's replySlot: it takes the sign-in answer and then posts the last uploaded video's id
// to the favourites. A failed sign-in, an empty id or a host without https ends it with no signal.
void CwqSkyloomYoutubeUpload::handleAddToFavorite(QNetworkReply* reply) {
    if (reply && reply != m_pReply) {
        return;
    }
    DisconnectManager();
    const bool signedIn = ReadSignInReply(reply);
    if (reply) {
        reply->deleteLater();
    }
    m_pReply = nullptr;
    m_bBusy = false;
    if (!signedIn || m_strVideoId.isEmpty() || !IsTlsAddress(m_installation.apiHost)) {
        return;
    }
    const QByteArray crlf("\r\n");
    const QByteArray body = "<?xml version=\"1.0\"?>" + crlf + "<entry xmlns=\"" +
                            m_installation.atomNamespace.toHtmlEscaped().toUtf8() + "\">" + crlf + "<id>" +
                            m_strVideoId.toUtf8() + "</id>" + crlf + "</entry>" + crlf;
    m_request = Request(m_installation.apiHost, QStringLiteral("/feeds/api/users/default/favorites"));
    m_request.setRawHeader("Authorization", "GoogleLogin auth=" + m_token);
    m_request.setRawHeader("GData-Version", "2");
    m_request.setRawHeader("X-GData-Key", "key=" + m_installation.developerKey.toLatin1());
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/atom+xml"));
    m_pReply = m_pNetwork->post(m_request, body);
    connect(m_pNetwork, &QNetworkAccessManager::finished, this,
            &CwqSkyloomYoutubeUpload::handleAddToFavoriteReply);
}

void CwqSkyloomYoutubeUpload::handleAddToFavoriteReply(QNetworkReply* reply) {
    if (reply != m_pReply) {
        return;
    }
    DisconnectManager();
    m_pReply = nullptr;
    reply->deleteLater();
}

void CwqSkyloomYoutubeUpload::Abort() {
    QNetworkReply* reply = m_pReply;
    if (!reply) {
        return;
    }
    // The slots are detached and m_pReply cleared first because abort() emits finished before it
    // returns; otherwise a cancelled upload would be reported as an error.
    DisconnectManager();
    disconnect(reply, &QNetworkReply::uploadProgress, this, nullptr);
    m_pReply = nullptr;
    reply->abort();
    reply->close();
    reply->deleteLater();
    m_bBusy = false;
}
