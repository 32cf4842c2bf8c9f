// The offscreen video renderer: a movie of a synthetic scene at 1280 x 720 and 1920 x 1080 (frames per
// second as a counter), and the encoding share of it: our Motion-JPEG AVI writer on frames the
// renderer drew, beside ffmpeg encoding the same raw frames to Motion-JPEG in an AVI file. ffmpeg runs
// as a program on one thread, as our writer does, and subsamples the colours as our writer does
// (4:2:0; left to itself it keeps them whole from BGRA frames); its time includes its start and the
// read of the raw frames from a file in the page cache. Both print the bytes a frame took, by which
// their qualities compare. Needs a display: run under xvfb-run -a.
#include "bench/benchRatio.h"
#include "database/elements/ztKeyFrame.h"
#include "database/kernels/ztKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "export/dvVideoRenderer.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "modelling/dvAnimationPathTool.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"

#include <GL/gl.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// POSIX has no header that must declare this variable. RunFfmpeg passes it on so that the child
// process gets the same environment as the benchmark.
extern char** environ;

namespace {

// These ids name the values that Fixture::Set writes to the data server. The movie's size and
// frame rate travel this way, because RenderMovie takes just the path.
constexpr int kKeepAspect = 24000015;
constexpr int kWidth = 24000008;
constexpr int kHeight = 24000009;
constexpr int kFrameRate = 24000010;
// A one-second path at 25 frames per second: 25 path frames, 25 fade frames and 38 hold frames.
constexpr int kMovieFrames = 88;
// FramesOf draws one frame for every 40 ms of the path, so 20 frames cover 0 to 760 ms of its 1000
// ms.
constexpr int kEncodedFrames = 20;

// A floor of two colours and a band of quads, enough detail for the encoder to work on.
void DrawSynthetic(CsgDrawContext& context) {
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    // Both matrix stacks are pushed before the camera loads its own matrices and popped at the
    // end, so the caller gets its projection and model view back. The matrix mode is left at
    // GL_MODELVIEW.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    context.GetCamera()->LoadGLMatrices();
    glBegin(GL_QUADS);
    // The grid has 40 by 24 = 960 quads. Red runs from 28 to 223 and green from 20 to 227, so
    // neither cast overflows a byte; blue is masked because i * j leaves the byte range.
    for (int i = -20; i < 20; ++i) {
        for (int j = -12; j < 12; ++j) {
            glColor3ub(static_cast<GLubyte>(128 + 5 * i), static_cast<GLubyte>(128 + 9 * j),
                       static_cast<GLubyte>((i * j) & 0xff));
            glVertex3d(i, j, -5);
            glVertex3d(i + 1, j, -5);
            // This corner sinks by 0, 0.1, 0.2 or 0.3 as i & 3 goes through 0 to 3, also for
            // negative i. The quads therefore tilt and leave steps between columns, which gives
            // the depth test work.
            glVertex3d(i + 1, j + 1, -5 - 0.1 * (i & 3));
            glVertex3d(i, j + 1, -5);
        }
    }
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Lets the path tool run without a window. The animation is real and WindowPoint passes on an
// event's own coordinates; the rest answers with null, -1, false or a neutral brightness of 1, and
// the notifications do nothing.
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
    // Held by reference, so the animation must outlive this host. Fixture declares it earlier for
    // that reason.
    CztAnimationKernel& m_animation;
};

// The window's part: the animation, the path tool, a view context and the GL context to share; the
// encoder's frames are kept as the renderer hands none out.
class Host : public CdvVideoRendererHost_Itf {
public:
    // The four arguments are kept as references. They must exist before the host and outlive it,
    // which the member order of Fixture provides.
    Host(CztAnimationKernel& animation, CdvAnimationPathTool& tool, CsgDrawContext& view, OffscreenGl& gl)
        : m_animation(animation), m_tool(tool), m_view(view), m_gl(gl) {}
    CztAnimationKernel* Animation() override { return &m_animation; }
    CdvAnimationPathTool* PathTool() override { return &m_tool; }
    CsgDrawContext* ViewContext() override { return &m_view; }
    QOpenGLContext* ViewGlContext() override { return m_gl.GetContext(); }
    void MakeViewCurrent() override { m_gl.MakeCurrent(); }
    // The movie shows the same drawing that FramesOf encodes, so the two encoding benchmarks
    // measure frames like those inside BM_VideoMovie.
    void DrawScene(CsgDrawContext& context) override { DrawSynthetic(context); }
    void UnlockPhoto() override {}
    void SetRenderingOffscreen(bool) override {}
    int CountMeshesAndRulers() override { return 0; }
    bool HasTriangleMesh() override { return false; }
    std::array<std::uint8_t, 3> BackgroundColor() override { return {0, 0, 0}; }
    CztProgressKernel* Progress() override { return nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetKeyFrameImage(CztKeyFrame&, const CztImage&) override {}
    void OnProgressDialog(QProgressDialog&) override {}

private:
    CztAnimationKernel& m_animation;
    CdvAnimationPathTool& m_tool;
    CsgDrawContext& m_view;
    OffscreenGl& m_gl;
};

// Everything the three benchmarks share, built once. Members are constructed in the order they are
// declared, not in that of the initialiser list, so moving one can hand an unbuilt object to
// another: gl needs app, tool needs pathHost, view needs viewCamera and host needs all of
// animation, tool, view and gl.
struct Fixture {
    Fixture() : pathHost(animation), tool(pathHost), view(&viewCamera), host(animation, tool, view, gl) {
        // Both kernels get the same server and preferences before any value is set or key frame
        // added.
        kernel.Attach(&kernel, &server, &preferences);
        animation.Attach(&kernel, &server, &preferences);
        preferences.m_dMovieToolKeyFrameGap = 1.0;
        // The frustum is 0.8 wide and 0.45 high, the 16:9 of both movie sizes. The scene lies at
        // depths 5 to 5.3, inside the range 1 to 100.
        viewCamera.SetFrustum(-0.4, 0.4, -0.225, 0.225, 1.0, 100.0);
        Set(kKeepAspect, [](CztDataControl& r) { r.SetBool(false); });
        Set(kFrameRate, [](CztDataControl& r) { r.SetDouble(25.0); });
        // Both key frames take the focal value of the view camera and the same rotation, so the
        // camera merely slides by (3, 1, 0) within 1000 ms and the field of view stays fixed.
        const double focal = ZtCameraFocalValue(viewCamera);
        animation.AddKeyFrame(new CztKeyFrame(0.0, {0, 0, 0}, focal, {0, 0, 0, 1}, 1.0, -1));
        animation.AddKeyFrame(new CztKeyFrame(1000.0, {3, 1, 0}, focal, {0, 0, 0, 1}, 1.0, -1));
        tool.Activate();
    }
    // Sends one value to the data server. The caller's function stores it in the request with the
    // setter of the right type, so the same path serves bool, int and double values.
    template <typename F>
    void Set(int id, F value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        value(request);
        server.SetValue(request);
    }
    // Must be called before RenderMovie; otherwise the movie would take whatever size the server
    // still holds from an earlier run.
    void Size(int width, int height) {
        Set(kWidth, [width](CztDataControl& r) { r.SetInt(width); });
        Set(kHeight, [height](CztDataControl& r) { r.SetInt(height); });
    }
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    // The raw frames stay in memory where the system has a memory file system, so that ffmpeg's time
    // is its encoding rather than the disk's.
    QString RawPath(int width) const {
        // The width alone tells the files apart, for example frames1280.raw and frames1920.raw.
        // Two benchmarked sizes of equal width would overwrite each other's frames. If the memory
        // folder could not be made, the file goes to the ordinary temporary folder.
        return (shm.isValid() ? shm.filePath(QStringLiteral("frames")) : Path("frames")) +
               QString::number(width) + ".raw";
    }

