// The referenced files against the stand-in: the storage session made from the bridge's credentials,
// and fetches through the service's file link or from cloud storage.
#include "cloud/store/wqStoreNames.h"
#include "tests/cloud/store/storeTestSupport.h"
#include "tests/cloud/web/webTestSupport.h"
#include "tests/commands/notificationTestSupport.h"
#include "tests/commands/referencedFilesTestSupport.h"

#include "foundation/ztApplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Serves as the file name the fetches write to in the project's data folder.
constexpr const char* kKey = "KKKKKKKKKKKKKKKKKKKKKKKKKKK=";

class ReferencedFilesNet : public WebSuite {
protected:
    void SetUp() override {
        WebSuite::SetUp();
        CwqSetStoreInstallation(CwqTestInstallation(StandIn().Host()));
        m_bridge = MakeBridge();
        m_host.bridge = m_bridge.get();
        // The suffix is in the user's settings and outlasts a test, so one left by an earlier test
        // is emptied first.
        SetSuffix(QString());
        m_document = Path("site/house.3dp").toStdString();
        fs::create_directories(Path("site/house").toStdString());
    }
    void TearDown() override { CwqSetStoreInstallation(CwqStoreInstallation()); }

    static void SetSuffix(const QString& value) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                           QStringLiteral("KVE_CONFIG"));
        // The local QSettings writes the value out when it is destroyed, at the end of this
        // method.
        settings.setValue(QStringLiteral("RemoteConfig/SkyloomConfigSuffix"), value);
    }
    // Objects put here are what cloud storage returns, those of ServeDownload() what the service's
    // link returns. Different bytes under the two show which way a fetch went.
    void StoreObject(const std::string& key, const std::string& bytes) {
        StandIn().Control("PUT", "/__control/object?path=/bucket/" + key, bytes);
    }
    void ServeDownload(const std::string& id, const std::string& bytes) {
        StandIn().Control("PUT", "/__control/object?path=/download/" + id, bytes);
    }
    void Replies(const std::string& op, const QStringList& bodies) {
        StandIn().Control("PUT", "/__control/replies?op=" + op,
                          QJsonDocument(QJsonArray::fromStringList(bodies)).toJson().toStdString());
    }
    std::unique_ptr<CdvReferencedFiles> MakeFiles() {
        auto files = std::make_unique<CdvReferencedFiles>(m_host);
        files->SetFetchRoots(CdvReferencedFiles::FetchRootsOf(CztString(m_document)));
        return files;
    }
    std::string Data(const std::string& name = std::string()) const {
        return Path("site/house").toStdString() + (name.empty() ? "" : "/" + name);
    }

    // Declared before m_host so that it is destroyed after it: m_host.bridge points to it.
    std::unique_ptr<jsinterop> m_bridge;
    FakeCloudHost m_host;
    std::string m_document;
};

TEST_F(ReferencedFilesNet, TheSessionIsMadeOnceWithTheSuffixInLowerCase) {
    SetSuffix(QStringLiteral("StaGing"));
    auto files = MakeFiles();
    CwqAwsSession* session = files->CloudSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(files->CloudSession(), session);
    EXPECT_EQ(CwqConfigSuffix(), "-staging");
    EXPECT_EQ(StandIn().Count("credentials"), 1);
    EXPECT_EQ(m_host.connectionTests, 1);

    // Refused credentials: no session and no test; the next call asks again. No suffix adds nothing.
    SetSuffix(QString());
    StandIn().SetFault("nokey", "credentials");
    // A new object is needed, because the first one keeps the session it has made.
    auto refused = MakeFiles();
    EXPECT_EQ(refused->CloudSession(), nullptr);
    EXPECT_EQ(CwqConfigSuffix(), "");
    // Counted after the first refusal, so the growth below comes from the second call alone.
    const int asked = StandIn().Count("credentials");
    EXPECT_EQ(refused->CloudSession(), nullptr);
    EXPECT_GT(StandIn().Count("credentials"), asked);
    EXPECT_EQ(m_host.connectionTests, 1);
}

