#include "platform/ztSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

// A store that prompts the user may take a while; one that hangs must not hang the program.
constexpr int kJobTimeoutMs = 20000;

// Runs a keychain job to its end in a local event loop; false when it timed out. The job deletes
// itself when it finishes, also after a time-out.
bool RunJob(QKeychain::Job* job) {
    job->setAutoDelete(true);
    // The library's plain-text fallback would write the secret into a settings file.
    job->setInsecureFallback(false);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(kJobTimeoutMs);
    job->start();
    if (!finished) {
        loop.exec();
    }
    return finished;
}

class CztDesktopSecretStore : public CztSecretStore {
public:
    ReadResult Read(const QString& service, const QString& key, QString& secret) override {
        if (QCoreApplication::instance() == nullptr) {
            return ReadResult::Unavailable; // the keychain jobs need an event loop
        }
        QPointer<QKeychain::ReadPasswordJob> job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        if (!RunJob(job) || job.isNull()) {
            return ReadResult::Unavailable;
        }
        switch (job->error()) {
        case QKeychain::NoError:
            secret = job->textData();
            return ReadResult::Found;
        case QKeychain::EntryNotFound:
            return ReadResult::NotFound;
        default:
            return ReadResult::Unavailable;
        }
    }

    bool Write(const QString& service, const QString& key, const QString& secret) override {
        if (QCoreApplication::instance() == nullptr) {
            return false;
        }
        QPointer<QKeychain::WritePasswordJob> job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(secret);
        return RunJob(job) && !job.isNull() && job->error() == QKeychain::NoError;
    }

    bool Remove(const QString& service, const QString& key) override {
        if (QCoreApplication::instance() == nullptr) {
            return false;
        }
        QPointer<QKeychain::DeletePasswordJob> job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        if (!RunJob(job) || job.isNull()) {
            return false;
        }
        return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    }
};

CztSecretStore*& Installed() {
    static CztSecretStore* installed = nullptr;
    return installed;
}

} // namespace

CztSecretStore& CztSecretStore::Instance() {
    if (CztSecretStore* store = Installed()) {
        return *store;
    }
    static CztDesktopSecretStore desktop;
    return desktop;
}

void CztSecretStore::Install(CztSecretStore* store) { Installed() = store; }
