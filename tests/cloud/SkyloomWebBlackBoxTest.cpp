// The cloud job client against the stand-in: construction, remote configuration, work messages, the
// progress poll, the mesh request after edits and the project deletion.
#include "tests/cloud/cloudTestSupport.h"

#include "cloud/store/wqStoreNames.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <QFile>
#include <QTimer>

namespace {

QString QueueMessage(const QJsonValue& request) {
    // QJsonValue conversions give an empty object or string for anything absent, so a request
    // without a MessageBody shows up as a failed comparison in the test, not as a crash.
    return request.toObject().value("params").toObject().value("MessageBody").toString();
}

QString QueuePath(const QJsonValue& request) { return request.toObject().value("path").toString(); }

TEST_F(ClientSuite, ConstructionMakesTheSessionAndReadsTheConfigSuffix) {
    // With the version text cleared first, the 2.2.3 expected below can only have been set while
    // the client was made.
    CwqSetVersionText(CztString());
    SetConfigSuffix("abcd");
    auto client = MakeClient();
    EXPECT_NE(client->Session(), nullptr);
    EXPECT_EQ(client->ConfigSuffix(), "-abcd");
    // The suffix is also kept outside the client, and the free functions that build the names use
    // it: "abcd" as configured becomes "-abcd", which ends the extract queue's name.
    EXPECT_EQ(CwqConfigSuffix(), "-abcd");
    EXPECT_EQ(CwqExtractQueueName(true), "prodskyloomqueue-extract-abcd");
    EXPECT_EQ(CwqVersionText(), CztString(u"2.2.3"));
    EXPECT_EQ(StandIn().Count("credentials"), 1);

    // Refused credentials: the client stands, without a session; no suffix stays empty.
    SetConfigSuffix(QString());
    // The fault must be in place before the client is made, because the credentials are asked for
    // during construction.
    StandIn().SetFault("nokey", "credentials");
    auto refused = MakeClient();
    EXPECT_EQ(refused->Session(), nullptr);
    EXPECT_EQ(refused->ConfigSuffix(), "");
    // The shared suffix follows the newest client even when that client got no session: it was
    // "-abcd" a moment ago and is empty now.
    EXPECT_EQ(CwqConfigSuffix(), "");
}

TEST_F(ClientSuite, RemoteConfigurationIsAskedForAndRead) {
    auto client = MakeClient();
    // Each line tries one parsing rule. The "#" line and the line without "<=>" yield no entry.
    // The link keeps its single "=" but loses the carriage return. "Hello<=>ignored" ends at the
    // second separator, and SystemLevel stays in the map with an empty value.
    Replies("appinfo", {"<Response><appinfo># the update\nUpdateLink<=>http://x/get?a=1\r\n"
                        "SystemMsg<=>Hello<=>ignored\nSystemLevel<=>\nbroken line\n</appinfo></Response>"});
    const QMap<QString, QString> config = client->ReadRemoteConfig(QString());
    const QMap<QString, QString> expected = {
        {"UpdateLink", "http://x/get?a=1"}, {"SystemMsg", "Hello"}, {"SystemLevel", ""}};
    EXPECT_EQ(config, expected);

    const QJsonObject request = Last("appinfo");
    // The lists are compared in order, so this fixes the sequence of the parameters as well as
    // their names, with the signature last.
    EXPECT_EQ(CwqParamNames(request),
              QStringList({"clientID", "appname", "version", "timestamp", "signature"}));
    EXPECT_EQ(CwqParamValue(request, "appname"), QString("OrvexKilvo_") + kWebClientId);
    EXPECT_EQ(CwqParamValue(request, "version"), "2.2.3");
    EXPECT_TRUE(request.value("signed").toBool());

    // No answer: an empty map.
    StandIn().SetFault("503", "appinfo");
    EXPECT_TRUE(client->ReadRemoteConfig(QString()).isEmpty());
}

TEST_F(ClientSuite, WorkMessagesGoToTheExtractQueueThenOnceToTheCalibrationQueue) {
    SetConfigSuffix("t1");
    auto client = MakeClient();
    ASSERT_NE(client->Session(), nullptr);
    // The queues can only be created after the client, since their names contain the suffix that
    // its construction reads.
    ASSERT_TRUE(client->Session()->CreateQueue(CwqExtractQueueName(true)));
    ASSERT_TRUE(client->Session()->CreateQueue(CwqCalibQueueName(true)));
    client->SetProjectId("proj7");
    // Three photos are announced, so the job counts as fully messaged only once images 1, 2 and 5
    // have all gone into a message.
    client->SetPhotoCount(3);
    QSignalSpy allSent(client.get(), &CwqSkyloomWebBlackBox::signalAllMessagesSent);
    StandIn().Reset();

    // Status -1 is an uploaded image and 0 one still open, so image 2 is left out here. In the
    // next call it stands at 3, the status of an image given up after three failures, and it is
    // included.
    client->SendWorkMessage({{1, -1}, {2, 0}, {5, -1}}, false);
    client->SendWorkMessage({{1, -1}, {2, 3}, {5, -1}}, true);
    // Everything was messaged: no more posts, but the count goes on.
    client->SendWorkMessage({{1, -1}, {2, 3}, {5, -1}}, true);

    const QJsonArray sends = StandIn().Requests("send");
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(QueuePath(sends[0]), "/prodskyloomqueue-extract-t1");
    EXPECT_EQ(QueueMessage(sends[0]), "STITCH  proj7   5,1");
    EXPECT_EQ(QueuePath(sends[1]), "/prodskyloomqueue-calib-t1");
    // The calibration message repeats the numbers already sent to the extract queue, and later
    // numbers stand in front: "1" grows to "5,1" and then to "2,5,1".
    EXPECT_EQ(QueueMessage(sends[1]), "STITCH  proj7   2,5,1");
    EXPECT_TRUE(client->AllImagesMessaged());
    // The count goes up with each call, not with each post: three calls, but two messages sent.
    EXPECT_EQ(client->WorkMessageCount(), 3);
    EXPECT_EQ(allSent.count(), 0);
}

TEST_F(ClientSuite, AFinalWorkMessageThatCannotBePostedIsReported) {
    auto client = MakeClient();
    ASSERT_NE(client->Session(), nullptr);
    ASSERT_TRUE(client->Session()->CreateQueue(CwqCalibQueueName(true)));
    client->SetPhotoCount(1);
    QSignalSpy allSent(client.get(), &CwqSkyloomWebBlackBox::signalAllMessagesSent);
    QSignalSpy problems(client.get(), &CwqSkyloomWebBlackBox::signalProblem);
    StandIn().Reset();
    // The fault comes after the session and the queue have been made, so that only the posting of
    // the message fails.
    StandIn().SetFault("503", "send");

    client->SendWorkMessage({{4, -1}}, false);
    EXPECT_EQ(StandIn().Count("send"), 2);
    // A failed post must leave the images unmessaged. Once everything counts as messaged, further
    // calls post nothing, as the third call of the test above shows.
    EXPECT_FALSE(client->AllImagesMessaged());
    // This signal accompanies the failed final post; the successful one in the test above does not
    // raise it.
    EXPECT_EQ(allSent.count(), 1);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(problems[0][0].toInt(), 11);
}

// The job signals of a poll, in order, with their maps.
struct PollRecord {
    std::vector<std::string> events;
    // Problem events add no map, so the two lists share indexes only until the first problem.
    // After events {"problem 1", "state"}, the map of the state is maps[0].
    std::vector<RequestReturnedMap> maps;
    // The connected lambdas keep the address of this record, so it has to stay in place while the
    // client can still emit.
    void Connect(CwqSkyloomWebBlackBox& client) {
        const auto add = [this](const char* name) {
            return [this, name](const RequestReturnedMap& map) {
                events.push_back(name);
                maps.push_back(map);
            };
        };
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalJobState, add("state"));
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalJobFinished, add("finished"));
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalJobError, add("error"));
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalProblem,
                         [this](int code) { events.push_back("problem " + std::to_string(code)); });
    }
};

