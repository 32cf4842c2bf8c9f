#pragma once

#include "cloud/web/wqWebInstallation.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QNetworkReply;

// What the bridge needs of the web view that shows the service's pages; the view host implements it
// one layer up.
class CwqWebPageHost {
public:
    virtual ~CwqWebPageHost() = default;
    virtual void Load(const QString& url) = 0;
    virtual void RunScript(const QString& script) = 0;
};

// What the bridge needs of the open scene: its first compact mesh written as OBJ with its MTL file.
// The application scene implements it one layer up.
class CwqSceneMeshExporter {
public:
    virtual ~CwqSceneMeshExporter() = default;
    // False when the scene has no compact mesh or the export failed.
    virtual bool ExportCompactMeshObj(const QString& path) = 0;
};

// What the uploads need of the open project: its path, the folder of its mesh result and the capture
// wizard's intermediate save. The document and the wizard implement it one layer up.
class CwqProjectHost {
public:
    virtual ~CwqProjectHost() = default;
    virtual QString DocumentPath() = 0;
    virtual QString MeshFolder() = 0;
    // Saves the open project at the path; fills the saved name. The origin code goes to the command
    // handler while it saves.
    virtual bool SaveIntermediateProject(const QString& path, QString& savedName, int saveOrigin) = 0;
};

// What publishing and downloading captures need of the open document, the command handler and the
// main window's dialogs; the application implements it one layer up.
class CwqPublishHost {
public:
    virtual ~CwqPublishHost() = default;
    // Saves the open project as a copy at the path, the document keeping its own name; whether it was
    // written.
    virtual bool SaveProjectCopy(const QString& path) = 0;
    // Opens the project at the path in the editor.
    virtual void OpenProject(const QString& path) = 0;
    // The id of the asset the open document was downloaded from; empty when none.
    virtual QString SourceAssetId() = 0;
    virtual void SetSourceAssetId(const QString& assetId) = 0;
    // The cached thumbnail files of the document's photos, in the order of its photo map.
    virtual QStringList PhotoThumbnailFiles() = 0;
    // The path the member chooses for a download, or empty.
    virtual QString AskDownloadPath() = 0;
    // The avatar picture the member chooses, or empty.
    virtual QString AskPicturePath() = 0;
};

// What an asset's information says of its download: the project file's id, the asset's id and name
// as the reply gives them, and its price. An empty file id: nothing to download; readable is false
// when the reply is no asset's information at all.
struct CwqAssetDownload {
    bool readable = false;
    QString fileId;
    QString assetId;
    QString assetName;
    double price = 0;
};

// One part of a libcurl multipart form.
struct CwqFormField {
    std::string name;
    std::string value; // the content, or the path of the file to send
    bool isFile = false;
};

// The one object through which the program talks to the reconstruction service: host set, account
// session and every call of the service's web APIs. GUI thread only; every call waits for its reply
// in a local event loop, so timers and page scripts run meanwhile and may nest further calls.
class jsinterop : public QObject {
    Q_OBJECT

public:
    jsinterop(QObject* parent, const QString& applicationFolder);
    // For the tests and the batch programs: a given installation instead of the settings file.
    jsinterop(QObject* parent, const QString& applicationFolder, const CwqWebInstallation& installation);
    ~jsinterop() override;

    void SetPageHost(CwqWebPageHost* host) { m_pHost = host; }
    void SetMeshExporter(CwqSceneMeshExporter* exporter) { m_pMeshExporter = exporter; }
    void SetProjectHost(CwqProjectHost* host) { m_pProjectHost = host; }
    void SetPublishHost(CwqPublishHost* host) { m_pPublishHost = host; }
    CwqProjectHost* ProjectHost() const { return m_pProjectHost; }

    QString ClientID() const { return m_strClientId; }
    QString MemberID() const { return m_strMemberId; }
    // Takes the two session words of the sign-in program's output, keeps them in the secret store and
    // reads the member; one signalSignedIn when that succeeds.
    void ReadSessionWords(const QByteArray& output);
    // What the sign-in program reads on its standard input instead of the terminal (tests).
    void SetSignInInput(const QByteArray& input);
    bool ExportSceneMesh(const QString& path);

    // Requests (synchronous, GUI thread). Status 0: no HTTP status (refused, time-out, oversized).
    bool SendRequest(const QString& url, QString& replyText, int& status, bool withAccountHeaders, int method,
                     const QByteArray& body);
    bool SendPreparedRequest(QString& replyText, int& status, int method, const QNetworkRequest& request,
                             const QByteArray& body);
    bool SendFormRequest(const QString& url, QString& replyText, int& status, bool withAccountHeaders,
                         bool secure, const QString& method, const QList<QPair<QString, QString>>& form);
    // Streams the body into a temporary file beside the target, renamed over it after a 200 with the
    // whole announced length; otherwise the target is untouched and nothing is left behind.
    bool DownloadFile(const QString& url, const QString& localPath, bool withAccountHeaders = false);

