// A 24-megapixel photo into a 2048 texture: texture size, quick resample and the banded upload, beside
// OpenCV's bilinear resize and one glTexImage2D of the same bytes. Both scale by the four nearest
// pixels on the calling thread, as the quick resample does. Needs a display: run under xvfb-run -a.
#include "bench/benchPhoto.h"
#include "bench/benchRatio.h"
#include "render/ztGLTexture.h"
#include "render/ztQglPort.h"
#include "scenegraph/ztOpenGLExtention.h"
#include "tests/support/offscreenGl.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Measures how long the same photo takes to become a finished GL texture by two routes. Both
// benchmarks draw on one fixture, built by whichever runs first and before its timed loop, and
// both ask the same function for the target size. One route feeds the uploader slice by slice
// until it reports completion; the other resizes and hands over everything in one call. Each waits
// for GL with glFinish and deletes its texture in every iteration, so textures do not pile up.
constexpr int kTextureLimit = 2048;

// The application, a current compatibility context and the photo, made once.
struct Fixture {
    Fixture() {
        photo = KilvoBenchMakePhoto();
        // The peer reads the same pixels, blue first, from a matrix of its own.
        peerPhoto = cv::Mat(photo->GetHeight(), photo->GetWidth(), CV_8UC3);
        for (int r = 0; r < photo->GetHeight(); ++r) {
            const CztColor* row = photo->GetRow(r);
            auto* out = peerPhoto.ptr<std::uint8_t>(r);
            for (int c = 0; c < photo->GetWidth(); ++c) {
                // Three bytes per pixel, so column 2 fills bytes 6 to 8; the order must match the
                // GL_BGR passed to glTexImage2D.
                out[3 * c] = row[c].blue;
                out[3 * c + 1] = row[c].green;
                out[3 * c + 2] = row[c].red;
            }
        }
        cv::setNumThreads(1);
    }
    // Qt keeps references to argc and argv, so they are declared before app and outlive it. The
    // context follows app for the same reason: members are destroyed in reverse.
    int argc = 1;
    char name[16] = "bench_render";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    OffscreenGl gl;
    bool ready = gl.IsValid();
    std::unique_ptr<CztImageT<CztColor>> photo;
    cv::Mat peerPhoto;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_PhotoTextureBanded(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    CztGLTexture& uploader = CztGLTexture::Instance();
    double longestBand = 0.0;
    for (auto _ : state) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        CztQglPort::ComputeTextureSize(f.photo->GetWidth(), f.photo->GetHeight(), kTextureLimit,
                                       CztOpenGLExtention::Instance().GetMaxTextureSize(), &width, &height);
        CztGLTextureEntry* entry = uploader.Create(1, f.photo.get(), width, height, false);
        if (!entry) {
            state.SkipWithError("upload refused");
            return;
        }
        while (!uploader.IsComplete(1)) {
            const auto start = std::chrono::steady_clock::now();
            uploader.UploadNextSlice();
            // Without this wait the band's time could leave out GL work that is still queued.
            glFinish();
            // The maximum runs over the bands of all iterations, not per iteration.
            longestBand = std::max(
                longestBand,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // The name is read before Remove(1) drops the entry, since the delete below still needs
        // it.
        const GLuint name = uploader.GetTextureName(1);
        uploader.Remove(1);
        uploader.IsIdle();
        glDeleteTextures(1, &name);
    }
    state.counters["longest_band_ms"] = longestBand;
}
BENCHMARK(BM_PhotoTextureBanded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PhotoTextureOpenCvPeer(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // The texture size ours picks.
    std::int32_t width = 0;
    std::int32_t height = 0;
    CztQglPort::ComputeTextureSize(f.photo->GetWidth(), f.photo->GetHeight(), kTextureLimit,
                                   CztOpenGLExtention::Instance().GetMaxTextureSize(), &width, &height);
    // Kept outside the loop so that cv::resize reuses its buffer after the first iteration.
    cv::Mat scaled;
    for (auto _ : state) {
        cv::resize(f.peerPhoto, scaled, cv::Size(width, height), 0.0, 0.0, cv::INTER_LINEAR);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // GL steps rows in multiples of 4 bytes while the matrix packs them at 3 x width. The two
        // agree when width is a multiple of 4: 2048 gives 6144, but 2046 gives 6138 and GL would
        // step 6140.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, scaled.cols, scaled.rows, 0, GL_BGR, GL_UNSIGNED_BYTE,
                     scaled.data);
        glFinish();
        glDeleteTextures(1, &name);
    }
}
BENCHMARK(BM_PhotoTextureOpenCvPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The suffixes come from Iterations(5) and UseRealTime(), so changing either registration means
// changing these strings too.
const KilvoBenchPairRegistration kPhotoTexture("BM_PhotoTextureBanded/iterations:5/real_time",
                                               "BM_PhotoTextureOpenCvPeer/iterations:5/real_time");

} // namespace
