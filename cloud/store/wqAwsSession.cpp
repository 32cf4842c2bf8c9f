/*
 * Runs storage, queue and table operations over pooled connections and turns service exceptions
 * into result codes. The constructor picks the hosts, builds the pools from the credentials, wipes
 * its copies and may then contact the queue service at once. A network operation checks its pool,
 * borrows a connection for its scope and prints a caught AWSException to standard error.
 * Compressed transfers pass through temporary files whose guards remove them on return, and a
 * verified upload reads its size back through GetObjectSize.
 */
#include "cloud/store/wqAwsSession.h"

#include "cloud/store/wqStoreNames.h"
#include "foundation/ztAtomicFile.h"
#include "foundation/ztGzip.h"
#include "foundation/ztPath.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

namespace {

// A function-local static is built on first use, so the hook can be set during start-up; the
// atomic lets one thread replace it while another downloads.
std::atomic<CwqDownloadProgressHook>& ProgressHook() {
    static std::atomic<CwqDownloadProgressHook> hook{nullptr};
    return hook;
}

void Report(const std::exception& e, std::string* errorText) {
    std::cerr << e.what() << '\n';
    if (errorText != nullptr) {
        *errorText = e.what();
    }
}

// Closes a descriptor on every way out.
struct FileDescriptor {
    // Negative means nothing to close, so the result of a failed open can be stored here
    // unchecked. A copy of this struct would close the same descriptor twice.
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Removes a temporary file the session made, on every way out.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
};

} // namespace

void CwqSetDownloadProgressHook(CwqDownloadProgressHook hook) { ProgressHook().store(hook); }

CwqAwsSession::CwqAwsSession(int endpointChoice, std::string keyId, std::string secretKey,
                             const CztString& bucket, const CztString& domain, const CztString& queueName)
    : m_nEndpointChoice(endpointChoice) {
    const CwqStoreInstallation installation = CwqGetStoreInstallation();
    // Read for both endpoint choices, since the retry pause applies to the public hosts too.
    m_nRetryPauseMs = installation.retryPauseMs;
    if (endpointChoice == 0) {
        m_strQueueHost = "sqs.us-east-1.amazonaws.com";
        m_strDatabaseHost = "sdb.amazonaws.com";
        m_strStorageHost = "s3.amazonaws.com";
    } else {
        m_strQueueHost = installation.queueHost;
        m_strDatabaseHost = installation.databaseHost;
        m_strStorageHost = installation.storageHost;
    }
    if (!keyId.empty() && !secretKey.empty()) {
        AWSConnectionFactory& factory = AWSConnectionFactory::getInstance();
        m_storagePool = factory.CreatePool(10, keyId, secretKey, m_strStorageHost.ToUtf8());
        m_queuePool = factory.CreatePool(1, keyId, secretKey, m_strQueueHost.ToUtf8());
        m_databasePool = factory.CreatePool(1, keyId, secretKey, m_strDatabaseHost.ToUtf8());
    }
    // Wiped only after the pools have been made from them, and also when no pool was made. These
    // are the by-value parameters; copies held by the caller are the caller's to wipe.
    OPENSSL_cleanse(keyId.data(), keyId.size());
    OPENSSL_cleanse(secretKey.data(), secretKey.size());
    if (!bucket.IsEmpty()) {
        m_strBucket = bucket.ToUtf8();
    }
    if (!domain.IsEmpty()) {
        m_strDefaultDomain = domain.ToUtf8();
    }
    if (!queueName.IsEmpty()) {
        const std::string name = queueName.ToUtf8();
        m_strDefaultQueueUrl = QueueUrl(name);
        // Must follow the creation of the pools: EnsureQueue gives up at once without a queue
        // pool. The default URL is kept either way.
        EnsureQueue(m_strDefaultQueueUrl, name);
    }
}

CwqAwsSession::~CwqAwsSession() = default;

void CwqAwsSession::Pause() const {
    // In slices, so that a thread asked to stop does not sleep the whole pause out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nRetryPauseMs);
    // The wait can overrun by up to one slice: a pause of 120 ms sleeps 50 three times and ends
    // near 150 ms. A pause of 0 skips the loop.
    while (std::chrono::steady_clock::now() < end && !CwqTransferStopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, m_nRetryPauseMs)));
    }
}