    // Readers and encoders of replies; pure, for the fuzz targets too.
    static QString GetXmlValue(const QString& xml, const QString& tagName, int index);
    static bool HasXmlElement(const QString& xml, const QString& tagName);
    static QString UrlEncode(const QString& text);
    static QString SignRequest(const QByteArray& key, const QByteArray& message);
    static QString DecodeCredentialWith(const QString& clientId, const QString& encoded);
    static QString DecodeReplyBody(const QByteArray& body);
    static QString JsonValue(const QString& reply, const QString& path);
    static QStringList JsonArrayField(const QString& reply, const QString& path, const QString& member);
    static QString JsonFindInArray(const QString& reply, const QString& path, const QString& keyMember,
                                   const QString& wanted, const QString& valueMember);
    static QStringList JsonRootArrayField(const QString& reply, const QString& member);
    // The configuration text of an app-info reply, whose "<=>" separators stand unescaped.
    static QString AppInfoText(QString reply);
    // The upload id of an avatar upload's reply.
    static QString AvatarUploadId(const QString& reply);
    // The first two whitespace-delimited words of the sign-in program's output (BOM or UTF-8).
    static QPair<QString, QString> SessionWords(const QByteArray& output);

    // Photo-scene API.
    QString DecodeCredential(const QString& encoded) const;
    bool GetStorageCredentials(QString& keyId, QString& secret, QString& bucket, int retries);
    QString GetAppInfo(const QString& applicationName, const QString& version);
    QString MakeSceneCallback(const QString& assetId, bool byEmail) const;
    QString CreatePhotoScene(const QString& assetId, const QString& sceneName, bool byEmail);
    QString CreateLinkedPhotoSceneWithRef(const QString& assetId, const QString& sceneName, bool byEmail,
                                          const QString& referenceId);
    QString CreateUnlinkedPhotoScene(const QString& sceneName, int meshQuality, const QString& referenceId);
    QString RequestMesh(const QString& assetId, const QString& sceneName, bool byEmail, int meshQuality,
                        const QString& referenceId, bool withBox, const QString& box);
    bool AddPhotoSceneFiles(const QString& photoSceneId, const QString& reference, int index, int width,
                            int height, const QString& fileName);
    bool UploadPhotoSceneFile(const QString& photoSceneId, const QString& localPath, const QString& type);
    bool StartPhotoScene(const QString& photoSceneId);
    QString GetPhotoSceneProgress(const QString& photoSceneId, QString& progress);
    QString GetServiceVersion();
    QString GetSceneLink(const QString& photoSceneId, const QString& format);
    QString GetFileLink(const QString& fileId, const QString& type);

    // Asset API.
    QString CreateAsset(const QString& metadata);
    bool UpdateAssetMetadata(const QString& assetId, const QString& metadata);
    bool RequestAssetDeletion(const QString& assetId);
    bool PublishAsset(const QString& assetId, bool gallery);
    bool AddKilvoPhoto(const QString& assetId, const QString& fileItemIds, bool generateThumbnail);
    QString GetPhotoScenesForAsset(const QString& assetId);
    QString CreateKilvoPhotoScene(const QString& assetId);
    QString AddKilvoPhotoSceneFile(const QString& assetId, const QString& fileName,
                                   const QString& photoSceneId, const QString& fileItemId,
                                   const QString& fileType);
    bool DeleteKilvoPhotoScene(const QString& assetId, const QString& photoSceneId);
    QString GetCategoryNameForID(const QString& categoryId);
    QString GetAssetInfo(const QString& assetId);
    QString GetUploadServer();
    QString GetDownloadServer();
    QString CreateAssetMetadata(const QString& title, const QString& description, const QString& tags,
                                const QString& categoryId, const QString& parentAssetId,
                                const QString& sceneStatus);

