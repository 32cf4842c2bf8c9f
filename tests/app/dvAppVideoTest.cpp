// The video commands in the program's window: a camera path written as a movie through the export
// dialog, and the same path sent through the video-sharing dialog to the loopback stand-in.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztKeyFrame.h"
#include "export/dvExportVideo.h"
#include "export/dvExportYoutube.h"
#include "export/wqSkyloomYoutubeUpload.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "modelling/dvAnimationPathTool.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/storeStandin.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include "ui_ExportVideoUI.h"
#include "ui_ExportYoutubeUI.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// The ids of the movie settings. A test writes them through Set into the document's data server
// before it runs a command, so the dialog finds size, rate and path already there.
constexpr int kKeepAspect = 24000015;
constexpr int kWidth = 24000008;
constexpr int kHeight = 24000009;
constexpr int kFrameRate = 24000010;
constexpr int kOutputPath = 24000016;

constexpr const char* kAccount = "maker@example.org";
constexpr const char* kPassword = "s3cret-pass";
constexpr const char* kToken = "TOKEN-abc_123";
constexpr const char* kKey = "devkey-ABC_987";

// ffprobe's view of the video stream: codec, size, rate and the frames it decoded.
std::map<QString, QString> Probe(const QString& path) {
    QProcess probe;
    // With -count_frames ffprobe decodes the whole stream, so nb_read_frames is a real count of
    // readable frames and not a number taken from the file's header.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", path});
    std::map<QString, QString> values;
    // A missing ffprobe, a run over 60 s and a non-zero exit all give an empty map. Callers
    // therefore test count() before at(), and a failed probe shows up as a mismatch with an empty
    // string instead of an exception.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return values;
    }
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Cuts at the first equals sign, so "width=320" gives the key "width" and the value "320".
        // Empty lines have no sign and are skipped.
        if (eq > 0) {
            values[line.left(eq)] = line.mid(eq + 1);
        }
    }
    return values;
}

// The pictures of the Motion-JPEG chunks of an AVI file's movie list, in order.
std::vector<QImage> AviPictures(const QString& path) {
    QFile file(path);
    std::vector<QImage> pictures;
    if (!file.open(QIODevice::ReadOnly)) {
        return pictures;
    }
    const QByteArray s = file.readAll();
    // Reads four bytes, lowest first: 40 01 00 00 (hex) gives 320. The top byte is widened to
    // unsigned before the shift so that it cannot reach a sign bit. There is no bounds check here;
    // the callers make sure that four bytes follow.
    const auto le32 = [&s](qsizetype at) {
        return static_cast<qsizetype>(
            static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8) |
            (static_cast<unsigned char>(s[at + 2]) << 16) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24));
    };
    const qsizetype movi = s.indexOf("movi");
    // The list's size field lies in the four bytes before "movi", after the four of "LIST". The
    // test covers both a missing tag (-1) and one too near the start to have such a header.
    if (movi < 8) {
        return pictures;
    }
    // The list size counts from the "movi" tag itself, so the end is measured from there. The
    // minimum keeps the walk inside a file that is shorter than its header claims.
    const qsizetype end = std::min(s.size(), movi + le32(movi - 4));
    // Each chunk is a four-byte id, a four-byte size and the data. The condition guarantees a
    // whole chunk header before le32 reads the size.
    for (qsizetype at = movi + 4; at + 8 <= end;) {
        const qsizetype size = le32(at + 4);
        if (s.mid(at, 4) == "00dc") {
            // A chunk that does not decode still adds a null image, so the number of pictures
            // stays the number of "00dc" chunks.
            pictures.push_back(QImage::fromData(s.mid(at + 8, size), "JPEG"));
        }
        // Chunk data is padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        // Without the last term the walk would lose step after the first odd-sized picture.
        at += 8 + size + (size & 1);
    }
    return pictures;
}

// Fixture for the video commands on a running program window. The helpers prepare a scene, a
// camera path and the movie settings; RunWithDialog then executes a command and operates its modal
// dialog from a timer.
class AppVideo : public AppWindowTest {
protected:
    AppVideo() : AppWindowTest(ZtWebDock::kWithout), tools(program->Objects().Tools()) {}
    // The opener is static and so outlives a test, while the one that AppVideoShare installs
    // captures its fixture. Clearing it here keeps later tests from calling into a destroyed
    // object.
    ~AppVideo() override { CdvExportYoutube::SetUrlOpener(nullptr); }