TEST_F(ReferencedFilesNet, FetchesThroughTheServiceLinkOrFromStorage) {
    struct Case {
        const char* label;
        std::string key;
        bool emptyLink;       // the service answers without a link
        bool inStorage;       // the object is in cloud storage under the key
        bool served;          // the service's link serves the file
        const char* expected; // the file's bytes, or null when the fetch fails
        int links;
        int storageReads;
    };
    // Keys of files the service keeps hold "xref" and end with the file id. The stand-in keeps its
    // objects across resets, so each case has keys of its own.
    for (const Case& c :
         {Case{"xref through the link", "data/xref/f1", false, true, true, "linked", 1, 0},
          Case{"xref with an empty link", "data/xref/f2", true, true, false, "stored", 1, 1},
          Case{"xref whose link fails", "data/xref/f3", false, true, false, "stored", 1, 1},
          Case{"upper-case XREF is a plain key", "2.2.3/XREF/f4", false, true, true, "stored", 0, 1},
          Case{"plain key", "IMAGES/ab/cd", false, true, true, "stored", 0, 1},
          Case{"nowhere", "data/xref/f5", true, false, false, nullptr, 1, 1}}) {
        SCOPED_TRACE(c.label);
        // Clears the request counts, so links and storageReads hold for one case.
        StandIn().Reset();
        fs::remove_all(Data());
        // The file id is what follows the last slash: "data/xref/f1" gives "f1".
        const std::string id = c.key.substr(c.key.rfind('/') + 1);
        if (c.inStorage) {
            StoreObject(c.key, "stored");
        }
        if (c.served) {
            ServeDownload(id, "linked");
        }
        if (c.emptyLink) {
            Replies("file.link", {"<Response><filelink></filelink></Response>"});
        }
        auto files = MakeFiles();
        // remove_all() above has taken the data folder away, so the fetch has to create "deeper"
        // and its parent itself.
        const std::string target = Data(std::string("deeper/") + kKey);
        EXPECT_EQ(files->FetchReferencedFile(CztString(c.key), CztString(target)), c.expected != nullptr);
        if (c.expected != nullptr) {
            EXPECT_EQ(ReadTestFile(target), c.expected);
            EXPECT_EQ(FolderEntries(Data("deeper")), std::set<std::string>{kKey}); // no temporary left
        } else {
            EXPECT_EQ(FolderEntries(Data("deeper")), std::set<std::string>{});
        }
        // An "xref" key asks for a link once and turns to storage only if that yields no file: f1
        // ends with 1 link and 0 reads, f3, whose link serves nothing, with 1 and 1. A plain key
        // goes to storage at once, with 0 and 1.
        EXPECT_EQ(StandIn().Count("file.link"), c.links);
        EXPECT_EQ(StandIn().Count("get"), c.storageReads);
    }
}

TEST_F(ReferencedFilesNet, AHostileKeyWritesOnlyTheCheckedPath) {
    auto files = MakeFiles();
    const std::string target = Data(kKey);
    // Each key climbs with ".." when read as a path. The local file is set by the target alone, so
    // no part of the key may turn up on disk.
    for (const std::string key : {"2.2.3/XREF/../../escape", "../x", "xref/../../../tmp/x"}) {
        StoreObject(key, "hostile");
        // The result is left unchecked: the fetch may succeed or fail, as long as nothing is
        // written beside the target.
        files->FetchReferencedFile(CztString(key), CztString(target));
        EXPECT_EQ(FolderEntries(Path("site").toStdString()), (std::set<std::string>{"house"})) << key;
        const std::set<std::string> data = FolderEntries(Data());
        EXPECT_TRUE(data.empty() || data == std::set<std::string>{kKey}) << key;
    }
    // Looks at the whole test folder, one level above "site", where a key that climbs out could
    // leave its file.
    EXPECT_EQ(FolderEntries(m_dir.path().toStdString()), std::set<std::string>{"site"});
}

TEST_F(ReferencedFilesNet, ALoadFetchesWhatItMissesWithoutAsking) {
    CztDatabase database(false);
    FakeNotificationHost host;
    host.database = &database;
    // Gets no fetch roots from the test, unlike the objects of MakeFiles(); BeginProjectLoad() is
    // the only set-up before the fetches.
    CdvReferencedFiles files(m_host);
    CdvNotificationHandler handler(host, files);
    handler.BeginProjectLoad(CztString(m_document));

    // A fetch request: the service's link of an "xref" key.
    ServeDownload("f7", "linked");
    CztGetFromS3Notifier fetch;
    fetch.m_nRequest = 0;
    // The map leads from the key in storage to the local path.
    fetch.m_files[CztString("data/xref/f7")] = CztString(Data(kKey));
    EXPECT_TRUE(handler.HandleNotification(fetch));
    EXPECT_TRUE(fetch.m_bAnswered);
    EXPECT_EQ(ReadTestFile(Data(kKey)), "linked");

    // Missing photos that storage holds are downloaded at once: no popup.
    StoreObject("IMAGES/p1", "photo");
    CztGetFromS3Notifier images;
    images.m_nRequest = 1;
    images.m_nFileKind = CztGetFromS3Notifier::kKindShotImage;
    // The photo goes beside the document, not into its data folder.
    images.m_files[CztString("IMAGES/p1")] = CztString(Path("site/p1.jpg").toStdString());
    handler.HandleNotification(images);
    EXPECT_EQ(images.m_nAnswer, 1);
    EXPECT_TRUE(images.m_bAnswered);
    EXPECT_EQ(ReadTestFile(Path("site/p1.jpg").toStdString()), "photo");
    EXPECT_TRUE(host.questions.empty());
    // The handler still has the answer after the notification is done.
    EXPECT_EQ(handler.MissingImagesAnswer(), 1);
}

} // namespace
