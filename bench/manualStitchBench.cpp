// Locating the photo to place as the fourth matching click does: the resection from the matched
// points, its refinement and the adjustment of the manual cameras and points, with 4, 20 and 100
// points over 10 photos, beside OpenCV's RANSAC pose followed by its Levenberg-Marquardt refinement on
// the same correspondences. The goal is a 100 ms answer at 20 points. The progressive calibration is
// off, as the tests' calibration stand-in would otherwise be timed too.
//
// Showing a 24-megapixel photo in a manual stitch view: the display copy (reduced to 800 pixels,
// turned by the photo's orientation, made a QImage), alone and as the whole SetShot with the loupe's
// full-size copy, beside OpenCV's bilinear resize and rotation with a QImage over the result, on one
// thread each.
#include "bench/benchPhoto.h"
#include "bench/benchRatio.h"
#include "database/elements/ztCameraDevice.h"
#include "database/sequences/ztImageSequence.h"
#include "markers/wqMsSeams.h"
#include "markers/wqMsView.h"
#include "markers/wqMsWindow.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPhotos = 10;
constexpr int kToPlace = kPhotos;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 800.0;

// The window is a dialog: it needs the application object, on the offscreen platform without a
// display.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_manual_stitch";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        if (std::getenv("DISPLAY") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        static QApplication application(argc, argv);
    }
}