    Cdv3DView* View() const { return program->Objects().Current3DView(); }
    // Null when no tool has this name or it is of another type. The first test asserts that it is
    // there; the helpers use the result directly.
    CdvAnimationPathTool* PathTool() const {
        return dynamic_cast<CdvAnimationPathTool*>(tools->FindTool("CdvAnimationPathTool"));
    }
    void Set(int id, const std::function<void(CztDataControl&)>& value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        value(request);
        document->GetDataServer().SetValue(request);
    }
    void MovieSettings(int width, int height, double rate) {
        // The aspect lock goes off before the sizes are written, so that width and height are
        // taken as two independent values.
        Set(kKeepAspect, [](CztDataControl& r) { r.SetBool(false); });
        Set(kWidth, [width](CztDataControl& r) { r.SetInt(width); });
        Set(kHeight, [height](CztDataControl& r) { r.SetInt(height); });
        Set(kFrameRate, [rate](CztDataControl& r) { r.SetDouble(rate); });
    }
    // A square of side 2 at the origin, read from an OBJ file the test writes.
    void AddSquareMesh() {
        const QString path = env.TempFolder() + QStringLiteral("square.obj");
        QFile file(path);
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two triangles that share the diagonal from corner 1 to corner 3; OBJ indices start at 1.
        // The file is closed before loading so that the buffered text is on disk.
        file.write("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3\nf 1 3 4\n");
        file.close();
        auto* mesh = new CsgCompactMesh;
        ASSERT_TRUE(mesh->Load(CztString(path.toStdU16String())));
        ASSERT_GE(Db().AddEntity(mesh, false), 0);
    }
    // Two key frames 2 s apart looking down at the square, the second moved sideways.
    void MakePath() {
        // The keys take the focal value of the view's current camera. They stand at (0, 0, 6) and
        // (1.5, 0, 6), at 0 and 2000 ms, with the identity rotation.
        const double focal = ZtCameraFocalValue(*View()->GetCurrentCamera());
        for (const auto& [t, x] : {std::pair{0.0, 0.0}, std::pair{2000.0, 1.5}}) {
            ASSERT_TRUE(
                document->AddKeyFrame(new CztKeyFrame(t, {x, 0.0, 6.0}, focal, {0, 0, 0, 1}, 1.0, -1)));
        }
        // The keys went straight into the document, so the tool is told to rebuild its own points
        // before its key count is checked.
        PathTool()->RebuildKeyPoints();
        ASSERT_EQ(PathTool()->AnimationKeyCount(), 2);
    }
    // Runs the command; while it runs, act is given each modal dialog of the type until it says done.
    template <typename Dialog>
    void RunWithDialog(int id, const std::function<bool(Dialog&)>& act) {
        // The lambda runs from the timer while Execute is still busy with its modal dialog, which
        // is why the poll must start before Execute. When act returns false it is called again
        // about 20 ms later; when it returns true it is not called again. Act has to see to it
        // that the dialog closes, as the helper goes on only after Execute returns.
        bool done = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast gives null for a modal widget of another type, such as a message box, and
            // the poll simply waits on.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && !done && dialog->isVisible()) {
                done = act(*dialog);
            }
        });
        poll.start(20);
        handler->Execute(id, -1);
        poll.stop();
        EXPECT_TRUE(done) << "the dialog of " << id;
    }

    CdvToolController* tools = nullptr;
};

TEST_F(AppVideo, WithoutAPathTheCommandsOpenTheAnimationRowAndAskForOne) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app));
    ASSERT_NE(View(), nullptr);
    ASSERT_NE(PathTool(), nullptr);
    // Neither command is disabled without a path. Each must switch to the path tool and show its
    // message in the thumbnail strip instead of opening a dialog. The closing callback keeps an
    // unexpected dialog from blocking the test.
    for (const int id : {kCmdExportVideo, kCmdExportVideoToYouTube}) {
        EXPECT_TRUE(handler->UpdateCommand(id, -1));
        const bool dialogShown =
            ZtAnswerModal([&] { handler->Execute(id, -1); }, [](QWidget& modal) { modal.close(); });
        EXPECT_FALSE(dialogShown) << id;
        EXPECT_TRUE(tools->IsCurrentTool("CdvAnimationPathTool")) << id;
        ASSERT_NE(View()->ThumbnailsView(), nullptr);
        EXPECT_TRUE(View()->ThumbnailsView()->IsAnimationRowShown()) << id;
        EXPECT_EQ(View()->ThumbnailsView()->MessageText(),
                  "You must define an Animation Path before you can export a video");
    }
    EXPECT_EQ(handler->VideoShareDialog(), nullptr) << "made only when a path exists";
    QTest::qWait(100);
    EXPECT_TRUE(app->grab().save(OffscreenGl::OutputPath("appVideoNoPath.png")));
}

