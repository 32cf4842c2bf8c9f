// The offscreen video renderer: frame composition, movies of a synthetic scene read back by a RIFF
// reader and by ffprobe, cancels and failures that leave an earlier file alone, and key-frame
// thumbnails.
#include "export/dvVideoRenderer.h"

#include "database/elements/ztKeyFrame.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztProgressKernel.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "modelling/dvAnimationPathTool.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/export/animation/animationTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <GL/gl.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Frame = CdvVideoRenderer::Frame;

// Data ids of the animation settings, passed to Set to change the kernel through the data server.
constexpr int kCodec = 24000004;
constexpr int kKeepAspect = 24000015;
constexpr int kWidth = 24000008;
constexpr int kHeight = 24000009;
constexpr int kFrameRate = 24000010;

// ---- Composition ----------------------------------------------------------------------------

Frame Filled(int w, int h, CztRGBA colour) {
    Frame f(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.GetRow(y)[x] = colour;
    return f;
}

// Each row composes a picture into a frame filled with an old colour and looks at a corner and the
// centre. Sizes that do not fit must leave the frame as it was, which is why those rows expect the
// old colour, alpha included.
TEST(ComposeFrame, CentresOverBarsAndFadesTheBarsFromTheBackground) {
    // The odd alpha of 7 shows that it is not copied: composed pixels come out with 255.
    const CztRGBA pic{10, 20, 30, 7};
    const CztRGBA back{100, 200, 50, 0};
    const CztRGBA old{1, 2, 3, 4};
    const struct {
        const char* name;
        int fw, fh, pw, ph;
        bool background;
        // Share of the picture against the background. At 0.25 the bar is 0.75 of (100, 200, 50),
        // so 75, 150 and 37.5 cut to 37. The centre adds a quarter of (10, 20, 30): 77.5 cut to
        // 77, 155 and 45. At 0 only the background shows.
        double weight;
        bool changes;
        CztRGBA bar;    // at (0, 0) when the picture does not cover it
        CztRGBA centre; // at the frame's centre
    } cases[] = {
        {"same size", 4, 4, 4, 4, false, 1.0, true, {10, 20, 30, 255}, {10, 20, 30, 255}},
        {"bars top and bottom", 8, 6, 8, 2, false, 1.0, true, {0, 0, 0, 255}, {10, 20, 30, 255}},
        {"bars at the sides", 8, 6, 4, 6, false, 1.0, true, {0, 0, 0, 255}, {10, 20, 30, 255}},
        {"fade at a quarter", 8, 6, 8, 2, true, 0.25, true, {75, 150, 37, 255}, {77, 155, 45, 255}},
        {"fade at the start", 8, 6, 8, 2, true, 0.0, true, {100, 200, 50, 255}, {100, 200, 50, 255}},
        {"picture too wide", 4, 4, 5, 2, false, 1.0, false, old, old},
        {"picture too high", 4, 4, 2, 5, false, 1.0, false, old, old},
        {"background of another size", 8, 6, 8, 2, true, 0.5, false, old, old},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame = Filled(c.fw, c.fh, old);
        const Frame picture = Filled(c.pw, c.ph, pic);
        // The row with this name gets a background one pixel wider than the frame, 9 against 8, so
        // it does not match.
        const Frame background =
            Filled(std::string(c.name) == "background of another size" ? c.fw + 1 : c.fw, c.fh, back);
        CdvVideoRenderer::ComposeFrame(&frame, picture, c.background ? &background : nullptr, c.weight);
        EXPECT_EQ(frame.GetRow(0)[0], c.bar);
        EXPECT_EQ(frame.GetRow(c.fh / 2)[c.fw / 2], c.centre);
        // The checks below need a picture that was really placed.
        if (!c.changes)
            continue;
        // The picture sits in the middle: the last bar row or column is just outside it.
        const int dx = (c.fw - c.pw) / 2;
        // For 8x6 with an 8x2 picture, dx is 0 and dy is 2: row 2 is the first of the picture and
        // row 1 the last of the bar. With a 4x6 picture the same holds for columns 2 and 1.
        const int dy = (c.fh - c.ph) / 2;
        EXPECT_EQ(frame.GetRow(dy)[dx], c.centre);
        if (dy > 0) {
            EXPECT_EQ(frame.GetRow(dy - 1)[dx], c.bar);
        }
        if (dx > 0) {
            EXPECT_EQ(frame.GetRow(dy)[dx - 1], c.bar);
        }
    }
    // No frame: nothing happens.
    CdvVideoRenderer::ComposeFrame(nullptr, Filled(1, 1, pic), nullptr, 1.0);
}

// ---- Movies -------------------------------------------------------------------------------

std::uint32_t Le32(const QByteArray& s, qsizetype at) {
    // Each byte goes through unsigned char, as a plain char may be negative and would spread its
    // sign over the upper bits. The top byte is widened before the shift by 24, which could
    // overflow an int. The caller must make sure that four bytes follow the position.
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8) |
           (static_cast<unsigned char>(s[at + 2]) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24);
}

