/*
 * Runs signed requests against an S3-style object store and the SQS and SimpleDB query interfaces
 * through libcurl, and fetches plain text unsigned. A pool fixes keys, host and settings when it
 * is built and lends out connections; a proxy change raises its generation, so that connections
 * lent earlier are dropped on return. Each operation fills a Request, and Perform runs it with
 * callbacks that note the outcome in a Transfer on the stack, then returns a Reply or throws
 * AWSException. The stop flag belongs to a thread, so it must be set on the thread that transfers.
 */
#include "cloud/store/wqAwsKit.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

// Held through shared_ptr by the pool and its connections, so a connection on loan can outlive its
// pool. Nothing changes it after the pool's constructor, which is why it is read without a lock.
// The secret is wiped when the last owner goes.
struct CwqPoolShared {
    std::string keyId;
    std::string secret;
    std::string host;
    std::string scheme;
    CwqStoreInstallation installation;

    ~CwqPoolShared() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

namespace {

std::mutex& InstallationLock() {
    static std::mutex lock;
    return lock;
}

// Reach it with InstallationLock held; both accessors below do so and copy the value in or out.
CwqStoreInstallation& Installation() {
    static CwqStoreInstallation installation;
    return installation;
}

// Strips the port and the brackets first: "[::1]:9000" gives "::1" and "localhost:8080" gives
// "localhost". An IPv6 address needs its brackets, because without them the text is cut at its
// first colon.
bool IsLoopbackHost(const std::string& hostAndPort) {
    std::string host = hostAndPort;
    if (host.starts_with("[")) {
        host = host.substr(1, host.find(']') == std::string::npos ? std::string::npos : host.find(']') - 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

std::string Base64(const unsigned char* data, std::size_t size) {
    // EVP_EncodeBlock also writes a closing null, hence the extra byte. A 20-byte SHA-1 code needs
    // 4 * 7 + 1 = 29 bytes, and the resize below leaves the 28 characters.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The HTTP date in English whatever the locale.
std::string HttpDate(std::time_t now) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    gmtime_r(&now, &t);
    char out[96];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return out;
}

// Changes ASCII letters alone and ignores the locale, so the signed text comes out the same on
// every machine.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

CURLcode AddExtraCa(CURL*, void* sslContext, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // A file that does not load trusts nothing more: verification then fails on its own.
    if (store == nullptr ||
        X509_STORE_load_file(store, static_cast<const std::string*>(file)->c_str()) != 1) {
        // OpenSSL keeps errors in a queue per thread; one left here could be taken for a failure
        // of the handshake that follows.
        ERR_clear_error();
    }
    return CURLE_OK;
}

} // namespace

void CwqSetStoreInstallation(const CwqStoreInstallation& installation) {
    std::lock_guard guard(InstallationLock());
    Installation() = installation;
}

// Returns a copy. A pool takes its copy at construction, so a later CwqSetStoreInstallation
// reaches new pools and new CwqFetchText calls, not pools that already exist.
CwqStoreInstallation CwqGetStoreInstallation() {
    std::lock_guard guard(InstallationLock());
    return Installation();
}

// Time 0 gives "1970-01-01T00:00:00Z", or the same without the "Z" when withZone is false.
std::string CwqIsoUtcTime(std::time_t time, bool withZone) {
    std::tm t{};
    gmtime_r(&time, &t);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%s", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, withZone ? "Z" : "");
    return out;
}

std::string CwqHmacSha1Base64(const std::string& secret, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    return Base64(mac, length);
}

// Works on bytes, so a UTF-8 "é" becomes "%C3%A9", and a space becomes "%20", not "+". With
// keepSlash "a b/c" gives "a%20b/c", without it "a%20b%2Fc". The signatures are computed over this
// output, so a change here must suit what the service computes.
std::string CwqUriEncode(const std::string& text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------

struct CwqAwsConnection::Request {
    const char* operation = "";
    std::string key; // named in failure texts
    std::string method = "GET";
    std::string path;  // encoded
    std::string query; // encoded, without "?"
    std::vector<std::string> headers;
    std::string body;
    // Borrowed from the caller and not closed here.
    int fd = -1;
    std::int64_t uploadSize = 0;
    // Borrowed, so it must live until Perform returns. It gets the data, its size and the
    // announced length, or -1 if none was announced. When null, the body is collected in the
    // Reply.
    const std::function<bool(const char*, std::size_t, std::int64_t)>* sink = nullptr;
    bool authNeeded = false; // a proxy's demand for credentials raises "AUTH NEEDED"
};

struct CwqAwsConnection::Reply {
    long status = 0;
    QByteArray body;
    // Stays -1 when the reply announced no length; received counts the bytes whether they went to
    // the sink or into body.
    std::int64_t contentLength = -1;
    std::int64_t received = 0;
};

namespace {

// State of one transfer, shared by the libcurl callbacks. A callback that gives up sets a flag
// here before it returns its abort value, because libcurl's own code would just say that a
// callback aborted.
struct Transfer {
    const CwqStoreInstallation* installation = nullptr;
    const std::function<bool(const char*, std::size_t, std::int64_t)>* sink = nullptr;
    int fd = -1;
    std::int64_t uploadSize = 0;
    std::int64_t uploaded = 0;
    const char* uploadData = nullptr; // a request body in memory
    std::size_t uploadDataSize = 0;
    int status = 0;
    bool proxyAuth = false;
    bool tooLarge = false;
    bool sinkRefused = false;
    bool readFailed = false;
    std::int64_t contentLength = -1;
    std::int64_t received = 0;
    QByteArray body;
    bool stalled = false;
    bool stopped = false;
    // Starting at -1 makes the first progress call count as movement even at zero bytes, which
    // sets lastMove anew.
    curl_off_t moved = -1; // bytes up and down at the last progress
    std::chrono::steady_clock::time_point lastMove;
};

// Borrowed pointer, one for each thread: stopping one worker leaves transfers on other threads
// alone.
thread_local const std::atomic<bool>* t_stopFlag = nullptr;

// Gives a transfer up when its thread was asked to stop, or when no byte moved either way for the stall time.
// libcurl's own low-speed limit averages over a window of seconds, so a request body sent at the start keeps
// it from firing for a while after the service went silent.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    if (t_stopFlag != nullptr && t_stopFlag->load()) {
        t->stopped = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    // Tests for a difference, not for growth, so a total that falls back when libcurl starts its
    // counters again is movement too.
    if (downloaded + uploaded != t->moved) {
        t->moved = downloaded + uploaded;
        t->lastMove = now;
        return 0;
    }
    // With a limit of 30 seconds, a total that has stood at 5000 bytes for 31 seconds ends the
    // transfer, which Perform reports as "no reply".
    if (now - t->lastMove > std::chrono::seconds(t->installation->lowSpeedSeconds)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    int status = 0;
    std::string reason;
    if (CwqParseStatusLine(line, status, reason)) {
        t->status = status;
        // One transfer can bring several header blocks, such as a proxy's answer to CONNECT before
        // the service's own. Each status line starts afresh, so a length from an earlier block is
        // not held against the final body.
        t->contentLength = -1;
        if (line.find("407 Proxy") != std::string_view::npos) {
            t->proxyAuth = true;
        }
        return size * count;
    }
    std::string name;
    std::string value;
    if (CwqParseHeaderLine(line, name, value) && name == "content-length") {
        std::int64_t length = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The whole value must be a number: "12abc" or "-5" is ignored and the length stays
        // unknown.
        if (ec == std::errc() && p == value.data() + value.size() && length >= 0) {
            t->contentLength = length;
        }
    }
    return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Only a 2xx body goes to the sink. An error reply is collected in memory, where Perform looks
    // for its error code, so its text does not end up in the caller's file.
    const bool toSink = t->sink != nullptr && t->status >= 200 && t->status < 300;
    const std::int64_t cap = toSink ? t->installation->maxDownloadBytes : t->installation->maxReplyBytes;
    // Checked before the piece is kept: with a cap of 1000 and 900 received, a piece of 200 is
    // refused whole. An announced length above the cap ends the transfer at the first piece.
    if (t->received + static_cast<std::int64_t>(n) > cap || t->contentLength > cap) {
        t->tooLarge = true;
        // Any count other than n makes libcurl abort the transfer.
        return 0;
    }
    t->received += static_cast<std::int64_t>(n);
    if (toSink) {
        if (!(*t->sink)(data, n, t->contentLength)) {
            t->sinkRefused = true;
            return 0;
        }
    } else {
        t->body.append(data, static_cast<qsizetype>(n));
    }
    return n;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t room = size * count;
    if (t->uploadData != nullptr) {
        const std::size_t n = std::min(room, t->uploadDataSize - static_cast<std::size_t>(t->uploaded));
        std::memcpy(buffer, t->uploadData + t->uploaded, n);
        t->uploaded += static_cast<std::int64_t>(n);
        return n;
    }
    const std::int64_t left = t->uploadSize - t->uploaded;
    if (left <= 0) {
        return 0;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(room)));
    ssize_t got;
    do {
        // Reads at an explicit offset, so the descriptor's own position neither matters nor moves.
        // PutObject may therefore leave it at the end after measuring the file.
        got = pread(t->fd, buffer, want, t->uploaded);
    } while (got < 0 && errno == EINTR);
    // A file that shrank under us would send a short body: give the transfer up instead.
    if (got <= 0) {
        t->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    t->uploaded += got;
    return static_cast<std::size_t>(got);
}

// libcurl calls this to send a body again, for instance when a reused connection turns out to be
// closed. Setting the offset is enough, because OnRead takes its position from it.
int OnSeek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    t->uploaded = offset;
    return CURL_SEEKFUNC_OK;
}

} // namespace

// curl_easy_init can return null; the constructor lets that pass and Perform reports it as "no
// connection".
CwqAwsConnection::CwqAwsConnection(std::shared_ptr<const CwqPoolShared> shared, std::uint64_t generation,
                                   CwqProxyOptions proxy)
    : m_shared(std::move(shared)), m_generation(generation), m_proxy(std::move(proxy)),
      m_curl(curl_easy_init()) {}

CwqAwsConnection::~CwqAwsConnection() {
    if (m_curl != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
    }
}

// Runs one request to its end on this connection's handle, which must not be used by two threads
// at once. A request with a body serves for one call, since the body is wiped afterwards.
CwqAwsConnection::Reply CwqAwsConnection::Perform(Request& request) {
    CURL* curl = static_cast<CURL*>(m_curl);
    // Always throws, so the code after a call to it is not reached. The texts read like "get
    // photos/a.jpg: status 404 NoSuchKey"; the key is left out when empty.
    const auto fail = [&](const std::string& what) {
        std::string text = std::string(request.operation);
        if (!request.key.empty()) {
            text += " " + request.key;
        }
        throw AWSException(text + ": " + what);
    };
    if (curl == nullptr) {
        fail("no connection");
    }
    const CwqStoreInstallation& installation = m_shared->installation;
    // Clears the options of the previous request but keeps the handle's open connections, so the
    // next request to the host can skip the handshake.
    curl_easy_reset(curl);

    const std::string url = m_shared->scheme + "://" + m_shared->host + request.path +
                            (request.query.empty() ? std::string() : "?" + request.query);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed; its 3xx status ends in the status failure below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, installation.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, installation.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!installation.extraCaFile.empty()) {
        // The extra authorities are added to the store curl builds, which must then not be shared.
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddExtraCa);
        // Points into the shared settings, which m_shared keeps alive during the transfer.
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &installation.extraCaFile);
    }
    // Only the pool's proxy: an empty text also keeps libcurl from reading the proxy variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, m_proxy.proxy.c_str());
    // The empty list also overrides the no_proxy variable, which could otherwise exempt hosts from
    // the pool's proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!m_proxy.proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                         m_proxy.socks == 4   ? static_cast<long>(CURLPROXY_SOCKS4)
                         : m_proxy.socks == 5 ? static_cast<long>(CURLPROXY_SOCKS5)
                                              : static_cast<long>(CURLPROXY_HTTP));
        if (!m_proxy.login.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, m_proxy.login.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, m_proxy.password.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    }