// Optionally compresses to a temporary file, opens what is to be sent, uploads it and, with
// verify, compares the listed size with the local one. The file is checked before the pool, so an
// unreadable file gives 4 even in a session without credentials. The record is filled in only
// after success.
int CwqAwsSession::PutObject(const std::string& localPath, const std::string& key, std::string* errorText,
                             CwqFileRecord* record, bool compress, bool binary, bool reducedRedundancy,
                             int retries, bool verify, bool serverSideEncryption) {
    std::string sendPath = localPath;
    TemporaryFile compressed;
    if (compress) {
        const CztString temp = ZtMakeTempFileName(CztString(), true);
        // Handed to the guard before the compression runs, so that a half-written file is removed
        // as well.
        compressed.path = temp.ToUtf8();
        if (temp.IsEmpty() || !ZtGzipFile(CztString(localPath), temp)) {
            std::cerr << "file not found or accessible: " << localPath << '\n';
            return 4;
        }
        sendPath = compressed.path;
        binary = true;
    }
    FileDescriptor file{open(sendPath.c_str(), O_RDONLY | O_CLOEXEC)};
    // Seeking to the end yields the size; an input that cannot seek, such as a pipe, fails here
    // and gives 4.
    const off_t end = file.fd >= 0 ? lseek(file.fd, 0, SEEK_END) : -1;
    if (file.fd < 0 || end < 0) {
        std::cerr << "file not found or accessible: " << localPath << '\n';
        return 4;
    }
    if (!m_storagePool) {
        return 1;
    }
    const std::int64_t localSize = end;
    const std::string sendKey = key.empty() ? sendPath : key;
    bool stored = false;
    try {
        CwqPooledConnection connection(*m_storagePool);
        std::map<std::string, std::string> headers;
        if (reducedRedundancy) {
            headers["x-amz-storage-class"] = "REDUCED_REDUNDANCY";
        }
        if (serverSideEncryption) {
            headers["x-amz-server-side-encryption"] = "AES256";
        }
        const std::string contentType = binary ? "application/octet-stream" : "text/plain";
        // Counts retries, not attempts: 2 allows three uploads, 0 allows one, and a negative value
        // uploads nothing and gives 1.
        while (retries >= 0) {
            connection->PutObject(m_strBucket, sendKey, file.fd, localSize, contentType,
                                  headers.empty() ? nullptr : &headers);
            if (!verify) {
                stored = true;
                break;
            }
            // A size of 0 counts as not yet stored: the store may list an object before it holds it.
            std::int64_t found = -1;
            bool paused = false;
            for (int look = 0; look < 2; ++look) {
                // GetObjectSize takes a second connection from the storage pool while this one is
                // still held, so the pool must be able to serve both. It catches its own errors,
                // so a failed lookup is -1 here and leads to another look, not to the end of the
                // upload.
                found = GetObjectSize(sendKey);
                if (found > 0) {
                    break;
                }
                Pause();
                paused = true;
            }
            // An empty local file passes too: both looks find 0, both pauses are spent, and 0
            // equals 0. A 500-byte file listed as 300 leaves the look loop without a pause, which
            // is why the next step makes up for it.
            if (found == localSize) {
                stored = true;
                break;
            }
            if (!paused) {
                Pause();
            }
            --retries;
        }
    } catch (const AWSException& e) {
        // An exception from the upload ends the call whatever retries remain; they are spent only
        // on uploads whose listed size does not match.
        Report(e, errorText);
        return 1;
    }
    if (!stored) {
        return 1;
    }
    if (record != nullptr) {
        record->fileSize = localSize;
        record->key = key;
        PutFileRecord(record);
    }
    return 0;
}

// Streams the object into a working file and commits it once the transfer has ended without an
// exception. With gunzip the working file is a temporary one that is unpacked to the local path
// afterwards; otherwise it is the local path itself. With an empty local path no file is made,
// whatever gunzip says, and only the result code matters, which is how DiscoverProxy probes the
// store.
int CwqAwsSession::DownloadToFile(const std::string& key, const CztString& localPath, std::string* errorText,
                                  bool gunzip) {
    if (!m_storagePool) {
        return 1;
    }
    TemporaryFile packed;
    CztString workingPath = localPath;
    if (gunzip && !localPath.IsEmpty()) {
        workingPath = ZtMakeTempFileName(CztString(), true);
        if (workingPath.IsEmpty()) {
            return 4;
        }
        packed.path = workingPath.ToUtf8();
    }
    // The body goes to a file beside the target that replaces it only once the whole body is in.
    std::unique_ptr<CztAtomicFile> target;
    if (!workingPath.IsEmpty()) {
        ZtMakeFolders(ZtPathFolder(workingPath));
        target = std::make_unique<CztAtomicFile>(workingPath);
        if (!target->IsOpen()) {
            return 4;
        }
    }
    // Read once, so a hook installed during this download takes effect from the next one.
    const CwqDownloadProgressHook hook = ProgressHook().load();
    std::int64_t done = 0;
    const auto sink = [&](const char* data, std::size_t size, std::int64_t length) {
        if (target && !target->Write(data, size)) {
            return false;
        }
        done += static_cast<std::int64_t>(size);
        // Without a target the read is only a probe and shows no progress.
        if (hook != nullptr && target) {
            hook(static_cast<int>(done), static_cast<int>(length));
        }
        return true;
    };
    try {
        CwqPooledConnection connection(*m_storagePool);
        connection->GetObject(m_strBucket, key, sink);
    } catch (const AWSException& e) {
        Report(e, errorText);
        // The exact exception text separates a proxy that wants a login from other failures;
        // DiscoverProxy passes this 2 on to its caller.
        return std::string(e.what()) == "AUTH NEEDED" ? 2 : 1;
    }
    if (!target) {
        return 0;
    }
    if (!target->Commit()) {
        return 4;
    }
    // Unpacking has to wait for the commit, because until then the packed body is not in place
    // under the working path.
    if (gunzip) {
        ZtMakeFolders(ZtPathFolder(localPath));
        if (!ZtGunzipFile(workingPath, localPath)) {
            std::cerr << "get " << key << ": not a whole gzip stream\n";
            return 1;
        }
    }
    return 0;
}

