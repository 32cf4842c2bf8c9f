// The signed photo-scene web API.
#include "cloud/web/jsinterop.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

using Pairs = QList<QPair<QString, QString>>;

// "name=value&..." as signed: values as they stand.
QString SignedText(const Pairs& pairs) {
    // The order of the pairs is part of what is signed, so reordering a list changes the
    // signature. A scene named "a&b" is signed as scenename=a&b, while WireText sends
    // scenename=a%26b.
    QStringList parts;
    for (const auto& [name, value] : pairs) {
        parts << name + "=" + value;
    }
    return parts.join('&');
}

// The same pairs on the wire: every value percent-encoded, so that the service decodes them back into
// the signed text and an "&" or "=" in a scene name cannot add a parameter.
QString WireText(const Pairs& pairs) {
    QStringList parts;
    for (const auto& [name, value] : pairs) {
        parts << name + "=" + jsinterop::UrlEncode(value);
    }
    return parts.join('&');
}

} // namespace

// Whole seconds since 1970 in UTC. Two calls may give different values, so a request takes the
// time once and uses it for both the signature and the parameters.
QString jsinterop::Timestamp() const { return QString::number(QDateTime::currentSecsSinceEpoch()); }

QString jsinterop::Sign(const QString& message) const {
    return SignRequest(m_strSigningKey.toUtf8(), message.toUtf8());
}

