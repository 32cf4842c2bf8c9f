/*
 * Composes database domain names, queue names and storage keys derived from file content. Domain
 * names are built together, on first use or through CwqAwsSession::BuildDomainNames, and kept in
 * one shared record with the version text and the configuration suffix; each access takes that
 * record's lock for a single step and copies text in or out. Storage keys use no shared state: the
 * file's bytes are hashed with SHA-1, written in a Base64 variant, cut into pieces and joined with
 * the file size and the caller's number.
 */
#include "cloud/store/wqStoreNames.h"

#include "cloud/store/wqAwsSession.h"

#include <QFile>
#include <QStringList>

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// The values index both kKindNames and Names::domains, so a new kind goes before KindCount and its
// text at the same position in the table. A shifted table would give one domain another's name.
enum DomainKind {
    Projects,
    Files,
    Users,
    Progress,
    ErrorMsgs,
    Cip,
    Workers,
    Config,
    Machines,
    Engine,
    KindCount
};

constexpr std::array<const char*, KindCount> kKindNames = {
    "Projects", "Files", "Users", "Progress", "ErrorMsgs", "CIP", "Workers", "Config", "Machines", "Engine"};

// The names are read from the upload threads too, so they sit behind one lock.
struct Names {
    std::mutex lock;
    std::array<CztString, KindCount> domains;
    CztString domainSuffix = "-Prod";
    CztString versionText;
    CztString configSuffix;
};

Names& TheNames() {
    static Names names;
    return names;
}

// The caller must already hold names.lock, because a std::mutex cannot be taken twice by the same
// thread. Every slot is rewritten; the Files slot, for example, ends in "Files-Prod" with the
// default suffix.
void BuildLocked(Names& names) {
    for (int k = 0; k < KindCount; ++k) {
        names.domains[k] = CztString("Skyloom.labs.") + CztString(kKindNames[k]) + names.domainSuffix;
    }
}

std::string DomainName(DomainKind kind) {
    Names& names = TheNames();
    std::lock_guard guard(names.lock);
    if (names.domains[kind].IsEmpty()) {
        BuildLocked(names);
    }
    // The returned string is made while the lock is still held, so a rebuild on another thread
    // cannot change it halfway.
    return names.domains[kind].ToUtf8();
}

} // namespace

void CwqAwsSession::BuildDomainNames() {
    Names& names = TheNames();
    std::lock_guard guard(names.lock);
    BuildLocked(names);
}

std::string CwqProjectsDomainName(const CztString&) { return DomainName(Projects); }
std::string CwqFilesDomainName(const CztString&) { return DomainName(Files); }
std::string CwqUsersDomainName(const CztString&) { return DomainName(Users); }
std::string CwqErrorMsgsDomainName(const CztString&) { return DomainName(ErrorMsgs); }

std::string CwqProgressDomainName(const CztString& text) {
    // DomainName has released the lock by the time CwqVersionText takes it; holding it across both
    // calls would deadlock.
    const std::string domain = DomainName(Progress);
    return domain + "." + (text.IsEmpty() ? CwqVersionText() : text).ToUtf8();
}

CztString CwqVersionText() {
    Names& names = TheNames();
    std::lock_guard guard(names.lock);
    return names.versionText;
}

void CwqSetVersionText(CztString text) {
    Names& names = TheNames();
    std::lock_guard guard(names.lock);
    names.versionText = std::move(text);
}

void CwqSetConfigSuffix(const std::string& suffix) {
    Names& names = TheNames();
    std::lock_guard guard(names.lock);
    names.configSuffix = CztString(suffix);
}

std::string CwqConfigSuffix() {
    Names& names = TheNames();
    std::lock_guard guard(names.lock);
    return names.configSuffix.ToUtf8();
}

std::string CwqExtractQueueName(bool withSuffix) {
    return std::string("prodskyloomqueue-extract") + (withSuffix ? CwqConfigSuffix() : std::string());
}

std::string CwqCalibQueueName(bool withSuffix) {
    return std::string("prodskyloomqueue-calib") + (withSuffix ? CwqConfigSuffix() : std::string());
}

CztString CwqDataBucketName() { return CztString("data.skyloom-labs.example"); }

CztString CwqTrackingUrl() { return CztString("http://track.skyloom-labs.example/t.gif"); }

CztString CwqBase64Encode(const unsigned char* digest20) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789P1";
    std::string out;
    out.reserve(28);
    // Seven rounds cover the 20 bytes: six full groups give 24 characters, and the last, at i =
    // 18, has only two bytes and gives 3. The closing "=" makes 28.
    for (int i = 0; i < 20; i += 3) {
        const unsigned b0 = digest20[i];
        const unsigned b1 = digest20[i + 1];
        const unsigned b2 = i + 2 < 20 ? digest20[i + 2] : 0u;
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3u) << 4) | (b1 >> 4)];
        out += kAlphabet[((b1 & 15u) << 2) | (b2 >> 6)];
        if (i + 2 < 20) {
            out += kAlphabet[b2 & 63u];
        }
    }
    out += '=';
    return CztString(out);
}

CztString CwqContentKey(const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    // SHA-1 fills the first 20 bytes of the buffer, exactly what CwqBase64Encode reads.
    EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr);
    return CwqBase64Encode(digest);
}

QString CwqFileContentKey(const CztString& path) {
    // Streamed: photos of many megabytes are not held whole; the digest is the same.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) {
        return QString::fromStdU16String(CwqContentKey(nullptr, 0).Text());
    }
    QFile file(QString::fromStdU16String(path.Text()));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(block.data(), block.size());
            if (got < 0) {
                // A read that fails midway counts as an unreadable file.
                EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr);
                break;
            }
            if (got == 0) {
                break;
            }
            EVP_DigestUpdate(context.get(), block.constData(), static_cast<std::size_t>(got));
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromStdU16String(CwqBase64Encode(digest).Text());
}

QString CwqChunkText(const QString& text, int n) {
    // A step of zero or less would keep the loop below from ever reaching the end. With n = 4,
    // "abcdefghij" becomes "abcd/efgh/ij".
    if (n <= 0) {
        return text;
    }
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += n) {
        pieces << text.mid(at, n);
    }
    return pieces.join(QLatin1Char('/'));
}

QString CwqStoredFileKey(const CztString& path, int number) {
    const QString content = CwqFileContentKey(path);
    // The cast keeps the size modulo 2^32: a file of 5368709120 bytes is recorded as 1073741824.
    const auto size = static_cast<std::uint32_t>(QFile(QString::fromStdU16String(path.Text())).size());
    return CwqChunkText(content, 4) + QStringLiteral("-%1-%2").arg(size).arg(number);
}

QString CwqPhotoStorageKey(const CztString& photoFile, int number) {
    return QStringLiteral("IMAGES/") + CwqStoredFileKey(photoFile, number);
}