// Nine calibrated photos on an arc and the photo to place; n manual points, each seen in the photo
// to place and two located photos, with 0.5 px noise.
struct StitchScene {
    explicit StitchScene(int n) : fixture(false) {
        EnsureApplication();
        CztDatabase& db = fixture.kernel.Database();
        auto* device = new CztCameraDevice;
        device->SetImageSize(kWidth, kHeight);
        device->SetFieldOfView(kCameraStatusKnown, 2.0 * std::atan(kWidth / 2.0 / kFocal) * 180.0 / M_PI);
        device->SetDistortion(kCameraStatusKnown, 0.0, 0.0, 0.0);
        const std::int32_t deviceId = db.AddCameraDevice(device, false);
        for (int serial = 1; serial <= kPhotos; ++serial) {
            const double angle = -2.2 + 1.4 * serial / kPhotos;
            const locatortest::V3 centre{7 * std::cos(angle), 7 * std::sin(angle), 1.0 + 0.3 * (serial % 4)};
            CztCamParam camera = ztscene::LookAt(centre, {0, 0, 0.5}, 33, kFocal, kWidth, kHeight);
            truth[serial] = camera;
            fixture.cameras[serial] = camera;
            auto* shot = new CztShot;
            shot->m_camera.SetCameraDeviceId(deviceId);
            if (serial == kToPlace) {
                camera.calibrated = false;
                camera.position = {0, 0, 0};
                camera.rotation = CztMatrix33{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
            }
            shot->m_camera.Insert(0, camera);
            stored = camera;
            db.AddShotWithId(shot, locatortest::ShotId(serial), false);
        }
        std::mt19937 random(18);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        for (int k = 0; k < n; ++k) {
            const locatortest::V3 X{unit(random), unit(random), 0.5 + 0.6 * unit(random)};
            const int a = 1 + k % (kPhotos - 1);
            const int b = 1 + (k + 3) % (kPhotos - 1);
            const std::int32_t node = fixture.AddLocator(X, {a, b}, 3);
            fixture.Node(node)->GetPointRecord()->m_nOrigin = CwqMsWindow::kManualOrigin;
            locatortest::V2 p;
            truth[kToPlace].ProjectPoint(X, p);
            p = {p.x + noise(random), p.y + noise(random)};
            CztMarker marker(p.x, p.y, 0.0);
            marker.m_nState = 0;
            const std::int32_t point = fixture.Node(node)->GetPointId();
            db.GetMarkerDatabase().Add(marker,
                                       CztLocatorKernel::MarkerKeys(locatortest::ShotId(kToPlace), point));
            // The same correspondence for the peer: the click and where the located photos put the point.
            image.emplace_back(p.x, p.y);
            world.emplace_back(X.x, X.y, X.z);
        }
        window = std::make_unique<CwqMsWindow>();
        window->SetKernel(&fixture.kernel);
        // The window's questions ("All Images Located") are answered Continue without a dialog, which
        // would wait for a click, whatever the user settings remember.
        window->SetMessageBox(&continueBox);
        std::vector<std::int32_t> located;
        for (int serial = 1; serial < kToPlace; ++serial) {
            located.push_back(locatortest::ShotId(serial));
        }
        window->SetLocatedCandidates(located, 0);
        window->SetToPlaceCandidates({locatortest::ShotId(kToPlace)}, -1);
        window->BuildStitchState();
    }

    // The photo to place as it was before the click.
    void Unplace() {
        CztShot* shot = fixture.kernel.Database().GetShot(locatortest::ShotId(kToPlace));
        shot->m_camera.SetFrameParams(stored, -1);
        shot->m_nManualStitchFlags = 0;
        window->updateMatchedCount();
    }

    double CentreError() {
        CztCamParam camera;
        fixture.kernel.Database().GetShot(locatortest::ShotId(kToPlace))->m_camera.GetFrameParams(camera, -1);
        return CztVect3<double>::Length(camera.position - truth[kToPlace].position);
    }

    locatortest::LocatorFixture fixture;
    struct ContinueBox : CwqMsMessageBox_Itf {
        bool ExecUnlessSuppressed(QWidget*, const CwqMsMessage&) override { return false; }
    } continueBox;
    std::unique_ptr<CwqMsWindow> window;
    std::map<int, CztCamParam> truth;
    CztCamParam stored;
    std::vector<cv::Point2d> image;
    std::vector<cv::Point3d> world;
};

StitchScene& SceneOf(int n) {
    // Never destroyed: the application object, made inside the first scene, goes before statics
    // made ahead of it, and a window must not outlive it.
    static auto& scenes = *new std::map<int, std::unique_ptr<StitchScene>>;
    auto& scene = scenes[n];
    if (!scene) {
        scene = std::make_unique<StitchScene>(n);
    }
    return *scene;
}

void BM_LocateStitchedImage(benchmark::State& state) {
    StitchScene& scene = SceneOf(static_cast<int>(state.range(0)));
    // The residual and timing lines go nowhere while the location is measured.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    bool located = true;
    double error = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Unplace();
        state.ResumeTiming();
        located = scene.window->locateStitchedImage() && located;
        state.PauseTiming();
        error = std::max(error, scene.CentreError());
        state.ResumeTiming();
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    state.counters["located"] = located ? 1 : 0;
    state.counters["centreError"] = error;
    state.counters["goalMs"] = 100;
}
BENCHMARK(BM_LocateStitchedImage)->Arg(4)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_CvSolvePnPRansacRefineLM(benchmark::State& state) {
    StitchScene& scene = SceneOf(static_cast<int>(state.range(0)));
    const CztCamParam& camera = scene.truth[kToPlace];
    const cv::Matx33d K(camera.focal, 0, camera.cx, 0, camera.focal * camera.aspect, camera.cy, 0, 0, 1);
    for (auto _ : state) {
        cv::Mat rvec;
        cv::Mat tvec;
        std::vector<int> inliers;
        cv::solvePnPRansac(scene.world, scene.image, K, cv::noArray(), rvec, tvec, false, 1000,
                           10.0 / 1000.0 * kWidth, 0.99, inliers, cv::SOLVEPNP_P3P);
        std::vector<cv::Point3d> world;
        std::vector<cv::Point2d> image;
        for (const int i : inliers) {
            world.push_back(scene.world[static_cast<std::size_t>(i)]);
            image.push_back(scene.image[static_cast<std::size_t>(i)]);
        }
        if (world.size() >= 4) {
            cv::solvePnPRefineLM(world, image, K, cv::noArray(), rvec, tvec);
        }
        benchmark::DoNotOptimize(tvec);
    }
}
BENCHMARK(BM_CvSolvePnPRansacRefineLM)->Arg(4)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kPair4("BM_LocateStitchedImage/4", "BM_CvSolvePnPRansacRefineLM/4");
const KilvoBenchPairRegistration kPair20("BM_LocateStitchedImage/20", "BM_CvSolvePnPRansacRefineLM/20");
const KilvoBenchPairRegistration kPair100("BM_LocateStitchedImage/100", "BM_CvSolvePnPRansacRefineLM/100");

// The benchmark photo as a shot of the window's document, turned a quarter clockwise (orientation
// value 1), with its decoded image held by the shot so that no iteration decodes; and a top-down
// OpenCV matrix of the same pixels.
struct ViewScene {
    ViewScene() : fixture(false) {
        EnsureApplication();
        auto* shot = new CztShot;
        shot->SetTransformation(1);
        fixture.kernel.Database().AddShotWithId(shot, kShot, false);
        std::unique_ptr<CztImageT<CztColor>> image = KilvoBenchMakePhoto();
        if (!shot->SetImageFile(CztString(KilvoBenchPhotoPath()), CztShot::kKindPlanar) ||
            !shot->GetImageSource()->SetSingleImage(image.get())) {
            std::fprintf(stderr, "cannot give the shot its photo\n");
            std::exit(1);
        }
        photo = image.release();
        const cv::Mat bottomUp(photo->GetHeight(), photo->GetWidth(), CV_8UC3, photo->GetPixelBuffer(),
                               photo->GetBytesPerLine());
        cv::flip(bottomUp, mat, 0);
        window = std::make_unique<CwqMsWindow>();
        window->SetKernel(&fixture.kernel);
        view = std::make_unique<CwqMsView>();
        view->SetWindow(window.get());
    }

