// The asset API, the scene metadata and the uploads against the stand-in.
#include "tests/cloud/web/webTestSupport.h"

#include "foundation/ztApplication.h"
#include "foundation/ztGzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <functional>

namespace {

class AssetApi : public WebSuite {};

// Compared as a string with the thumbnailData parameter, so spaces and the form of numbers such as
// 5.0 count. The adjacent literals join without anything between them.
constexpr const char* kThumbnailData =
    "{ \"version\":1, \"camera\":{\"eye\":[5.0,6.0,7.0], \"up\":[0.0,0.0,1.0], "
    "\"view\":[1.0,0.0,0.0], \"fov\":0.3 }, \"world\":{ "
    "\"up\":[0.0,0.0,1.0],\"front\":[1.0,0.0,0.0]}}";

struct AssetCase {
    const char* name;
    // Turns the differently typed calls into one shape: a call that returns bool gives "ok" or an
    // empty string, so success can be checked through the same prefix comparison as a returned
    // identifier.
    std::function<QString(jsinterop&)> call;
    const char* op;
    const char* method;
    const char* path;
    // Parameter names in the order they must appear; the values are checked separately below.
    QStringList query;
    // Whether the account travels in the x-afc and x-session headers. In this table it goes one
    // way or the other: the rows with true have no afc or session in their query, and the rows
    // with false have both there.
    bool accountHeaders;
    const char* result; // a prefix of the expected result
};

TEST_F(AssetApi, EveryRequestCarriesItsQueryInOrderAndItsHeaders) {
    // The three parameters that open most of the asset queries; a row appends its own after them.
    const QStringList base = {"afc", "session", "assetId"};
    const AssetCase cases[] = {
        {"create",
         [](jsinterop& b) { return b.CreateAsset(R"({"title":"a&b=c"})"); },
         "asset.CreateAsset",
         "GET",
         "/Kilvo/v1/CreateAsset",
         {"type", "afc", "session", "metadata"},
         false,
         "a"},
        {"update", [](jsinterop& b) { return b.UpdateAssetMetadata("a1", "{}") ? "ok" : ""; },
         "asset.UpdateAssetMetadata", "GET", "/Kilvo/v1/UpdateAssetMetadata", base + QStringList{"metadata"},
         false, "ok"},
        {"delete", [](jsinterop& b) { return b.RequestAssetDeletion("a1") ? "ok" : ""; }, "asset.DeleteAsset",
         "GET", "/Kilvo/v1/DeleteAsset", base, false, "ok"},
        {"publish", [](jsinterop& b) { return b.PublishAsset("a1", false) ? "ok" : ""; },
         "asset.PublishAsset", "GET", "/Kilvo/v1/PublishAsset", base + QStringList{"gallery"}, false, "ok"},
        {"photo", [](jsinterop& b) { return b.AddKilvoPhoto("a1", "11,12", true) ? "ok" : ""; },
         "asset.AddKilvoPhoto", "GET", "/Kilvo/v1/AddKilvoPhoto",
         base + QStringList{"generateThumbnail", "fileItemId", "ModelToCentimeters", "thumbnailData"}, false,
         "ok"},
        {"scenes", [](jsinterop& b) { return b.GetPhotoScenesForAsset("a1"); },
         "asset.GetPhotoScenesForAsset", "GET", "/Kilvo/v1/GetPhotoScenesForAsset", base, false, "[{"},
        {"kilvo scene", [](jsinterop& b) { return b.CreateKilvoPhotoScene("a1"); },
         "asset.CreateKilvoPhotoScene", "GET", "/Kilvo/v1/CreateKilvoPhotoScene",
         base + QStringList{"resolution"}, false, "kp"},
        {"scene file",
         [](jsinterop& b) { return b.AddKilvoPhotoSceneFile("a1", "scene.3dp", "kp1", "fi1", "3DP"); },
         "asset.AddKilvoPhotoSceneFile", "GET", "/Kilvo/v1/AddKilvoPhotoSceneFile",
         base + QStringList{"photoSceneId", "fileItemId", "fileType", "fileName", "ModelToCentimeters",
                            "thumbnailData"},
         false, "sf"},
        {"delete scene", [](jsinterop& b) { return b.DeleteKilvoPhotoScene("a1", "kp1") ? "ok" : ""; },
         "asset.DeleteKilvoPhotoScene", "GET", "/Kilvo/v1/DeleteKilvoPhotoScene",
         base + QStringList{"photoSceneId"}, false, "ok"},
        {"category",
         [](jsinterop& b) { return b.GetCategoryNameForID("7"); },
         "asset.GetCategoryNameForID",
         "POST",
         "/Utility/v1/GetCategoryNameForID",
         {"categoryId"},
         true,
         "Buildings"},
        {"info",
         [](jsinterop& b) { return b.GetAssetInfo("a1"); },
         "asset.info",
         "GET",
         "/API/v1/Asset/a1",
         {},
         true,
         "{\"ASSET\""},
        {"upload server",
         [](jsinterop& b) { return b.GetUploadServer(); },
         "server.upload",
         "GET",
         "/API/v1/Server/Upload",
         {},
         true,
         "127.0.0.1:"},
        {"download server",
         [](jsinterop& b) { return b.GetDownloadServer(); },
         "server.download",
         "GET",
         "/API/v1/Server/Download",
         {},
         true,
         "127.0.0.1:"},
    };
    auto bridge = MakeBridge();
    // Sets a session directly, without a sign-in, so that the value "S-1" can be recognised in
    // queries and headers.
    bridge->SetSessionID("S-1");
    for (const AssetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = c.call(*bridge);
        // A prefix is enough because the rest, such as an identifier's number or the port of a
        // server address, is not fixed by the test.
        EXPECT_TRUE(result.startsWith(c.result)) << result.toStdString();
        const QJsonObject request = Last(c.op);
        EXPECT_EQ(request.value("method").toString(), c.method);
        EXPECT_EQ(request.value("path").toString(), c.path);
        EXPECT_EQ(CwqParamNames(request, "queryParams"), c.query);
        const QJsonObject headers = request.value("headers").toObject();
        EXPECT_EQ(headers.contains("x-afc"), c.accountHeaders);
        EXPECT_EQ(headers.contains("x-session"), c.accountHeaders);
        if (c.accountHeaders) {
            EXPECT_EQ(headers.value("x-afc").toString(), "AFC123");
            EXPECT_EQ(headers.value("x-session").toString(), "S-1");
        }
        if (CwqParamNames(request, "queryParams").contains("afc")) {
            EXPECT_EQ(CwqParamValue(request, "afc", "queryParams"), "AFC123");
            EXPECT_EQ(CwqParamValue(request, "session", "queryParams"), "S-1");
        }
    }
    // The title a&b=c would split the query if it were sent raw. It comes back whole, as part of a
    // single metadata value.
    EXPECT_EQ(CwqParamValue(Last("asset.CreateAsset"), "metadata", "queryParams"), R"({"title":"a&b=c"})");
    EXPECT_EQ(CwqParamValue(Last("asset.PublishAsset"), "gallery", "queryParams"), "false");
    const QJsonObject photo = Last("asset.AddKilvoPhoto");
    EXPECT_EQ(CwqParamValue(photo, "generateThumbnail", "queryParams"), "true");
    EXPECT_EQ(CwqParamValue(photo, "fileItemId", "queryParams"), "11,12");
    // The call has no argument for this scale, yet the parameter is still sent, with -1.
    EXPECT_EQ(CwqParamValue(photo, "ModelToCentimeters", "queryParams"), "-1");
    EXPECT_EQ(CwqParamValue(photo, "thumbnailData", "queryParams"), kThumbnailData);
    // Although this request is a POST, its categoryId travels in the query and the body stays
    // empty.
    EXPECT_EQ(Last("asset.GetCategoryNameForID").value("body").toString(), "");
    EXPECT_EQ(jsinterop::JsonRootArrayField(bridge->GetPhotoScenesForAsset("a1"), "photoSceneId"),
              QStringList({"kp1", "kp2"}));
}

TEST_F(AssetApi, CreationFailsOnTheFailureCodesWhateverElseTheReplyHolds) {
    auto bridge = MakeBridge();
    // The fault is tied to the creation operation. The same bridge creates an asset again once the
    // fault is lifted, so a failure leaves nothing behind that blocks the next call.
    StandIn().SetFault("code102", "asset.CreateAsset");
    EXPECT_TRUE(bridge->CreateAsset("{}").isEmpty());
    StandIn().SetFault("500", "asset.GetAssetInfo,asset.info");
    EXPECT_TRUE(bridge->GetAssetInfo("a1").isEmpty());
    StandIn().SetFault("none");
    EXPECT_FALSE(bridge->CreateAsset("{}").isEmpty());
}

TEST_F(AssetApi, MetadataIsByteExactWithAndWithoutParent) {
    const std::array<int, 4> version = CztApplication::ProgramVersion();
    // The program version belongs to the whole process, so the old value is saved first and
    // restored at the end. Of 2, 2, 3, 296 the metadata shows the first two parts, "2.2".
    CztApplication::SetProgramVersion({2, 2, 3, 296});
    auto bridge = MakeBridge();
    // The category goes in as an identifier and comes out as a name: "7" gives Buildings here and
    // "0" gives aircraft below. An empty parent leaves out parentAssetId altogether; "p9" adds it
    // as the last key. The status "1" is written as a bare number, without quotes.
    EXPECT_EQ(bridge->CreateAssetMetadata("T", "D", "a b", "7", "", "1").toStdString(),
              R"({"title":"T","description":"D","tags":"a b","category":"Buildings","resolution":"0",)"
              R"("sceneStatus":1,"sceneId":"0","software":"KILVO_DESKTOP_PC","version":"2.2" })");
    EXPECT_EQ(
        bridge->CreateAssetMetadata("T", "", "", "0", "p9", "0").toStdString(),
        R"({"title":"T","description":"","tags":"","category":"aircraft","resolution":"0",)"
        R"("sceneStatus":0,"sceneId":"0","software":"KILVO_DESKTOP_PC","version":"2.2", "parentAssetId":"p9" })");
    CztApplication::SetProgramVersion(version);
}

TEST_F(AssetApi, MetadataValuesStayOneJsonStringEach) {
    auto bridge = MakeBridge();
    // This title tries to close its own string and add a second sceneStatus. Unescaped, it would
    // change the object's keys.
    const QString title = "x\", \"sceneStatus\":\"9";
    const QString text = bridge->CreateAssetMetadata(title, "line\nbreak \\ end", "t", "0", "", "1, \"x\":2");
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    // Nine keys are exactly those of the metadata without a parent, so none of the three awkward
    // values has added one.
    EXPECT_EQ(object.size(), 9);
    EXPECT_EQ(object.value("title").toString(), title);
    EXPECT_EQ(object.value("description").toString(), "line\nbreak \\ end");
    // A status that is not a plain number becomes a quoted string, unlike the bare 1 and 0 of the
    // previous test, and its text survives unchanged.
    EXPECT_EQ(object.value("sceneStatus").toString(), "1, \"x\":2");
}

TEST_F(AssetApi, TheUploadOfAnEmptyFileIsByteExact) {
    const QString file = Path("empty.3dp");
    // Opening for writing creates the file with no content, and the temporary QFile closes it at
    // the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    auto bridge = MakeBridge();
    bridge->SetSessionID("S-1");
    EXPECT_TRUE(bridge->UploadFileMultipart(HostUrl() + "/v1/Upload", file).startsWith("fi"));
    // With no file bytes, the blank line that ends the part's headers is followed directly by the
    // line break before the closing boundary. That makes 132 bytes in all: 10 for the opening
    // boundary, 71 and 37 for the headers, 2 for the line break and 12 for the closing boundary.
    const QByteArray expected =
        "--margin\r\n"
        "Content-Disposition: form-data; name=\"uploaded\"; filename=\"empty.3dp\"\r\n"
        "Content-Type: multipart/form-data\r\n\r\n"
        "\r\n"
        "--margin--\r\n";
    const QJsonObject request = Last("upload");
    EXPECT_EQ(request.value("body").toString().toLatin1(), expected);
    const QJsonObject headers = request.value("headers").toObject();
    // The length must cover the boundaries and part headers too, not just the file, which is 0
    // bytes long here.
    EXPECT_EQ(headers.value("content-length").toString(), QString::number(expected.size()));
    EXPECT_EQ(headers.value("content-type").toString(), "multipart/form-data; boundary=margin");
    EXPECT_EQ(headers.value("x-afc").toString(), "AFC123");
    EXPECT_EQ(headers.value("x-session").toString(), "S-1");

    // A file that cannot be opened has to fail before anything is sent, which the unchanged count
    // shows.
    const int before = StandIn().Count("upload");
    EXPECT_TRUE(bridge->UploadFileMultipart(HostUrl() + "/v1/Upload", Path("missing")).isEmpty());
    EXPECT_EQ(StandIn().Count("upload"), before);
}

TEST_F(AssetApi, AQuoteInAnUploadedFileNameStaysInsideTheHeader) {
    // The name holds a quote, which would end the filename value, and a line break, which would
    // start a new header line. Each of the three characters becomes one underscore, giving
    // a_b__c.obj.
    const QString file = Path("a\"b\r\nc.obj");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("v 0 0 0\n");
    }
    auto bridge = MakeBridge();
    EXPECT_FALSE(bridge->UploadFileMultipart(HostUrl() + "/v1/Upload", file).isEmpty());
    const QJsonArray parts = Last("upload").value("parts").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.at(0).toArray().at(1).toString(), "a_b__c.obj");
}

} // namespace