TEST_F(AppVideo, TheExportDialogWritesThePathAsAMovieThatFfprobeReads) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app));
    AddSquareMesh();
    MakePath();
    MovieSettings(320, 240, 25.0);
    const QString folder = QDir(env.TempFolder()).absolutePath();
    // The first dialog of a process starts in the remembered folder; later ones keep the kernel's.
    ZtSetDefaultFolder(QStringLiteral("Images"), folder);
    Set(kOutputPath,
        [&](CztDataControl& r) { r.SetText(CztString((folder + "/first.avi").toStdU16String())); });
    // Playing back when the command arrives: it stops first.
    PathTool()->TogglePlayback(false);
    ASSERT_TRUE(PathTool()->IsPlaying());

    RunWithDialog<CdvExportVideo>(kCmdExportVideo, [&](CdvExportVideo& dialog) {
        EXPECT_FALSE(PathTool()->IsPlaying());
        // Only the name is typed; the dialog rebuilds the full path from it, keeping the folder of
        // the path set above and adding ".avi".
        dialog.Form().m_pLaName->setText(QStringLiteral("path movie"));
        EXPECT_EQ(dialog.Form().m_pLaFullPath->text(), folder + "/path movie.avi");
        EXPECT_TRUE(dialog.grab().save(OffscreenGl::OutputPath("appVideoExportDialog.png")));
        QTest::mouseClick(dialog.Form().m_pRENDER, Qt::LeftButton);
        return true;
    });
    const QString movie = folder + "/path movie.avi";
    ASSERT_TRUE(QFileInfo::exists(movie));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().title.toStdString();
    const auto probe = Probe(movie);
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "mjpeg");
    // The path lasts 2 s, which at 25 frames a second makes 50 frames, indices 0 to 49. The other
    // 63 follow the end of the path, so index 49 and the last picture are saved separately below.
    EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", "113");
    EXPECT_EQ(probe.count("r_frame_rate") ? probe.at("r_frame_rate") : "", "25/1");
    EXPECT_EQ(probe.count("width") ? probe.at("width") : "", "320");
    EXPECT_EQ(probe.count("height") ? probe.at("height") : "", "240");

    const std::vector<QImage> pictures = AviPictures(movie);
    ASSERT_EQ(pictures.size(), 113u);
    ASSERT_FALSE(pictures.front().isNull());
    EXPECT_TRUE(pictures.front().save(OffscreenGl::OutputPath("appVideoFirstFrame.png")));
    EXPECT_TRUE(pictures[49].save(OffscreenGl::OutputPath("appVideoLastPathFrame.png")));
    EXPECT_TRUE(pictures.back().save(OffscreenGl::OutputPath("appVideoClosingFrame.png")));
    // The square stands out of the background at the centre of the first frame; the path moves it.
    const QColor background = pictures.front().pixelColor(2, 2);
    const QColor centre = pictures.front().pixelColor(160, 120);
    EXPECT_GT(std::abs(centre.red() - background.red()) + std::abs(centre.green() - background.green()) +
                  std::abs(centre.blue() - background.blue()),
              30);
    // The camera moves to x = 1.5, so the square slides left in the picture and the colour 60
    // pixels left of the centre changes.
    EXPECT_NE(pictures.front().pixelColor(100, 120), pictures[49].pixelColor(100, 120));

    // One renderer for the handler's life: a second export writes the next movie with it.
    RunWithDialog<CdvExportVideo>(kCmdExportVideo, [&](CdvExportVideo& dialog) {
        dialog.Form().m_pLaName->setText(QStringLiteral("second"));
        QTest::mouseClick(dialog.Form().m_pRENDER, Qt::LeftButton);
        return true;
    });
    EXPECT_TRUE(QFileInfo::exists(folder + "/second.avi"));
}