    Transfer transfer;
    transfer.installation = &installation;
    transfer.sink = request.sink;
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Bodies reach the file in large pieces: fewer writes per object.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    // The stall clock starts here, not at the epoch default, which would look like an endless
    // pause.
    transfer.lastMove = std::chrono::steady_clock::now();
    // libcurl does not call the progress function unless this is switched off, and the stop flag
    // and stall check depend on that call.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    if (request.method == "PUT") {
        transfer.fd = request.fd;
        transfer.uploadSize = request.uploadSize;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // Larger reads of the file: fewer system calls per object.
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, OnSeek);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.uploadSize));
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy these bytes. The body must stay unchanged until curl_easy_perform
        // has returned, and is wiped only after that.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_slist* headers = nullptr;
    // The service answers at once; waiting for "100 Continue" only costs a round trip.
    headers = curl_slist_append(headers, "Expect:");
    for (const std::string& header : request.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(curl);
    long connectCode = 0;
    // For https through a proxy, the proxy's refusal answers the CONNECT request, so its 407 is
    // read from here as well as from the headers.
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // The header list holds the signature: wipe it before it goes back to the heap.
    for (curl_slist* h = headers; h != nullptr; h = h->next) {
        OPENSSL_cleanse(h->data, std::strlen(h->data));
    }
    curl_slist_free_all(headers);
    if (!request.body.empty()) {
        OPENSSL_cleanse(request.body.data(), request.body.size());
    }

    // The flags come before rc because they name the cause: a refused sink, for example, would
    // otherwise show up as libcurl's general write error. The status is judged only once the
    // transfer itself went well.
    if (transfer.proxyAuth || connectCode == 407) {
        if (request.authNeeded) {
            // Thrown bare, without operation or key. GetObject is the operation that asks for it.
            throw AWSException("AUTH NEEDED");
        }
        fail("proxy authentication required");
    }
    if (transfer.tooLarge) {
        fail("reply too large");
    }
    if (transfer.stopped) {
        fail("stopped");
    }
    if (transfer.stalled) {
        fail("no reply");
    }
    if (transfer.readFailed) {
        fail("local file read failed");
    }
    if (transfer.sinkRefused) {
        fail("local file write failed");
    }
    if (rc != CURLE_OK) {
        fail(curl_easy_strerror(rc));
    }
    if (transfer.status < 200 || transfer.status >= 300) {
        const std::string code = CwqParseErrorCode(transfer.body);
        fail("status " + std::to_string(transfer.status) + (code.empty() ? std::string() : " " + code));
    }
    // Catches a body shorter than announced, such as 4096 bytes received of 5000. A sink has
    // already been given those bytes by then.
    if (transfer.contentLength >= 0 && transfer.received != transfer.contentLength) {
        fail("reply cut short");
    }
    Reply reply;
    reply.status = transfer.status;
    reply.body = std::move(transfer.body);
    reply.contentLength = transfer.contentLength;
    reply.received = transfer.received;
    return reply;
}

