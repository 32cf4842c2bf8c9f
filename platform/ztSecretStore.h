#pragma once

#include <QString>

// The desktop's store of secrets (the Secret Service or KWallet on Linux), for the few secrets the
// program keeps between runs. A secret is named by a service and a key. Nothing here ever falls
// back to storing a secret in a plain file: without a store, writes fail and the caller keeps the
// secret in memory.
class CztSecretStore {
public:
    enum class ReadResult { Found, NotFound, Unavailable };

    CztSecretStore() = default;
    CztSecretStore(const CztSecretStore&) = delete;
    CztSecretStore& operator=(const CztSecretStore&) = delete;
    virtual ~CztSecretStore() = default;

    virtual ReadResult Read(const QString& service, const QString& key, QString& secret) = 0;
    // False when the secret could not be stored.
    virtual bool Write(const QString& service, const QString& key, const QString& secret) = 0;
    // True also when there was nothing to remove.
    virtual bool Remove(const QString& service, const QString& key) = 0;

    // The store in use: the desktop's, unless another one was installed.
    static CztSecretStore& Instance();
    // Installs a store (tests install one that keeps secrets in memory); null goes back to the
    // desktop's. The caller keeps ownership and must uninstall it before destroying it.
    static void Install(CztSecretStore* store);
};
