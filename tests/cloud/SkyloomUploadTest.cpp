// The capture and re-mesh uploads against the stand-in: the requests they make, the ids they keep,
// their signals and their failures.
#include "tests/cloud/cloudTestSupport.h"

#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "foundation/ztGzip.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Every request the stand-in saw, in order, as operation names.
QStringList Sequence(CwqStandIn& standIn) {
    const QJsonObject stats =
        QJsonDocument::fromJson(QByteArray::fromStdString(standIn.Control("GET", "/__control/stats")))
            .object();
    QStringList ops;
    for (const QJsonValue& request : stats.value("requests").toArray()) {
        ops << request.toObject().value("op").toString();
    }
    return ops;
}

// Goes through UTF-16 so that text beyond ASCII survives the comparison.
QString Text(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// The open project of a re-mesh: the document path and a save that writes it gzip-compressed.
class FakeDocument : public CwqProjectHost {
public:
    QString DocumentPath() override { return documentPath; }
    QString MeshFolder() override { return QString(); }
    bool SaveIntermediateProject(const QString& path, QString& savedName, int) override {
        // The name is set before the refusal is checked, so a caller gets a name even when the
        // save fails; only the return value tells the two apart.
        savedName = "saved";
        if (refuseSave) {
            return false;
        }
        // The gzip helper works from file to file, so the content first goes to a sibling file:
        // "scene" is written as "scene.plain" and then packed into "scene". The write must report
        // 7, the length of "project"; a short write counts as a failed save.
        const QString plain = path + ".plain";
        QFile file(plain);
        if (!file.open(QIODevice::WriteOnly) || file.write("project") != 7) {
            return false;
        }
        // Closing flushes the buffered bytes; without it the packed file could come out empty.
        file.close();
        // The result is held back so that the plain file is removed whether or not the packing
        // worked.
        const bool ok = ZtGzipFile(CztString(plain.toStdString()), CztString(path.toStdString()));
        QFile::remove(plain);
        return ok;
    }
    QString documentPath;
    bool refuseSave = false;
};

// Signals of an upload in order, as text.
struct UploadRecord {
    QStringList events;
    // The lambdas hold a pointer to this record, so it must stay at its address while the client
    // can still emit. Connecting the same record twice would write each event twice.
    void Connect(CwqSkyloomWebBlackBox& client) {
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalInitUpload, [this] { events << "init"; });
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalBeginUpload, [this] { events << "begin"; });
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalProgress, [this](int current, int total) {
            events << QString("progress %1/%2").arg(current).arg(total);
        });
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalProblem,
                         [this](int code) { events << QString("problem %1").arg(code); });
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalFileToUpload, [this](int type, int current) {
            events << QString("to upload %1 %2").arg(type).arg(current);
        });
        QObject::connect(&client, &CwqSkyloomWebBlackBox::signalFileUploaded, [this](int type, int current) {
            events << QString("uploaded %1 %2").arg(type).arg(current);
        });
    }
};

class UploadSuite : public ClientSuite {
protected:
    // Three photos on disk; the last one's shot lacks the image-available flag.
    void AddShots() {
        // ASSERT macros leave only this helper, not the calling test, so after a failed save the
        // test goes on with fewer shots. The shots are handed to the database and not deleted
        // here.
        CztImageT<CztColor> image(8, 6);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            const QString path = Path(name);
            ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(path.toStdU16String())));
            auto* shot = new CztShot;
            ASSERT_TRUE(shot->SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar));
            // The name is turned into a std::string because comparing two char pointers would
            // compare addresses.
            shot->SetImageValid(std::string(name) != "c.jpg");
            m_project.database.AddShot(shot, false);
        }
    }
    // Runs a capture with fixed arguments, so that tests differ only in the shots, the account and
    // the faults set up before. The three output strings are required by the call but not looked
    // at.
    int Capture(CwqSkyloomWebBlackBox& client) {
        QString out1;
        QString out2;
        QString out3;
        return client.StartCaptureUpload(m_project.database.GetShots(), "capture name", Path("p.3dp"),
                                         nullptr, Path("p.3dp"), "2.2.3.296", 3200000, QString(), false, out1,
                                         out2, out3, "My title", "tag1", 7, "a description");
    }
    // A client that had to ask for the credentials itself.
    std::unique_ptr<CwqSkyloomWebBlackBox> ClientWithoutSession() {
        // The fault has to be in place before the client is built, because that is when the
        // credentials are asked for. The reset then clears both the fault and the logged request,
        // so the later upload can get its credentials and the log starts with the test's own
        // calls.
        StandIn().SetFault("nokey", "credentials");
        auto client = MakeClient();
        StandIn().Reset();
        return client;
    }
};