QString Progress(const char* message, const char* value) {
    return QString("<Response><Photoscene><progressmsg>%1</progressmsg><progress>%2</progress></Photoscene>"
                   "</Response>")
        .arg(message, value);
}

TEST_F(ClientSuite, PollFollowsTheJobUntilItIsDone) {
    auto client = MakeClient();
    client->SetPhotoSceneId("ps9");
    client->SetPolling(true);
    PollRecord record;
    record.Connect(*client);
    // The replies are used up in order, one per poll: two leave the job running and the third ends
    // it.
    Replies("photoscene.progress",
            {Progress("PREPARING", "0"), Progress("processing", "42.7"), Progress("Done", "100")});

    // Only the first poll is started by hand; the client schedules the following ones itself while
    // the polling flag is set.
    client->slotTimerUpdateProgress();
    ASSERT_TRUE(CwqPumpUntil([&] { return record.events.size() >= 4; }, 10000));
    // The condition is never true, so this just runs the event loop for 100 ms. A fourth poll that
    // should not happen gets the time to show up in the checks below.
    CwqPumpUntil([] { return false; }, 100);
    EXPECT_EQ(record.events, (std::vector<std::string>{"state", "state", "state", "finished"}));
    EXPECT_EQ(record.maps[1],
              (RequestReturnedMap{{"ProgressMessage", "processing"}, {"ProgressStatus", "42.7"}}));
    // The last poll reports twice, first as a state and then as finished, with the same map both
    // times. "Done" here and "DONE" in other tests both end the job, so the case of the word does
    // not matter.
    EXPECT_EQ(record.maps[3], record.maps[2]);
    EXPECT_EQ(record.maps[3].value("ProgressMessage"), "Done");
    EXPECT_EQ(StandIn().Count("photoscene.progress"), 3);
    EXPECT_TRUE(Last("photoscene.progress").value("path").toString().endsWith("/photoscene/ps9/progress"));
}

