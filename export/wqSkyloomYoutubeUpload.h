#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Where the video-sharing service lives and how its Atom entries are spelled. Nothing is built in:
// an installation names its hosts in the settings file and keeps the developer key in the secret
// store, so a build without them signs in nowhere.
struct CwqYoutubeInstallation {
    // Each with its scheme and without a trailing "/": the account, upload and API hosts.
    QString accountHost;
    QString uploadHost;
    QString apiHost;
    // The start of a watch link, up to and including "v=".
    QString watchPrefix;
    QString termsUrl;
    QString atomNamespace;
    QString mediaNamespace;
    QString serviceNamespace;
    QString categoriesScheme;
    QString developerTagsScheme;
    // A PEM file of certificates trusted beside the system's (the local stand-in's).
    QString extraCaFile;
    // Letters, digits, "-" and "_" only; empty when the store holds none or something else.
    QString developerKey;
    int transferTimeoutMs = 120000;
};

// The secret-store service and key of the developer key.
inline constexpr const char* kCwqVideoSecretService = "Orvex Kilvo video";
inline constexpr const char* kCwqVideoDeveloperKey = "developerKey";

// Reads the "youtube" group of the settings file named by "KILVO_WEB_SETTINGS", else of
// "kilvo-web.ini" in the folder given, and the developer key ("KILVO_VIDEO_DEVELOPER_KEY" in a local
// run, else the secret store).
CwqYoutubeInstallation CwqReadYoutubeInstallation(const QString& applicationFolder);

// The token of a sign-in reply body: the third line's text after "=". False for a body of fewer
// than three lines, a third line without "=", or an empty token.
bool CwqParseVideoSignInReply(const QByteArray& body, QByteArray& token);
// The watch link and video id in an upload reply: from the watch prefix up to "&amp" (or the end of
// the attribute). False when the reply names no video, or an id of other characters than a video
// id's, which would make the link point elsewhere.
bool CwqParseVideoUploadReply(const QString& body, const QString& watchPrefix, QString& link,
                              QString& videoId);
// The Atom entry announcing a video, lines ending in CR LF.
QByteArray CwqYoutubeAtomEntry(const CwqYoutubeInstallation& installation, const QString& title,
                               const QString& description, const QString& keywords,
                               const QString& developerTags, bool notPrivate, bool listed);
// "Varnholt, OrvexKilvo, desktop, " and the version with its dots made underscores.
QString CwqYoutubeDeveloperTags(const QString& version);

// Sends a rendered video to the video-sharing service: a form sign-in that returns a token, then one
// multipart request with the Atom entry and the video, streamed from the file. Every request goes
// over TLS with verification on. Runs on the GUI thread through asynchronous replies.
class CwqSkyloomYoutubeUpload : public QObject {
    Q_OBJECT

public:
    explicit CwqSkyloomYoutubeUpload(QObject* parent = nullptr);
    CwqSkyloomYoutubeUpload(QObject* parent, const CwqYoutubeInstallation& installation);
    ~CwqSkyloomYoutubeUpload() override;

    // Both texts non-empty replace the stored pair; posts the sign-in form with the stored pair. The
    // reply goes to the member slot given, else to the credential check.
    void SignIn(const QString& account, const QString& password,
                void (CwqSkyloomYoutubeUpload::*replySlot)(QNetworkReply*) = nullptr);
    // Signs in with the stored pair, then sends the video.
    void StartUpload();
    // Ends the running upload without any signal.
    void Abort();
    bool IsSignedIn() const { return !m_token.isEmpty(); }
    bool IsBusy() const { return m_bBusy; }

    const CwqYoutubeInstallation& Installation() const { return m_installation; }
    QString Link() const { return m_strLink; }
    QString VideoId() const { return m_strVideoId; }
    // Why the last request failed, for the user; empty after a refusal by the service.
    QString LastNetworkError() const { return m_strNetworkError; }

    QString m_strVideoPath;
    QString m_strSlug;
    QString m_strTitle;
    QString m_strDescription;
    QString m_strKeywords;
    QString m_strDeveloperTags;
    bool m_bNotPrivate = true;
    bool m_bListed = true;

signals:
    void youtubeUploadError();
    void youtubeUploadFinish();
    void youtubeLinkAvailable();
    void youtubeLoginPasswordFailed();
    void youtubeLoginPasswordSucceeded();
    void youtubeUploadAborted();
    void youtubeUploadProgress(double percent);

private slots:
    void handleNetworkReply(QNetworkReply* reply);
    void handleUploadReply(QNetworkReply* reply);
    void handleCheckLoginPassword(QNetworkReply* reply);
    void handleAddToFavorite(QNetworkReply* reply);
    void handleAddToFavoriteReply(QNetworkReply* reply);
    void handleProgress(qint64 sent, qint64 total);

private:
    // A request to the host and path with the verification the installation asks for.
    QNetworkRequest Request(const QString& host, const QString& path) const;
    // Reads the reply of a sign-in; on success the token is stored.
    bool ReadSignInReply(QNetworkReply* reply);
    // Ends the sign-in request of this reply; false for a stale reply, which is left alone.
    bool FinishSignInReply(QNetworkReply* reply, bool& signedIn);
    void SendUpload();
    void DisconnectManager();

    CwqYoutubeInstallation m_installation;
    QPointer<QNetworkAccessManager> m_pNetwork;
    QNetworkRequest m_request;
    QPointer<QNetworkReply> m_pReply;
    QString m_strAccount;
    QString m_strPassword;
    QByteArray m_token;
    bool m_bBusy = false;
    QString m_strLink;
    QString m_strVideoId;
    QString m_strNetworkError;
};