TEST_F(UploadSuite, CaptureSignedInDescribesTheAssetAndStoresEveryAvailablePhoto) {
    AddShots();
    auto client = ClientWithoutSession();
    ASSERT_EQ(client->Session(), nullptr);
    UploadRecord record;
    record.Connect(*client);

    EXPECT_EQ(Capture(*client), 1);
    // The credentials come after the scene has been created and before the first photo is stored.
    // Each stored photo is followed at once by its file.add, and the two pairs belong to a.jpg and
    // b.jpg; c.jpg is passed over because its image is flagged as not available.
    EXPECT_EQ(Sequence(StandIn()),
              QStringList({"asset.GetCategoryNameForID", "asset.CreateAsset", "photoscene.create",
                           "credentials", "put", "file.add", "put", "file.add", "photoscene.start"}));
    const QJsonObject asset = Last("asset.CreateAsset");
    const QString metadata = CwqParamValue(asset, "metadata", "queryParams");
    EXPECT_TRUE(metadata.contains("\"title\":\"My title\"")) << metadata.toStdString();
    EXPECT_TRUE(metadata.contains("\"category\":\"Buildings\"")) << metadata.toStdString();
    EXPECT_TRUE(metadata.contains("\"sceneStatus\":1")) << metadata.toStdString();

    const QString sceneId = client->PhotoSceneId();
    EXPECT_TRUE(sceneId.startsWith("ps"));
    EXPECT_TRUE(Text(m_project.database.GetCloudAssetId()).startsWith("a"));
    EXPECT_EQ(Text(m_project.database.CopyDocumentId()), sceneId);
    const QJsonArray files = StandIn().Requests("file.add");
    EXPECT_EQ(CwqParamValue(files[0].toObject(), "filename[0]"), "a.jpg");
    EXPECT_EQ(CwqParamValue(files[1].toObject(), "photosceneid"), sceneId);
    // The reference is the storage key without its first segment, its pieces run together.
    const QString key = StandIn().Requests("put")[0].toObject().value("key").toString();
    EXPECT_TRUE(key.startsWith("IMAGES/"));
    EXPECT_EQ(CwqParamValue(files[0].toObject(), "file[0]"), "local://" + key.mid(7).remove('/'));
    EXPECT_TRUE(HasObject(key.toStdString()));

    // The total is 4 for three shots, and the count ends at 2 because two photos are sent. The
    // last two events come from the bookkeeping, which runs once after the photos.
    EXPECT_EQ(record.events, QStringList({"init", "begin", "progress 1/4", "progress 2/4", "to upload 3 0",
                                          "uploaded 3 0"}));
    // The bookkeeping dropped the wizard's connection.
    emit m_wizard.signalUploadFinished(true);
    EXPECT_EQ(record.events.size(), 6);
}

TEST_F(UploadSuite, CaptureSignedOutMakesAnUnlinkedSceneAndLeavesTheAssetIdAlone) {
    AddShots();
    // The account name is emptied before the client is built, so the client is signed out from its
    // start.
    m_bridge->SetAccountName("");
    // A value set beforehand tells an untouched asset id from one that was cleared or replaced.
    m_project.database.SetCloudAssetId(CztString(u"keep"));
    auto client = MakeClient();
    StandIn().Reset();

    EXPECT_EQ(Capture(*client), 1);
    // No asset request appears without an account. There is no credentials request either, since
    // this client got its session while being built, before the reset.
    EXPECT_EQ(Sequence(StandIn()),
              QStringList({"photoscene.create", "put", "file.add", "put", "file.add", "photoscene.start"}));
    EXPECT_EQ(CwqParamValue(Last("photoscene.create"), "scenename"), "capture name");
    EXPECT_EQ(Text(m_project.database.GetCloudAssetId()), "keep");
    EXPECT_EQ(Text(m_project.database.CopyDocumentId()), client->PhotoSceneId());
}

