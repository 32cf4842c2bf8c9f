#pragma once

#include "cloud/web/jsinterop.h"
#include "tests/preferences/ztPrefsTestSupport.h"
#include "tests/support/storeStandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <stdlib.h>

// The secrets of the tests carry markers, so that a search of files and output can find any leak.
inline constexpr const char* kWebStoreKeyId = "STOREKEYMARKER00000A";
inline constexpr const char* kWebStoreSecret = "storesecretmarker0000000000000000000000A";
inline constexpr const char* kWebClientId = "CLIENTMARKER00000000000000A";
inline constexpr const char* kWebSigningKey = "SIGNKEYMARKER0000000000000Z";
inline constexpr const char* kWebPassword = "PASSWORDMARKER-1";
inline constexpr const char* kWebMemberEmail = "member@example.test";

// An installation whose every host is the stand-in, with short time-outs and small caps.
inline CwqWebInstallation CwqTestWebInstallation(const QString& hostUrl) {
    CwqWebInstallation installation;
    for (CwqWebHostSet* set : {&installation.production, &installation.staging}) {
        set->site = hostUrl;
        set->api = hostUrl;
        set->upload = hostUrl;
        set->photoScene = hostUrl;
        set->clientId = kWebClientId;
        set->signingKey = kWebSigningKey;
    }
    installation.applicationCode = "AFC123";
    installation.machineId = "0123ABCD-0000-1111-2222-333344445555";
    installation.transferTimeoutMs = 2000;
    installation.maxReplyBytes = 1 << 20;
    installation.maxDownloadBytes = 1 << 20;
    installation.credentialsPauseMs = 150;
    return installation;
}

// One stand-in with its web side for the tests of a fixture; a secret store in memory for each test.
class WebSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_standIn = std::make_unique<CwqStandIn>(
            kWebStoreKeyId, kWebStoreSecret, std::string(), std::string(),
            std::string(kWebClientId) + "\n" + kWebSigningKey + "\n" + kWebPassword + "\n");
        ASSERT_TRUE(s_standIn->Started());
    }
    static void TearDownTestSuite() { s_standIn.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_standIn && s_standIn->Started());
        ASSERT_TRUE(m_dir.isValid());
        s_standIn->Reset();
    }

    QString HostUrl() const { return QString::fromStdString("http://" + s_standIn->Host()); }
    std::unique_ptr<jsinterop> MakeBridge(const QString& applicationFolder = QString()) {
        return std::make_unique<jsinterop>(nullptr, applicationFolder, CwqTestWebInstallation(HostUrl()));
    }
    CwqStandIn& StandIn() { return *s_standIn; }
    // The last request the stand-in saw of the operation.
    QJsonObject Last(const std::string& op) {
        const QJsonArray requests = s_standIn->Requests(op);
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    CztMemorySecretStore m_secrets;
    QTemporaryDir m_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
};

// The names of a recorded request's parameters, in order ("params": the query of a GET, the form of a
// POST or PUT).
inline QStringList CwqParamNames(const QJsonObject& request, const char* field = "params") {
    QStringList names;
    for (const QJsonValue& pair : request.value(field).toArray()) {
        names << pair.toArray().at(0).toString();
    }
    return names;
}

inline QString CwqParamValue(const QJsonObject& request, const QString& name, const char* field = "params") {
    for (const QJsonValue& pair : request.value(field).toArray()) {
        if (pair.toArray().at(0).toString() == name) {
            return pair.toArray().at(1).toString();
        }
    }
    return QString();
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        if (m_hadOld) {
            setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};
