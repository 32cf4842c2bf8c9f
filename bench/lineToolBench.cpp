// The line tool's two per-event computations, beside OpenCV doing the same job on the same data:
// - the corner search at the cursor in a 12 MP colour photo of a blurred corner, with windows of
//   half-size 7 (the size the tool computes for such a photo) and 30, beside cornerSubPix with the
//   same half-size on the photo's gray copy. Ours makes one least-squares estimate, so OpenCV is held
//   to one iteration too;
// - the least-squares point of 2 to 10 observations in calibrated photos, beside triangulatePoints
//   of one pair of the same cameras with projection matrices made beforehand (OpenCV triangulates
//   pairs only). Ours builds the triangulation cameras of the shots at every call.
// Both sides run on one thread.
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "modelling/dvCreateLineTool.h"
#include "numerics/camera/ztCamParam.h"
#include "ui/tools/ztToolEvent.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kPhotos = 10;
// Where the dark square's corner lies in the photo.
const V2 kCorner{2000.3, 1500.7};
const V3 kTarget{0.3, 4.0, 1.2};

const bool g_singleThread = [] {
    cv::setNumThreads(1);
    // The window key's diagnostic line would print at every run of the corner benchmark.
    QLoggingCategory::setFilterRules(QStringLiteral("kilvo.modelling.info=false"));
    return true;
}();

std::int32_t ShotId(int serial) { return ZtMakeElementId(kKindShot, serial); }