    // Uploads.
    QString UploadFileMultipart(const QString& uploadAddress, const QString& localPath);
    bool UploadAvatar(const QString& picturePath);
    bool UploadCaptureThumbnail(const QString& assetId, const QString& uploadAddress);
    // Saves the open project as "<title>~<extension>" beside it; the snapshot's path, or empty. With
    // expansion, the plain document in a new private temporary folder instead.
    QString SaveProjectSnapshot(QString& savedName, bool expandIntoTemporaryFolder);
    static QString FileSha1Hex(const QString& localPath);
    // The body of a Qt upload: boundary "margin", one part holding the file's bytes.
    static QByteArray MultipartBody(const QByteArray& disposition, const QByteArray& contentType,
                                    const QByteArray& content);
    // A file name that cannot end a part header early: quotes, backslashes and line breaks become "_".
    static QByteArray SafePartFileName(const QString& name);

    // Publishing and downloading.
    bool DownloadAssetFile(const QString& assetId, const QString& fileId, const QString& localPath);
    bool UploadMeshFiles(const QString& assetId, const QString& photoSceneId, const QString& uploadAddress,
                         const QString& meshFolder);
    void PageHandleMessage(const QString& text);
    void PageUpdateUploadDialog(const QString& text);
    // An asset id or name from a page or a reply as one file-name component: no separator, no "..",
    // none of the characters a capture name may not hold.
    static QString SafeFileNameComponent(const QString& text);
    // The download an asset-information reply describes: the format whose name holds "3dp", else the
    // first one. A reply without an asset id names the requested asset. Pure, for the fuzz target.
    static CwqAssetDownload ReadAssetDownload(const QString& reply, const QString& requestedId);
    // Where a download opened at once goes: one folder per asset inside the folder given, one file
    // named after the asset; both names made safe, so the path never leaves the folder.
    static QString DownloadTargetPath(const QString& folder, const QString& assetId,
                                      const QString& assetName);

signals:
    void signalSignedIn();

protected slots:
    void finishLoading(bool);
    void finishedSlot(QNetworkReply* reply);
    void finishedDownload(QNetworkReply* reply);

public:
    Q_INVOKABLE QString HostName() const { return m_hosts.site; }
    Q_INVOKABLE QString HostAPI() const { return m_hosts.api; }
    Q_INVOKABLE bool UseBetaSite() const { return m_bStaging; }
    Q_INVOKABLE QString ThumbnailPreviewHeader() const { return m_hosts.site + "/Preview/"; }
    Q_INVOKABLE QString AFC() const { return m_strApplicationCode; }
    Q_INVOKABLE QString MachineID() const { return m_strMachineId; }
    Q_INVOKABLE QString SessionID() const { return m_strSessionId; }
    Q_INVOKABLE void SetSessionID(const QString& session) { m_strSessionId = session; }
    Q_INVOKABLE QString SecureSessionID() const { return m_strSecureSessionId; }
    Q_INVOKABLE void SetSecureSessionID(const QString& secureSessionID) {
        m_strSecureSessionId = secureSessionID;
    }
    Q_INVOKABLE QString AccountName() const { return m_strAccountName; }
    Q_INVOKABLE QString GetAccountEmail() const { return m_strAccountEmail; }
    Q_INVOKABLE bool IsSignedIn() const { return !m_strAccountName.isEmpty(); }
    Q_INVOKABLE bool IsConnectedToInternet() const { return true; }
    Q_INVOKABLE void SetAccountName(const QString& accountName) { m_strAccountName = accountName; }
    Q_INVOKABLE void openLoginWindow();
    Q_INVOKABLE void NavigateTo(int page);
    // Reads the member's name, e-mail and id; true when the service answered.
    Q_INVOKABLE bool DoQueryMemberInfo();
    Q_INVOKABLE void DeleteAsset(const QString& assetID);
    // Downloads the asset's project document: into the member's chosen file, or into the working
    // folder and opened. Only a download that succeeded is opened.
    Q_INVOKABLE void DownloadMyFile(const QString& assetID, bool saveAs);
    Q_INVOKABLE void DownloadMyFile(const QString& assetID) { DownloadMyFile(assetID, false); }
    Q_INVOKABLE void test() { GetServiceVersion(); }
    // Publishes the open capture as a new asset; the outcome goes to the page, the result is empty.
    Q_INVOKABLE QString QuarrowAPIPublish(const QString& name, const QString& imageFiles,
                                          const QString& category, const QString& description,
                                          const QString& tags, const QString& showInGallery);
    Q_INVOKABLE QString QuarrowAPIPublish(const QString& name, const QString& imageFiles,
                                          const QString& category, const QString& description,
                                          const QString& tags) {
        return QuarrowAPIPublish(name, imageFiles, category, description, tags, "1");
    }
    Q_INVOKABLE QString QuarrowAPIUpdateExisting(const QString& name, const QString& imageFiles,
                                                 const QString& category, const QString& description,
                                                 const QString& tags, const QString& showInGallery,
                                                 const QString& attachModel, const QString& modelFiles,
                                                 const QString& assetID);
    Q_INVOKABLE void SetAccountEmail(const QString& accountEmail) { m_strAccountEmail = accountEmail; }
    Q_INVOKABLE QString avatarOpenPictureDialog();
    // Sends the filled-in account details over the secure session, then the avatar picture when one
    // was chosen; the page hears "started", then "done" or "failed". The password goes nowhere else.
    Q_INVOKABLE void DoSaveAccountInformation(const QString& memberName, const QString& password,
                                              const QString& email, const QString& location,
                                              const QString& description, const QString& twitter,
                                              const QString& facebook, const QString& personal,
                                              const QString& newsletters, const QString& avatarImage);
    Q_INVOKABLE void DoLogout();
    // The cached thumbnail files of the first four photos, each followed by ";".
    Q_INVOKABLE QString GetShotsFilePaths();

private:
    struct Result {
        bool done = false;
        int status = -1;
        QString text;
    };

