// The photo strip of a 1,000-photo project painted and picked beside a QListView in icon mode
// showing 1,000 items of the same picture size; 100 photos of 6000 x 4000 made into thumbnails,
// from the photos (cold) and from the cache files (warm), beside vipsthumbnail (libvips-tools, from
// BENCH_PACKAGES) on one thread; and the strip's first paint of 20 photos of 6000 x 4000 without
// thumbnails, on every core beside one thread. Needs xvfb-run -a. The photos are made here, never
// committed.
#include "bench/benchPhoto.h"
#include "bench/benchPhotoSet.h"
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "platform/ztParallelFor.h"
#include "tests/support/glTestFormat.h"
#include "tests/support/glTestPort.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QProcess>
#include <QStandardItemModel>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kStripPhotos = 1000;
constexpr int kThumbnailPhotos = 100;
constexpr int kWidth = 1280;
constexpr int kHeight = 100; // the strip at its smallest pictures, and the list as high

// The application and the benchmarks' windows and contexts live until the process ends: Qt's own
// globals are gone by the time static objects would be destroyed.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_thumbnails";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        QSurfaceFormat::setDefaultFormat(GlTestFormat());
        return new QApplication(argc, argv);
    }();
    return *application;
}

// What both benchmark strips' hosts answer alike: their photos, their port, and a view with nothing
// selected, locked or animated.
class BenchStripHost : public CdvThumbnailsHost_Itf {
public:
    explicit BenchStripHost(CztQglPort* port) : m_port(port) {}

    CztDatabase* Database() override { return &m_database; }
    CztQglPort* GlPort() override { return m_port; }
    bool IsOpeningProject() override { return false; }
    bool IsPointSelected() override { return false; }
    bool SelectedPointHasMarker(const CztShot& /*shot*/) override { return true; }
    int ViewWidth() override { return 1; }
    bool IsPhotoLocked() override { return false; }
    void DrawShotOverlay(int /*x*/, int /*y*/, int /*width*/, int /*height*/, CztShot& /*shot*/) override {}
    CztAnimationKernel* Animation() override { return nullptr; }
    bool HasPixelBuffers() override { return true; }
    bool RenderKeyFrame(CztKeyFrame& /*key*/, int /*width*/, int /*height*/) override { return false; }
    void LookThroughShot(CztShot& /*shot*/) override {}
    std::int32_t ViewShotId() override { return -1; }
    void Repaint() override {}
    void SelectAnimationTool() override {}
    void SelectDefaultTool() override {}

protected:
    CztDatabase m_database{false};

private:
    CztQglPort* m_port;
};

// 1,000 photos of 3000 x 2000 whose thumbnails are the placeholder: the cost measured is the strip's.
class StripHost : public BenchStripHost {
public:
    explicit StripHost(CztQglPort* port) : BenchStripHost(port) {
        for (int i = 0; i < kStripPhotos; ++i) {
            auto* shot = new CztShot;
            shot->SetImageSize(3000, 2000);
            m_database.AddShot(shot, false);
        }
    }
    int CameraState(const CztShot& shot) override { return shot.m_nId % 3 == 0 ? 0 : 1; }
};

struct StripBench {
    StripBench()
        : port((Application(), QSize(kWidth, kHeight))), host(&port), cache(folder.filePath("thumbs")),
          strip(host, cache) {
        strip.ScrollTo(-40000); // somewhere in the middle of the row
    }
    QTemporaryDir folder;
    GlTestPort port;
    StripHost host;
    CdvThumbnailCache cache;
    CdvThumbnailsView strip;
};

void BM_StripPaintAndPick(benchmark::State& state) {
    static StripBench& bench = *new StripBench;
    bench.port.MakeCurrent();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        bench.strip.DrawOrPick(kWidth, kHeight, 0, 0, nullptr, false);
        const std::int32_t name =
            bench.strip.DrawOrPick(kWidth, kHeight, kWidth / 2, kHeight - 40, nullptr, true);
        glFinish();
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_StripPaintAndPick)->Unit(benchmark::kMicrosecond);

struct ListBench {
    ListBench() {
        Application();
        QPixmap icon(82, 55);
        icon.fill(Qt::darkGray);
        for (int i = 0; i < kStripPhotos; ++i) {
            model.appendRow(new QStandardItem(QIcon(icon), QString()));
        }
        view.setViewMode(QListView::IconMode);
        view.setFlow(QListView::LeftToRight);
        view.setWrapping(false);
        view.setIconSize(QSize(82, 55));
        view.setModel(&model);
        view.resize(kWidth, kHeight);
        view.horizontalScrollBar();
        view.scrollTo(model.index(kStripPhotos / 2, 0));
        image = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    }
    QStandardItemModel model;
    QListView view;
    QImage image;
};

void BM_ListViewPaintAndPick(benchmark::State& state) {
    static ListBench& bench = *new ListBench;
    for (auto _ : state) {
        bench.view.render(&bench.image);
        const QModelIndex index = bench.view.indexAt(QPoint(kWidth / 2, 40));
        benchmark::DoNotOptimize(index.row());
    }
}
BENCHMARK(BM_ListViewPaintAndPick)->Unit(benchmark::kMicrosecond);

