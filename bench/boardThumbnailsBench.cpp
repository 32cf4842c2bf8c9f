// The photo-group board's thumbnails of 200 photos of 6000 x 4000: each decoded at a reduced size,
// resampled with the bicubic kind to 256 pixels at most, stored as a PNG by the thumbnail cache and
// read back from its file; beside ImageMagick's "convert -thumbnail 256x256" writing a PNG of the
// same files, one process a photo, held to one thread as ours runs. The photos are links to one
// file, made here and never committed.
#include "bench/benchPhoto.h"
#include "bench/benchPhotoSet.h"
#include "bench/benchRatio.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "wizard/ztWQPictureScene.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPhotos = 200;

using PhotoSet = KilvoBenchPhotoSet;

PhotoSet& Photos() {
    static PhotoSet photos(kPhotos, QStringLiteral("convert"));
    return photos;
}

void BM_BoardThumbnails(benchmark::State& state) {
    PhotoSet& photos = Photos();
    const QString thumbs = photos.folder.filePath("thumbs");
    for (auto _ : state) {
        state.PauseTiming();
        CdvThumbnailCache::RemoveThumbnailFiles(thumbs);
        CztCacheManager::Instance().Purge();
        state.ResumeTiming();
        CdvThumbnailCache cache(thumbs);
        int failures = 0;
        for (std::size_t i = 0; i < photos.shots.size(); ++i) {
            const ZtWQThumbnail thumb = ZtWQMakeStoredThumbnail(&cache, *photos.shots[i], photos.paths[i], 0);
            benchmark::DoNotOptimize(thumb.image.constBits());
            failures += thumb.stored && thumb.image.width() == 256 ? 0 : 1;
        }
        cache.ReleaseThumbnails();
        if (failures != 0) {
            state.SkipWithError("a thumbnail failed");
            break;
        }
    }
}
BENCHMARK(BM_BoardThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ConvertThumbnail(benchmark::State& state) {
    PhotoSet& photos = Photos();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    for (auto _ : state) {
        for (int i = 0; i < photos.paths.size(); ++i) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral("convert"),
                          {photos.paths[i], QStringLiteral("-thumbnail"), QStringLiteral("256x256"),
                           photos.folder.filePath(QStringLiteral("convert/%1.png").arg(i))});
            if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
                process.exitCode() != 0) {
                state.SkipWithError("convert failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_ConvertThumbnail)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Names as the library reports them with their fixed iteration count.
const KilvoBenchPairRegistration pair("BM_BoardThumbnails/iterations:1/real_time",
                                      "BM_ConvertThumbnail/iterations:1/real_time");

} // namespace