void jsinterop::Pause(int ms) {
    // A pause of the GUI thread that still lets timers and page scripts run.
    QEventLoop loop;
    // The nested loop handles user events and network replies as well, so other code of the
    // program may run, and change state, before this returns.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The time is passed in rather than read here, so that a caller can repeat it elsewhere in the
// same request, as UploadPhotoSceneFile does.
Pairs jsinterop::Ids(const QString& timestamp) const {
    return {{"clientID", m_strClientId}, {"timestamp", timestamp}};
}

QString jsinterop::SignedGetAddress(const QString& path, const Pairs& pairs) const {
    // The signature covers the path and the raw pairs, but neither the host nor the "/API/2.0"
    // prefix. For "/version" the signed text starts with "/version?clientID=".
    const QString signature = Sign(path + "?" + SignedText(pairs));
    return m_hosts.photoScene + "/API/2.0" + path + "?" + WireText(pairs) +
           "&signature=" + UrlEncode(signature);
}

// The pairs in afterSignature are signed with the rest but sent behind the signature. With a=1
// before and b=2 after, the signed text ends in "?a=1&b=2", while the body reads
// "a=1&signature=...&b=2". The leading ampersand is added to the body only and is never signed.
QByteArray jsinterop::SignedPostBody(const QString& path, const Pairs& pairs, const Pairs& afterSignature,
                                     bool leadingAmpersand) const {
    const QString signature = Sign(path + "?" + SignedText(pairs + afterSignature));
    QString body = (leadingAmpersand ? "&" : "") + WireText(pairs) + "&signature=" + UrlEncode(signature);
    if (!afterSignature.isEmpty()) {
        body += "&" + WireText(afterSignature);
    }
    return body.toLatin1();
}

QString jsinterop::PhotoSceneGet(const QString& path, const Pairs& pairs, int& status) {
    QString text;
    SendRequest(SignedGetAddress(path, pairs), text, status, false, 0, QByteArray());
    return text;
}

// The address carries no parameters; they all go in the body. The same path serves for the address
// and the signature, so the two cannot drift apart.
QString jsinterop::PhotoScenePost(const QString& path, const Pairs& pairs, const Pairs& afterSignature,
                                  bool leadingAmpersand, int& status) {
    QString text;
    SendRequest(m_hosts.photoScene + "/API/2.0" + path, text, status, false, 2,
                SignedPostBody(path, pairs, afterSignature, leadingAmpersand));
    return text;
}

QString jsinterop::DecodeCredentialWith(const QString& clientId, const QString& encoded) {
    const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
    const QByteArray key = clientId.toLatin1();
    QByteArray out(bytes.size(), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The decoded bytes are XORed with the client id, repeated as often as needed: with the id
        // "AB", byte 2 meets "A" again, and 0x03 ^ 0x41 gives 0x42, "B". An empty id leaves the
        // bytes as they are and also avoids a modulo by zero.
        out[i] = key.isEmpty() ? bytes[i] : static_cast<char>(bytes[i] ^ key[i % key.size()]);
    }
    return QString::fromLatin1(out);
}

QString jsinterop::DecodeCredential(const QString& encoded) const {
    return DecodeCredentialWith(m_strClientId, encoded);
}

// Tries retries + 1 times, so 2 means at most three requests and a negative number none. On false,
// keyId and secret are untouched, but bucket may already have been overwritten by an answer that
// held no key.
bool jsinterop::GetStorageCredentials(QString& keyId, QString& secret, QString& bucket, int retries) {
    // One timestamp and one address for every attempt.
    const QString address = SignedGetAddress("/service/credentials", Pairs{{"env", ""}} + Ids(Timestamp()));
    for (; retries >= 0; --retries) {
        QString text;
        int status = -1;
        SendRequest(address, text, status, false, 0, QByteArray());
        // A request without a usable answer is repeated at once; the pause below follows only an
        // answer that lacks the key.
        if (!Answered(text, status)) {
            continue;
        }
        bucket = GetXmlValue(text, "bucket", 0);
        const QString readKey = GetXmlValue(text, "keyID", 0);
        const QString readSecret = GetXmlValue(text, "secret", 0);
        if (!readKey.isEmpty()) {
            keyId = DecodeCredential(readKey);
            secret = DecodeCredential(readSecret);
            return true;
        }
        Pause(m_installation.credentialsPauseMs);
    }
    return false;
}

// The pairs are written out instead of using Ids because the client id comes first and the time
// last here, and that order is signed.
QString jsinterop::GetAppInfo(const QString& applicationName, const QString& version) {
    int status = -1;
    const QString text = PhotoSceneGet("/service/appinfo",
                                       {{"clientID", m_strClientId},
                                        {"appname", applicationName},
                                        {"version", version},
                                        {"timestamp", Timestamp()}},
                                       status);
    return Answered(text, status) ? AppInfoText(text) : QString();
}

QString jsinterop::AppInfoText(QString reply) {
    // The separator stands unescaped in the reply; it must not read as markup.
    reply.replace("<=>", "ORVEXKILVO_SEPARATOR_INFO");
    return GetXmlValue(reply, "appinfo", 0).replace("ORVEXKILVO_SEPARATOR_INFO", "<=>");
}

// The "&" in the second form belongs to the value. It is signed raw and percent-encoded on the
// wire, so it does not split the callback into two parameters.
QString jsinterop::MakeSceneCallback(const QString& assetId, bool byEmail) const {
    return byEmail ? "email://" + m_strAccountEmail : "selfpage://assetID=" + assetId + "&sourceType=desktop";
}

// Creates a scene with mesh quality fixed at 1 and returns its id, or an empty text when the
// request fails or the reply holds none.
QString jsinterop::CreatePhotoScene(const QString& assetId, const QString& sceneName, bool byEmail) {
    int status = -1;
    const QString text = PhotoScenePost("/photoscene",
                                        Pairs{{"email", m_strAccountEmail},
                                              {"scenename", sceneName},
                                              {"callback", MakeSceneCallback(assetId, byEmail)},
                                              {"meshquality", "1"},
                                              {"format", "obj"}} +
                                            Ids(Timestamp()),
                                        {}, false, status);
    return Answered(text, status) ? GetXmlValue(text, "photosceneid", 0) : QString();
}

// Differs from CreatePhotoScene by the refPID pair, which must stay ahead of the client id and
// time because the order is signed.
QString jsinterop::CreateLinkedPhotoSceneWithRef(const QString& assetId, const QString& sceneName,
                                                 bool byEmail, const QString& referenceId) {
    int status = -1;
    const QString text = PhotoScenePost("/photoscene",
                                        Pairs{{"email", m_strAccountEmail},
                                              {"scenename", sceneName},
                                              {"callback", MakeSceneCallback(assetId, byEmail)},
                                              {"meshquality", "1"},
                                              {"format", "obj"},
                                              {"refPID", referenceId}} +
                                            Ids(Timestamp()),
                                        {}, false, status);
    return Answered(text, status) ? GetXmlValue(text, "photosceneid", 0) : QString();
}

// Sends no callback, so the scene is tied to no asset. The caller chooses the mesh quality, and
// refPID is sent even when it is empty.
QString jsinterop::CreateUnlinkedPhotoScene(const QString& sceneName, int meshQuality,
                                            const QString& referenceId) {
    int status = -1;
    const QString text = PhotoScenePost("/photoscene",
                                        Pairs{{"email", m_strAccountEmail},
                                              {"scenename", sceneName},
                                              {"meshquality", QString::number(meshQuality)},
                                              {"format", "obj"},
                                              {"refPID", referenceId}} +
                                            Ids(Timestamp()),
                                        {}, false, status);
    return Answered(text, status) ? GetXmlValue(text, "photosceneid", 0) : QString();
}

QString jsinterop::RequestMesh(const QString& assetId, const QString& sceneName, bool byEmail,
                               int meshQuality, const QString& referenceId, bool withBox,
                               const QString& box) {
    int status = -1;
    const QString text = PhotoScenePost("/photoscene/mesh",
                                        Pairs{{"email", m_strAccountEmail},
                                              {"scenename", sceneName},
                                              {"callback", MakeSceneCallback(assetId, byEmail)},
                                              {"meshquality", QString::number(meshQuality)},
                                              {"format", "obj"},
                                              {"refPID", referenceId}} +
                                            Ids(Timestamp()),
                                        withBox ? Pairs{{"meshbbox", box}} : Pairs{}, false, status);
    return Answered(text, status) ? GetXmlValue(text, "photosceneid", 0) : QString();
}

// Registers an image under a local reference with its pixel size; no file bytes are sent. The
// bracketed names go out as written, since only values are encoded. True requires a fileid in the
// reply, not just an answer.
bool jsinterop::AddPhotoSceneFiles(const QString& photoSceneId, const QString& reference, int index,
                                   int width, int height, const QString& fileName) {
    int status = -1;
    const QString text =
        PhotoScenePost("/file",
                       Pairs{{"photosceneid", photoSceneId},
                             {"type", "image"},
                             {"file[" + QString::number(index) + "]", "local://" + reference},
                             {"filename[0]", fileName},
                             {"metadata_name[0][0]", "width"},
                             {"metadata_name[0][1]", "height"},
                             {"metadata_value[0][0]", QString::number(width)},
                             {"metadata_value[0][1]", QString::number(height)}} +
                           Ids(Timestamp()),
                       {}, false, status);
    return Answered(text, status) && !GetXmlValue(text, "fileid", 0).isEmpty();
}

bool jsinterop::UploadPhotoSceneFile(const QString& photoSceneId, const QString& localPath,
                                     const QString& type) {
    const QString fileName = QFileInfo(localPath).fileName();
    const QString ts = Timestamp();
    // The file's digest follows the last pair directly, with no separator, and ties the signature
    // to the content. The file is read again for the upload, so it must not change in between.
    const QString message =
        "/file?" +
        SignedText(Pairs{{"photosceneid", photoSceneId}, {"type", type}, {"filename[0]", fileName}} +
                   Ids(ts)) +
        FileSha1Hex(localPath);
    // Form values are passed unencoded, unlike in the other calls, because multipart parts need no
    // percent-encoding. The flag marks the one field whose value is a local path. The time must be
    // the one signed above.
    const std::vector<CwqFormField> form = {
        {"photosceneid", photoSceneId.toStdString(), false}, {"type", type.toStdString(), false},
        {"file[0]", localPath.toStdString(), true},          {"filename[0]", fileName.toStdString(), false},
        {"clientID", m_strClientId.toStdString(), false},    {"timestamp", ts.toStdString(), false},
        {"signature", Sign(message).toStdString(), false},
    };
    const QString reply = QString::fromStdString(
        uploadMultipartForm((m_hosts.photoScene + "/API/2.0/file").toStdString(), form,
                            m_installation.transferTimeoutMs, m_installation.maxReplyBytes));
    return !reply.isEmpty() && !GetXmlValue(reply, "fileid", 0).isEmpty();
}

bool jsinterop::StartPhotoScene(const QString& photoSceneId) {
    int status = -1;
    // The ids are the only parameters, and the body starts with "&", which the signed text does
    // not contain.
    const QString text = PhotoScenePost("/photoscene/" + photoSceneId, Ids(Timestamp()), {}, true, status);
    // A failed connection must not read as a started job.
    return status == 200 && !HasXmlElement(text, "Error");
}

// Returns the message and puts the progress in the reference argument. When the request fails,
// progress keeps its earlier value and the message is empty, so callers should not take an old
// number for a new one.
QString jsinterop::GetPhotoSceneProgress(const QString& photoSceneId, QString& progress) {
    int status = -1;
    const QString text = PhotoSceneGet("/photoscene/" + photoSceneId + "/progress", Ids(Timestamp()), status);
    if (!Answered(text, status)) {
        return QString();
    }
    progress = GetXmlValue(text, "progress", 0);
    return GetXmlValue(text, "progressmsg", 0);
}

QString jsinterop::GetServiceVersion() {
    int status = -1;
    // The request is made, but its text and status are dropped, so a failed connection gives the
    // same result.
    PhotoSceneGet("/version", Ids(Timestamp()), status);
    // Storage keys begin with this text, so the service's answer must not move them.
    return "2.2.2";
}

// The format is a signed query value and the scene id part of the signed path, so changing either
// needs a new signature. GetFileLink follows the same pattern for a single file.
QString jsinterop::GetSceneLink(const QString& photoSceneId, const QString& format) {
    int status = -1;
    const QString text =
        PhotoSceneGet("/photoscene/" + photoSceneId, Pairs{{"format", format}} + Ids(Timestamp()), status);
    return Answered(text, status) ? GetXmlValue(text, "scenelink", 0) : QString();
}

QString jsinterop::GetFileLink(const QString& fileId, const QString& type) {
    int status = -1;
    const QString text = PhotoSceneGet("/file/" + fileId, Pairs{{"type", type}} + Ids(Timestamp()), status);
    return Answered(text, status) ? GetXmlValue(text, "filelink", 0) : QString();
}