namespace {

// REST-style signature of an object request: verb, content MD5 (none), content type, date, the
// "x-amz-" headers in name order and the resource.
std::vector<std::string> SignedRestHeaders(const CwqPoolShared& shared, const std::string& method,
                                           const std::string& resource, const std::string& contentType,
                                           const std::map<std::string, std::string>* amzHeaders) {
    // Formatted once and used for both the signature and the Date header; two separate readings of
    // the clock could differ by a second and break the signature.
    const std::string date = HttpDate(std::time(nullptr));
    std::string text = method + "\n\n" + contentType + "\n" + date + "\n";
    std::vector<std::string> headers;
    if (amzHeaders != nullptr) {
        std::map<std::string, std::string> sorted;
        for (const auto& [name, value] : *amzHeaders) {
            // The map gives the name order the signature needs. Names that differ only in case
            // fall together here, and the later one replaces the earlier.
            sorted[Lower(name)] = value;
        }
        for (const auto& [name, value] : sorted) {
            text.append(name).append(":").append(value).append("\n");
            headers.push_back(std::string(name).append(": ").append(value));
        }
    }
    text += resource;
    headers.push_back("Date: " + date);
    // For an empty type libcurl sends no such header, which agrees with the empty line in the
    // signed text.
    headers.push_back("Content-Type: " + contentType);
    headers.push_back("Authorization: AWS " + shared.keyId + ":" + CwqHmacSha1Base64(shared.secret, text));
    OPENSSL_cleanse(text.data(), text.size());
    return headers;
}

} // namespace