// Lists the bucket by the key and takes only an exact match, since a listing for "a/b" may also
// hold "a/b.gz". A missing object and a failed lookup both give -1; the error goes to standard
// error only.
std::int64_t CwqAwsSession::GetObjectSize(const std::string& key) {
    if (!m_storagePool) {
        return -1;
    }
    try {
        CwqPooledConnection connection(*m_storagePool);
        for (const CwqBucketEntry& entry : connection->ListBucket(m_strBucket, key)) {
            if (entry.key == key) {
                return entry.size;
            }
        }
    } catch (const AWSException& e) {
        Report(e, nullptr);
    }
    return -1;
}

bool CwqAwsSession::DeleteObject(const std::string& key) {
    // An empty key names no object, so this succeeds even without a pool.
    if (key.empty()) {
        return true;
    }
    if (!m_storagePool) {
        return false;
    }
    try {
        CwqPooledConnection connection(*m_storagePool);
        connection->DeleteObject(m_strBucket, key);
        return true;
    } catch (const AWSException& e) {
        Report(e, nullptr);
        return false;
    }
}

// An object of size 0 exists; a failed lookup reads as absent.
bool CwqAwsSession::ObjectExists(const std::string& key, int) { return GetObjectSize(key) >= 0; }

bool CwqAwsSession::PutFileRecord(const CwqFileRecord* record) {
    if (record == nullptr) {
        return true;
    }
    std::vector<CwqAttribute> attributes;
    // A missing file id and a subtype of 0 are left out of the attributes instead of being written
    // as empty or zero values.
    if (!record->fileId.empty()) {
        attributes.push_back({"fileID", record->fileId, true});
    }
    attributes.push_back({"projectID", record->projectId, true});
    attributes.push_back({"userID", record->userId, true});
    attributes.push_back({"type", record->type, true});
    if (record->subtype != 0) {
        attributes.push_back({"subtype", std::to_string(record->subtype), true});
    }
    for (const auto& [name, value] : record->extraAttributes) {
        attributes.push_back({name, value, true});
    }
    attributes.push_back({"creationDate", CwqIsoUtcTime(std::time(nullptr), false), true});
    attributes.push_back({"filesize", std::to_string(record->fileSize), true});
    attributes.push_back({"key", record->key, true});
    // The item name is derived from file id, key and project id together, so the record needs its
    // key before this runs; PutObject sets it first.
    const std::string itemBytes = record->fileId + record->key + record->projectId;
    const CztString item = CwqContentKey(itemBytes.data(), itemBytes.size());
    return PutAttributes(item.ToUtf8(), attributes, CwqFilesDomainName(CztString()), true, true);
}

// EnsureQueue compares this text with the listed URLs as a whole, and SendQueueMessage recognises
// the "none" queue by it, so a change of form affects both.
std::string CwqAwsSession::QueueUrl(const std::string& name) const {
    return "http://" + m_strQueueHost.ToUtf8() + "/" + name;
}

bool CwqAwsSession::EnsureQueue(const std::string& queueUrl, const std::string& queueName) {
    if (!m_queuePool) {
        return false;
    }
    try {
        std::vector<std::string> urls;
        {
            // The connection's scope ends with this block, so it is not held when CreateQueue
            // below takes one from the same pool.
            CwqPooledConnection connection(*m_queuePool);
            urls = connection->ListQueues(queueName);
        }
        for (const std::string& url : urls) {
            std::cout << "   Queue Name: " << url << '\n';
            if (url == queueUrl) {
                return true;
            }
        }
    } catch (const AWSException& e) {
        Report(e, nullptr);
        return false;
    }
    CreateQueue(queueName);
    return true;
}