// Each row breaks one step of the capture and states what earlier steps leave behind. A refused
// photoscene.create, for example, comes after the asset was made, so the asset id stays in the
// database while the document id is still empty. Only the last row gets past the photos, hence its
// two puts.
TEST_F(UploadSuite, CaptureFailuresReportProblemTwoAndKeepWhatWasStored) {
    AddShots();
    struct Case {
        const char* name;
        const char* fault;
        const char* ops;
        bool assetStored;
        bool sceneStored;
        int puts;
    };
    const Case cases[] = {
        {"no asset id", "code102", "asset.CreateAsset", false, false, 0},
        {"no photo scene", "503", "photoscene.create", true, false, 0},
        {"credentials refused", "nokey", "credentials", true, true, 0},
        {"start refused", "error", "photoscene.start", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one database, so the ids of the row before must be cleared; otherwise the
        // IsEmpty checks would see old values.
        m_project.database.SetCloudAssetId(CztString());
        m_project.database.SetDocumentId(CztString());
        auto client = ClientWithoutSession();
        StandIn().SetFault(c.fault, c.ops);
        UploadRecord record;
        record.Connect(*client);

        EXPECT_EQ(Capture(*client), -1);
        // The filter keeps events containing the word, so the comparison demands a single problem
        // signal with code 2, whatever else was emitted.
        EXPECT_EQ(record.events.filter("problem"), QStringList{"problem 2"});
        EXPECT_EQ(m_project.database.GetCloudAssetId().IsEmpty(), !c.assetStored);
        EXPECT_EQ(m_project.database.CopyDocumentId().IsEmpty(), !c.sceneStored);
        EXPECT_EQ(StandIn().Count("put"), c.puts);
        EXPECT_EQ(StandIn().Count("file.add"), c.puts);
        // No bookkeeping: the wizard's connection stays until the next one.
        EXPECT_FALSE(record.events.contains("uploaded 3 0"));
    }
}

TEST_F(UploadSuite, APhotoTheStoreRefusesRaisesProblemThreeAndTheLoopGoesOn) {
    AddShots();
    auto client = MakeClient();
    StandIn().Reset();
    // The fault hits the store only. Both photos are still registered with file.add and the
    // capture still returns 1, so a lost photo shows up only through its problem signal.
    StandIn().SetFault("503", "put");
    UploadRecord record;
    record.Connect(*client);

    EXPECT_EQ(Capture(*client), 1);
    EXPECT_EQ(record.events.filter("problem"), QStringList({"problem 3", "problem 3"}));
    EXPECT_EQ(StandIn().Count("file.add"), 2);
    EXPECT_TRUE(record.events.contains("progress 2/4"));
}

TEST_F(UploadSuite, TheWizardsFinishSignalRunsTheBookkeepingOnceThenNoMore) {
    AddShots();
    // The mesh requests below work on a scene that already exists, so the project needs a document
    // id first.
    m_project.database.SetDocumentId(CztString(u"psOld"));
    auto client = MakeClient();
    UploadRecord record;
    record.Connect(*client);
    // Two mesh requests in a row connect the wizard once.
    ASSERT_EQ(client->FinishMeshRequest("edited", 2, 0, QString(), 3200000), 1);
    ASSERT_EQ(client->FinishMeshRequest("edited", 2, 0, QString(), 3200000), 1);
    EXPECT_EQ(m_wizard.FinishReceivers(), 1);
    // Drops what the mesh requests emitted, so that the list below holds only what the finish
    // signal causes.
    record.events.clear();

    // The bookkeeping runs even though the wizard reports false. It also removes the connection,
    // so the second emit finds no receiver and the list stays at two events.
    emit m_wizard.signalUploadFinished(false);
    EXPECT_EQ(record.events, QStringList({"to upload 3 0", "uploaded 3 0"}));
    emit m_wizard.signalUploadFinished(false);
    EXPECT_EQ(record.events.size(), 2);
    EXPECT_EQ(m_wizard.FinishReceivers(), 0);
}

// The result tells the outcomes apart: 1 without a session, 4 for a file that is not there, 0 when
// the object was stored. The session is checked before anything is sent, so the first call leaves
// the put count at 0.
TEST_F(UploadSuite, UploadImageNeedsASessionAndAReadableFile) {
    auto refused = ClientWithoutSession();
    const QString photo = Path("photo.jpg");
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    file.close();
    EXPECT_EQ(refused->UploadImage(photo, "k/1", false, true, "p", "u", "image", 0, nullptr, 3, false), 1);
    EXPECT_EQ(StandIn().Count("put"), 0);

    auto client = MakeClient();
    EXPECT_EQ(
        client->UploadImage(Path("missing.jpg"), "k/2", false, true, "p", "u", "image", 0, nullptr, 3, false),
        4);
    const std::map<std::string, std::string> attributes = {{"pos", "4"}};
    EXPECT_EQ(client->UploadImage(photo, "k/3", false, true, "p", "u", "image", 0, &attributes, 3, true), 0);
    EXPECT_TRUE(HasObject("k/3"));
    const QJsonObject headers = Last("put").value("headers").toObject();
    EXPECT_EQ(headers.value("content-type").toString(), "application/octet-stream");
    EXPECT_EQ(headers.value("x-amz-storage-class").toString(), "REDUCED_REDUNDANCY");
    EXPECT_EQ(headers.value("x-amz-server-side-encryption").toString(), "AES256");
}

// The flag works in both directions: passed in as true it permits making an id, and on return it
// says whether one was made. Ids depend on the exact spelling, so two addresses that differ only
// in letter case get different ids.
TEST_F(UploadSuite, UserIdsAreFoundOrMadeAndStayOpaque) {
    auto client = MakeClient();
    QString first;
    bool isNew = true;
    client->FindOrCreateUserId("Someone@Example.test", "2026-01-01T00:00:00Z", first, isNew);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(first.size(), 28);
    QString second;
    // Set again because the call before may have written to it.
    isNew = true;
    client->FindOrCreateUserId("someone@example.test", "2026-01-01T00:00:00Z", second, isNew);
    EXPECT_NE(first, second);
    // Not allowed to make one and none found: the id stays as it was.
    QString kept = "kept";
    // With false passed in, the call must leave both the flag and the id text as they were; "kept"
    // makes an overwritten id visible.
    isNew = false;
    client->FindOrCreateUserId("someone@example.test", "now", kept, isNew);
    EXPECT_EQ(kept, "kept");
    EXPECT_FALSE(isNew);

    // An empty project id is accepted here, and the user id can be read from the client
    // afterwards.
    EXPECT_TRUE(client->RegisterUserAndProject("Someone@Example.test", QString(), QString(), false));
    EXPECT_EQ(client->UserId().size(), 28);
    EXPECT_TRUE(client->RegisterUserAndProject("someone@example.test", "proj1", "name", true));
}

// A re-mesh of a project whose document lies in the test folder, with its side folder.
class RemeshSuite : public UploadSuite {
protected:
    void SetUp() override {
        // The base set-up comes first because the lines after it use the project, the bridge and
        // the test folder.
        UploadSuite::SetUp();
        m_document.documentPath = Path("scene.3dp");
        m_bridge->SetProjectHost(&m_document);
        // The side folder is named after the document with its extension replaced by a tilde:
        // "scene.3dp" goes with "scene~". Cross-reference files are looked up there.
        ASSERT_TRUE(QDir().mkpath(Path("scene~")));
        // With both ids set, the project looks like one that was uploaded before, which a re-mesh
        // builds on.
        m_project.database.SetCloudAssetId(CztString(u"asset5"));
        m_project.database.SetDocumentId(CztString(u"psOld"));
    }
    // Adds a cross-reference to the project and, if asked, its file in the side folder. Without
    // the file, the entry stands for a part that cannot be uploaded from here. The file holds its
    // own name as content, so it is never empty for a named part.
    void AddXref(const QString& name, const QString& url, bool withFile,
                 int kind = CztXreference::kPartLocators) {
        auto* xref = new CztXreference;
        xref->m_sName = CztString(name.toStdU16String());
        xref->SetUrl(CztString(url.toStdU16String()));
        xref->SetPartKind(kind);
        m_project.database.AddXreference(xref, false);
        if (withFile) {
            QFile file(Path("scene~/" + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
    }
    // Returns the database's own object, so a change through the pointer changes the project. The
    // result is null when no element has that name; tests therefore ask only for names they have
    // added.
    CztXreference* Xref(const QString& name) {
        for (CztMapIterator<CztXreference*> it = m_project.database.GetXreferences(); !it.IsDone();
             it.Next()) {
            if (Text(it.Current()->m_sName) == name) {
                return it.Current();
            }
        }
        return nullptr;
    }
    // The keys come in the order of the uploads, so comparing the whole list checks the order and
    // also that nothing else was stored.
    QStringList PutKeys() {
        QStringList keys;
        for (const QJsonValue& put : StandIn().Requests("put")) {
            keys << put.toObject().value("key").toString();
        }
        return keys;
    }

    // The bridge gets the address of this object in SetUp, so it is a member of the fixture and
    // not a local of that method.
    FakeDocument m_document;
};

TEST_F(RemeshSuite, WithoutNewImagesOrCrossReferencesOnlyTheSnapshotGoes) {
    auto client = MakeClient();
    StandIn().Reset();
    UploadRecord record;
    record.Connect(*client);

    EXPECT_EQ(client->StartRemeshUpload("folder/remeshed.3dp", 3200000, nullptr, nullptr), 1);
    // No put appears because the project snapshot travels inside the file.add request and not
    // through the store.
    EXPECT_EQ(Sequence(StandIn()), QStringList({"photoscene.create", "file.add", "photoscene.start"}));
    const QJsonObject create = Last("photoscene.create");
    // The scene name is the bare file name: "folder/remeshed.3dp" loses its folder and its
    // extension.
    EXPECT_EQ(CwqParamValue(create, "scenename"), "remeshed");
    // The new scene refers to the old one through refPID. Afterwards "psOld" has moved to the mesh
    // request id and the new scene's id has taken its place as document id.
    EXPECT_EQ(CwqParamValue(create, "refPID"), "psOld");
    // The snapshot goes as a form: its "type" part says "source".
    const QJsonArray parts = Last("file.add").value("parts").toArray();
    bool source = false;
    for (const QJsonValue& part : parts) {
        // A part is an array with the field name at index 0 and its content at index 2. The |=
        // keeps an earlier match when later parts differ.
        source |= part.toArray().at(0).toString() == "type" && part.toArray().at(2).toString() == "source";
    }
    EXPECT_TRUE(source);
    EXPECT_EQ(m_project.database.GetMeshRequestId(), CztString(u"psOld"));
    EXPECT_EQ(Text(m_project.database.CopyDocumentId()), client->PhotoSceneId());
    // No bookkeeping without new images.
    EXPECT_EQ(record.events, QStringList{"uploaded 3 0"});
}

// The service would compute the photos without the user's edits: the job is not started.
TEST_F(RemeshSuite, AProjectThatCannotBeSavedIsNotSubmitted) {
    m_document.refuseSave = true;
    auto client = MakeClient();
    StandIn().Reset();
    QSignalSpy problems(client.get(), &CwqSkyloomWebBlackBox::signalProblem);
    EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, nullptr), -1);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(problems[0][0].toInt(), 2);
    EXPECT_EQ(StandIn().Count("file.add"), 0);
    EXPECT_EQ(StandIn().Count("photoscene.start"), 0);
}

TEST_F(RemeshSuite, NewImagesAndMissingCrossReferencesAreUploaded) {
    CztImageT<CztColor> image(10, 4);
    ASSERT_TRUE(CztJPGSaver().Save(&image, CztString(Path("new.jpg").toStdU16String())));
    // This file exists and can be read but holds no picture. It is left out without a problem
    // signal, yet it seems to count in the total, which is 3 below for two names with one photo
    // sent.
    QFile broken(Path("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no image");
    broken.close();
    // Of these four only the first two are asked about at the service. "gone.loc" has no file in
    // the side folder, and "mesh.obj" has one but is of another part kind.
    AddXref("b.loc", "bare-b", true);
    AddXref("a.loc", "2.0/XREF/a", true);
    AddXref("gone.loc", "x", false);
    AddXref("mesh.obj", "y", true, CztXreference::kPartMesh);
    auto client = MakeClient();
    StandIn().Reset();
    // The service knows "a.loc" already, not "b.loc" (links are asked in path order).
    Replies("file.link", {"<Response><filelink>http://x/a</filelink></Response>", "<Response></Response>"});
    UploadRecord record;
    record.Connect(*client);
    const QStringList images = {Path("new.jpg"), Path("broken.jpg")};

    EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, &images), 1);
    // Two puts remain: the readable photo and "b.loc". "a.loc" is not stored, because the service
    // answered its link request with a link.
    const QStringList keys = PutKeys();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys[0].startsWith("IMAGES/"));
    // A url without a path gets a prefix, so "bare-b" becomes "2.2.2/XREF/bare-b", and the new url
    // is written back to the element. "2.0/XREF/a" already has its path and stays.
    EXPECT_EQ(keys[1], "2.2.2/XREF/bare-b");
    EXPECT_EQ(Text(Xref("b.loc")->GetUrl()), "2.2.2/XREF/bare-b");
    EXPECT_EQ(Text(Xref("a.loc")->GetUrl()), "2.0/XREF/a");
    const QJsonArray links = StandIn().Requests("file.link");
    ASSERT_EQ(links.size(), 2);
    // The service is asked by the last segment of the url: "2.0/XREF/a" is looked up as "a".
    EXPECT_TRUE(links[0].toObject().value("path").toString().endsWith("/file/a"));
    const QJsonArray files = StandIn().Requests("file.add");
    // One request is for new.jpg and the other for the project snapshot; cross-references are
    // stored without a file.add.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(CwqParamValue(files[0].toObject(), "filename[0]"), "new.jpg");
    EXPECT_EQ(record.events, QStringList({"init", "begin", "progress 1/3", "to upload 3 0", "uploaded 3 0"}));

    // A second re-mesh keeps the rewritten url as it is.
    StandIn().Reset();
    // Both links are now unknown, so both parts are stored. The key of "b.loc" shows that the
    // prefix is not put on a second time.
    Replies("file.link", {"<Response></Response>", "<Response></Response>"});
    EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, nullptr), 1);
    EXPECT_EQ(PutKeys(), QStringList({"2.0/XREF/a", "2.2.2/XREF/bare-b"}));
}

