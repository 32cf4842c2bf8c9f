// Publishing, updating, deleting and downloading assets against the stand-in, with the open document,
// the command handler and the dialogs played by the test: the request sequences, the page's scripts and
// where downloads land.
#include "tests/cloud/web/webTestSupport.h"

#include "foundation/ztPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

class RecordingPage : public CwqWebPageHost {
public:
    void Load(const QString& url) override { loaded << url; }
    void RunScript(const QString& script) override { scripts << script; }
    QStringList loaded;
    QStringList scripts;
};

// The open document, the command handler and the dialogs as the test sets them.
class FakePublishHost : public CwqPublishHost {
public:
    // The path is recorded before anything can fail, so a refused save still shows up in saved.
    // With saveWorks false the && chain ends before open, and no file is created.
    bool SaveProjectCopy(const QString& path) override {
        saved << path;
        QFile file(path);
        return saveWorks && file.open(QIODevice::WriteOnly) && file.write("project copy") > 0;
    }
    // Reads the file at the moment it is opened, which proves that the download was complete on
    // disk by then. A path that cannot be read leaves the word "unreadable", so it differs from an
    // empty file.
    void OpenProject(const QString& path) override {
        QFile file(path);
        opened << path;
        openedBytes << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    QString SourceAssetId() override { return sourceAssetId; }
    // Writes the field that SourceAssetId reads, so the origin set by a download is what a later
    // publication would see.
    void SetSourceAssetId(const QString& assetId) override { sourceAssetId = assetId; }
    QStringList PhotoThumbnailFiles() override { return thumbnails; }
    QString AskDownloadPath() override { return downloadPath; }
    QString AskPicturePath() override { return picturePath; }

    bool saveWorks = true;
    QStringList saved;
    QStringList opened;
    QList<QByteArray> openedBytes;
    QString sourceAssetId;
    QStringList thumbnails;
    // Empty plays a cancelled dialog.
    QString downloadPath;
    QString picturePath;
};

// Gives the bridge a mesh result folder and nothing else: there is no document path, and an
// intermediate save reports failure.
class FakeProjectHost : public CwqProjectHost {
public:
    QString DocumentPath() override { return QString(); }
    QString MeshFolder() override { return meshFolder; }
    bool SaveIntermediateProject(const QString&, QString&, int) override { return false; }
    QString meshFolder;
};

// Writes the OBJ and its material beside it, as the scene's export does.
class FakeExporter : public CwqSceneMeshExporter {
public:
    // Both files are written before works is looked at, so works = false plays an export that
    // reports failure although its files exist.
    bool ExportCompactMeshObj(const QString& path) override {
        // replace edits in place and path is const, hence the QString copy: "/t/a.obj" stays as it
        // is and the copy becomes "/t/a.mtl".
        for (const QString& name : {path, QString(path).replace(".obj", ".mtl")}) {
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly) || file.write("mesh") <= 0) {
                return false;
            }
        }
        return works;
    }
    bool works = true;
};

// Fixture with a signed-in bridge whose page and hosts are its own fakes. The bridge is given
// their addresses, so a field changed in the middle of a test counts from the next call on.
class Publishing : public WebSuite {
protected:
    void SetUp() override {
        WebSuite::SetUp();
        m_bridge = MakeBridge();
        // Downloads must carry this value in their x-session header.
        m_bridge->SetSessionID("s1");
        // A non-empty account name is what counts as signed in; the failure test empties it to
        // play a member who is signed out.
        m_bridge->SetAccountName("Tester");
        m_bridge->SetPageHost(&m_page);
        m_bridge->SetPublishHost(&m_publish);
        m_bridge->SetProjectHost(&m_project);
        m_project.meshFolder = Path("result");
        ASSERT_TRUE(QDir().mkpath(m_project.meshFolder));
    }