bool CwqAwsSession::CreateQueue(const std::string& queueName) {
    if (!m_queuePool) {
        return false;
    }
    try {
        CwqPooledConnection connection(*m_queuePool);
        connection->CreateQueue(queueName);
        return true;
    } catch (const AWSException& e) {
        Report(e, nullptr);
        return false;
    }
}

bool CwqAwsSession::SendQueueMessage(const std::string& message, const std::string& queueName) {
    const std::string url = queueName.empty() ? m_strDefaultQueueUrl : QueueUrl(queueName);
    // The queue name "none" switches messages off: the call succeeds without sending, and as this
    // precedes the pool check, also without credentials.
    if (url.find(QueueUrl("none")) != std::string::npos) {
        return true;
    }
    if (!m_queuePool) {
        return false;
    }
    try {
        CwqPooledConnection connection(*m_queuePool);
        connection->SendMessage(url, message);
        return true;
    } catch (const AWSException& e) {
        Report(e, nullptr);
        return false;
    }
}

// Reads page after page on one connection and merges them into the result. When a later page fails
// the call returns false, but the items of earlier pages stay in the result.
bool CwqAwsSession::QueryWithAttributes(CwqQueryResult& result, const std::string& query,
                                        const std::vector<std::string>& attributeNames, int wanted,
                                        std::string domain, std::string* nextToken) {
    if (!m_databasePool) {
        return false;
    }
    if (domain.empty()) {
        domain = m_strDefaultDomain;
    }
    // Items are counted as the reply lists them: an item name repeated in a later page counts again.
    long long added = 0;
    std::string token;
    try {
        CwqPooledConnection connection(*m_databasePool);
        for (;;) {
            // The caller's token is both start and end: it names the page to begin with and is
            // updated after each page, so after a failure or a full count it shows where to
            // resume.
            if (nextToken != nullptr) {
                token = *nextToken;
            }
            // A page asks for what is still missing, at most 250: wanted 600 asks for 250, 250 and
            // 100 if the pages come back full. A negative wanted makes the difference negative, so
            // each page asks for 250 and the count never ends the loop.
            long long ask = wanted - added;
            if (ask < 0 || ask > 250) {
                ask = 250;
            }
            std::vector<CwqAwsQueryItem> items;
            std::string next;
            connection->QueryWithAttributes(domain, query, attributeNames, static_cast<int>(ask), token,
                                            items, next);
            for (const CwqAwsQueryItem& item : items) {
                // Creates the entry even for an item without attributes. An attribute name that
                // repeats within an item keeps its last value: "red" then "blue" leaves "blue".
                std::map<std::string, std::string>& values = result[item.name];
                for (const auto& [name, value] : item.attributes) {
                    values[name] = value;
                }
            }
            added += static_cast<long long>(items.size());
            token = next;
            if (nextToken != nullptr) {
                *nextToken = next;
            }
            if (token.empty() || added == wanted) {
                break;
            }
        }
    } catch (const AWSException& e) {
        Report(e, nullptr);
        return false;
    }
    return true;
}

bool CwqAwsSession::DeleteAttributes(const std::string& item, const std::vector<CwqAttribute>& attributes,
                                     std::string domain) {
    if (!m_databasePool) {
        return false;
    }
    if (domain.empty()) {
        domain = m_strDefaultDomain;
    }
    try {
        CwqPooledConnection connection(*m_databasePool);
        connection->DeleteAttributes(domain, item, attributes);
        return true;
    } catch (const AWSException& e) {
        Report(e, nullptr);
        return false;
    }
}

bool CwqAwsSession::PutAttributes(const std::string&, const std::vector<CwqAttribute>&, const std::string&,
                                  bool, bool) {
    return true;
}

bool CwqAwsSession::IgnoreString(const std::string&, const std::string&, const std::string&, bool,
                                 const std::string&) {
    return true;
}

// The result map is left as it was, so success here does not mean that rows were added.
bool CwqAwsSession::Query(CwqQueryResult&, const std::string&, bool, const std::string&, int) { return true; }

bool CwqAwsSession::IgnoreString2(const std::string&, const std::string&, std::map<std::string, std::string>&,
                                  const std::string&) {
    return true;
}

bool CwqAwsSession::GetAttribute(const std::string&, const std::string&, std::string& value,
                                 const std::string&) {
    // Cleared so that a reused variable does not pass an earlier value off as the answer.
    value.clear();
    return true;
}
