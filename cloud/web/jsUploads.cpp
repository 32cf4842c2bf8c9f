// Multipart uploads and their helpers.
#include "cloud/web/jsinterop.h"

#include "foundation/ztFolderUtils.h"
#include "foundation/ztGzip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <curl/curl.h>

#include <chrono>
#include <memory>

// Replaces the characters that could end the quoted name or its header line. They are ASCII and do
// not occur inside a longer UTF-8 sequence, so other characters stay whole.
QByteArray jsinterop::SafePartFileName(const QString& name) {
    QByteArray bytes = name.toUtf8();
    for (char& c : bytes) {
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') {
            c = '_';
        }
    }
    return bytes;
}

// The boundary word is fixed and has to match the one in the Content-Type header both callers set.
// Disposition and contentType come without line ends; the empty line after them starts the
// content.
QByteArray jsinterop::MultipartBody(const QByteArray& disposition, const QByteArray& contentType,
                                    const QByteArray& content) {
    return "--margin\r\n" + disposition + "\r\n" + contentType + "\r\n\r\n" + content + "\r\n--margin--\r\n";
}

QString jsinterop::FileSha1Hex(const QString& localPath) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QFile file(localPath);
    if (file.open(QIODevice::ReadOnly)) {
        // In blocks: the whole file need not sit in memory for its digest.
        if (!hash.addData(&file)) {
            // A read error drops the part digested so far; the result is then the digest of no
            // bytes, as for a file that cannot be opened.
            hash.reset();
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Returns the item id from the reply, which AddKilvoPhotoSceneFile and AddKilvoPhoto need to
// register the file. An empty string stands for failure, be it an unreadable file or a request
// without a good answer.
QString jsinterop::UploadFileMultipart(const QString& uploadAddress, const QString& localPath) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray content = file.readAll();
    // readAll cannot report a failure itself, so a file cut short by a read error is caught here
    // and not sent.
    if (file.error() != QFileDevice::NoError) {
        return QString();
    }
    // The base name only: the local folders are nobody else's business, and the name cannot end the
    // header early.
    const QByteArray body = MultipartBody("Content-Disposition: form-data; name=\"uploaded\"; filename=\"" +
                                              SafePartFileName(QFileInfo(localPath).fileName()) + "\"",
                                          "Content-Type: multipart/form-data", content);
    QNetworkRequest request{QUrl(uploadAddress)};
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=margin");
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    AddAccountHeaders(request);
    QString text;
    int status = -1;
    SendPreparedRequest(text, status, 2, request, body);
    return Answered(text, status) ? JsonValue(text, "FILEITEMIDS") : QString();
}

// For "Upload Completed\nUploadID=77\nUploadServer=s1" the two edits leave "77:s1", and the part
// before the first colon is the id "77".
QString jsinterop::AvatarUploadId(const QString& reply) {
    QString rest = reply;
    rest.remove("Upload Completed\nUploadID=");
    rest.replace("\nUploadServer=", ":");
    return rest.section(':', 0, 0);
}

// The picture goes up under a fresh GUID, then a PUT registers the upload id and server for the
// member. The second call overwrites status, so the result tells of the registration alone.
bool jsinterop::UploadAvatar(const QString& picturePath) {
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile file(picturePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray body =
        MultipartBody("Content-Disposition: form-data; name=\"uploaded\"; filename=\"name\"",
                      "Content-Type: application", file.readAll());
    QNetworkRequest request{QUrl(m_hosts.upload + "/Upload/index.php?guid=" + guid + "&stgfile=" + guid)};
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=margin");
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    QString text;
    int status = -1;
    SendPreparedRequest(text, status, 2, request, body);
    const QString uploadId = Answered(text, status) ? AvatarUploadId(text) : QString();
    // The registration goes also after a failed upload, then with an empty id.
    const QList<QPair<QString, QString>> form = {{"uploadid", uploadId}, {"uploadserver", GetUploadServer()}};
    SendFormRequest(m_hosts.site + "/API/v1/Member/Avatar", text, status, true, true, "PUT", form);
    return status == 200;
}

// A single PNG in the mesh folder is taken whatever its name. Among "a.png", "b_icon.png" and
// "icon.png" the last match in name order, "icon.png", wins; several without that ending give
// false. True means uploaded and registered, which QuarrowAPIPublish relies on when it registers
// the photos.
bool jsinterop::UploadCaptureThumbnail(const QString& assetId, const QString& uploadAddress) {
    if (!m_pProjectHost) {
        return false;
    }
    const QDir folder(m_pProjectHost->MeshFolder());
    const QStringList pictures = folder.entryList({"*.png"}, QDir::Files, QDir::Name);
    QString thumbnail;
    if (pictures.size() == 1) {
        thumbnail = folder.filePath(pictures.front());
    } else {
        // Of several pictures, the icon; the last one in name order.
        for (const QString& name : pictures) {
            if (name.endsWith("icon.png")) {
                thumbnail = folder.filePath(name);
            }
        }
    }
    if (thumbnail.isEmpty()) {
        return false;
    }
    const QString item = UploadFileMultipart(uploadAddress, thumbnail);
    return !item.isEmpty() && AddKilvoPhoto(assetId, item, true);
}

QString jsinterop::SaveProjectSnapshot(QString& savedName, bool expandIntoTemporaryFolder) {
    if (!m_pProjectHost) {
        return QString();
    }
    const QFileInfo document(m_pProjectHost->DocumentPath());
    const QString title = document.completeBaseName();
    const QString extension = document.suffix().isEmpty() ? QString() : "." + document.suffix();
    // The snapshot lies beside the document with a tilde after the title: "scan.v2.3dp" gives
    // "scan.v2~.3dp", as completeBaseName cuts at the last dot.
    const QString snapshot = document.dir().filePath(title + "~" + extension);
    QString result = m_pProjectHost->SaveIntermediateProject(snapshot, savedName, 3) ? snapshot : QString();
    if (expandIntoTemporaryFolder) {
        // A folder of our own: no file of the shared temporary folder is ever overwritten or removed.
        const QString folder = QString::fromStdString(ZtMakeTempFolder(true).ToUtf8());
        if (folder.isEmpty()) {
            return QString();
        }
        result = folder + "/" + title + extension;
        ZtGunzipFile(CztString(snapshot.toStdString()), CztString(result.toStdString()));
    }
    return result;
}

// Joins the parts without a separator: "a/b/c" gives "abc", or "bc" without the first part. split
// yields at least one part even for an empty text, so removeFirst has something to remove.
QString CwqConcatPathParts(const QString& text, bool dropFirstPart) {
    QStringList parts = text.split('/');
    if (dropFirstPart) {
        parts.removeFirst();
    }
    return parts.join(QString());
}

namespace {

// Shared state of one transfer: uploadMultipartForm fills in the limits, AppendReply collects the
// body and CheckStall keeps the clock.
struct CurlReply {
    std::string body;
    std::int64_t cap = 0;
    bool oversized = false;
    // Stall detection: the time of the last moved byte.
    long timeoutMs = 0;
    // Starts at -1, so the first progress call counts as a move even with 0 bytes.
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point lastMove;
};

// libcurl's own low-speed check averages over several seconds; a transfer that moves nothing for the
// time-out, also while it waits for the answer, is given up here.
int CheckStall(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* reply = static_cast<CurlReply*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != reply->moved) {
        reply->moved = downloaded + uploaded;
        reply->lastMove = now;
        return 0;
    }
    // A result other than 0 makes libcurl abort the transfer. steady_clock is unaffected by
    // changes of the system time.
    return now - reply->lastMove > std::chrono::milliseconds(reply->timeoutMs) ? 1 : 0;
}

// libcurl takes a returned count other than the one it passed as a write error. A reply of exactly
// the cap is accepted: with a cap of 10, 8 bytes plus 2 fit and 8 plus 3 do not.
std::size_t AppendReply(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<CurlReply*>(user);
    const std::size_t n = size * count;
    if (static_cast<std::int64_t>(reply->body.size() + n) > reply->cap) {
        reply->oversized = true;
        return 0; // ends the transfer
    }
    reply->body.append(data, n);
    return n;
}

} // namespace

// Drives one form POST to its end and returns the body, or an empty string on failure; an empty
// reply looks the same. The smart pointers free the handles on the early returns too, in reverse
// order of their making.
std::string uploadMultipartForm(const std::string& url, const std::vector<CwqFormField>& form, long timeoutMs,
                                std::int64_t maxReplyBytes) {
    if (!CwqIsSafeWebAddress(QString::fromStdString(url))) {
        return std::string();
    }
    // Runs once per process, even with several threads calling, because a static local is
    // initialised once; a failure is remembered for later calls.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        return std::string();
    }
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) {
        return std::string();
    }
    const std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(easy.get()),
                                                                     &curl_mime_free);
    for (const CwqFormField& field : form) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, field.name.c_str());
        if (field.isFile) {
            if (curl_mime_filedata(part, field.value.c_str()) != CURLE_OK) {
                return std::string();
            }
            const QString name = QFileInfo(QString::fromStdString(field.value)).fileName();
            // Set after curl_mime_filedata, which fills in a file name of its own.
            curl_mime_filename(part, jsinterop::SafePartFileName(name).constData());
        } else {
            curl_mime_data(part, field.value.data(), field.value.size());
        }
    }
    // An empty Expect header switches off libcurl's wait for a 100 answer before it sends a large
    // body.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Expect:"), &curl_slist_free_all);
    CurlReply reply;
    reply.cap = maxReplyBytes;
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    // The trace would print the signed form.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // A transfer that moves nothing for the time-out is given up; a slow big upload is not.
    reply.timeoutMs = timeoutMs;
    reply.lastMove = std::chrono::steady_clock::now();
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckStall);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &reply);
    // Progress callbacks are off by default; without this line CheckStall would not be called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        return std::string();
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(multi.get(), &running);
    while (code == CURLM_OK && running > 0) {
        // Waits for socket activity for at most a second, then performs again, so CheckStall also
        // gets its turn while nothing moves.
        code = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        if (code == CURLM_OK) {
            code = curl_multi_perform(multi.get(), &running);
        }
    }
    // Stands for failure until a DONE message brings the real result.
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The easy handle has to leave the multi handle before either is cleaned up.
    curl_multi_remove_handle(multi.get(), handle);
    // A broken, refused or failed transfer reads as no reply, never as half of one.
    if (code != CURLM_OK || result != CURLE_OK || status != 200 || reply.oversized) {
        return std::string();
    }
    return reply.body;
}