TEST_F(ClientSuite, PollEndsOnAnIssueOnAClearFlagAndAfterTenFailures) {
    {
        SCOPED_TRACE("issue");
        auto client = MakeClient();
        client->SetPolling(true);
        PollRecord record;
        record.Connect(*client);
        Replies("photoscene.progress", {Progress("ISSUE", "12")});
        client->slotTimerUpdateProgress();
        CwqPumpUntil([] { return false; }, 100);
        ASSERT_EQ(record.events, (std::vector<std::string>{"state", "error"}));
        // The error signal carries the map of the poll plus a workerStatus of ERROR; the progress
        // message stays in it unchanged.
        EXPECT_EQ(record.maps[1].value("workerStatus"), "ERROR");
        EXPECT_EQ(record.maps[1].value("ProgressMessage"), "ISSUE");
    }
    {
        SCOPED_TRACE("polling flag clear");
        StandIn().Reset();
        auto client = MakeClient();
        // The flag does not hold back a poll that is called directly. It decides whether another
        // one follows, hence exactly one request and one state.
        client->SetPolling(false);
        PollRecord record;
        record.Connect(*client);
        client->slotTimerUpdateProgress();
        CwqPumpUntil([] { return false; }, 200);
        EXPECT_EQ(record.events, std::vector<std::string>{"state"});
        EXPECT_EQ(StandIn().Count("photoscene.progress"), 1);
    }
    {
        SCOPED_TRACE("service unreachable");
        StandIn().Reset();
        auto client = MakeClient();
        client->SetPolling(true);
        PollRecord record;
        record.Connect(*client);
        StandIn().SetFault("503", "photoscene.progress");
        client->slotTimerUpdateProgress();
        // A failed poll still reports a state, so ten failures give ten states and the closing
        // problem makes eleven events.
        ASSERT_TRUE(CwqPumpUntil([&] { return record.events.size() >= 11; }, 20000));
        // The extra 300 ms would reveal an eleventh request if the poll went on after giving up.
        CwqPumpUntil([] { return false; }, 300);
        std::vector<std::string> expected(10, "state");
        expected.push_back("problem 2");
        EXPECT_EQ(record.events, expected);
        EXPECT_EQ(StandIn().Count("photoscene.progress"), 10);
    }
}

