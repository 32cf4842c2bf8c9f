// Synchronous web requests, the XML readers, percent-encoding and the request signature.
#include "cloud/web/jsinterop.h"

#include "foundation/ztAtomicFile.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Failures of the connection itself (refused, closed early, time-out, TLS, proxy) carry no status the
// caller could trust, even when a header already said 200.
bool IsTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers the connection and proxy errors below ContentAccessDenied, an abort or a transfer
    // time-out among them. A 404 or 500 lies above, so those replies keep their status and body.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Watches the size of a reply and aborts it past the cap; the reply then reads as status 0.
void CapReply(QNetworkReply* reply, std::int64_t cap, QHash<QNetworkReply*, bool>& refused) {
    // A declared length over the cap refuses the reply early; an unknown length is reported as -1
    // and leaves the count of received bytes to decide. The hash is captured by reference and has
    // to outlive the connection.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, cap, &refused](qint64 received, qint64 total) {
                         if (received > cap || total > cap) {
                             // Marked before the abort, because abort() finishes the reply and the
                             // slot looks the mark up then.
                             refused.insert(reply, true);
                             reply->abort();
                         }
                     });
}

} // namespace

QString jsinterop::DecodeReplyBody(const QByteArray& body) {
    // The body up to its first zero byte; UTF-8 when it is, else each byte one Latin-1 character.
    const qsizetype zero = body.indexOf('\0');
    const QByteArray bytes = zero < 0 ? body : body.left(zero);
    // Stateless makes a sequence cut off at the end count as an error. A lone byte 0xE9 is such a
    // case and becomes "é" through Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QString::fromLatin1(bytes);
    }
    return text;
}

void jsinterop::ApplyTransportSettings(QNetworkRequest& request) const {
    // The time-out counts the time without any transfer, not the whole duration, so a slow large
    // download can go on.
    request.setTransferTimeout(m_installation.transferTimeoutMs);
    // A redirection counts as a failure: the caller sees its status, never another host's answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

void jsinterop::finishLoading(bool) {}

QString jsinterop::SecureAddress(const QString& url) {
    // A loopback host (the local stand-in) keeps its scheme; any other goes over https.
    QString address = url;
    if (!address.contains("https:", Qt::CaseInsensitive) && !CwqIsSafeWebAddress(address)) {
        address.replace("http:", "https:", Qt::CaseInsensitive);
    }
    return address;
}

void jsinterop::AddAccountHeaders(QNetworkRequest& request) const {
    request.setRawHeader("X-AFC", m_strApplicationCode.toUtf8());
    request.setRawHeader("X-Session", m_strSessionId.toUtf8());
}

// Stores the outcome for Exchange, which waits in its event loop and picks it up with TakeResult.
// Status 0 with empty text stands for no trustworthy answer; a server error such as 404 keeps its
// number and its text.
void jsinterop::finishedSlot(QNetworkReply* reply) {
    const auto it = m_results.find(reply);
    if (it == m_results.end()) {
        return;
    }
    Result& result = it.value();
    result.done = true;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_refused.value(reply) || IsTransportError(reply->error()) || !status.isValid()) {
        result.status = 0;
        result.text.clear();
        return;
    }
    result.status = status.toInt();
    result.text = DecodeReplyBody(reply->readAll());
}

// Judges the reply as finishedSlot does but leaves the body unread: DownloadFile writes the pieces
// to disk and still collects the remaining bytes after its loop.
void jsinterop::finishedDownload(QNetworkReply* reply) {
    const auto it = m_results.find(reply);
    if (it == m_results.end()) {
        return;
    }
    it->done = true;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    it->status =
        m_refused.value(reply) || IsTransportError(reply->error()) || !status.isValid() ? 0 : status.toInt();
}

// Both entries go, since a later reply could be allocated at the same address and would inherit
// them. A reply that has not finished when the loop ends reads as status 0.
void jsinterop::TakeResult(QNetworkReply* reply, QString& text, int& status) {
    const Result result = m_results.take(reply);
    m_refused.remove(reply);
    text = result.text;
    status = result.done ? result.status : 0;
}

// Method 0 is GET and 2 is POST; for another number nothing is sent. The return value is true
// either way, so callers judge by status: -1 for not sent, 0 for no usable answer, otherwise the
// HTTP status.
bool jsinterop::SendRequest(const QString& url, QString& replyText, int& status, bool withAccountHeaders,
                            int method, const QByteArray& body) {
    QNetworkRequest request{QUrl(url)};
    if (withAccountHeaders) {
        AddAccountHeaders(request);
    }
    if (method == 2) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    }
    return SendPreparedRequest(replyText, status, method, request, body);
}