TEST_F(AppVideo, TheStripShowsAnOffscreenPictureOfEachKeyFrame) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app));
    AddSquareMesh();
    MakePath();
    CdvThumbnailsView* strip = View()->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    tools->SelectTool("CdvAnimationPathTool");
    strip->ShowAnimationRow();
    ASSERT_TRUE(strip->RenderKeyFrameImages());
    std::vector<CztKeyFrame*> keys;
    for (auto it = Db().GetKeyFrames(); !it.IsDone(); it.Next()) {
        keys.push_back(it.Current());
    }
    ASSERT_EQ(keys.size(), 2u);
    for (const CztKeyFrame* key : keys) {
        const CztImage* picture = strip->KeyFrameImage(*key);
        ASSERT_NE(picture, nullptr) << key->m_dTime;
        EXPECT_EQ(picture->GetWidth(), 62);
        EXPECT_EQ(picture->GetHeight(), 50);
    }
    // Upright, top row first as the photos' thumbnails: seen from above, the square lies in the
    // lower half of the picture.
    const double focal = ZtCameraFocalValue(*View()->GetCurrentCamera());
    // The third camera is 2 higher but looks the same way. The square's y range of -1 to 1 is then
    // -3 to -1 relative to it, entirely below the line of sight.
    ASSERT_TRUE(
        document->AddKeyFrame(new CztKeyFrame(4000.0, {0.0, 2.0, 6.0}, focal, {0, 0, 0, 1}, 1.0, -1)));
    CztKeyFrame* above = document->FindKeyFrameAtTime(4000.0);
    ASSERT_NE(above, nullptr);
    ASSERT_TRUE(strip->RenderKeyFrameImage(*above));
    const auto* picture = dynamic_cast<const CztImageT<CztRGBA>*>(strip->KeyFrameImage(*above));
    ASSERT_NE(picture, nullptr);
    int edgesInTop = 0;
    int edgesInBottom = 0;
    for (int y = 0; y < picture->GetHeight(); ++y) {
        for (int x = 0; x < picture->GetWidth(); ++x) {
            const CztRGBA& p = picture->GetRow(y)[x];
            // Counts clearly blue pixels as the mesh's edges. With 50 rows, 0 to 24 are the top
            // half and 25 to 49 the bottom; a picture stored upside down would swap the two
            // counts.
            if (p.blue > p.red + 60) {
                ++(y < picture->GetHeight() / 2 ? edgesInTop : edgesInBottom);
            }
        }
    }
    EXPECT_GT(edgesInBottom, 0);
    EXPECT_EQ(edgesInTop, 0);

    // A key made from the view gets its picture at once.
    ASSERT_TRUE(PathTool()->AddKeyFromCamera(nullptr));
    // The new key is looked up at the path's duration, since it has become the last one.
    const CztKeyFrame* added = document->FindKeyFrameAtTime(PathTool()->AnimationDuration());
    ASSERT_NE(added, nullptr);
    EXPECT_NE(strip->KeyFrameImage(*added), nullptr);
    View()->Refresh();
    QTest::qWait(200);
    EXPECT_TRUE(app->grab().save(OffscreenGl::OutputPath("appVideoKeyFrames.png")));
}

class AppVideoShare : public AppVideo {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        std::string key;
        ASSERT_TRUE(CwqMakeTestCertificate(s_dir->path().toStdString(), s_cert, key));
        s_standIn = std::make_unique<CwqStandIn>("id", "secret", s_cert, key);
        ASSERT_TRUE(s_standIn->Started());
    }
    static void TearDownTestSuite() {
        // The server goes before the folder that holds its certificate.
        s_standIn.reset();
        s_dir.reset();
    }
    AppVideoShare() {
        s_standIn->Reset();
        EXPECT_TRUE(m_store.isValid());
        const QJsonObject account{{"account", kAccount},
                                  {"password", kPassword},
                                  {"key", kKey},
                                  {"token", kToken},
                                  {"store", m_store.path()}};
        s_standIn->Control("PUT", "/__control/video", QJsonDocument(account).toJson().toStdString());
        // The installation's settings point at the stand-in; the key is in the secret store.
        const QString settingsFile = m_settings.filePath("kilvo-web.ini");
        {
            // The inner block matters: QSettings writes its file at the latest when it is
            // destroyed, so the file is complete before the environment variable names it.
            QSettings settings(settingsFile, QSettings::IniFormat);
            const QString host = "https://" + QString::fromStdString(s_standIn->Host());
            settings.beginGroup("youtube");
            settings.setValue("account", host);
            settings.setValue("upload", host);
            settings.setValue("api", host);
            settings.setValue("watchPrefix", host + "/watch?v=");
            settings.setValue("terms", host + "/terms");
            settings.setValue("extraCaFile", QString::fromStdString(s_cert));
            settings.endGroup();
        }
        qputenv("KILVO_WEB_SETTINGS", settingsFile.toLocal8Bit());
        env.secrets.Write(kCwqVideoSecretService, kCwqVideoDeveloperKey, kKey);
        // Records the addresses instead of opening a browser, so the test can check where the user
        // would be sent.
        CdvExportYoutube::SetUrlOpener([this](const QUrl& url) { opened.push_back(url); });
    }
    ~AppVideoShare() override { qunsetenv("KILVO_WEB_SETTINGS"); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline std::string s_cert;
    QTemporaryDir m_store;
    QTemporaryDir m_settings;
    std::vector<QUrl> opened;
};

