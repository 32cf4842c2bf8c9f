// From the lock on a 12-megapixel photo to that photo on screen at its texture size: the shot
// camera asks the loader for the photo, which decodes it on its worker, and frames follow back to
// back (the view paints one per band), each drawing the image plane and sending the next band of the
// upload, until the camera shows the photo's own texture. Beside it, the bare road: TurboJPEG
// decodes the same file on the calling thread and one glTexImage2D uploads it whole. Both end with
// glFinish. Needs a display (xvfb-run -a).
#include "bench/benchRatio.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "numerics/camera/ztCamParam.h"
#include "render/ztGLTexture.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "tests/support/glTestPort.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <GL/gl.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kView = 512;
constexpr std::int32_t kShot = 0x01000007;

struct LockFixture {
    LockFixture() {
        if (!ready) {
            return;
        }
        // A photo-like picture: smooth shading, edges and grain, so that the file has a real
        // photo's size and entropy-coded share.
        CztImageT<CztColor> pixels(kWidth, kHeight);
        std::uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y) {
            CztColor* row = pixels.GetRow(y);
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525U + 1013904223U;
                const int grain = static_cast<int>(seed >> 28) - 8;
                const int base = (x * 255 / kWidth + y * 128 / kHeight + ((x / 97 + y / 61) % 2) * 40) % 256;
                const auto level = [&](int shift) {
                    return static_cast<std::uint8_t>(
                        std::min(255, std::max(0, (base + shift) % 256 + grain)));
                };
                row[x] = CztColor{level(0), level(60), level(140)};
            }
        }
        path = (std::filesystem::temp_directory_path() /
                ("kilvo-lock-" + std::to_string(static_cast<long>(getpid())) + ".jpg"))
                   .string();
        ready = CztJPGSaver().Save(&pixels, CztString(path));
        context.SetPort(&port);
        context.SetViewport(kView, kView);
        context.SetCamera(&view);
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 2});
        shot.SetImagePlaneDistance(5.0);
        CztCamParam lens;
        ZtLensInit(lens, CsgCamera::kDefaultLensCode, kWidth, kHeight);
        shot.SetLensParams(lens);
        const double window[4] = {-2, 2, -1.5, 1.5};
        shot.SetImage(CztString(path), window, kWidth, kHeight, kShot, context);
        shot.SetHasImage(true);
        shot.SetCalibrated(true);
        CztImageT<CztColor> small(256, 192);
        thumbnail = port.CreateTextureFromImage(&small, 0, 1, 0);
    }
    ~LockFixture() {
        if (!path.empty()) {
            std::filesystem::remove(path);
        }
    }
    // One frame of the view: the image plane drawn, the next band of the upload sent, finished.
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.LoadGLMatrices();
        glPushMatrix();
        glMultMatrixd(shot.GetWorldMatrix().m);
        shot.DrawImagePlane(context, nullptr);
        glPopMatrix();
        CztGLTexture::Instance().UploadNextSlice();
        glFinish();
    }

    bool headless = !std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM") &&
                    setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    int argc = 1;
    char name[16] = "bench_lock";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    GlTestPort port{QSize(kView, kView)};
    bool ready = port.IsReady();
    std::string path;
    CsgDrawContext context;
    CsgCamera view;
    CsgCamera shot;
    std::uint32_t thumbnail = 0;
};

LockFixture& TheFixture() {
    static LockFixture fixture;
    return fixture;
}

void BM_LockToFullPhoto(benchmark::State& state) {
    LockFixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context or photo");
        return;
    }
    CsgImageLoader& loader = CsgImageLoader::Instance();
    const auto key = static_cast<std::uint32_t>(kShot);
    const std::int32_t previousSize = CsgDrawContext::GetImagePlaneTextureSize();
    CsgDrawContext::SetImagePlaneTextureSize(4096);
    std::int64_t frames = 0;
    double untilDecoded = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // The thumbnail on the plane, as the strip leaves it, and nothing of the photo anywhere.
        f.shot.ReleaseImageTexture(f.context);
        loader.ClearMaps();
        CztGLTexture::Instance().Clear();
        CztCacheManager::Instance().Purge();
        loader.SetThumbnailTexture(key, f.thumbnail);
        f.Frame();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bool decoded = false;
        f.shot.RequestFullImage();
        do {
            // The share of the road until the photo is decoded, read once per round.
            if (!decoded && (decoded = loader.IsImageReady(key))) {
                untilDecoded +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            f.Frame();
            ++frames;
        } while (f.shot.IsTexturePending() || f.shot.GetImageTextureId() == f.thumbnail ||
                 loader.HasPendingLoads());
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["decoded_ms"] =
        benchmark::Counter(1000.0 * untilDecoded, benchmark::Counter::kAvgIterations);
    f.shot.ReleaseImageTexture(f.context);
    loader.Shutdown();
    CztGLTexture::Instance().Clear();
    CsgDrawContext::SetImagePlaneTextureSize(previousSize);
}
BENCHMARK(BM_LockToFullPhoto)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TurboJpegDecodeAndTexImage(benchmark::State& state) {
    LockFixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context or photo");
        return;
    }
    tjhandle decoder = tjInitDecompress();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    for (auto _ : state) {
        std::ifstream file(f.path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        if (tjDecompress2(decoder, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(),
                          kWidth, 0, kHeight, TJPF_RGB, TJFLAG_FASTDCT) != 0) {
            state.SkipWithError("TurboJPEG could not decode the photo");
            break;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kWidth, kHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
    tjDestroy(decoder);
}
BENCHMARK(BM_TurboJpegDecodeAndTexImage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

const KilvoBenchPairRegistration kLock("BM_LockToFullPhoto/iterations:5/real_time",
                                       "BM_TurboJpegDecodeAndTexImage/iterations:5/real_time");

} // namespace