// What a small RIFF reader finds in an AVI file.
struct Avi {
    bool valid = false;
    // The frame rate is rate divided by scale, and length is the stream's own count of frames, to
    // be compared with the frames really found.
    std::uint32_t width = 0, height = 0, rate = 0, scale = 0, length = 0, compression = 0;
    std::vector<QByteArray> frames;
};

// Goes through the chunks between begin and end and calls itself for lists, so one pass gathers
// headers and frames at whatever depth they lie. Unknown chunks are skipped by their size.
void Walk(const QByteArray& s, qsizetype begin, qsizetype end, Avi& avi) {
    // A chunk header takes 8 bytes, four for the tag and four for the size; a shorter rest ends
    // the walk.
    for (qsizetype at = begin; at + 8 <= end;) {
        const QByteArray tag = s.mid(at, 4);
        const qsizetype size = Le32(s, at + 4);
        const qsizetype content = at + 8;
        // A chunk that claims more than its parent holds makes the whole file invalid, even if
        // frames were already collected.
        if (content + size > end) {
            avi.valid = false;
            return;
        }
        if (tag == "LIST") {
            // A list begins with a four-byte type before its first chunk, hence the 4.
            Walk(s, content + 4, content + size, avi);
        } else if (tag == "avih") {
            // The offsets here and below are the fixed places of the fields in the AVI main
            // header, the stream header and the bitmap header.
            avi.width = Le32(s, content + 32);
            avi.height = Le32(s, content + 36);
        } else if (tag == "strh") {
            avi.scale = Le32(s, content + 20);
            avi.rate = Le32(s, content + 24);
            avi.length = Le32(s, content + 32);
        } else if (tag == "strf") {
            avi.compression = Le32(s, content + 16);
        } else if (tag == "00dc" || tag == "00db") {
            avi.frames.push_back(s.mid(content, size));
        }
        // Chunks start at even offsets: a content of 5 bytes is followed by one pad byte that its
        // size does not count.
        at = content + size + (size & 1);
    }
}

Avi ReadAvi(const QString& path) {
    Avi avi;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return avi;
    const QByteArray s = file.readAll();
    // The size in the header leaves out its own 8 bytes, so size + 8 must equal the file's length.
    // A movie that was cut short, or whose header was not completed at the end, fails here.
    if (s.size() < 12 || s.left(4) != "RIFF" || s.mid(8, 4) != "AVI " || Le32(s, 4) + 8 != s.size())
        return avi;
    avi.valid = true;
    // Starts behind RIFF, the size and the AVI type, 12 bytes in all.
    Walk(s, 12, s.size(), avi);
    return avi;
}

