#pragma once

#include "cloud/store/wqAwsReplies.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Our own small client of the storage, queue and database services over libcurl: connection pools,
// request signing (HMAC-SHA1, REST style for objects, Query style for queues and tables), reply
// reading and per-pool proxy options. Failures raise AWSException; its text names the operation, the
// object key and the status, never a header, a signed address, the key id or the secret.

class AWSException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings of the installation. Hosts may carry "https://" or "http://"; plain HTTP is used only for
// a loopback host and every other host goes over TLS with verification on.
struct CwqStoreInstallation {
    // The service's own endpoints (endpoint choice other than 0).
    std::string queueHost;
    std::string databaseHost;
    std::string storageHost;
    // The loopback stand-in answers TLS too; other hosts always get TLS.
    bool loopbackTls = false;
    // A PEM file of certificate authorities trusted besides the system's.
    std::string extraCaFile;
    long connectTimeoutMs = 30000;
    // A transfer slower than one byte a second for this long is given up.
    long lowSpeedSeconds = 60;
    // Listing, queue and query replies (and error replies) above this are refused.
    std::int64_t maxReplyBytes = 16 << 20;
    // Object reads above this are refused.
    std::int64_t maxDownloadBytes = std::int64_t(1) << 40;
    // The pause between verification lookups of an upload.
    int retryPauseMs = 5000;
};

void CwqSetStoreInstallation(const CwqStoreInstallation& installation);
CwqStoreInstallation CwqGetStoreInstallation();

// The stop flag of the calling thread's transfers (null: none). A transfer that finds it set gives up
// at its next progress call, so a stopped upload thread ends within about a second.
void CwqSetTransferStopFlag(const std::atomic<bool>* flag);
bool CwqTransferStopRequested();

struct CwqProxyOptions {
    std::string proxy; // empty: no proxy
    std::string login; // empty: no proxy authentication
    std::string password;
    int socks = 0; // 0 none, 4 or 5
};

struct CwqAttribute {
    std::string name;
    std::string value;
    bool replace = true;
};

struct CwqPoolShared;

// One connection: a libcurl handle that keeps its connection to the host alive between requests.
class CwqAwsConnection {
public:
    explicit CwqAwsConnection(std::shared_ptr<const CwqPoolShared> shared, std::uint64_t generation,
                              CwqProxyOptions proxy);
    CwqAwsConnection(const CwqAwsConnection&) = delete;
    CwqAwsConnection& operator=(const CwqAwsConnection&) = delete;
    ~CwqAwsConnection();

    std::uint64_t Generation() const { return m_generation; }

    // Storage. A size of -1 sends the file from its current offset to its end.
    void PutObject(const std::string& bucket, const std::string& key, int fd, std::int64_t size,
                   const std::string& contentType, const std::map<std::string, std::string>* headers);
    // The content goes to the sink in pieces; the sink refuses a piece by returning false. Raises
    // "AUTH NEEDED" when the proxy demands authentication. Returns the content length.
    std::int64_t GetObject(const std::string& bucket, const std::string& key,
                           const std::function<bool(const char*, std::size_t, std::int64_t length)>& sink);
    std::vector<CwqBucketEntry> ListBucket(const std::string& bucket, const std::string& prefix);
    void DeleteObject(const std::string& bucket, const std::string& key);

    // Queues.
    std::vector<std::string> ListQueues(const std::string& prefix);
    void CreateQueue(const std::string& name);
    void SendMessage(const std::string& queueUrl, const std::string& message);

    // Tables.
    void QueryWithAttributes(const std::string& domain, const std::string& query,
                             const std::vector<std::string>& attributeNames, int maxItems,
                             const std::string& nextToken, std::vector<CwqAwsQueryItem>& items,
                             std::string& nextTokenOut);
    void DeleteAttributes(const std::string& domain, const std::string& item,
                          const std::vector<CwqAttribute>& attributes);

private:
    struct Request;
    struct Reply;
    Reply Perform(Request& request);
    Reply QueryRequest(const char* operation, const std::string& path,
                       std::map<std::string, std::string> params);

    std::shared_ptr<const CwqPoolShared> m_shared;
    std::uint64_t m_generation;
    CwqProxyOptions m_proxy;
    void* m_curl = nullptr;
};

// A pool of connections to one host. Hand-out and hand-back are serialised; a connection is made when
// none is idle, and one handed back is kept while fewer than the pool's size are idle and its proxy
// settings are still the pool's.
class CwqAwsConnectionPool {
public:
    CwqAwsConnectionPool(int size, const std::string& keyId, const std::string& secret,
                         const std::string& host);
    CwqAwsConnectionPool(const CwqAwsConnectionPool&) = delete;
    CwqAwsConnectionPool& operator=(const CwqAwsConnectionPool&) = delete;
    ~CwqAwsConnectionPool();

    std::unique_ptr<CwqAwsConnection> Take();
    void GiveBack(std::unique_ptr<CwqAwsConnection> connection);
    // Clears the proxy options, records the given ones and drops the idle connections.
    void SetProxy(const std::string& proxy, const std::string& login, const std::string& password,
                  bool socks4, bool socks5);
    const std::string& Host() const;
    CwqProxyOptions Proxy() const;

private:
    std::shared_ptr<const CwqPoolShared> m_shared;
    int m_size;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<CwqAwsConnection>> m_idle;
    CwqProxyOptions m_proxy;
    std::uint64_t m_generation = 0;
};

// Takes a connection from a pool and hands it back when it goes out of scope, also on an exception.
class CwqPooledConnection {
public:
    explicit CwqPooledConnection(CwqAwsConnectionPool& pool) : m_pool(pool), m_connection(pool.Take()) {}
    CwqPooledConnection(const CwqPooledConnection&) = delete;
    CwqPooledConnection& operator=(const CwqPooledConnection&) = delete;
    ~CwqPooledConnection() { m_pool.GiveBack(std::move(m_connection)); }
    CwqAwsConnection* operator->() { return m_connection.get(); }

private:
    CwqAwsConnectionPool& m_pool;
    std::unique_ptr<CwqAwsConnection> m_connection;
};

class AWSConnectionFactory {
public:
    // The one shared factory; sets libcurl up once for the process.
    static AWSConnectionFactory& getInstance();
    std::unique_ptr<CwqAwsConnectionPool> CreatePool(int size, const std::string& keyId,
                                                     const std::string& secret, const std::string& host);

private:
    AWSConnectionFactory();
};

// Fetches a small text (a proxy auto-configuration script) directly, without proxy: an http, https
// or file address; false on any failure or past the cap.
bool CwqFetchText(const std::string& url, std::int64_t cap, std::string& text);

// "2026-12-17T06:00:00", with "Z" when asked for.
std::string CwqIsoUtcTime(std::time_t time, bool withZone);

// Signing, for the tests and the stand-in's counterpart: Base64 of HMAC-SHA1 of the text.
std::string CwqHmacSha1Base64(const std::string& secret, const std::string& text);
// RFC 3986 encoding; "/" stays when asked for (object paths).
std::string CwqUriEncode(const std::string& text, bool keepSlash);