    // Makes the parent folders too, so "thumbs/p1.png" needs no preparation. Returns the full
    // path, ready to be handed to a fake host. The bytes are on disk once the call returns,
    // because the local QFile closes itself.
    QString WriteFile(const QString& name, const QByteArray& bytes = "bytes") {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The operations the stand-in saw, in order, without the category lookups of the metadata.
    QStringList Ops() {
        QStringList ops;
        // The empty name selects the whole log rather than one operation. Dropping the category
        // lookups keeps the expected lists independent of how often the metadata asks for them.
        for (const QJsonValue& request : StandIn().Requests("")) {
            const QString op = request.toObject().value("op").toString();
            if (op != "asset.GetCategoryNameForID") {
                ops << op;
            }
        }
        return ops;
    }
    // Logged requests of one operation, oldest first. Callers that take first() or last() rely on
    // at least one being there, since Qt does not allow either on an empty list.
    QList<QJsonObject> All(const std::string& op) {
        QList<QJsonObject> out;
        for (const QJsonValue& request : StandIn().Requests(op)) {
            out << request.toObject();
        }
        return out;
    }
    // Limits a fault to requests that match a key, so one picture out of three or one scene out of
    // two can fail. The arguments go into the query unescaped and must need no encoding.
    void FailKeys(const std::string& kind, const std::string& ops, const std::string& keys) {
        StandIn().Control("POST", "/__control/fault?kind=" + kind + "&ops=" + ops + "&keys=" + keys);
    }
    // Each body is a reply text of its own, often JSON, and so travels as an escaped string inside
    // the outer array.
    void Replies(const std::string& op, const QStringList& bodies) {
        StandIn().Control("PUT", "/__control/replies?op=" + op,
                          QJsonDocument(QJsonArray::fromStringList(bodies)).toJson().toStdString());
    }
    // The metadata parameter is itself JSON text. Bad JSON or an absent key both give "", which is
    // how the tests read "no parent".
    static QString ParentIn(const QString& metadata) {
        return QJsonDocument::fromJson(metadata.toUtf8()).object().value("parentAssetId").toString();
    }
    // The page's scripts after the opening pair.
    QString Outcome() const { return m_page.scripts.value(2); }

    std::unique_ptr<jsinterop> m_bridge;
    RecordingPage m_page;
    FakePublishHost m_publish;
    FakeProjectHost m_project;
};

// Each row publishes once with the same three pictures. Nine requests are common to the rows, then
// come two for a thumbnail, four for the pictures, one for the gallery and one for the metadata:
// the first row makes 17, the second 16, the last two 15.
TEST_F(Publishing, APublicationGoesInTheOrderOfItsSteps) {
    FakeExporter exporter;
    m_bridge->SetMeshExporter(&exporter);
    m_publish.sourceAssetId = "a-src";
    m_publish.thumbnails = {WriteFile("thumbs/p1.png"), WriteFile("thumbs/p2.png"),
                            WriteFile("thumbs/p3.png")};
    const struct {
        const char* name;
        const char* gallery;
        bool thumbnail; // one PNG in the mesh result folder
        // Key of the upload that is to fail; empty for none.
        const char* failingPicture;
        QString generateThumbnail;
        // Number of file ids expected in the final photo request, which is lower than the number
        // of uploads when one of them fails.
        int pictures;
    } cases[] = {
        {"gallery, thumbnail, every picture", "1", true, "", "false", 3},
        {"not in the gallery: no publish request", "0", true, "", "false", 3},
        {"no thumbnail: the service makes one", "1", false, "", "true", 3},
        {"the second picture fails", "1", false, "p2.png", "true", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn().Reset();
        m_page.scripts.clear();
        QFile::remove(m_project.meshFolder + "/preview.png");
        if (c.thumbnail) {
            WriteFile("result/preview.png");
        }
        if (*c.failingPicture) {
            FailKeys("500", "upload", c.failingPicture);
        }
        // The return value is empty in every row, even when a picture fails. How the publication
        // went is told by the page's scripts, checked next.
        EXPECT_EQ(m_bridge->QuarrowAPIPublish("My scan", "ignored", "7", "desc", "tags", c.gallery), "");
        EXPECT_EQ(m_page.scripts, QStringList({"ShowProgressBar();", "UpdateUploadDialog(\"started\");",
                                               "UpdateUploadDialog(\"done\");"}));
        QStringList expected = {"asset.CreateAsset", "asset.CreateKilvoPhotoScene", "server.upload", "upload",
                                "asset.AddKilvoPhotoSceneFile",
                                // the mesh: its material registered at once, the OBJ after the loop
                                "upload", "asset.AddKilvoPhotoSceneFile", "upload",
                                "asset.AddKilvoPhotoSceneFile"};
        if (c.thumbnail) {
            expected << "upload"
                     << "asset.AddKilvoPhoto";
        }
        // Three uploads stand before a single registration in every row. A failed upload is still
        // a logged request, so the row with the failing picture expects the same sequence and
        // differs only in the ids it registers.
        expected << "upload"
                 << "upload"
                 << "upload"
                 << "asset.AddKilvoPhoto";
        if (QString(c.gallery) == "1") {
            expected << "asset.PublishAsset";
        }
        expected << "asset.UpdateAssetMetadata";
        EXPECT_EQ(Ops(), expected);

        // With a thumbnail there are two requests of this name, the thumbnail's and then the
        // pictures', so the last one is the one to read.
        const QJsonObject photos = All("asset.AddKilvoPhoto").last();
        EXPECT_EQ(CwqParamValue(photos, "generateThumbnail"), c.generateThumbnail);
        const QStringList items = CwqParamValue(photos, "fileItemId").split(',');
        EXPECT_EQ(items.size(), c.pictures) << CwqParamValue(photos, "fileItemId").toStdString();
        // A failed picture has to be left out of the list altogether, not leave a gap: "i1,,i3"
        // would split into three items with an empty one in the middle.
        EXPECT_FALSE(items.contains(""));
        // Both metadata texts carry the asset the document came from.
        EXPECT_EQ(ParentIn(CwqParamValue(Last("asset.CreateAsset"), "metadata")), "a-src");
        EXPECT_EQ(ParentIn(CwqParamValue(Last("asset.UpdateAssetMetadata"), "metadata")), "a-src");
        // The project copy went up under the capture's name, from the private temporary folder.
        ASSERT_FALSE(m_publish.saved.isEmpty());
        EXPECT_TRUE(
            m_publish.saved.last().startsWith(QString::fromStdU16String(ZtGetTempFolder(false).Text())));
        // The project is registered before the mesh files, so the first registration is the one
        // with type 3DP.
        EXPECT_EQ(CwqParamValue(All("asset.AddKilvoPhotoSceneFile").first(), "fileType"), "3DP");
        StandIn().SetFault("none");
    }
}

// Each row breaks one step, from a missing sign-in to the very last request, and each must end in
// the same "failed" script. No exporter, thumbnails or gallery are set, which keeps the sequences
// short.
TEST_F(Publishing, PublicationFailures) {
    const struct {
        const char* name;
        bool signedIn;
        bool saves;
        const char* failOp;
        // An empty list means that the sequence is not compared, not that no request is expected.
        // The rows that must create nothing are checked by count further down.
        QStringList ops;
    } cases[] = {
        {"signed out", false, true, "", {}},
        {"the project copy cannot be saved", true, false, "", {}},
        {"no asset", true, true, "asset.CreateAsset", {"asset.CreateAsset"}},
        {"no project upload",
         true,
         true,
         "upload",
         {"asset.CreateAsset", "asset.CreateKilvoPhotoScene", "server.upload", "upload"}},
        {"the metadata update fails at the end", true, true, "asset.UpdateAssetMetadata", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn().Reset();
        m_page.scripts.clear();
        // The bridge and the fake host are shared by the rows, so both switches are set in every
        // row; otherwise the signed-out state of the first would carry over to the next.
        m_bridge->SetAccountName(c.signedIn ? "Tester" : "");
        m_publish.saveWorks = c.saves;
        if (*c.failOp) {
            StandIn().SetFault("500", c.failOp);
        }
        m_bridge->QuarrowAPIPublish("My scan", "", "7", "", "", "0");
        // Outcome reads the third script, so even a publication refused before its first request
        // must have sent the page the opening pair. With fewer scripts it gives "", and the
        // comparison fails cleanly.
        EXPECT_EQ(Outcome(), "UpdateUploadDialog(\"failed\");");
        if (!c.ops.isEmpty()) {
            EXPECT_EQ(Ops(), c.ops);
        }
        if (!c.signedIn || !c.saves) {
            EXPECT_EQ(StandIn().Count("asset.CreateAsset"), 0);
        }
        StandIn().SetFault("none");
    }
}

// Calls the mesh step by itself and compares two orders: that of the uploads and that of the
// registrations.
TEST_F(Publishing, MeshFilesGoUpWithTheObjRegisteredLast) {
    const QString folder = Path("mesh") + "/";
    for (const char* name : {"scene.obj", "scene.mtl", "tex_0.jpg", "a.b", "ab"}) {
        WriteFile(QString("mesh/") + name);
    }
    EXPECT_TRUE(m_bridge->UploadMeshFiles("a1", "kp1", HostUrl() + "/v1/Upload", folder));
    QStringList uploaded;
    for (const QJsonObject& upload : All("upload")) {
        // In a logged upload the first part describes the file, and the second entry of that part
        // is its name.
        uploaded << upload.value("parts").toArray().at(0).toArray().at(1).toString();
    }
    // Every name of three characters or more goes up, in name order; "ab" is too short.
    EXPECT_EQ(uploaded, QStringList({"a.b", "scene.mtl", "scene.obj", "tex_0.jpg"}));
    QStringList registered;
    for (const QJsonObject& file : All("asset.AddKilvoPhotoSceneFile")) {
        registered << CwqParamValue(file, "fileName") + ":" + CwqParamValue(file, "fileType");
    }
    // scene.obj went up third of four but is registered after the texture. "a.b" was uploaded and
    // is not registered at all. The type is the extension in upper case.
    EXPECT_EQ(registered, QStringList({"scene.mtl:MTL", "tex_0.jpg:JPG", "scene.obj:OBJ"}));
}

// In these calls the sixth argument is the gallery choice, the seventh says whether the model goes
// along, and the last is the asset to update.
TEST_F(Publishing, UpdatesOfAnExistingAsset) {
    m_publish.sourceAssetId = "a-same";
    // An update with no model: the metadata and the publish request, nothing more.
    m_bridge->QuarrowAPIUpdateExisting("n", "", "7", "d", "t", "1", "0", "", "a-same");
    // The metadata goes first here and the publish request second, the reverse of a new
    // publication.
    EXPECT_EQ(Ops(), QStringList({"asset.UpdateAssetMetadata", "asset.PublishAsset"}));
    EXPECT_EQ(Outcome(), "UpdateUploadDialog(\"done\");");
    EXPECT_EQ(CwqParamValue(Last("asset.PublishAsset"), "gallery"), "true");
    // The asset the document came from is not its own parent.
    EXPECT_EQ(ParentIn(CwqParamValue(Last("asset.UpdateAssetMetadata"), "metadata")), "");

    // With the model: scenes 7 and 9, the deletion of 7 fails, 9 is left, the project still goes up.
    StandIn().Reset();
    m_page.scripts.clear();
    m_publish.sourceAssetId = "a-other";
    Replies("asset.GetPhotoScenesForAsset", {R"([{"id":"7"},{"id":"9"}])"});
    // Only scene 7 fails, so a request to delete 9 would succeed and be logged if the loop went on
    // past the failure.
    FailKeys("500", "asset.DeleteKilvoPhotoScene", "7");
    m_bridge->QuarrowAPIUpdateExisting("n", "", "7", "d", "t", "0", "1", "", "a-same");
    StandIn().SetFault("none");
    EXPECT_EQ(Outcome(), "UpdateUploadDialog(\"done\");");
    // An update sends the publish request even for gallery "0", with the value "false". A new
    // publication with "0" sends none.
    EXPECT_EQ(CwqParamValue(Last("asset.PublishAsset"), "gallery"), "false");
    EXPECT_EQ(ParentIn(CwqParamValue(Last("asset.UpdateAssetMetadata"), "metadata")), "a-other");
    const QList<QJsonObject> deletions = All("asset.DeleteKilvoPhotoScene");
    // One logged deletion proves that the loop ended at the first failure; going on to 9 would
    // have made two.
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(CwqParamValue(deletions[0], "photoSceneId"), "7");
    EXPECT_EQ(StandIn().Count("asset.CreateKilvoPhotoScene"), 1);
    // The single upload is the project copy, since this test sets no mesh exporter and no
    // thumbnails.
    EXPECT_EQ(StandIn().Count("upload"), 1);
    EXPECT_EQ(CwqParamValue(Last("asset.AddKilvoPhotoSceneFile"), "fileType"), "3DP");

    // No asset id, or signed out: nothing is sent.
    StandIn().Reset();
    m_page.scripts.clear();
    // Gallery and model are both asked for, so only the empty asset id can hold the requests back.
    m_bridge->QuarrowAPIUpdateExisting("n", "", "7", "d", "t", "1", "1", "", "");
    EXPECT_EQ(Outcome(), "UpdateUploadDialog(\"failed\");");
    // TotalCount covers the category lookups as well, which Ops() would have hidden.
    EXPECT_EQ(StandIn().TotalCount(), 0);
}

// Both deletions write to the same script list, which is not cleared in between, so the four
// entries also show that each call starts its own progress bar.
TEST_F(Publishing, DeletionTellsThePage) {
    m_bridge->DeleteAsset("a1");
    // Armed after the first call, so a1 is deleted and a2 fails.
    StandIn().SetFault("500", "asset.DeleteAsset");
    m_bridge->DeleteAsset("a2");
    StandIn().SetFault("none");
    EXPECT_EQ(m_page.scripts, QStringList({"ShowProgressBar();", "UpdateUploadDialog(\"deleteDone\");",
                                           "ShowProgressBar();", "UpdateUploadDialog(\"deleteFailed\");"}));
}

TEST_F(Publishing, ShotsAndPictureDialogComeFromTheHost) {
    EXPECT_EQ(m_bridge->GetShotsFilePaths(), "");
    m_publish.thumbnails = {"/t/1.png", "/t/2.png", "/t/3.png", "/t/4.png", "/t/5.png", "/t/6.png"};
    // Six files are offered and the first four are taken. Each path is followed by a semicolon,
    // the last one included, while an empty list gives "" and no lone semicolon.
    EXPECT_EQ(m_bridge->GetShotsFilePaths(), "/t/1.png;/t/2.png;/t/3.png;/t/4.png;");
    m_publish.picturePath = "/pictures/me.jpg";
    EXPECT_EQ(m_bridge->avatarOpenPictureDialog(), "/pictures/me.jpg");
}

// Adds asset offers and a clean-up to the publishing fixture. Downloads land in the program's
// temporary folder, not under the suite's Path, so they have to be removed here.
class Downloading : public Publishing {
protected:
    // The asset's reply and its file on the download server.
    void Offer(const QString& assetId, const QString& name, const QString& price, const QStringList& formats,
               const QByteArray& bytes) {
        // A format is written as "name:id": "scene.3dp:f-3dp" becomes NAME "scene.3dp" and FILEID
        // "f-3dp".
        QJsonArray list;
        for (const QString& format : formats) {
            list.append(QJsonObject{{"NAME", format.section(':', 0, 0)}, {"FILEID", format.section(':', 1)}});
        }
        const QJsonObject asset{{"ASSET_ID", assetId},
                                {"ASSET_NAME", name},
                                {"PRICE", price},
                                {"FILEFORMATS", QJsonObject{{"FILEFORMAT", list}}}};
        // This answers any asset.info request, whatever id it asks for. The test with hostile ids
        // relies on that: it asks for "whatever" and gets "../../x".
        Replies("asset.info", {QString::fromUtf8(QJsonDocument(QJsonObject{{"ASSET", asset}}).toJson())});
        for (const QString& format : formats) {
            // The object is stored under asset id, underscore, file id, as in "a-dl_f-3dp". Ids
            // may hold slashes, so the name is percent-encoded: "../../x_f1" becomes
            // "..%2F..%2Fx_f1".
            const QString id = QUrl::toPercentEncoding(assetId + "_" + format.section(':', 1));
            StandIn().Control("PUT", "/__control/object?path=/Download/" + id.toStdString(),
                              bytes.toStdString());
        }
    }
    // Appends the text as it stands, with no separator and no cleaning, so it also serves for
    // whole file paths such as "a-dl/Scene.3dp".
    QString DownloadFolder(const QString& component) const {
        return QString::fromStdU16String(ZtGetTempFolder(false).Text()) + component;
    }
    void TearDown() override {
        // One folder for each asset id used below, ".._.._x" being the cleaned form of "../../x".
        // A test with a new id has to add its folder here.
        for (const char* component : {"a-dl", "a-paid", "a-fail", "a-bad", ".._.._x"}) {
            QDir(DownloadFolder(component)).removeRecursively();
        }
    }
};

TEST_F(Downloading, TheProjectFileIsChosenDownloadedAndOpened) {
    const struct {
        const char* name;
        QStringList formats;
        const char* fileId;
    } cases[] = {
        {"the format named 3dp", {"mesh.obj:f-obj", "scene.3dp:f-3dp"}, "f-3dp"},
        {"no 3dp: the first format", {"mesh.obj:f-obj", "mesh.fbx:f-fbx"}, "f-obj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn().Reset();
        m_page.scripts.clear();
        m_publish.opened.clear();
        m_publish.openedBytes.clear();
        // A price of "0.00" counts as free, just like the "0" used in other tests.
        Offer("a-dl", "Scene", "0.00", c.formats, "downloaded project");
        m_bridge->DownloadMyFile("a-dl");
        const QJsonObject download = Last("asset.download");
        // Both formats are served with the same bytes, so the requested id, not the content, tells
        // which one was chosen.
        EXPECT_EQ(CwqParamValue(download, "id", "queryParams"), QString("a-dl_") + c.fileId);
        EXPECT_EQ(download.value("headers").toObject().value("x-session").toString(), "s1");
        // The file is named after the asset and ends in .3dp, even in the second row, where the
        // chosen format was mesh.obj.
        EXPECT_EQ(m_publish.opened, QStringList{DownloadFolder("a-dl/Scene.3dp")});
        EXPECT_EQ(m_publish.openedBytes, QList<QByteArray>{"downloaded project"});
        // From now on the document counts as coming from this asset, which a later publication
        // writes as its parent.
        EXPECT_EQ(m_publish.sourceAssetId, "a-dl");
        EXPECT_EQ(m_page.scripts, QStringList({"ShowProgressBar();", "HideProgressBar();"}));
    }
}

TEST_F(Downloading, APaidAssetIsNotDownloaded) {
    Offer("a-paid", "Paid", "1.99", {"scene.3dp:f1"}, "paid project");
    m_bridge->DownloadMyFile("a-paid", false);
    EXPECT_EQ(m_page.scripts, QStringList({"ShowProgressBar();", "HandleMessage(\"msgNotFreeAsset\");",
                                           "HideProgressBar();"}));
    // The price stops the download before any file is requested, not after the file has arrived.
    EXPECT_EQ(StandIn().Count("asset.download"), 0);
    EXPECT_TRUE(m_publish.opened.isEmpty());
}

TEST_F(Downloading, AFailedDownloadOpensNothing) {
    for (const char* fault : {"500", "truncated", "refuse"}) {
        SCOPED_TRACE(fault);
        StandIn().Reset();
        m_page.scripts.clear();
        m_publish.opened.clear();
        Offer("a-fail", "Scene", "0", {"scene.3dp:f1"}, "new project");
        // What an earlier download left under that name.
        ASSERT_TRUE(QDir().mkpath(DownloadFolder("a-fail")));
        // It sits at the very path the new download would use. If the bridge opened that path
        // after a failure, the older file would be there to open and the test would notice.
        QFile older(DownloadFolder("a-fail/Scene.3dp"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older project");
        // Closed before the download, so that its bytes are on disk and this test no longer holds
        // the file open.
        older.close();
        StandIn().SetFault(fault, "asset.download");
        m_bridge->DownloadMyFile("a-fail");
        StandIn().SetFault("none");
        // A connection the stand-in drops may be tried once more.
        EXPECT_GE(StandIn().Count("asset.download"), 1);
        EXPECT_TRUE(m_publish.opened.isEmpty());
        EXPECT_EQ(m_publish.sourceAssetId, "");
        EXPECT_EQ(m_page.scripts, QStringList({"ShowProgressBar();", "HandleMessage(\"msgDownloadFailed\");",
                                               "HideProgressBar();"}));
    }
}

// Each reply is wrong in another way, and the page must be released from its progress bar in every
// case.
TEST_F(Downloading, BadRepliesAreRefusedWithAMessageAndWriteNothing) {
    const QStringList refused = {"ShowProgressBar();", "HandleMessage(\"msgDownloadFailed\");",
                                 "HideProgressBar();"};
    const struct {
        const char* name;
        QString reply; // empty: a good offer, whose download is oversized
        // The whole script list is compared, so the quiet ending also proves that no message was
        // sent.
        QStringList scripts;
    } cases[] = {
        {"malformed JSON", R"({"ASSET":{"ASSET_ID":"a-bad","FILEFORMATS":{"FILEFORMAT":[{"FILEID":)",
         refused},
        {"not an object", R"(["a-bad", "Scene"])", refused},
        {"oversized download", QString(), refused},
        // Nothing to download is no bad reply: the download ends quietly.
        {"no file formats",
         R"({"ASSET":{"ASSET_ID":"a-bad","ASSET_NAME":"Scene","FILEFORMATS":{}}})",
         {"ShowProgressBar();", "HideProgressBar();"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn().Reset();
        m_page.scripts.clear();
        if (c.reply.isEmpty()) {
            Offer("a-bad", "Scene", "0", {"scene.3dp:f1"}, "project");
            StandIn().SetFault("oversized", "asset.download");
        } else {
            Replies("asset.info", {c.reply});
        }
        m_bridge->DownloadMyFile("a-bad");
        StandIn().SetFault("none");
        EXPECT_EQ(m_page.scripts, c.scripts);
        EXPECT_TRUE(m_publish.opened.isEmpty());
        // Hidden files are listed too, so a partial file under a dotted name would count as
        // written. A folder that was never made gives an empty list as well.
        EXPECT_EQ(QDir(DownloadFolder("a-bad")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// The folder is named by the id in the reply, not by the id asked for. Slashes turn into
// underscores, so "../../x" becomes the single component ".._.._x".
TEST_F(Downloading, HostileIdsAndNamesStayInsideTheDownloadFolder) {
    Offer("../../x", "a/b/../c", "0", {"scene.3dp:f1"}, "hostile project");
    m_bridge->DownloadMyFile("whatever");
    ASSERT_EQ(m_publish.opened.size(), 1);
    const QString opened = m_publish.opened[0];
    EXPECT_EQ(opened, DownloadFolder(".._.._x/a_b_.._c.3dp"));
    EXPECT_EQ(m_publish.openedBytes, QList<QByteArray>{"hostile project"});
    EXPECT_FALSE(QFileInfo::exists(DownloadFolder("../../x")));

    // Replacing characters is not enough for "." and "..", which would still mean a folder, so
    // they get an underscore in front. An empty name becomes "_" to keep the component in the
    // path. Spaces and accented letters stay.
    const struct {
        QString text;
        QString safe;
    } names[] = {{"..", "_.."},
                 {".", "_."},
                 {"", "_"},
                 {"a\\b:c*?\"<>|+%#", "a_b_c_________"},
                 {QString("a\nb\x01"), "a_b_"},
                 {"Ünïcode name.3dp", "Ünïcode name.3dp"}};
    for (const auto& name : names) {
        EXPECT_EQ(jsinterop::SafeFileNameComponent(name.text), name.safe) << name.text.toStdString();
    }
    // Names are cut to 200 characters.
    EXPECT_EQ(jsinterop::SafeFileNameComponent(QString(500, 'n')).size(), 200);
}

// The second argument asks the host for the target path in place of the temporary folder.
TEST_F(Downloading, SaveAsWritesWhereTheMemberChoseAndOpensNothing) {
    Offer("a-dl", "Scene", "0", {"scene.3dp:f1"}, "saved project");
    m_publish.downloadPath = Path("chosen.3dp");
    m_bridge->DownloadMyFile("a-dl", true);
    QFile saved(Path("chosen.3dp"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "saved project");
    EXPECT_TRUE(m_publish.opened.isEmpty());
    // Cancelled: nothing is downloaded.
    StandIn().Reset();
    Offer("a-dl", "Scene", "0", {"scene.3dp:f1"}, "saved project");
    m_publish.downloadPath.clear();
    m_bridge->DownloadMyFile("a-dl", true);
    // The offer is good and free, so the empty path is the only reason to stop.
    EXPECT_EQ(StandIn().Count("asset.download"), 0);
}

} // namespace