// A pinhole camera (no distortion) at the position looking at the target, y of the image down.
CztCamParam LookAt(const V3& position, const V3& target) {
    CztCamParam c;
    ZtLensInit(c, 113, kWidth, kHeight);
    c.calibrated = true;
    c.focal = 3200.0;
    c.position = position;
    V3 z = target - position;
    V3::Normalize(z);
    V3 x = V3::Cross(z, V3{0, 0, 1});
    V3::Normalize(x);
    const V3 y = V3::Cross(z, x);
    c.rotation = CztMatrix33{{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
    return c;
}

// A bright photo with a dark square below and right of the corner, its edges blurred over about
// two pixels, with a little noise.
std::unique_ptr<CztImageT<CztColor>> CornerPhoto() {
    auto image = std::make_unique<CztImageT<CztColor>>(kWidth, kHeight);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 2.0);
    const auto ramp = [](double d) {
        return 1.0 / (1.0 + std::exp(-2.0 * d));
    };
    for (int y = 0; y < kHeight; ++y) {
        CztColor* row = image->GetRow(y);
        for (int x = 0; x < kWidth; ++x) {
            const double inside = ramp(x + 0.5 - kCorner.x) * ramp(y + 0.5 - kCorner.y);
            const double v = 210.0 - 160.0 * inside + noise(random);
            const auto g = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
            row[x] = CztColor{g, g, g};
        }
    }
    return image;
}

// One view locked on photo 1; window pixels are photo pixels.
class BenchHost : public CdvCreateLineHost_Itf {
public:
    explicit BenchHost(CztDatabase& database) : m_database(database) {}

    CdvkToolProperties* GetToolProperties(int /*kind*/) override { return nullptr; }
    CdvSnapView_Itf* SnapViewOf(CztView* /*view*/) override { return nullptr; }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    bool IsPhotoLocked(CztView* view) override { return view == kView; }
    bool ViewShot(CztView* view, std::int32_t& shotId) override {
        shotId = ShotId(1);
        return view == kView;
    }
    V2 PhotoPoint(CztView* /*view*/, const V2& window) override { return window; }
    V3 ImagePlanePoint(CztView* /*view*/, const V2& /*photo*/) override { return {}; }
    CztDatabase* Database() override { return &m_database; }
    CsgKernel* SceneKernel() override { return nullptr; }
    CztLocatorKernel* Locators() override { return nullptr; }
    bool AutoMatchEnabled() override { return false; }
    CztView* Current3DView() override { return kView; }
    void Redraw() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void CentreCurrentViewOn(const V3& /*point*/) override {}
    void HighlightLine(CsgLine* /*line*/) override {}
    CsgCamera* CameraOfShot(std::int32_t /*shotId*/) override { return nullptr; }
    // The token view has no draw context.
    CsgDrawContext* DrawContextOf(CztView* /*view*/) override { return nullptr; }
    CsgColor3 GuidingLinesColour() override { return DocumentGuidingLinesColour(nullptr); }
    // The F3 dialog answers the window the benchmark asks for.
    bool AskWindowSize(int /*initial*/, int& size) override {
        size = window;
        return true;
    }

    int window = 10;

    static inline int viewToken = 0;
    static inline CztView* const kView = reinterpret_cast<CztView*>(&viewToken);

private:
    CztDatabase& m_database;
};

// Ten calibrated photos around the target, photo 1 with the corner image in the memory cache.
struct Scene {
    Scene() : host(database), tool(host) {
        if (!folder.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            std::exit(1);
        }
        for (int k = 0; k < kPhotos; ++k) {
            const double angle = -0.6 + 1.2 * k / (kPhotos - 1);
            const V3 centre{kTarget.x + 3.0 * std::sin(angle), kTarget.y - 3.0 * std::cos(angle),
                            kTarget.z + 1.0 + 0.1 * k};
            cameras.push_back(LookAt(centre, kTarget));
            auto* shot = new CztShot;
            shot->m_camera.Insert(0, cameras.back());
            if (!database.AddShotWithId(shot, ShotId(k + 1), false)) {
                std::fprintf(stderr, "shot %d refused\n", k + 1);
                std::exit(1);
            }
        }
        std::unique_ptr<CztImageT<CztColor>> image = CornerPhoto();
        gray = cv::Mat(kHeight, kWidth, CV_8UC1);
        for (int y = 0; y < kHeight; ++y) {
            const CztColor* row = image->GetRow(y);
            for (int x = 0; x < kWidth; ++x) {
                gray.at<std::uint8_t>(y, x) =
                    static_cast<std::uint8_t>((row[x].red + row[x].green + row[x].blue) / 3);
            }
        }
        // The file's header gives the image source its size; the cache holds the image itself.
        const CztString path = CztString(folder.filePath(QStringLiteral("p1.jpg")).toStdString());
        CztJPGSaver saver;
        CztShot* shot = database.GetShot(ShotId(1));
        if (!saver.Save(image.get(), path) || !shot->SetImageFile(path, CztShot::kKindPlanar) ||
            !shot->GetImageSource()->SetSingleImage(image.get())) {
            std::fprintf(stderr, "photo 1 not set up\n");
            std::exit(1);
        }
        image.release();
    }

    QTemporaryDir folder;
    CztDatabase database{false};
    BenchHost host;
    CdvCreateLineTool tool;
    std::vector<CztCamParam> cameras;
    cv::Mat gray;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// A cursor a few pixels off the corner.
constexpr int kCursorX = 2003;
constexpr int kCursorY = 1497;

void BM_RefineCornerAtCursor(benchmark::State& state) {
    Scene& s = TheScene();
    s.host.window = static_cast<int>(state.range(0));
    CztToolEvent f3(BenchHost::kView, 0, 0, 0);
    f3.m_nKey = CdvCreateLineTool::kKeyF3;
    s.tool.OnKeyPress(f3);
    if (s.tool.GetRefiner().m_nHalfSize != s.host.window) {
        state.SkipWithError("the window was not set");
    }
    const CztToolEvent event(BenchHost::kView, CztToolEvent::kMouseEvent, kCursorX, kCursorY);
    for (auto _ : state) {
        s.tool.RefineCornerAtCursor(event);
        benchmark::DoNotOptimize(s.tool.GetCornerPoint());
    }
    if (!s.tool.IsCornerFound() ||
        std::hypot(s.tool.GetCornerPoint().x - kCorner.x, s.tool.GetCornerPoint().y - kCorner.y) > 1.0) {
        state.SkipWithError("the corner was not found");
    }
}

void BM_CvCornerSubPix(benchmark::State& state) {
    Scene& s = TheScene();
    const int half = static_cast<int>(state.range(0));
    std::vector<cv::Point2f> corners(1);
    const cv::TermCriteria once(cv::TermCriteria::COUNT, 1, 0.0);
    for (auto _ : state) {
        corners[0] = cv::Point2f(kCursorX, kCursorY);
        cv::cornerSubPix(s.gray, corners, cv::Size(half, half), cv::Size(-1, -1), once);
        benchmark::DoNotOptimize(corners.data());
    }
}

// Observations of the target in the first n photos, exact.
CsgIntersectionElement Observed(const Scene& s, int n) {
    CsgIntersectionElement record;
    for (int k = 0; k < n; ++k) {
        V2 p;
        s.cameras[static_cast<std::size_t>(k)].ProjectPoint(kTarget, p);
        record.m_markers[ShotId(k + 1)] = p;
    }
    return record;
}

void BM_TriangulateAllObservations(benchmark::State& state) {
    Scene& s = TheScene();
    const CsgIntersectionElement record = Observed(s, static_cast<int>(state.range(0)));
    V3 point;
    for (auto _ : state) {
        const bool solved = s.tool.TriangulateAllObservations(point, record);
        benchmark::DoNotOptimize(solved);
        benchmark::DoNotOptimize(point);
    }
    if (V3::Length(point - kTarget) > 1e-6) {
        state.SkipWithError("the point is off the target");
    }
}

// The camera's projection matrix K [Rᵀ | −Rᵀ C] (the rotation's columns are the camera axes).
cv::Matx34d Projection(const CztCamParam& c) {
    const cv::Matx33d k(c.focal, 0.0, c.cx, 0.0, c.focal * c.aspect, c.cy, 0.0, 0.0, 1.0);
    cv::Matx33d r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r(i, j) = c.rotation.m[j * 3 + i];
        }
    }
    const cv::Vec3d t = -(r * cv::Vec3d(c.position.x, c.position.y, c.position.z));
    const cv::Matx33d kr = k * r;
    const cv::Vec3d kt = k * t;
    return {kr(0, 0), kr(0, 1), kr(0, 2), kt[0],    kr(1, 0), kr(1, 1),
            kr(1, 2), kt[1],    kr(2, 0), kr(2, 1), kr(2, 2), kt[2]};
}