namespace {

// The open project of the upload tests: a document path, a mesh folder and a save that writes the
// document gzip-compressed, as the project writer does.
class FakeProject : public CwqProjectHost {
public:
    QString DocumentPath() override { return documentPath; }
    QString MeshFolder() override { return meshFolder; }
    // The origin and the name are recorded before the switch is tested, so they are set even when
    // the save fails. Otherwise the text goes to a side file, is compressed from there into the
    // requested path, and the side file is removed whether or not the compression worked.
    bool SaveIntermediateProject(const QString& path, QString& savedName, int saveOrigin) override {
        origins << saveOrigin;
        savedName = "saved name";
        if (!saves) {
            return false;
        }
        const QString plain = path + ".plain";
        QFile file(plain);
        // "plain project" is 13 bytes long, so a short write counts as a failure as well.
        if (!file.open(QIODevice::WriteOnly) || file.write("plain project") != 13) {
            return false;
        }
        // Closing flushes the text to disk before the compression reads the file by its path.
        file.close();
        const bool ok = ZtGzipFile(CztString(plain.toStdString()), CztString(path.toStdString()));
        QFile::remove(plain);
        return ok;
    }
    QString documentPath;
    QString meshFolder;
    // Set to false to make the next save fail without touching the disk.
    bool saves = true;
    QList<int> origins;
};

TEST_F(AssetApi, TheCaptureThumbnailIsTheOnePictureOrTheLastIcon) {
    struct Case {
        QStringList pictures;
        const char* uploaded; // empty: nothing is sent
    };
    // A single picture is taken whatever its name. Among several, those ending in _icon count and
    // the last by name wins: b_icon.png comes before a_icon.png in the list but after it in sorted
    // order. Two pictures without an icon, or none at all, send nothing.
    const Case cases[] = {
        {{"whatever.png"}, "whatever.png"},
        {{"b_icon.png", "a_icon.png", "c.png"}, "b_icon.png"},
        {{"preview.png", "scene.png"}, ""},
        {{}, ""},
    };
    auto bridge = MakeBridge();
    FakeProject project;
    bridge->SetProjectHost(&project);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures.join(",").toStdString());
        QTemporaryDir folder;
        project.meshFolder = folder.path();
        // The mesh file is added to every case to show that a file that is not a picture neither
        // is chosen nor counts as a second picture.
        for (const QString& name : c.pictures + QStringList{"scene.obj"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        StandIn().Reset();
        EXPECT_EQ(bridge->UploadCaptureThumbnail("a1", HostUrl() + "/v1/Upload"), *c.uploaded != '\0');
        EXPECT_EQ(StandIn().Count("upload"), *c.uploaded ? 1 : 0);
        if (*c.uploaded) {
            const QJsonArray parts = Last("upload").value("parts").toArray();
            EXPECT_EQ(parts.at(0).toArray().at(1).toString(), c.uploaded);
            // The upload's result feeds a second request: the "fi" identifier returned for the
            // file must be the one that registers the photo, with thumbnail generation switched
            // on.
            const QJsonObject photo = Last("asset.AddKilvoPhoto");
            EXPECT_EQ(CwqParamValue(photo, "generateThumbnail", "queryParams"), "true");
            EXPECT_TRUE(CwqParamValue(photo, "fileItemId", "queryParams").startsWith("fi"));
        }
    }
}

TEST_F(AssetApi, TheProjectSnapshotGoesBesideTheDocumentOrExpandedIntoAFolderOfItsOwn) {
    auto bridge = MakeBridge();
    FakeProject project;
    project.documentPath = Path("scene.3dp");
    bridge->SetProjectHost(&project);
    QString saved;
    // The snapshot gets a tilde before the extension, so scene.3dp itself is not overwritten.
    EXPECT_EQ(bridge->SaveProjectSnapshot(saved, false), Path("scene~.3dp"));
    EXPECT_EQ(saved, "saved name");
    // One save has been asked for so far, with origin 3.
    EXPECT_EQ(project.origins, QList<int>{3});
    const QString plain = bridge->SaveProjectSnapshot(saved, true);
    // The expanded copy keeps the document's own name. The check after it makes sure that it lies
    // in a folder below the temporary one and not directly in it, where equal names could collide.
    EXPECT_TRUE(plain.endsWith("/scene.3dp"));
    EXPECT_NE(QFileInfo(plain).dir(), QDir(QDir::tempPath()));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "plain project");
    file.close();
    // The expanded copy's folder is left to the caller, so the test removes it, after closing the
    // file in it.
    QDir(QFileInfo(plain).path()).removeRecursively();
    project.saves = false;
    // A failed save gives an empty path, which is the caller's sign that there is no snapshot to
    // use.
    EXPECT_TRUE(bridge->SaveProjectSnapshot(saved, false).isEmpty());
}

} // namespace