bool jsinterop::SendPreparedRequest(QString& replyText, int& status, int method,
                                    const QNetworkRequest& request, const QByteArray& body) {
    replyText.clear();
    status = -1;
    if (method == 0 || method == 2) {
        Exchange(request, method == 0 ? "GET" : "POST", body, replyText, status);
    }
    return true;
}

// Turns Qt's asynchronous request into a call that waits. The nested event loop keeps handling
// other events, and another exchange may start meanwhile; results are therefore filed under their
// reply.
void jsinterop::Exchange(QNetworkRequest request, const QByteArray& verb, const QByteArray& body,
                         QString& replyText, int& status) {
    // Everything the bridge sends carries an id, a signature or a session: never over plain http to
    // another machine.
    if (!CwqIsSafeWebAddress(request.url().toString())) {
        status = 0;
        return;
    }
    ApplyTransportSettings(request);
    auto* manager = new QNetworkAccessManager(this);
    // Connected before the loop's quit: slots run in connection order, so the result is stored by
    // the time the loop ends.
    connect(manager, &QNetworkAccessManager::finished, this, &jsinterop::finishedSlot);
    QEventLoop loop;
    connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply* reply = verb == "GET"    ? manager->get(request)
                           : verb == "POST" ? manager->post(request, body)
                                            : manager->put(request, body);
    m_results.insert(reply, Result{});
    CapReply(reply, m_installation.maxReplyBytes, m_refused);
    // Once the reply has finished, no further signal would end the loop, so it is not entered.
    if (!m_results.value(reply).done) {
        loop.exec();
    }
    TakeResult(reply, replyText, status);
    reply->deleteLater();
    manager->deleteLater();
}

// Unlike SendRequest it takes the verb as text, in upper or lower case, and allows PUT. The secure
// mode raises the address through SecureAddress and adds the secure session header. Another verb
// sends nothing and leaves status at -1.
bool jsinterop::SendFormRequest(const QString& url, QString& replyText, int& status, bool withAccountHeaders,
                                bool secure, const QString& method,
                                const QList<QPair<QString, QString>>& form) {
    replyText.clear();
    status = -1;
    const QString address = secure ? SecureAddress(url) : url;
    const QString verb = method.toUpper();
    if (verb != "GET" && verb != "POST" && verb != "PUT") {
        return true;
    }
    QNetworkRequest request{QUrl(address)};
    if (withAccountHeaders) {
        AddAccountHeaders(request);
    }
    if (secure) {
        request.setRawHeader("X-Secure-Session", m_strSecureSessionId.toUtf8());
    }
    // Names and values go percent-encoded, so that an "&" or "=" in a value stays inside it.
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty()) {
            body += '&';
        }
        // A field "a" with the value "x&y=1" becomes "a=x%26y%3D1". UrlEncode yields ASCII, so
        // toLatin1 loses nothing.
        body += UrlEncode(name).toLatin1() + '=' + UrlEncode(value).toLatin1();
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    Exchange(request, verb.toLatin1(), body, replyText, status);
    return true;
}

// Streams the body into a file that is committed only after status 200, with the writes done and
// the announced length reached. A failure after opening discards the file, so a partial download
// is not offered as a result.
bool jsinterop::DownloadFile(const QString& url, const QString& localPath, bool withAccountHeaders) {
    const QUrl address = QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || !CwqIsSafeWebAddress(address.toString())) {
        return false;
    }
    // Opened before the request, so a target that cannot be written costs no transfer.
    CztAtomicFile file{CztString(localPath.toStdString())};
    if (!file.IsOpen()) {
        return false;
    }
    QNetworkRequest request(address);
    ApplyTransportSettings(request);
    if (withAccountHeaders) {
        AddAccountHeaders(request);
    }
    auto* manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &jsinterop::finishedDownload);
    QEventLoop loop;
    connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply* reply = manager->get(request);
    m_results.insert(reply, Result{});
    CapReply(reply, m_installation.maxDownloadBytes, m_refused);
    // The body goes to the file as it comes: downloads are whole projects.
    std::int64_t written = 0;
    bool writeFailed = false;
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        const QByteArray piece = reply->readAll();
        // After a failed write, later pieces are read and dropped; the abort makes the reply
        // finish and so ends the loop.
        if (writeFailed || !file.Write(piece.constData(), static_cast<std::size_t>(piece.size()))) {
            writeFailed = true;
            reply->abort();
        }
        written += piece.size();
    });
    if (!m_results.value(reply).done) {
        loop.exec();
    }
    // Bytes that no readyRead signal has delivered are fetched here. An aborted reply is closed
    // and has none to give.
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!rest.isEmpty() && !file.Write(rest.constData(), static_cast<std::size_t>(rest.size()))) {
        writeFailed = true;
    }
    written += rest.size();
    QString ignored;
    int status = -1;
    TakeResult(reply, ignored, status);
    // Without a length header, as in a chunked reply, the size cannot be checked. With 1000 bytes
    // announced and 900 written the download fails.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool whole = !length.isValid() || length.toLongLong() == written;
    // The lambda above refers to local variables, while deleteLater keeps the reply alive past
    // this method, so the connection has to go first.
    reply->disconnect(this);
    reply->deleteLater();
    manager->deleteLater();
    if (status != 200 || writeFailed || !whole) {
        file.Discard();
        return false;
    }
    return file.Commit();
}