    void Init(const QString& applicationFolder, const CwqWebInstallation& installation);
    void LoadStoredSession();
    void StoreSession();
    void ForgetStoredSession();
    QString Timestamp() const;
    QString Sign(const QString& message) const;
    QList<QPair<QString, QString>> Ids(const QString& timestamp) const;
    QString SignedGetAddress(const QString& path, const QList<QPair<QString, QString>>& pairs) const;
    QByteArray SignedPostBody(const QString& path, const QList<QPair<QString, QString>>& pairs,
                              const QList<QPair<QString, QString>>& afterSignature,
                              bool leadingAmpersand) const;
    QString PhotoSceneGet(const QString& path, const QList<QPair<QString, QString>>& pairs, int& status);
    QString PhotoScenePost(const QString& path, const QList<QPair<QString, QString>>& pairs,
                           const QList<QPair<QString, QString>>& afterSignature, bool leadingAmpersand,
                           int& status);
    bool Answered(const QString& text, int status) const { return status == 200 && !text.isEmpty(); }
    void Pause(int ms);
    // The project copy, the mesh folder and the mesh file of a publication in the private temporary
    // folder; whether the project was saved there, and whether the mesh was exported.
    bool SavePublicationFiles(const QString& name, QString& projectCopy, QString& meshFolder,
                              bool& meshExported);
    // The upload address over the host set's scheme.
    QString UploadAddress();
    void RunPageScript(const QString& script);
    QString AssetApiGet(const QString& path, const QList<QPair<QString, QString>>& query, int& status);
    void ApplyTransportSettings(QNetworkRequest& request) const;
    void AddAccountHeaders(QNetworkRequest& request) const;
    // The address over https, unless it names a loopback host (the local stand-in).
    static QString SecureAddress(const QString& url);
    void TakeResult(QNetworkReply* reply, QString& text, int& status);
    // Sends one request and waits for it in a local event loop; status 0 when it was not sent.
    void Exchange(QNetworkRequest request, const QByteArray& verb, const QByteArray& body, QString& replyText,
                  int& status);

    CwqWebPageHost* m_pHost = nullptr;
    CwqSceneMeshExporter* m_pMeshExporter = nullptr;
    CwqProjectHost* m_pProjectHost = nullptr;
    CwqPublishHost* m_pPublishHost = nullptr;
    // The avatar picture the member last chose in the dialog: the one file an account save may send.
    QString m_strChosenPicture;
    QString m_strApplicationFolder;
    bool m_bStaging = false;
    CwqWebInstallation m_installation;
    CwqWebHostSet m_hosts;
    QString m_strClientId;
    QString m_strSigningKey;
    QString m_strApplicationCode;
    QString m_strMachineId;
    QString m_strSessionId;
    QString m_strSecureSessionId;
    QString m_strAccountName;
    QString m_strAccountEmail;
    QString m_strMemberId;
    // The result of each request still waited for, by its reply: a request nested in another's wait
    // keeps its own.
    QHash<QNetworkReply*, Result> m_results;
    QHash<QNetworkReply*, bool> m_refused;
    QByteArray m_signInInput;
};

// Posts a multipart form over libcurl and returns the reply body (empty on any failure). Only https or
// a loopback host; transfers that stall, or replies above the cap, give up.
std::string uploadMultipartForm(const std::string& url, const std::vector<CwqFormField>& form,
                                long timeoutMs = 60000, std::int64_t maxReplyBytes = 16 << 20);

// Joins the parts of a "/"-separated text without separators, the first one left out when asked.
QString CwqConcatPathParts(const QString& text, bool dropFirstPart);