// Two photos on disk, one shot of them marked unusable.
void AddShots(CztDatabase& database, const QString& folder) {
    CztImageT<CztColor> image(8, 6);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const QString path = folder + "/" + name;
        // A failing ASSERT leaves only this helper, not the test that called it, so the test would
        // go on with fewer shots.
        ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(path.toStdU16String())));
        auto* shot = new CztShot;
        ASSERT_TRUE(shot->SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar));
        // Only c.jpg is invalid. The mesh fallback must leave it out, which is why two files are
        // added there and not three.
        shot->SetImageValid(std::string(name) != "c.jpg");
        database.AddShot(shot, false);
    }
}

TEST_F(ClientSuite, MeshRequestFallsBackToASceneOfTheStoredImages) {
    AddShots(m_project.database, m_dir.path());
    m_project.database.SetCloudAssetId(CztString(u"asset5"));
    m_project.database.SetDocumentId(CztString(u"psOld"));
    auto client = MakeClient();
    PollRecord record;
    record.Connect(*client);
    // A mesh reply without any scene in it is what forces the fallback: a new scene is created,
    // the stored images are added to it and it is started.
    Replies("photoscene.mesh", {"<Response></Response>"});
    Replies("photoscene.progress", {Progress("DONE", "100")});

    EXPECT_EQ(client->FinishMeshRequest("edited", 2, 0, QString(), 3200000), 1);
    EXPECT_EQ(m_project.saves, 1);
    EXPECT_EQ(CwqParamValue(Last("photoscene.mesh"), "refPID"), "psOld");
    EXPECT_EQ(StandIn().Count("photoscene.create"), 1);
    const QJsonArray files = StandIn().Requests("file.add");
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(CwqParamValue(files[0].toObject(), "filename[0]"), "a.jpg");
    const QString newId = CwqParamValue(files[0].toObject(), "photosceneid");
    EXPECT_FALSE(newId.isEmpty());
    EXPECT_EQ(client->PhotoSceneId(), newId);
    EXPECT_EQ(QString::fromStdU16String(m_project.database.CopyDocumentId().Text()), newId);
    // The document id moves on to the new scene, while the id that the mesh was requested for is
    // kept separately as psOld.
    EXPECT_EQ(m_project.database.GetMeshRequestId(), CztString(u"psOld"));
    EXPECT_TRUE(Last("photoscene.start").value("path").toString().endsWith("/photoscene/" + newId));
    // The poll was armed.
    EXPECT_TRUE(
        CwqPumpUntil([&] { return !record.events.empty() && record.events.back() == "finished"; }, 10000));
}

TEST_F(ClientSuite, MeshRequestFailuresRaiseProblemTwo) {
    AddShots(m_project.database, m_dir.path());
    m_project.database.SetDocumentId(CztString(u"psOld"));
    struct Case {
        const char* name;
        const char* fault;
        const char* ops;
        bool signedIn;
    };
    for (const Case& c :
         {Case{"not signed in", "none", "", false}, Case{"start refused", "error", "photoscene.start", true},
          Case{"no scene at all", "503", "photoscene.mesh,photoscene.create", true}}) {
        SCOPED_TRACE(c.name);
        StandIn().Reset();
        m_bridge->SetAccountName(c.signedIn ? "member" : "");
        auto client = MakeClient();
        // Set after the client is made, so the fault hits only the mesh request. The first case
        // injects no fault and fails on the empty account name alone; the last one blocks both the
        // mesh call and the fallback's create.
        StandIn().SetFault(c.fault, c.ops);
        QSignalSpy problems(client.get(), &CwqSkyloomWebBlackBox::signalProblem);
        EXPECT_EQ(client->FinishMeshRequest("edited", 2, 1, "0 0 0 1 1 1", 3200000), -1);
        ASSERT_EQ(problems.count(), 1);
        EXPECT_EQ(problems[0][0].toInt(), 2);
        CwqPumpUntil([] { return false; }, 50);
        // A failed request must not arm the poll, because there is no started scene to follow.
        EXPECT_EQ(StandIn().Count("photoscene.progress"), 0);
    }
}