namespace {

// The text of the first child of every element of the name, in document order: empty for an element
// whose first child is no text. Nothing at all for a text that is not well-formed XML; QXmlStreamReader
// loads no external entity and limits the expansion of internal ones.
QStringList XmlFirstTexts(const QString& xml, const QString& tagName, bool& found) {
    QStringList values;
    found = false;
    QXmlStreamReader reader(xml);
    // Tags are compared as written, prefix included, and a prefix without a declaration is no
    // error.
    reader.setNamespaceProcessing(false);
    int pending = -1; // the element whose first child is still to come
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (pending >= 0) {
            // Text can arrive in several pieces, which are joined. Blank text is skipped unless it
            // is CDATA, so indentation before a child does not count as the first text.
            if (token == QXmlStreamReader::Characters && !(reader.isWhitespace() && !reader.isCDATA())) {
                values[pending] += reader.text();
                continue;
            }
            if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
                continue;
            }
            // Another kind of token ends the wait and falls through to the test below, so a nested
            // element of the same name still gets its own entry.
            pending = -1;
        }
        if (token == QXmlStreamReader::StartElement && reader.qualifiedName() == tagName) {
            values.append(QString());
            pending = static_cast<int>(values.size()) - 1;
        }
    }
    if (reader.hasError()) {
        return QStringList();
    }
    found = !values.isEmpty();
    return values;
}

} // namespace

// The index counts from 0. An absent element, an index out of range and an empty element give the
// same empty string; HasXmlElement tells an absent element from an empty one.
QString jsinterop::GetXmlValue(const QString& xml, const QString& tagName, int index) {
    bool found = false;
    const QStringList values = XmlFirstTexts(xml, tagName, found);
    return index >= 0 && index < values.size() ? values[index] : QString();
}

bool jsinterop::HasXmlElement(const QString& xml, const QString& tagName) {
    bool found = false;
    XmlFirstTexts(xml, tagName, found);
    return found;
}

// Works on UTF-8 bytes and keeps just letters, digits and "-._~". A space becomes "%20", not "+",
// and "é" becomes "%C3%A9".
QString jsinterop::UrlEncode(const QString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        // Unsigned, because the shifted value below is a table index and a plain char may be
        // negative.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out += QChar(b);
        } else {
            out += '%';
            out += QChar(kHex[b >> 4]);
            out += QChar(kHex[b & 15]);
        }
    }
    return out;
}

// HMAC with SHA-1, written out; the result is the Base64 of the 20-byte digest, 28 characters
// long.
QString jsinterop::SignRequest(const QByteArray& key, const QByteArray& message) {
    constexpr int kBlock = 64;
    // HMAC takes a key of up to one 64-byte block as it is and replaces a longer one by its hash,
    // so the loop below stays within the pads.
    QByteArray k = key.size() > kBlock ? QCryptographicHash::hash(key, QCryptographicHash::Sha1) : key;
    QByteArray inner(kBlock, char(0x36));
    QByteArray outer(kBlock, char(0x5C));
    // Pad bytes beyond the key keep their value, which equals an XOR with the zero bytes that the
    // standard fills a short key up with.
    for (qsizetype i = 0; i < k.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ k[i]);
        outer[i] = static_cast<char>(outer[i] ^ k[i]);
    }
    const QByteArray innerDigest = QCryptographicHash::hash(inner + message, QCryptographicHash::Sha1);
    return QString::fromLatin1(
        QCryptographicHash::hash(outer + innerDigest, QCryptographicHash::Sha1).toBase64());
}
