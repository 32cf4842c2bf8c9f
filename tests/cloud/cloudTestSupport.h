#pragma once

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/wqJobWizard.h"
#include "cloud/wqProjectServices.h"
#include "database/core/ztDatabase.h"
#include "foundation/ztApplication.h"
#include "foundation/ztProgressFeedback.h"
#include "tests/cloud/store/storeTestSupport.h"
#include "tests/cloud/web/webTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The wizard as the client sees it.
class FakeJobWizard : public QObject, public CwqJobWizard {
    Q_OBJECT

public:
    bool EmailNotification() override { return email; }
    QObject* UploadFinishedSender() override { return this; }
    void SetDownloadProgress(int, int) override {}
    // receivers() is protected in QObject, so the count has to be taken inside the class. It
    // counts connections, so a slot connected twice counts as 2.
    int FinishReceivers() const { return receivers(SIGNAL(signalUploadFinished(bool))); }

    bool email = false;

signals:
    void signalUploadFinished(bool);
};

// The command handler's project services over a database of the test's own.
class FakeProjectServices : public CwqProjectServices {
public:
    bool SaveProject() override {
        ++saves;
        return true;
    }
    CztDatabase* CurrentDatabase() override { return &database; }

    CztDatabase database{false};
    int saves = 0;
};

// What a progress dialog was told, in order.
class RecordingFeedback : public CztProgressFeedback {
public:
    void Start(int total) override { calls.push_back("Start(" + std::to_string(total) + ")"); }
    bool Step(int index) override {
        calls.push_back("Step(" + std::to_string(index) + ")");
        return true;
    }
    void Finish() override { calls.push_back("Finish()"); }

    std::vector<std::string> calls;
};

// Runs the event loop until the condition holds or the time is up; whether it holds.
inline bool CwqPumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of 0. processEvents returns at once when nothing is pending, so this loop polls
    // rather than sleeps.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The stand-in with its web and store sides; a client made against it by each test that wants one.
class ClientSuite : public WebSuite {
protected:
    void SetUp() override {
        WebSuite::SetUp();
        CwqStoreInstallation installation = CwqTestInstallation(StandIn().Host());
        CwqSetStoreInstallation(installation);
        // The setting is kept on disk, so a suffix left by a run that stopped before TearDown is
        // removed before the bridge is made.
        SetConfigSuffix(QString());
        m_bridge = MakeBridge();
        m_bridge->SetAccountName("member");
    }
    void TearDown() override {
        SetConfigSuffix(QString());
        CwqSetConfigSuffix(std::string());
        CwqSetStoreInstallation(CwqStoreInstallation());
    }

    static void SetConfigSuffix(const QString& suffix) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                           "KVE_CONFIG");
        if (suffix.isEmpty()) {
            settings.remove("RemoteConfig/SkyloomConfigSuffix");
        } else {
            settings.setValue("RemoteConfig/SkyloomConfigSuffix", suffix);
        }
    }
    // The client is given pointers into the fixture, so it must not outlive it; a local in the
    // test body is destroyed in time.
    std::unique_ptr<CwqSkyloomWebBlackBox> MakeClient() {
        auto client = std::make_unique<CwqSkyloomWebBlackBox>(CztString(u"2.2.3.296"), nullptr, &m_wizard,
                                                              m_bridge.get(), &m_project);
        client->SetPollPeriodMs(10);
        client->SetRetryPauseMs(10);
        return client;
    }
    // Sets the web operation's next replies (photo-scene replies, in XML).
    void Replies(const std::string& op, const QStringList& bodies) {
        const QJsonDocument list(QJsonArray::fromStringList(bodies));
        StandIn().Control("PUT", "/__control/replies?op=" + op, list.toJson().toStdString());
    }
    void StoreObject(const std::string& key, const std::string& bytes) {
        // The key goes into the path unencoded: "a/b" becomes /bucket/a/b.
        StandIn().Control("PUT", "/__control/object?path=/bucket/" + key, bytes);
    }
    bool HasObject(const std::string& key) {
        CwqAwsSession session(1, kWebStoreKeyId, kWebStoreSecret, CztString("bucket"), CztString(),
                              CztString());
        // An empty object has size 0 and counts as present. A failed lookup gives -1 just as a
        // missing object does, so false can mean either.
        return session.GetObjectSize(key) >= 0;
    }

    FakeJobWizard m_wizard;
    FakeProjectServices m_project;
    std::unique_ptr<jsinterop> m_bridge;
};