// Signs and posts a form-encoded call. std::map sorts the names by byte, as signature version 2
// demands, so "AWSAccessKeyId" comes before "Action" because "W" sorts before "c". The path must
// arrive already encoded, since it is signed and sent as it stands.
CwqAwsConnection::Reply CwqAwsConnection::QueryRequest(const char* operation, const std::string& path,
                                                       std::map<std::string, std::string> params) {
    params["AWSAccessKeyId"] = m_shared->keyId;
    params["SignatureVersion"] = "2";
    params["SignatureMethod"] = "HmacSHA1";
    params["Timestamp"] = CwqIsoUtcTime(std::time(nullptr), true);
    std::string canonical;
    for (const auto& [name, value] : params) {
        canonical +=
            (canonical.empty() ? "" : "&") + CwqUriEncode(name, false) + "=" + CwqUriEncode(value, false);
    }
    std::string text = "POST\n" + Lower(m_shared->host) + "\n" + path + "\n" + canonical;
    Request request;
    request.operation = operation;
    request.method = "POST";
    request.path = path;
    // The signature is added after signing and is not part of the signed text. It needs encoding
    // because Base64 can contain "+", "/" and "=", which have meanings of their own in a form.
    request.body = canonical + "&Signature=" + CwqUriEncode(CwqHmacSha1Base64(m_shared->secret, text), false);
    request.headers.push_back("Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    OPENSSL_cleanse(text.data(), text.size());
    OPENSSL_cleanse(canonical.data(), canonical.size());
    return Perform(request);
}

void CwqAwsConnection::PutObject(const std::string& bucket, const std::string& key, int fd, std::int64_t size,
                                 const std::string& contentType,
                                 const std::map<std::string, std::string>* headers) {
    // A negative size means the whole file, measured by seeking to its end. The upload begins at
    // offset 0 wherever the descriptor stood, and the caller still owns the descriptor.
    if (size < 0) {
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            throw AWSException("put " + key + ": local file not readable");
        }
        size = end;
    }
    Request request;
    request.operation = "put";
    request.key = key;
    request.method = "PUT";
    request.path = "/" + CwqUriEncode(bucket, false) + "/" + CwqUriEncode(key, true);
    request.headers = SignedRestHeaders(*m_shared, "PUT", request.path, contentType, headers);
    request.fd = fd;
    request.uploadSize = size;
    Perform(request);
}