void BM_CvTriangulatePair(benchmark::State& state) {
    Scene& s = TheScene();
    const cv::Matx34d p0 = Projection(s.cameras[0]);
    const cv::Matx34d p1 = Projection(s.cameras[1]);
    const CsgIntersectionElement record = Observed(s, 2);
    const V2 a = record.m_markers.at(ShotId(1));
    const V2 b = record.m_markers.at(ShotId(2));
    const cv::Mat x0 = (cv::Mat_<double>(2, 1) << a.x, a.y);
    const cv::Mat x1 = (cv::Mat_<double>(2, 1) << b.x, b.y);
    cv::Mat homogeneous;
    for (auto _ : state) {
        cv::triangulatePoints(p0, p1, x0, x1, homogeneous);
        benchmark::DoNotOptimize(homogeneous.data);
    }
}

BENCHMARK(BM_RefineCornerAtCursor)->Arg(7)->Arg(30);
BENCHMARK(BM_CvCornerSubPix)->Arg(7)->Arg(30);
BENCHMARK(BM_TriangulateAllObservations)->DenseRange(2, 10, 1);
BENCHMARK(BM_CvTriangulatePair);

const KilvoBenchPairRegistration corner7("BM_RefineCornerAtCursor/7", "BM_CvCornerSubPix/7");
const KilvoBenchPairRegistration corner30("BM_RefineCornerAtCursor/30", "BM_CvCornerSubPix/30");
const KilvoBenchPairRegistration triangulate2("BM_TriangulateAllObservations/2", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate3("BM_TriangulateAllObservations/3", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate4("BM_TriangulateAllObservations/4", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate5("BM_TriangulateAllObservations/5", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate6("BM_TriangulateAllObservations/6", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate7("BM_TriangulateAllObservations/7", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate8("BM_TriangulateAllObservations/8", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate9("BM_TriangulateAllObservations/9", "BM_CvTriangulatePair");
const KilvoBenchPairRegistration triangulate10("BM_TriangulateAllObservations/10", "BM_CvTriangulatePair");

} // namespace