KilvoBenchPairRegistration stripPair("BM_StripPaintAndPick", "BM_ListViewPaintAndPick");

using PhotoSet = KilvoBenchPhotoSet;

PhotoSet& Photos() {
    static PhotoSet photos(kThumbnailPhotos, QStringLiteral("vips"));
    return photos;
}

// Every thumbnail through a fresh cache over the folder; the memory cache starts empty.
void MakeAll(PhotoSet& photos) {
    CztCacheManager::Instance().Purge();
    CdvThumbnailCache cache(photos.folder.filePath("thumbs"));
    for (const auto& shot : photos.shots) {
        CztImageT<CztColor>* thumbnail = CdvThumbnailsView::MakeThumbnail(cache, *shot);
        benchmark::DoNotOptimize(thumbnail);
        if (thumbnail != nullptr) {
            cache.MemoryCache().UnlockObject(thumbnail);
        }
    }
    cache.ReleaseThumbnails();
}

void BM_ThumbnailsCold(benchmark::State& state) {
    PhotoSet& photos = Photos();
    for (auto _ : state) {
        state.PauseTiming();
        CdvThumbnailCache::RemoveThumbnailFiles(photos.folder.filePath("thumbs"));
        state.ResumeTiming();
        MakeAll(photos);
    }
}
BENCHMARK(BM_ThumbnailsCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ThumbnailsWarm(benchmark::State& state) {
    PhotoSet& photos = Photos();
    MakeAll(photos);
    for (auto _ : state) {
        MakeAll(photos);
    }
}
BENCHMARK(BM_ThumbnailsWarm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One vipsthumbnail run over the 100 photos, 256 pixels on the longer side, PNG out, one thread.
void BM_Vipsthumbnail(benchmark::State& state) {
    PhotoSet& photos = Photos();
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("256"), QStringLiteral("-o"),
                              photos.folder.filePath("vips") + QStringLiteral("/%s.png")};
        arguments += photos.paths;
        process.start(QStringLiteral("vipsthumbnail"), arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("vipsthumbnail failed");
            break;
        }
    }
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Names as the library reports them with their fixed iteration count.
KilvoBenchPairRegistration coldPair("BM_ThumbnailsCold/iterations:1/real_time",
                                    "BM_Vipsthumbnail/iterations:1/real_time");
KilvoBenchPairRegistration warmPair("BM_ThumbnailsWarm/iterations:1/real_time",
                                    "BM_Vipsthumbnail/iterations:1/real_time");

// The strip's first paint of photos in view whose thumbnails are neither in memory nor on disk.
constexpr int kFirstPaintPhotos = 20;
constexpr int kFirstPaintWidth = 1920; // 20 items of 3:2 photos at the smallest size fit

class FirstPaintHost : public BenchStripHost {
public:
    FirstPaintHost(CztQglPort* port, const QStringList& paths) : BenchStripHost(port) {
        for (const QString& path : paths) {
            auto* shot = new CztShot;
            shot->SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar);
            m_database.AddShot(shot, false);
        }
    }
    int CameraState(const CztShot&) override { return 1; }
};

struct FirstPaintBench {
    FirstPaintBench()
        : photos(kFirstPaintPhotos, QStringLiteral("none")),
          port((Application(), QSize(kFirstPaintWidth, kHeight))), host(&port, photos.paths),
          cache(photos.folder.filePath("thumbs")), strip(host, cache) {
        strip.ScrollTo(0);
    }
    PhotoSet photos;
    GlTestPort port;
    FirstPaintHost host;
    CdvThumbnailCache cache;
    CdvThumbnailsView strip;
};

void FirstPaint(benchmark::State& state, int workers) {
    static FirstPaintBench& bench = *new FirstPaintBench;
    bench.port.MakeCurrent();
    ZtSetParallelWorkers(workers);
    for (auto _ : state) {
        state.PauseTiming();
        bench.strip.ReleaseTextures();
        CdvThumbnailCache::RemoveThumbnailFiles(bench.cache.Folder());
        CztCacheManager::Instance().Purge();
        state.ResumeTiming();
        glClear(GL_COLOR_BUFFER_BIT);
        bench.strip.DrawOrPick(kFirstPaintWidth, kHeight, 0, 0, nullptr, false);
        glFinish();
    }
    ZtSetParallelWorkers(0);
    // Every photo in view got its thumbnail file.
    const int files =
        static_cast<int>(QDir(bench.cache.Folder()).entryList({QStringLiteral("*.png")}, QDir::Files).size());
    if (files != kFirstPaintPhotos) {
        state.SkipWithError("a photo in view has no thumbnail");
    }
}

void BM_StripFirstPaintAllCores(benchmark::State& state) { FirstPaint(state, 0); }
void BM_StripFirstPaintOneThread(benchmark::State& state) { FirstPaint(state, 1); }
BENCHMARK(BM_StripFirstPaintAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripFirstPaintOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
// The goal is at most 1/6: every core six times as fast as one.
KilvoBenchPairRegistration firstPaintPair("BM_StripFirstPaintAllCores/real_time",
                                          "BM_StripFirstPaintOneThread/real_time");

} // namespace