TEST_F(ClientSuite, DownloadToANonAsciiPathGoesThroughATemporaryFile) {
    auto client = MakeClient();
    StoreObject("results/r.3dp", "project bytes");
    const QString target = Path("r\u00e9sultat.3dp");
    EXPECT_EQ(client->DownloadObject("results/r.3dp", target, false), 0);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "project bytes");
    EXPECT_EQ(m_dir.path(), QFileInfo(target).absolutePath());

    // A missing object: asked twice, a failure result.
    StandIn().Reset();
    EXPECT_NE(client->DownloadObject("results/none.3dp", Path("none.3dp"), false), 0);
    EXPECT_EQ(StandIn().Count("get"), 2);
    // The failed download must not leave an empty or partial file at the target.
    EXPECT_FALSE(QFile::exists(Path("none.3dp")));
}

// The download's pause runs the event loop; a poll that comes due meanwhile waits for the download.
TEST_F(ClientSuite, APollDuringADownloadPauseWaitsForTheDownload) {
    auto client = MakeClient();
    // The missing object is asked for twice with this pause between. At 300 ms it is long enough
    // for the timer set to 20 ms below to fire inside it.
    client->SetRetryPauseMs(300);
    client->SetPolling(true);
    bool downloading = false;
    int statesDuring = 0;
    int statesAfter = 0;
    // One handler serves both counters: the flag tells whether a state arrived during the download
    // or after it.
    QObject::connect(client.get(), &CwqSkyloomWebBlackBox::signalJobState,
                     [&] { ++(downloading ? statesDuring : statesAfter); });
    Replies("photoscene.progress", {Progress("DONE", "100")});
    QTimer::singleShot(20, client.get(), [&] { client->slotTimerUpdateProgress(); });
    downloading = true;
    EXPECT_NE(client->DownloadObject("results/none.3dp", Path("none.3dp"), false), 0);
    downloading = false;
    EXPECT_EQ(statesDuring, 0);
    // The poll is put off, not dropped: its state arrives once the download has returned.
    EXPECT_TRUE(CwqPumpUntil([&] { return statesAfter == 1; }, 5000));
}

// The job records live in the cloud database, whose writes and item reads are inert here.
TEST_F(ClientSuite, JobRecordsReachNoService) {
    auto client = MakeClient();
    ASSERT_NE(client->Session(), nullptr);
    StandIn().Reset();
    client->SetProjectClientStatus("proj7", "SENT");
    PollRecord record;
    record.Connect(*client);
    // No job records have been set yet, so this call ends in problem 1 without a state.
    client->slotTimerUpdateOnAmazon();
    EXPECT_EQ(record.events, std::vector<std::string>{"problem 1"});

    client->SetJobRecords({"proj7"});
    client->SetPolling(true);
    client->slotTimerUpdateOnAmazon();
    ASSERT_TRUE(CwqPumpUntil([&] { return record.events.size() >= 3; }, 5000));
    // The poll repeats for as long as the flag is set, so it is cleared before the event loop runs
    // again.
    client->SetPolling(false);
    CwqPumpUntil([] { return false; }, 50);
    EXPECT_EQ(record.events[1], "state");
    // Index 0 belongs to events[1], since the problem before it stored no map. The status is empty
    // because nothing is read from the database.
    EXPECT_EQ(record.maps[0], (RequestReturnedMap{{"projectID", "proj7"}, {"workerStatus", ""}}));
    EXPECT_EQ(StandIn().TotalCount(), 0);
}

