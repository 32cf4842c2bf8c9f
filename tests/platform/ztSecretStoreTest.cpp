/*
 * Covers the process-wide access point of the secret store: what the default store answers without
 * a Qt application, and how a substitute is installed and removed. Both tests go through
 * Instance(), whose result Install() changes.
 */
#include "platform/ztSecretStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class OneSecret : public CztSecretStore {
public:
    ReadResult Read(const QString&, const QString&, QString& secret) override {
        secret = QStringLiteral("s");
        return ReadResult::Found;
    }
    bool Write(const QString&, const QString&, const QString&) override { return true; }
    bool Remove(const QString&, const QString&) override { return true; }
};

} // namespace

// Without an event loop the desktop store cannot run its jobs: it says so and stores nothing,
// leaving the caller to keep the secret in memory.
TEST(SecretStore, TheDesktopStoreWithoutAnApplicationIsUnavailable) {
    // The expected answers hold only while no application object exists, so the test stops here if
    // the process has one.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    CztSecretStore& desktop = CztSecretStore::Instance();
    QString secret = QStringLiteral("kept");
    EXPECT_EQ(desktop.Read(QStringLiteral("Org/KVE_PROXY"), QStringLiteral("ProxyPasswd"), secret),
              CztSecretStore::ReadResult::Unavailable);
    // An unavailable read must leave the output string as the caller passed it.
    EXPECT_EQ(secret, QStringLiteral("kept"));
    EXPECT_FALSE(
        desktop.Write(QStringLiteral("Org/KVE_PROXY"), QStringLiteral("ProxyPasswd"), QStringLiteral("pw")));
    EXPECT_FALSE(desktop.Remove(QStringLiteral("Org/KVE_PROXY"), QStringLiteral("ProxyPasswd")));
}

TEST(SecretStore, AnInstalledStoreStandsInUntilUninstalled) {
    CztSecretStore& desktop = CztSecretStore::Instance();
    OneSecret fake;
    CztSecretStore::Install(&fake);
    EXPECT_EQ(&CztSecretStore::Instance(), &fake);
    // fake lives on this test's stack, so the desktop store has to be back in place before it is
    // destroyed.
    CztSecretStore::Install(nullptr);
    EXPECT_EQ(&CztSecretStore::Instance(), &desktop);
}