// Returns the announced length, or the count of bytes received if none was announced. The sink is
// fed while the transfer runs, so after an exception the caller may hold part of an object and
// must discard it.
std::int64_t
CwqAwsConnection::GetObject(const std::string& bucket, const std::string& key,
                            const std::function<bool(const char*, std::size_t, std::int64_t)>& sink) {
    Request request;
    request.operation = "get";
    request.key = key;
    request.path = "/" + CwqUriEncode(bucket, false) + "/" + CwqUriEncode(key, true);
    request.headers = SignedRestHeaders(*m_shared, "GET", request.path, "", nullptr);
    request.sink = &sink;
    request.authNeeded = true;
    const Reply reply = Perform(request);
    return reply.contentLength >= 0 ? reply.contentLength : reply.received;
}

std::vector<CwqBucketEntry> CwqAwsConnection::ListBucket(const std::string& bucket,
                                                         const std::string& prefix) {
    std::vector<CwqBucketEntry> entries;
    std::string marker;
    // Each page moves the marker on; a service that repeats itself is not followed round in circles.
    for (int page = 0; page < 10000; ++page) {
        Request request;
        request.operation = "list";
        request.key = prefix;
        request.path = "/" + CwqUriEncode(bucket, false) + "/";
        request.query = "prefix=" + CwqUriEncode(prefix, false);
        if (!marker.empty()) {
            request.query += "&marker=" + CwqUriEncode(marker, false);
        }
        // Only the path is signed; prefix and marker stay outside the signature, so the resource
        // is the same for each page.
        request.headers = SignedRestHeaders(*m_shared, "GET", request.path, "", nullptr);
        const Reply reply = Perform(request);
        bool truncated = false;
        std::string next;
        if (!CwqParseListBucket(reply.body, entries, truncated, next)) {
            throw AWSException("list " + prefix + ": unreadable reply");
        }
        if (!truncated) {
            return entries;
        }
        // The new marker must sort after the old one. A truncated page that gives "a/9" again
        // after "a/9", or gives no marker at all, ends in an exception instead of a loop.
        if (next <= marker) {
            throw AWSException("list " + prefix + ": listing does not advance");
        }
        marker = next;
    }
    throw AWSException("list " + prefix + ": too many pages");
}