// A project P descending from A, a sibling C, and an outsider X sharing C's content.
class ProjectDeletion : public ClientSuite {
protected:
    void SetUp() override {
        ClientSuite::SetUp();
        const QJsonObject table{
            {"f1", QJsonObject{{"projectID", "P"}, {"key", "K1"}, {"ancestor", "A"}}},
            {"f2", QJsonObject{{"projectID", "A"}, {"key", "K2"}, {"ancestor", "A"}}},
            {"f3", QJsonObject{{"projectID", "C"}, {"key", "K3"}, {"ancestor", "A"}}},
            {"f4", QJsonObject{{"projectID", "X"}, {"key", "K3"}, {"ancestor", "Z"}}},
        };
        // The table is put in place through the control channel, for the same domain name that
        // Items() reads back.
        StandIn().Control("PUT", "/__control/table?domain=" + CwqFilesDomainName(CztString()),
                          QJsonDocument(table).toJson().toStdString());
        for (const char* key : {"K1", "K2", "K3"}) {
            StoreObject(key, "bytes");
        }
    }
    std::set<std::string> Items() {
        std::set<std::string> items;
        CwqAwsSession session(1, kWebStoreKeyId, kWebStoreSecret, CztString("bucket"), CztString(),
                              CztString());
        CwqQueryResult result;
        session.QueryWithAttributes(result, "", {}, -1, CwqFilesDomainName(CztString()), nullptr);
        for (const auto& entry : result) {
            items.insert(entry.first);
        }
        return items;
    }
};

TEST_F(ProjectDeletion, TheFamilyGoesAndSharedContentStays) {
    m_project.database.SetDocumentId(CztString(u"P"));
    auto client = MakeClient();
    // Reset drops the requests recorded so far but keeps the table and the objects, so the lists
    // below start with the deletion itself.
    StandIn().Reset();
    RecordingFeedback feedback;
    EXPECT_TRUE(client->ListOrDeleteProjects(&feedback));

    EXPECT_EQ(client->ProjectId(), "P");
    QStringList expressions;
    for (const QJsonValue& query : StandIn().Requests("query")) {
        expressions << query.toObject().value("params").toObject().value("QueryExpression").toString();
    }
    // The search goes from P to its ancestor A, then to everything descending from A, which gives
    // f1, f2 and f3. Each key is then looked up across all projects: K3 also belongs to f4 of
    // project X, so its object has to stay.
    EXPECT_EQ(expressions,
              QStringList({"['projectID' = 'P']", "['projectID' = 'P']", "['projectID' = 'A']",
                           "['ancestor' = 'A']", "['key' = 'K1']", "['key' = 'K2']", "['key' = 'K3']"}));
    // The progress runs over the three distinct items, not over the four finds.
    EXPECT_EQ(feedback.calls,
              (std::vector<std::string>{"Start(3)", "Step(0)", "Step(1)", "Step(2)", "Finish()"}));
    // f1 was found twice and is deleted once.
    EXPECT_EQ(StandIn().Count("deleteattrs"), 3);
    EXPECT_EQ(Items(), std::set<std::string>{"f4"});
    EXPECT_FALSE(HasObject("K1"));
    EXPECT_FALSE(HasObject("K2"));
    EXPECT_TRUE(HasObject("K3"));
}

TEST_F(ProjectDeletion, UnsavedDocumentsAndUnsafeIdsAskNothing) {
    struct Case {
        const char16_t* documentId;
        bool result;
    };
    // An empty id means there is nothing to delete, which counts as success. A quote or a bracket
    // would alter an expression such as ['projectID' = 'P'], so those ids are refused before any
    // request goes out.
    for (const Case& c : {Case{u"", true}, Case{u"P' or 'a' = 'a", false}, Case{u"P]", false}}) {
        SCOPED_TRACE(CztString(c.documentId).ToUtf8());
        m_project.database.SetDocumentId(CztString(c.documentId));
        auto client = MakeClient();
        StandIn().Reset();
        RecordingFeedback feedback;
        EXPECT_EQ(client->ListOrDeleteProjects(&feedback), c.result);
        EXPECT_EQ(StandIn().TotalCount(), 0);
        EXPECT_TRUE(feedback.calls.empty());
    }
    EXPECT_EQ(Items().size(), 4u);
}

} // namespace