    // QApplication keeps references to argc and argv for its whole life, so they are members
    // declared before it rather than locals.
    int argc = 1;
    char name[16] = "bench_video";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    QTemporaryDir folder;
    // QTemporaryDir replaces the X characters with random ones and removes the folder on
    // destruction. The space matters: 20 raw frames take about 74 MB at 1280 x 720 and 166 MB at
    // 1920 x 1080.
    QTemporaryDir shm{QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/kilvo-bench-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/kilvo-bench-XXXXXX")};
    OffscreenGl gl;
    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    CztAnimationKernel animation;
    PathHost pathHost;
    CdvAnimationPathTool tool;
    CsgCamera viewCamera;
    CsgDrawContext view;
    Host host;
};

// The fixture is built on the first call, which comes from a running benchmark, so the application
// and the GL context do not start while the program's globals are still being set up.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Frames of the path as the renderer draws them, and the same bytes as one raw file for ffmpeg.
struct Frames {
    std::vector<std::unique_ptr<CdvVideoRenderer::Frame>> frames;
    QString rawPath;
};

// Draws the frames of a size on the first request and keeps them, so both encoders work on
// identical pixels and neither is charged for the drawing. On failure it returns an entry without
// frames; callers must compare the count with kEncodedFrames. References into the map stay valid
// when another size is added.
const Frames& FramesOf(int width, int height) {
    static std::map<std::pair<int, int>, Frames> made;
    Frames& f = made[{width, height}];
    // An empty entry means new or failed, so a failed size is tried again on the next call.
    if (!f.frames.empty()) {
        return f;
    }
    Fixture& fixture = TheFixture();
    OffscreenGl target(QSize(width, height));
    // A copy, so that moving the camera along the path leaves the view camera of the fixture where
    // it was.
    CsgCamera camera(fixture.viewCamera);
    camera.SetAspect(static_cast<double>(width) / height);
    CsgDrawContext context(&camera);
    f.rawPath = fixture.RawPath(width);
    QFile raw(f.rawPath);
    if (!target.IsValid() || !raw.open(QIODevice::WriteOnly)) {
        return f;
    }
    for (int i = 0; i < kEncodedFrames; ++i) {
        target.MakeCurrent();
        glViewport(0, 0, width, height);
        glClearColor(0.3f, 0.3f, 0.35f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // 40 ms per frame is 25 frames per second, the rate given to both encoders. The last
        // frame, i = 19, is taken at 760 ms.
        fixture.tool.PlaceCameraAtTime(camera, i * 40.0);
        DrawSynthetic(context);
        // On a little-endian machine ARGB32 lies in memory as blue, green, red, alpha, the "bgra"
        // order that RunFfmpeg declares. Changing one needs the other changed too.
        const QImage image = target.Image().convertToFormat(QImage::Format_ARGB32);
        auto frame = std::make_unique<CdvVideoRenderer::Frame>(width, height, true);
        for (int y = 0; y < height; ++y) {
            // Copying by rows keeps the two row lengths independent. The file gets exactly width *
            // 4 bytes a row, because ffmpeg's raw video input expects no padding.
            std::memcpy(frame->GetRow(y), image.constScanLine(y), static_cast<std::size_t>(width) * 4);
            raw.write(reinterpret_cast<const char*>(frame->GetRow(y)), static_cast<qint64>(width) * 4);
        }
        f.frames.push_back(std::move(frame));
    }
    // The target's context was current and dies with this function, so the shared one is made
    // current again for the code that draws next.
    fixture.gl.MakeCurrent();
    return f;
}

// Times the whole way from scene to finished file: drawing, reading back and encoding. The
// renderer is built outside the timed loop and reused, and each iteration writes the same path.
void BM_VideoMovie(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.gl.IsValid() || !CdvVideoRenderer::HasPixelBuffers()) {
        state.SkipWithError("no OpenGL frame buffers");
        return;
    }
    f.Size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CdvVideoRenderer renderer(f.host);
    const QString path = f.Path("movie.avi");
    for (auto _ : state) {
        if (!renderer.RenderMovie(path)) {
            state.SkipWithError("the movie was not written");
            return;
        }
    }
    // A rate counter is divided by the measured time, so the frames of all iterations are summed
    // first: 3 iterations give 264 frames, and 2 seconds for them give 132 frames per second.
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kMovieFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// Wall time is used because work outside the calling thread would be missing from its CPU time.
BENCHMARK(BM_VideoMovie)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening and closing the file are part of each timed iteration, as they are for ffmpeg, which
// starts and ends once per iteration too.
void BM_VideoEncodeOurs(benchmark::State& state) {
    const Frames& frames = FramesOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (frames.frames.size() != kEncodedFrames) {
        state.SkipWithError("no frames");
        return;
    }
    const CztString path(TheFixture().Path("ours.avi").toStdU16String());
    for (auto _ : state) {
        CztAVISequenceSaver saver(ZtFourCC("MSVC"));
        saver.SetFrameRate(25.0f);
        // The saver's calls return 0 on success. After the first failure the remaining frames are
        // skipped through the short circuit.
        bool ok = saver.Open(path) == 0;
        for (const auto& frame : frames.frames) {
            ok = ok && saver.WriteFrame(frame.get()) == 0;
        }
        // Close is tested first so that it runs even when a write has failed; swapping the
        // operands would skip it then.
        if (saver.Close() != 0 || !ok) {
            state.SkipWithError("the writer failed");
            return;
        }
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kEncodedFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // The size of the whole file is divided, with its headers and index, just as for ffmpeg. A
    // file of 1,000,000 bytes counts as 50,000 a frame.
    state.counters["bytes_per_frame"] =
        static_cast<double>(QFileInfo(TheFixture().Path("ours.avi")).size()) / kEncodedFrames;
}
BENCHMARK(BM_VideoEncodeOurs)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs ffmpeg once and waits for it; true means it exited by itself with status 0. A failed start,
// a signal or an error status all give false.
bool RunFfmpeg(int width, int height, const QString& raw, const QString& out) {
    // Position matters to ffmpeg: options before -i describe the raw input, those after it the
    // output. Hence -pix_fmt and -threads appear twice, once for each side. -y is needed because
    // every iteration after the first finds the output file already there.
    std::vector<std::string> words = {"ffmpeg",
                                      "-v",
                                      "error",
                                      "-nostdin",
                                      "-y",
                                      "-threads",
                                      "1",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "bgra",
                                      "-s",
                                      std::to_string(width) + "x" + std::to_string(height),
                                      "-r",
                                      "25",
                                      "-i",
                                      raw.toStdString(),
                                      "-c:v",
                                      "mjpeg",
                                      "-pix_fmt",
                                      "yuvj420p",
                                      "-q:v",
                                      "3",
                                      "-threads",
                                      "1",
                                      "-f",
                                      "avi",
                                      out.toStdString()};
    // The pointers lead into the strings of words, so that vector must not change until the
    // process has been started. posix_spawnp needs the null at the end.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than -1, so every nonzero value is a failure. It
    // looks for ffmpeg along PATH.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_VideoEncodeFfmpeg(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // Called for the raw file and the check that all frames were written. It stands outside the
    // loop, so drawing is not timed even when this benchmark runs alone.
    const Frames& frames = FramesOf(width, height);
    if (frames.frames.size() != kEncodedFrames) {
        state.SkipWithError("no frames");
        return;
    }
    const QString out = TheFixture().Path("ffmpeg.avi");
    for (auto _ : state) {
        if (!RunFfmpeg(width, height, frames.rawPath, out)) {
            state.SkipWithError("ffmpeg failed (is it installed?)");
            return;
        }
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kEncodedFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(QFileInfo(out).size()) / kEncodedFrames;
}
// Wall time is essential here: the encoding happens in a child process, whose CPU time is not
// counted as this process's own.
BENCHMARK(BM_VideoEncodeFfmpeg)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The names must match those the library builds from function, arguments and the "/real_time"
// suffix of UseRealTime. Whoever changes the sizes or the timing mode above must change these
// strings as well.
const KilvoBenchPairRegistration pair720("BM_VideoEncodeOurs/1280/720/real_time",
                                         "BM_VideoEncodeFfmpeg/1280/720/real_time");
const KilvoBenchPairRegistration pair1080("BM_VideoEncodeOurs/1920/1080/real_time",
                                          "BM_VideoEncodeFfmpeg/1920/1080/real_time");

} // namespace