void CwqAwsConnection::DeleteObject(const std::string& bucket, const std::string& key) {
    Request request;
    request.operation = "delete";
    request.key = key;
    request.method = "DELETE";
    request.path = "/" + CwqUriEncode(bucket, false) + "/" + CwqUriEncode(key, true);
    request.headers = SignedRestHeaders(*m_shared, "DELETE", request.path, "", nullptr);
    Perform(request);
}

std::vector<std::string> CwqAwsConnection::ListQueues(const std::string& prefix) {
    const Reply reply =
        QueryRequest("list queues", "/",
                     {{"Action", "ListQueues"}, {"QueueNamePrefix", prefix}, {"Version", "2012-11-05"}});
    std::vector<std::string> urls;
    if (!CwqParseListQueues(reply.body, urls)) {
        throw AWSException("list queues " + prefix + ": unreadable reply");
    }
    return urls;
}

void CwqAwsConnection::CreateQueue(const std::string& name) {
    QueryRequest("create queue", "/",
                 {{"Action", "CreateQueue"}, {"QueueName", name}, {"Version", "2012-11-05"}});
}

void CwqAwsConnection::SendMessage(const std::string& queueUrl, const std::string& message) {
    // The queue is named by the path of its address; the pool's host serves it.
    std::string path = "/";
    if (const std::size_t scheme = queueUrl.find("://"); scheme != std::string::npos) {
        const std::size_t slash = queueUrl.find('/', scheme + 3);
        if (slash != std::string::npos) {
            path = queueUrl.substr(slash);
        }
    }
    QueryRequest("send message", CwqUriEncode(path, true),
                 {{"Action", "SendMessage"}, {"MessageBody", message}, {"Version", "2012-11-05"}});
}