// A save names the side folder's file of a part by the reference's id; the element's name is no file.
TEST_F(RemeshSuite, ASavedPartIsFoundByItsReferenceId) {
    // No file named "_12" is written, so the upload can succeed only by finding the file through
    // the reference id set next. The storage key still comes from the url, not from that id.
    AddXref("_12", "v/XREF/saved", false);
    Xref("_12")->SetReferenceId(CztString(u"aP0oq7orFrc3ZWUFqHrBDUfFNZg="));
    QFile part(Path("scene~/aP0oq7orFrc3ZWUFqHrBDUfFNZg="));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("points");
    part.close();
    auto client = MakeClient();
    StandIn().Reset();
    Replies("file.link", {"<Response></Response>"});
    EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, nullptr), 1);
    EXPECT_EQ(PutKeys(), QStringList{"v/XREF/saved"});
}

// The same failed store has two outcomes. In a scene linked to the old one it ends the re-mesh
// with -1 and problem 2, before the start. In the fallback scene the re-mesh goes on, returns 1
// and starts the job.
TEST_F(RemeshSuite, CrossReferenceFailuresFailOnlyALinkedScene) {
    AddXref("b.loc", "v/XREF/b", true);
    struct Case {
        const char* name;
        bool linkRefused;
        int result;
    };
    for (const Case& c : {Case{"linked", false, -1}, Case{"fallback", true, 1}}) {
        SCOPED_TRACE(c.name);
        auto client = MakeClient();
        StandIn().Reset();
        if (c.linkRefused) {
            // The empty reply has no scene id, so the client asks for a scene a second time; that
            // is why two create requests are expected for this row. The single prepared reply is
            // used up by the first request.
            Replies("photoscene.create", {"<Response></Response>"});
        }
        Replies("file.link", {"<Response></Response>"});
        // No new images are passed, so the cross-reference is the only thing this fault can hit.
        StandIn().SetFault("503", "put");
        UploadRecord record;
        record.Connect(*client);
        EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, nullptr), c.result);
        EXPECT_EQ(record.events.contains("problem 2"), c.result == -1);
        EXPECT_EQ(StandIn().Count("photoscene.start"), c.result == 1 ? 1 : 0);
        EXPECT_EQ(StandIn().Count("photoscene.create"), c.linkRefused ? 2 : 1);
    }
}