    static constexpr std::int32_t kShot = ZtMakeElementId(kKindShot, 1);
    locatortest::LocatorFixture fixture;
    std::unique_ptr<CwqMsWindow> window; // made once the application exists
    std::unique_ptr<CwqMsView> view;
    CztImage* photo = nullptr; // the shot's
    cv::Mat mat;
};

ViewScene& TheViewScene() {
    static ViewScene scene;
    return scene;
}

// 800 pixels on the longer side, as the view reduces.
constexpr int kShownWidth = 800;
constexpr int kShownHeight = 533;

void BM_MsViewDisplayCopy(benchmark::State& state) {
    const CztImage& photo = *TheViewScene().photo;
    for (auto _ : state) {
        const std::unique_ptr<CztImage> reduced(photo.Resample(kShownWidth, kShownHeight, 2));
        const QImage shown = CwqMsView::OrientedPicture(*reduced, 0);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_MsViewDisplayCopy)->Unit(benchmark::kMillisecond);

void BM_MsViewSetShot(benchmark::State& state) {
    ViewScene& scene = TheViewScene();
    for (auto _ : state) {
        scene.view->SetShot(ViewScene::kShot);
        benchmark::DoNotOptimize(scene.view->GetPixmap().cacheKey());
    }
    state.counters["shownWidth"] = scene.view->GetPixmap().width();
}
BENCHMARK(BM_MsViewSetShot)->Unit(benchmark::kMillisecond);

void BM_CvResizeRotateWrap(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat& mat = TheViewScene().mat;
    for (auto _ : state) {
        cv::Mat reduced;
        cv::resize(mat, reduced, cv::Size(kShownWidth, kShownHeight), 0, 0, cv::INTER_LINEAR);
        cv::Mat turned;
        cv::rotate(reduced, turned, cv::ROTATE_90_CLOCKWISE);
        const QImage shown(turned.data, turned.cols, turned.rows, static_cast<qsizetype>(turned.step),
                           QImage::Format_BGR888);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_CvResizeRotateWrap)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kPairDisplay("BM_MsViewDisplayCopy", "BM_CvResizeRotateWrap");
const KilvoBenchPairRegistration kPairSetShot("BM_MsViewSetShot", "BM_CvResizeRotateWrap");

} // namespace