// Fetches one page. The caller passes nextTokenOut back as nextToken to go on; an empty nextToken
// asks for the first page.
void CwqAwsConnection::QueryWithAttributes(const std::string& domain, const std::string& query,
                                           const std::vector<std::string>& attributeNames, int maxItems,
                                           const std::string& nextToken, std::vector<CwqAwsQueryItem>& items,
                                           std::string& nextTokenOut) {
    std::map<std::string, std::string> params{{"Action", "QueryWithAttributes"},
                                              {"DomainName", domain},
                                              {"MaxNumberOfItems", std::to_string(maxItems)},
                                              {"Version", "2009-04-15"}};
    if (!query.empty()) {
        params["QueryExpression"] = query;
    }
    if (!nextToken.empty()) {
        params["NextToken"] = nextToken;
    }
    for (std::size_t i = 0; i < attributeNames.size(); ++i) {
        // Numbering starts at 1. The signed order is that of text, so "AttributeName.10" stands
        // before "AttributeName.2"; the map in QueryRequest sees to that.
        params["AttributeName." + std::to_string(i + 1)] = attributeNames[i];
    }
    const Reply reply = QueryRequest("query", "/", std::move(params));
    if (!CwqParseQueryWithAttributes(reply.body, items, nextTokenOut)) {
        throw AWSException("query " + domain + ": unreadable reply");
    }
}

void CwqAwsConnection::DeleteAttributes(const std::string& domain, const std::string& item,
                                        const std::vector<CwqAttribute>& attributes) {
    std::map<std::string, std::string> params{{"Action", "DeleteAttributes"},
                                              {"DomainName", domain},
                                              {"ItemName", item},
                                              {"Version", "2009-04-15"}};
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const std::string n = "Attribute." + std::to_string(i + 1);
        params[n + ".Name"] = attributes[i].name;
        // Without a value SimpleDB removes every value of that attribute, and with no attributes
        // at all it removes the whole item, so an empty list is not a harmless call.
        if (!attributes[i].value.empty()) {
            params[n + ".Value"] = attributes[i].value;
        }
    }
    QueryRequest("delete attributes", "/", std::move(params));
}

// ---------------------------------------------------------------------------------------------------

CwqAwsConnectionPool::CwqAwsConnectionPool(int size, const std::string& keyId, const std::string& secret,
                                           const std::string& host)
    : m_size(size) {
    auto shared = std::make_shared<CwqPoolShared>();
    shared->keyId = keyId;
    shared->secret = secret;
    shared->host = host;
    shared->installation = CwqGetStoreInstallation();
    // Plain http is used for a loopback host unless loopbackTls is set; other hosts get https.
    shared->scheme = IsLoopbackHost(host) && !shared->installation.loopbackTls ? "http" : "https";
    m_shared = std::move(shared);
    // Creating a handle opens no connection to the host; that happens at its first request.
    for (int i = 0; i < size; ++i) {
        m_idle.push_back(std::make_unique<CwqAwsConnection>(m_shared, m_generation, m_proxy));
    }
}

CwqAwsConnectionPool::~CwqAwsConnectionPool() = default;

// Does not wait: when no connection is idle it makes a new one. The pool's size thus limits how
// many are kept, not how many are on loan.
std::unique_ptr<CwqAwsConnection> CwqAwsConnectionPool::Take() {
    std::lock_guard guard(m_lock);
    if (!m_idle.empty()) {
        std::unique_ptr<CwqAwsConnection> connection = std::move(m_idle.back());
        m_idle.pop_back();
        return connection;
    }
    return std::make_unique<CwqAwsConnection>(m_shared, m_generation, m_proxy);
}