// A second opinion from a decoder that shares no code with the reader above. It counts the frames
// by decoding them, not by trusting the header.
std::map<QString, QString> Probe(const QString& path) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", path});
    std::map<QString, QString> values;
    // If ffprobe is missing, fails or takes over a minute, the map stays empty and the comparisons
    // of the callers fail.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return values;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        // Output comes as key=value lines; lines without a key are dropped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values[line.left(eq)] = line.mid(eq + 1);
    }
    return values;
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    // A missing file gives a text of its own, so it cannot be taken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Draws the synthetic scene: a floor of two colours seen by the camera, and a red marker in the
// top-left corner of the picture.
void DrawSynthetic(CsgDrawContext& context) {
    // Without lighting the colours arrive as given, and without the depth test the later drawing
    // wins, so the marker always covers the floor.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    // Both matrices are saved and put back at the end, since the caller's context may go on
    // drawing with them.
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    context.GetCamera()->LoadGLMatrices();
    glBegin(GL_QUADS);
    glColor3ub(30, 160, 60);
    // The floor lies at z = -5 and changes colour at x = 1, so a camera moving along x shifts the
    // border in the picture.
    glVertex3d(-10, -10, -5);
    glVertex3d(1, -10, -5);
    glVertex3d(1, 10, -5);
    glVertex3d(-10, 10, -5);
    glColor3ub(40, 60, 200);
    glVertex3d(1, -10, -5);
    glVertex3d(12, -10, -5);
    glVertex3d(12, 10, -5);
    glVertex3d(1, 10, -5);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    // With identity matrices the marker is given in clip coordinates and stays in the corner
    // wherever the camera is. It spans a tenth of each side: 64 by 48 pixels at 640x480.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3ub(250, 0, 0);
    glRectd(-1.0, 0.8, -0.8, 1.0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The least the path tool needs: the animation and mouse positions are real, the rest gives
// neutral answers and draws nothing.
class PathHost : public CdvAnimationPathHost_Itf {
public:
    explicit PathHost(CztAnimationKernel& animation) : m_animation(animation) {}
    CdvkToolProperties* GetToolProperties(int) override { return nullptr; }
    CdvSnapView_Itf* SnapViewOf(CztView*) override { return nullptr; }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& e) override { return {e.m_nX, e.m_nY}; }
    CztAnimationKernel* Animation() override { return &m_animation; }
    CsgCamera* ViewCamera() override { return nullptr; }

    void Redraw() override {}
    void HighlightKeyFrame(int) override {}
    double ViewPhotoBrightness() override { return 1.0; }
    int ViewShotIndex() override { return -1; }
    CdvThumbnailsView* Strip() override { return nullptr; }
    void UnlockPhoto() override {}
    void RepaintView() override {}
    void UpdateView() override {}
    void EndTemporaryTool() override {}
    void RefreshMaterials() override {}
    bool ShowsAnimationPath(CztView*) override { return false; }
    bool HasShotCamera(int) override { return false; }
    void DrawShotPhoto(CztView*, int, double) override {}

private:
    CztAnimationKernel& m_animation;
};

// Lends the renderer a real GL context and the synthetic scene, and records what it asks for: the
// number of drawings, the offscreen marks and the thumbnails.
class RendererHost : public CdvVideoRendererHost_Itf {
public:
    RendererHost(AnimationBench& bench, CdvAnimationPathTool& tool, CsgDrawContext& view, OffscreenGl& gl)
        : m_bench(bench), m_tool(tool), m_view(view), m_gl(gl) {}
    CztAnimationKernel* Animation() override { return &m_bench.animation; }
    CdvAnimationPathTool* PathTool() override { return &m_tool; }
    CsgDrawContext* ViewContext() override { return &m_view; }
    QOpenGLContext* ViewGlContext() override { return m_gl.GetContext(); }
    // The order of the marks matters: true then false shows that the view was released again.
    void SetRenderingOffscreen(bool on) override { offscreenMarks.push_back(on); }
    void UnlockPhoto() override {}
    int CountMeshesAndRulers() override { return 0; }
    bool HasTriangleMesh() override { return false; }
    QWidget* MainWindow() override { return nullptr; }
    void MakeViewCurrent() override { m_gl.MakeCurrent(); }
    void DrawScene(CsgDrawContext& context) override {
        ++draws;
        DrawSynthetic(context);
    }
    std::array<std::uint8_t, 3> BackgroundColor() override { return {90, 80, 70}; }
    CztProgressKernel* Progress() override { return progress; }
    void SetKeyFrameImage(CztKeyFrame& key, const CztImage& image) override {
        // The image is cloned, as the renderer's own copy need not outlive this call; the clone is
        // examined after the rendering.
        thumbnails.emplace_back(key.m_dTime,
                                std::unique_ptr<CztImage>(static_cast<CztImage*>(image.Clone())));
    }
    void OnProgressDialog(QProgressDialog& dialog) override {
        // A negative value means that the user never cancels.
        if (cancelAt < 0)
            return;
        auto* bar = dialog.findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // Cancels from the progress bar's own signal, so the cancel arrives in the middle of the
        // rendering, at the first value that reaches cancelAt.
        QObject::connect(bar, &QProgressBar::valueChanged, &dialog, [this, &dialog](int value) {
            if (value >= cancelAt)
                dialog.cancel();
        });
    }

    int draws = 0;
    // In units of the progress bar; see the cancel test for the value ranges of each phase.
    int cancelAt = -1;
    CztProgressKernel* progress = nullptr;
    std::vector<bool> offscreenMarks;
    std::vector<std::pair<double, std::unique_ptr<CztImage>>> thumbnails;

private:
    AnimationBench& m_bench;
    CdvAnimationPathTool& m_tool;
    CsgDrawContext& m_view;
    OffscreenGl& m_gl;
};

// Sets up a path of two key frames, two seconds apart, for a 640x480 movie at 25 frames a second.
// The order of the members matters: the tool refers to the host, the host to the bench, and the
// view to the camera.
class VideoRenderer : public ::testing::Test {
protected:
    VideoRenderer() : pathHost(bench.animation), tool(pathHost), view(&viewCamera) {
        bench.preferences.m_dMovieToolKeyFrameGap = 2.0;
        // 0.8 wide by 0.6 high is 4:3, the shape of 640x480, so the picture needs no bars during
        // the path.
        viewCamera.SetFrustum(-0.4, 0.4, -0.3, 0.3, 1.0, 100.0);
        // Switched off before Size, which sets width and height in two separate requests that must
        // not influence each other.
        Set(kKeepAspect, [](CztDataControl& r) { r.SetBool(false); });
        Size(640, 480, 25.0);
        bench.AddKey(0.0, {0, 0, 0}, ZtCameraFocalValue(viewCamera), CztQuaternion{0, 0, 0, 1});
        // Key times are in milliseconds: 2000 at 25 frames a second makes 50 path frames.
        bench.AddKey(2000.0, {2, 0, 0}, ZtCameraFocalValue(viewCamera), CztQuaternion{0, 0, 0, 1});
        // Comes after the keys are added, so the tool works on the finished path; the test that
        // deletes a key activates it again.
        tool.Activate();
    }
    // Init fixes which setting is meant, the callback then puts in the value with its type, and
    // the server passes the request on to the kernel.
    void Set(int id, const std::function<void(CztDataControl&)>& value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        value(request);
        bench.server.SetValue(request);
    }
    void Size(int w, int h, double rate) {
        Set(kWidth, [w](CztDataControl& r) { r.SetInt(w); });
        Set(kHeight, [h](CztDataControl& r) { r.SetInt(h); });
        Set(kFrameRate, [rate](CztDataControl& r) { r.SetDouble(rate); });
    }
    QString Target(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
    OffscreenGl gl;
    AnimationBench bench;
    PathHost pathHost;
    CdvAnimationPathTool tool;
    // Must stay above the draw context, which is built on its address.
    CsgCamera viewCamera;
    CsgDrawContext view;
};

TEST_F(VideoRenderer, ATwoKeyPathBecomesPathFadeAndHoldFrames) {
    ASSERT_TRUE(gl.IsValid());
    ASSERT_EQ(bench.animation.GetWidth(), 640);
    ASSERT_EQ(bench.animation.GetHeight(), 480);
    RendererHost host(bench, tool, view, gl);
    CdvVideoRenderer renderer(host);
    const QString path = Target("movie.avi");
    ASSERT_TRUE(renderer.RenderMovie(path));
    EXPECT_FALSE(renderer.IsAborted());
    // 50 path frames and one extra drawing; fade and hold frames are composed from pictures
    // already made and need no drawing of the scene.
    EXPECT_EQ(host.draws, 51); // the first frame twice
    EXPECT_EQ(host.offscreenMarks, (std::vector<bool>{true, false}));

    const Avi avi = ReadAvi(path);
    ASSERT_TRUE(avi.valid);
    // 50 frames of path, 25 of fade (one second) and 38 of hold (1.5 seconds, 37.5 rounded up).
    EXPECT_EQ(avi.frames.size(), 113u);
    EXPECT_EQ(avi.length, 113u);
    // The maximum keeps a header with scale 0 from dividing by zero; the comparison then fails in
    // the ordinary way.
    EXPECT_EQ(avi.rate / std::max(avi.scale, 1u), 25u);
    EXPECT_EQ(avi.width, 640u);
    EXPECT_EQ(avi.height, 480u);
    EXPECT_EQ(avi.compression, ZtFourCC("MJPG"));

    const auto probe = Probe(path);
    // Asks count first, as at() throws on a key that is not there.
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "mjpeg");
    EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", "113");
    EXPECT_EQ(probe.count("r_frame_rate") ? probe.at("r_frame_rate") : "", "25/1");
    EXPECT_EQ(probe.count("width") ? probe.at("width") : "", "640");
    EXPECT_EQ(probe.count("height") ? probe.at("height") : "", "480");

    // The first frame, upright, against a direct drawing of t = 0.
    const QImage first = QImage::fromData(avi.frames.front(), "JPEG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(first.size(), QSize(640, 480));
    first.save(QDir(KILVO_TEST_OUTPUT_DIR).filePath("video_renderer_first_frame.png"));
    const QColor marker = first.pixelColor(10, 10);
    // Wide limits instead of exact colours, because JPEG changes them slightly.
    EXPECT_GT(marker.red(), 200);
    EXPECT_LT(marker.green(), 60);
    // An upside-down picture would have the red marker here, at the bottom left.
    EXPECT_LT(first.pixelColor(10, 470).red(), 100);
    OffscreenGl direct(QSize(640, 480));
    // A copy, so that placing it on the path leaves the view's camera alone.
    CsgCamera camera(viewCamera);
    camera.SetAspect(640.0 / 480.0);
    tool.PlaceCameraAtTime(camera, 0.0);
    CsgDrawContext context(&camera);
    glClearColor(70 / 255.0f, 80 / 255.0f, 90 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawSynthetic(context);
    const QImage expected = direct.Image().convertToFormat(QImage::Format_RGB32);
    // Compares every eighth pixel both ways: 80 * 60 points with 3 channels, 14400 differences.
    // Their mean must stay below 6 levels, which leaves room for JPEG loss but not for a wrong
    // camera or a flipped picture.
    double difference = 0.0;
    for (int y = 0; y < 480; y += 8)
        for (int x = 0; x < 640; x += 8) {
            const QColor a = first.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            difference +=
                std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    EXPECT_LT(difference / (80 * 60 * 3), 6.0);

    // The last frame is the closing picture over black bars.
    const QImage last = QImage::fromData(avi.frames.back(), "JPEG").convertToFormat(QImage::Format_RGB32);
    last.save(QDir(KILVO_TEST_OUTPUT_DIR).filePath("video_renderer_last_frame.png"));
    // Row 10 lies in the upper bar, which is black by the end of the fade.
    EXPECT_LT(last.pixelColor(320, 10).value(), 12);
    // Left of the centre, inside the closing picture; its own background colour is expected within
    // 8 levels.
    const QColor centreBackground = last.pixelColor(20, 240);
    EXPECT_NEAR(centreBackground.red(), 0x10, 8);
    EXPECT_NEAR(centreBackground.blue(), 0x20, 8);
}

TEST_F(VideoRenderer, FrameCountsFollowTheRateAndTheStreamTheIntegerRate) {
    // Frames are written as path + fade + hold. At 29.97 that is 59.94, 29.97 and 44.955, rounded
    // to 60, 30 and 45, while the stream's rate is cut to 29. A single key has no path, which
    // leaves 25 + 38 at 25.
    const struct {
        double rate;
        bool oneKey;
        std::size_t frames;
        std::uint32_t streamRate;
    } cases[] = {
        {29.97, false, 60 + 30 + 45, 29},
        {25.0, true, 0 + 25 + 38, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Size(320, 240, c.rate);
        if (c.oneKey) {
            // The bench is shared by the rows, so the one that removes a key has to be the last.
            bench.animation.DeleteKeyFrameAt(2000.0);
            tool.Activate();
        }
        RendererHost host(bench, tool, view, gl);
        CdvVideoRenderer renderer(host);
        const QString path = Target(c.oneKey ? "one.avi" : "ntsc.avi");
        ASSERT_TRUE(renderer.RenderMovie(path));
        const Avi avi = ReadAvi(path);
        ASSERT_TRUE(avi.valid);
        EXPECT_EQ(avi.frames.size(), c.frames);
        EXPECT_EQ(avi.rate / std::max(avi.scale, 1u), c.streamRate);
        const auto probe = Probe(path);
        // The decoder must find as many frames as the reader, so none of them is broken.
        EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames").toULongLong() : 0u, c.frames);
    }
}

TEST_F(VideoRenderer, ACancelAnywhereKeepsTheEarlierFile) {
    // Progress values: path frames 1500 then t + 2500, fade from 4500, hold from 5500.
    for (const int cancelAt : {2600, 4700, 5700}) {
        // One value for each phase. In the path 2600 means t = 100, so with steps of 40 ms the
        // frame at t = 120 is the first to reach it; 4700 falls into the fade and 5700 into the
        // hold.
        SCOPED_TRACE(cancelAt);
        const QString path = Target("old.avi");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Written anew in each round, so that a loss in one phase cannot hide behind another.
            file.write("the old movie");
        }
        RendererHost host(bench, tool, view, gl);
        host.cancelAt = cancelAt;
        CdvVideoRenderer renderer(host);
        EXPECT_FALSE(renderer.RenderMovie(path));
        EXPECT_TRUE(renderer.IsAborted());
        EXPECT_EQ(Contents(path), QByteArray("the old movie"));
        // Nothing else lies beside the old movie, so a partly written file was removed as well.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"old.avi"});
        // The offscreen state is left on the cancel path too.
        EXPECT_EQ(host.offscreenMarks, (std::vector<bool>{true, false}));
    }
    // Without an earlier file none is left behind.
    RendererHost host(bench, tool, view, gl);
    // The latest phase, when most of the movie has already been written.
    host.cancelAt = 5700;
    CdvVideoRenderer renderer(host);
    EXPECT_FALSE(renderer.RenderMovie(Target("new.avi")));
    EXPECT_FALSE(QFile::exists(Target("new.avi")));
}

TEST_F(VideoRenderer, AProgressSubscriberSayingStopCancels) {
    // Subscribes when constructed and says stop at the third notification, not the first, so that
    // the rendering is already running.
    struct Canceller : CztSubscriber {
        Canceller() { Subscribe(kProgressNotification, 0); }
        void OnNotify(CztNotifier& n) override {
            if (++asked == 3)
                static_cast<CztProgressNotifier&>(n).m_nGoOn = 0;
        }
        int asked = 0;
    } canceller;
    // This kernel sends the notifications; in the other tests the host gives none, so only the
    // dialog can cancel there.
    CztProgressKernel progress;
    RendererHost host(bench, tool, view, gl);
    host.progress = &progress;
    CdvVideoRenderer renderer(host);
    EXPECT_FALSE(renderer.RenderMovie(Target("stopped.avi")));
    EXPECT_TRUE(renderer.IsAborted());
    // Exactly three: after the stop nobody is asked again.
    EXPECT_EQ(canceller.asked, 3);
    EXPECT_FALSE(QFile::exists(Target("stopped.avi")));
}

// Three ways to fail without the user having a part in it. IsAborted must stay false, since
// callers use it to decide whether to report an error.
TEST_F(VideoRenderer, FailedOpenOrWriteIsAFailureNotACancel) {
    const QString path = Target("kept.avi");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old movie");
    }
    // A folder that does not exist cannot take the movie.
    {
        RendererHost host(bench, tool, view, gl);
        CdvVideoRenderer renderer(host);
        EXPECT_FALSE(renderer.RenderMovie(Target("missing/m.avi")));
        EXPECT_FALSE(renderer.IsAborted());
    }
    // A file size limit makes the frame writes fail part way.
    {
        // By default, passing the file size limit kills the process with this signal; ignored, it
        // turns into a write error that the saver can see.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered, to 65536 bytes. The hard limit stays, so the old value
        // can be restored without privileges.
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        RendererHost host(bench, tool, view, gl);
        CdvVideoRenderer renderer(host);
        const bool rendered = renderer.RenderMovie(path);
        // Restored before the checks, because the limit holds for every file the test process
        // writes, its reports included.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(rendered);
        EXPECT_FALSE(renderer.IsAborted());
        EXPECT_EQ(Contents(path), QByteArray("the old movie"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"kept.avi"});
    }
    // A codec other than AVI renders nothing.
    {
        Set(kCodec, [](CztDataControl& r) { r.SetInt(24000031); });
        RendererHost host(bench, tool, view, gl);
        CdvVideoRenderer renderer(host);
        // Checked only if the kernel took the other codec; if it kept AVI, there is nothing to
        // refuse.
        if (bench.animation.GetCodecId() != CdvVideoRenderer::kAviCodec) {
            EXPECT_FALSE(renderer.RenderMovie(path));
            // The codec is looked at before any drawing starts.
            EXPECT_EQ(host.draws, 0);
        }
    }
}

TEST_F(VideoRenderer, KeyFrameThumbnailsAreHandedOverFlipped) {
    // A third key, so that first, middle and last are all covered.
    bench.AddKey(4000.0, {4, 0, 0}, ZtCameraFocalValue(viewCamera), CztQuaternion{0, 0, 0, 1});
    RendererHost host(bench, tool, view, gl);
    CdvVideoRenderer renderer(host);
    // A null key frame asks for the thumbnails of all keys.
    ASSERT_TRUE(renderer.RenderKeyFrames(62, 50, nullptr));
    EXPECT_EQ(host.draws, 4); // the first key twice
    ASSERT_EQ(host.thumbnails.size(), 3u);
    std::vector<double> times;
    for (const auto& [t, image] : host.thumbnails) {
        times.push_back(t);
        ASSERT_EQ(image->GetWidth(), 62);
        ASSERT_EQ(image->GetHeight(), 50);
    }
    // Handed over in the order of time, one for each key.
    EXPECT_EQ(times, (std::vector<double>{0, 2000, 4000}));
    // The red corner marker of the top left is in the last rows: bottom up, as textures take it.
    const auto* picture = dynamic_cast<const Frame*>(host.thumbnails.front().second.get());
    // The clone keeps the type of the renderer's frame, which gives access to its rows.
    ASSERT_NE(picture, nullptr);
    // At 62x50 the marker covers about 6 by 5 pixels, so column 1 of row 49, the last one, lies
    // inside it. Row 0 is the bottom of the scene and must not be red.
    EXPECT_GT(picture->GetRow(49)[1].red, 200);
    EXPECT_LT(picture->GetRow(0)[1].red, 200);

    // One key alone: no dialog, one picture, drawn twice as the first.
    host.thumbnails.clear();
    // The counters belong to the host and go on counting, so they are cleared for the second call.
    host.draws = 0;
    ASSERT_TRUE(renderer.RenderKeyFrames(62, 50, bench.animation.FindKeyFrameAtTime(2000.0)));
    EXPECT_EQ(host.thumbnails.size(), 1u);
    EXPECT_EQ(host.draws, 2);
}

// The adapter passes the movie, the abort state and the codec choice on to one renderer, so what
// is chosen through it shows in that renderer's saver.
TEST_F(VideoRenderer, TheVideoSharingDialogRendersThroughTheRenderer) {
    RendererHost host(bench, tool, view, gl);
    CdvVideoRenderer renderer(host);
    CdvYoutubeVideoRenderer sharing(renderer, host);
    host.cancelAt = 5700;
    EXPECT_FALSE(sharing.RenderMovie(Target("shared.avi")));
    EXPECT_TRUE(sharing.UserAborted());
    // The same adapter is used again: a new rendering must clear the abort state of the last one.
    host.cancelAt = -1;
    EXPECT_TRUE(sharing.RenderMovie(Target("shared.avi")));
    EXPECT_FALSE(sharing.UserAborted());
    EXPECT_EQ(ReadAvi(Target("shared.avi")).frames.size(), 113u);

    // A cancelled codec choice keeps the compressor; a choice is kept for the next movie.
    int asked = 0;
    ZtSetAviCodecChooser([&asked](QWidget*, const std::vector<ZtAviCodec>&, std::uint32_t) {
        ++asked;
        return std::uint32_t{0};
    });
    const CztString before = renderer.GetAviSaver()->GetCodecName();
    sharing.ChooseCodec(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(renderer.GetAviSaver()->GetCodecName(), before);
    // The rate set for the last movie also survives the cancelled choice.
    EXPECT_EQ(renderer.GetAviSaver()->GetFrameRate(), 25);
    ZtSetAviCodecChooser(
        [](QWidget*, const std::vector<ZtAviCodec>&, std::uint32_t) { return ZtFourCC("DIB "); });
    sharing.ChooseCodec(nullptr);
    // Only the change of name is checked here; the movie below shows that the choice is really
    // used.
    EXPECT_NE(renderer.GetAviSaver()->GetCodecName(), before);
    // Takes the global chooser back, so that later tests do not inherit this one's answer.
    ZtSetAviCodecChooser(nullptr);
    EXPECT_TRUE(sharing.RenderMovie(Target("shared.avi")));
    EXPECT_EQ(ReadAvi(Target("shared.avi")).compression, 0u); // uncompressed
}

} // namespace