TEST_F(AppVideoShare, TheSharingDialogRendersThePathAndTheStandInReceivesAMovieFfprobeReads) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app));
    AddSquareMesh();
    MakePath();
    MovieSettings(320, 240, 25.0);

    int step = 0;
    // Works in two stages over several polls. The first call signs in and returns false; later
    // calls wait until the check label turns green, then accept the terms and publish.
    RunWithDialog<CdvExportYoutube>(kCmdExportVideoToYouTube, [&](CdvExportYoutube& dialog) {
        auto& form = dialog.Form();
        if (step == 0) {
            dialog.SetUploadDelay(10);
            form.m_pLeAccount->setText(kAccount);
            form.m_pLePass->setText(kPassword);
            // setText does not emit editingFinished, so the signal that a user's typing would
            // cause is sent by hand.
            emit form.m_pLePass->editingFinished();
            step = 1;
            return false;
        }
        if (!form.m_pLeCheck->text().contains("green")) {
            return false;
        }
        // A click toggles the box, so it is clicked only when it is still off.
        if (!form.m_pCbTerms->isChecked()) {
            QTest::mouseClick(form.m_pCbTerms, Qt::LeftButton);
        }
        EXPECT_TRUE(dialog.grab().save(OffscreenGl::OutputPath("appVideoShareDialog.png")));
        EXPECT_TRUE(form.m_pPbPublish->isEnabled());
        QTest::mouseClick(form.m_pPbPublish, Qt::LeftButton);
        return true;
    });
    auto* dialog = qobject_cast<CdvExportYoutube*>(handler->VideoShareDialog());
    ASSERT_NE(dialog, nullptr);
    // The upload goes on after the command has returned. The message box marks its end, and on a
    // timeout the text tells how far it came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !env.boxes.empty(); }, 120000))
        << "uploads seen: " << s_standIn->Count("videoUpload") << ", progress shown "
        << dialog->UploadProgress().isVisible() << " at " << dialog->UploadProgress().value();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, "YouTube Export");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
    EXPECT_TRUE(opened[0].toString().startsWith("https://" + QString::fromStdString(s_standIn->Host())));
    EXPECT_FALSE(QFileInfo::exists(dialog->TemporaryVideoPath())) << "the temporary movie is removed";

    const QJsonArray uploads = s_standIn->Requests("videoUpload");
    ASSERT_EQ(uploads.size(), 1);
    const QString stored = uploads[0].toObject()["stored"].toString();
    ASSERT_TRUE(QFileInfo::exists(stored));
    const auto probe = Probe(stored);
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "mjpeg");
    EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", "113");
    EXPECT_EQ(probe.count("width") ? probe.at("width") : "", "320");
    EXPECT_EQ(probe.count("height") ? probe.at("height") : "", "240");
    const std::vector<QImage> pictures = AviPictures(stored);
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(pictures.front().save(OffscreenGl::OutputPath("appVideoSharedFirstFrame.png")));

    // The command keeps the dialog: the next one is the same, still signed in.
    RunWithDialog<CdvExportYoutube>(kCmdExportVideoToYouTube, [&](CdvExportYoutube& again) {
        EXPECT_EQ(&again, dialog);
        // Rejecting closes the dialog so that Execute returns; the handler must still hold the
        // same object afterwards.
        again.reject();
        return true;
    });
    EXPECT_EQ(handler->VideoShareDialog(), dialog);
}

} // namespace
