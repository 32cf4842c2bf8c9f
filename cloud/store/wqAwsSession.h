#pragma once

#include "cloud/store/wqAwsKit.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The description of one uploaded file, completed by CwqAwsSession::PutObject.
struct CwqFileRecord {
    std::string projectId;
    std::string type;
    int subtype = 0; // 0: none
    std::string userId;
    std::string fileId; // empty: none
    // Written by PutObject; 64-bit so that files of 2 GB and more keep their size.
    std::int64_t fileSize = -1; // -1: not stored yet
    std::string key;            // written by PutObject
    std::map<std::string, std::string> extraAttributes;
};

using CwqQueryResult = std::map<std::string, std::map<std::string, std::string>>;

// Hook of the download progress (bytes so far, content length, both cut to 32 bits); the wizard
// installs its own. Called on the thread of the download.
using CwqDownloadProgressHook = void (*)(int done, int total);
void CwqSetDownloadProgressHook(CwqDownloadProgressHook hook);

// The access object of the cloud storage, queue and table services: one connection pool per service,
// made with the temporary credentials the web API hands out. Key id and secret live in memory only.
// No exception leaves an operation: failures are results. The storage operations may run on several
// threads at once; each takes its own connection.
class CwqAwsSession {
public:
    // Endpoint choice 0: the cloud provider's public hosts; any other value: the service's own hosts
    // of the installation (CwqSetStoreInstallation). Without a key id or a secret there are no pools
    // and every operation gives its failure result.
    CwqAwsSession(int endpointChoice, std::string keyId, std::string secretKey, const CztString& bucket,
                  const CztString& domain, const CztString& queueName);
    CwqAwsSession(const CwqAwsSession&) = delete;
    CwqAwsSession& operator=(const CwqAwsSession&) = delete;
    ~CwqAwsSession();

    static void BuildDomainNames();

    // Proxy modes: 0 none (nothing touched, result 0), 1 and 2 automatic, 3 the given proxy, 4 the
    // given SOCKS 4 server, 5 the given SOCKS 5 server; other modes as 0. Installs the proxy on the pools
    // whose host the bypass list does not name, then reads the test object: 0 reachable, 1 failed,
    // 2 the proxy demands authentication.
    int DiscoverProxy(int mode, const CztString& proxy, const CztString& login, const CztString& password);

    // 0 stored, 1 failed, 4 local file not readable.
    int PutObject(const std::string& localPath, const std::string& key, std::string* errorText,
                  CwqFileRecord* record, bool compress, bool binary, bool reducedRedundancy, int retries,
                  bool verify, bool serverSideEncryption);
    // 0 done, 1 failed, 2 "AUTH NEEDED", 4 local file not writable. The target is replaced only by a
    // whole body; an empty local path reads the object and keeps nothing.
    int DownloadToFile(const std::string& key, const CztString& localPath, std::string* errorText,
                       bool gunzip);
    // -1 when no object has exactly this key or the lookup fails.
    std::int64_t GetObjectSize(const std::string& key);
    bool DeleteObject(const std::string& key);
    bool PutFileRecord(const CwqFileRecord* record);
    // Asks the store: true when an object of this key is listed.
    bool ObjectExists(const std::string& key, int unused);

    std::string QueueUrl(const std::string& name) const;
    bool EnsureQueue(const std::string& queueUrl, const std::string& queueName);
    bool CreateQueue(const std::string& queueName);
    bool SendQueueMessage(const std::string& message, const std::string& queueName);

    // Reads pages until the token runs out or exactly `wanted` items were added (all pages when wanted
    // is below 0). The result is added to, not cleared.
    bool QueryWithAttributes(CwqQueryResult& result, const std::string& query,
                             const std::vector<std::string>& attributeNames, int wanted, std::string domain,
                             std::string* nextToken);
    bool DeleteAttributes(const std::string& item, const std::vector<CwqAttribute>& attributes,
                          std::string domain);

    // Inert: they report success and contact nothing.
    bool PutAttributes(const std::string& item, const std::vector<CwqAttribute>& attributes,
                       const std::string& domain, bool flag, bool flag2);
    bool IgnoreString(const std::string& item, const std::string& name, const std::string& value,
                      bool replace, const std::string& domain);
    bool Query(CwqQueryResult& result, const std::string& query, bool flag, const std::string& domain,
               int count);
    bool IgnoreString2(const std::string& item, const std::string& name,
                       std::map<std::string, std::string>& values, const std::string& domain);
    bool GetAttribute(const std::string& item, const std::string& name, std::string& value,
                      const std::string& domain);

    const CztString& StorageHost() const { return m_strStorageHost; }
    const std::string& Bucket() const { return m_strBucket; }
    CwqAwsConnectionPool* StoragePool() { return m_storagePool.get(); }
    CwqAwsConnectionPool* QueuePool() { return m_queuePool.get(); }
    CwqAwsConnectionPool* DatabasePool() { return m_databasePool.get(); }

private:
    void Pause() const;

    std::string m_strDefaultQueueUrl;
    std::string m_strBucket;
    std::string m_strDefaultDomain;
    std::unique_ptr<CwqAwsConnectionPool> m_storagePool;
    std::unique_ptr<CwqAwsConnectionPool> m_queuePool;
    std::unique_ptr<CwqAwsConnectionPool> m_databasePool;
    CztString m_strQueueHost;
    CztString m_strDatabaseHost;
    CztString m_strStorageHost;
    int m_nEndpointChoice;
    int m_nRetryPauseMs;
};