TEST_F(RemeshSuite, CrossReferenceNamesNeverLeadOutOfTheSideFolder) {
    // Files that a crafted name would reach.
    QFile outside(Path("secret.loc"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    // The names try a parent step, a longer climb, an absolute path, the bare parent folder and
    // backslashes as separators.
    for (const QString& name : {QString("../secret.loc"), QString("../../etc/passwd"), Path("secret.loc"),
                                QString(".."), QString("sub\\..\\..\\secret.loc")}) {
        // Each entry gets a url made from the hash of its name, so a wrongly accepted one would
        // show its own key in the list of puts. No file is written, as that would itself land
        // outside the side folder.
        AddXref(name, "v/XREF/" + QString::number(qHash(name)), false);
    }
    AddXref("fine.loc", "v/XREF/fine", true);
    auto client = MakeClient();
    StandIn().Reset();
    // One reply more than needed is prepared; the count below proves that only "fine.loc" was
    // asked about.
    Replies("file.link", {"<Response></Response>", "<Response></Response>"});

    EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, nullptr), 1);
    EXPECT_EQ(PutKeys(), QStringList{"v/XREF/fine"});
    EXPECT_EQ(StandIn().Count("file.link"), 1);

    // Dots are allowed inside a name: "..a" and "a..b" are plain files. Refused are the empty
    // name, the names "." and ".." as a whole, and those with a slash or backslash.
    const QStringList names = {"a", "a.loc", "..a", "a..b"};
    for (const QString& name : names) {
        EXPECT_TRUE(CwqIsPlainFileName(name)) << name.toStdString();
    }
    for (const QString& name :
         {QString(), QString("."), QString(".."), QString("/etc/passwd"), QString("a/b"), QString("a\\b")}) {
        EXPECT_FALSE(CwqIsPlainFileName(name)) << name.toStdString();
    }
}

TEST_F(RemeshSuite, SignedOutOrWithoutAnySceneNothingChanges) {
    // Both rows expect the same end: -1, one problem signal with code 2, the old document id still
    // in place and nothing stored.
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "no scene" : "signed out");
        m_bridge->SetAccountName(signedIn ? "member" : "");
        auto client = MakeClient();
        StandIn().Reset();
        // Set after the reset, which would clear it. It refuses every create request, so the
        // signed-in row cannot get a fallback scene either.
        StandIn().SetFault("503", "photoscene.create");
        QSignalSpy problems(client.get(), &CwqSkyloomWebBlackBox::signalProblem);
        EXPECT_EQ(client->StartRemeshUpload("remeshed", 3200000, nullptr, nullptr), -1);
        ASSERT_EQ(problems.count(), 1);
        EXPECT_EQ(problems[0][0].toInt(), 2);
        EXPECT_EQ(Text(m_project.database.CopyDocumentId()), "psOld");
        EXPECT_EQ(StandIn().Count("put"), 0);
    }
}

} // namespace