void CwqAwsConnectionPool::GiveBack(std::unique_ptr<CwqAwsConnection> connection) {
    if (!connection) {
        return;
    }
    std::unique_lock guard(m_lock);
    // A connection made before the last SetProxy carries the old proxy and an old generation, so
    // it is not kept. Neither is one beyond the pool's size.
    if (connection->Generation() == m_generation && static_cast<int>(m_idle.size()) < m_size) {
        m_idle.push_back(std::move(connection));
        return;
    }
    // Closing a connection can take a while, so it happens after the lock is released and other
    // threads need not wait for it.
    guard.unlock();
    connection.reset();
}

void CwqAwsConnectionPool::SetProxy(const std::string& proxy, const std::string& login,
                                    const std::string& password, bool socks4, bool socks5) {
    // Declared before the guard and so destroyed after it: the old connections close once the lock
    // is free. Swapping the two declarations would close them under the lock.
    std::vector<std::unique_ptr<CwqAwsConnection>> dropped;
    std::lock_guard guard(m_lock);
    m_proxy = CwqProxyOptions();
    if (!proxy.empty()) {
        m_proxy.proxy = proxy;
        if (!login.empty()) {
            m_proxy.login = login;
            m_proxy.password = password;
        }
        // socks5 wins if both are set; 0 means an HTTP proxy.
        m_proxy.socks = socks5 ? 5 : socks4 ? 4 : 0;
    }
    // A connection lent at generation 3 no longer matches once this makes it 4, so GiveBack drops
    // it. Until then it finishes its work through the old proxy.
    ++m_generation;
    dropped.swap(m_idle);
}

// Needs no lock, because m_shared is not replaced after construction.
const std::string& CwqAwsConnectionPool::Host() const { return m_shared->host; }

CwqProxyOptions CwqAwsConnectionPool::Proxy() const {
    std::lock_guard guard(m_lock);
    return m_proxy;
}

// Sets up libcurl for the process. The function-local static in getInstance makes it run once,
// even when several threads arrive together.
AWSConnectionFactory::AWSConnectionFactory() { curl_global_init(CURL_GLOBAL_DEFAULT); }

AWSConnectionFactory& AWSConnectionFactory::getInstance() {
    static AWSConnectionFactory factory;
    return factory;
}

std::unique_ptr<CwqAwsConnectionPool> AWSConnectionFactory::CreatePool(int size, const std::string& keyId,
                                                                       const std::string& secret,
                                                                       const std::string& host) {
    return std::make_unique<CwqAwsConnectionPool>(size, keyId, secret, host);
}

// Fetches an address without signature or proxy and returns false on failure, leaving text as it
// was. No progress callback is set, so the thread's stop flag does not end this transfer; the
// connect timeout and libcurl's low-speed limit bound it.
bool CwqFetchText(const std::string& url, std::int64_t cap, std::string& text) {
    // Called only for its effect: libcurl's global setup must be done before a handle is made.
    AWSConnectionFactory::getInstance();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return false;
    }
    const CwqStoreInstallation installation = CwqGetStoreInstallation();
    CwqStoreInstallation capped = installation;
    // With no sink, OnBody measures against maxReplyBytes, so the caller's cap is placed there in
    // a private copy of the settings.
    capped.maxReplyBytes = cap;
    Transfer transfer;
    transfer.installation = &capped;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, installation.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, installation.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // A file address has no status line.
    const bool statusOk = transfer.status == 0 || (transfer.status >= 200 && transfer.status < 300);
    if (rc != CURLE_OK || !statusOk || transfer.tooLarge) {
        return false;
    }
    text.assign(transfer.body.constData(), static_cast<std::size_t>(transfer.body.size()));
    return true;
}

// The flag is not copied and must outlive the transfers of this thread; pass null to detach it
// before it goes away.
void CwqSetTransferStopFlag(const std::atomic<bool>* flag) { t_stopFlag = flag; }

// Makes the same test as OnProgress, for work between transfers; false when the thread has no
// flag.
bool CwqTransferStopRequested() { return t_stopFlag != nullptr && t_stopFlag->load(); }
