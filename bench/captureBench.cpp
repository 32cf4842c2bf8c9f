// Photos to scene: the local batch program on 16 rendered photos of a room corner (1024 x 768,
// f = 921.6 px) until the calibrated project is open in a database, beside COLMAP's four commands
// alone (feature_extractor, exhaustive_matcher, mapper, model_converter) on the same photos with the
// same options and threads. Ours prints the time of each of its stages (COLMAP, the import and the
// calibration driver, the save, the open) and the camera errors of the result after the best
// similarity. Both run COLMAP as a program (Debian colmap) at 4 threads.
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztDocioProjectIo.h"
#include "foundation/ztBatchProgress.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "tests/support/scene/ztRoomCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kPhotos = 16;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr double kFocal = 921.6;
constexpr int kThreads = 4;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

CztString Czt(const QString& s) { return CztString(s.toStdU16String().c_str()); }

// The photos and their uncalibrated project, made once.
struct Capture {
    Capture() {
        cameras = ztscene::RoomCaptureCameras(kPhotos, kFocal, kWidth, kHeight);
        ready = folder.isValid() && QDir().mkpath(Photos()) &&
                ztscene::WriteRoomCaptureProject(Photos(), Project(), cameras, kWidth, kHeight);
        if (ready) {
            QFile file(Project());
            ready = file.open(QIODevice::ReadOnly);
            project = file.readAll();
        }
    }
    QString Photos() const { return folder.filePath("photos"); }
    QString Project() const { return folder.filePath("capture.3dp"); }

    QTemporaryDir folder;
    std::vector<CztCamParam> cameras;
    QByteArray project;
    bool ready = false;
};

Capture& TheCapture() {
    static Capture capture;
    return capture;
}

bool Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForStarted(60000) && process.waitForFinished(-1) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BM_CaptureOurs(benchmark::State& state) {
    Capture& capture = TheCapture();
    if (!capture.ready) {
        state.SkipWithError("cannot write the photos");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KILVO_BATCH_THREADS", QString::number(kThreads));
    for (auto _ : state) {
        // Each run starts from the uncalibrated project.
        QFile reset(capture.Project());
        if (!reset.open(QIODevice::WriteOnly) || reset.write(capture.project) != capture.project.size()) {
            state.SkipWithError("cannot reset the project");
            return;
        }
        reset.close();
        const QString progress = capture.folder.filePath("progress.txt");
        QFile::remove(progress);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const Clock::time_point start = Clock::now();
        process.start(KILVO_SKYLOOM_BATCH,
                      {"--proxy", QString::number(kWidth * kHeight), "--output", capture.Project(),
                       "--infile", capture.Project(), "--progress", progress, "--fkp"});
        // The stages as the progress file shows them: 4 once COLMAP is done, 5 once the driver is.
        std::map<int, double> reached;
        while (!process.waitForFinished(20)) {
            int stage = 0;
            double share = 0.0;
            if (process.state() == QProcess::NotRunning) {
                break;
            }
            if (ZtReadBatchProgress(Czt(progress), stage, share) && reached.count(stage) == 0) {
                reached[stage] = Since(start);
            }
        }
        const double batch = Since(start);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError("the batch program failed");
            return;
        }
        const Clock::time_point opening = Clock::now();
        CztDataServer server;
        CztSaverPreferences preferences;
        CztKernel kernel;
        kernel.Attach(&kernel, &server, &preferences);
        CztDatabase& database = *kernel.GetDatabase();
        database.SetCreateShotHandler(&kernel);
        CztDocioProjectIo io;
        if (!io.loadProjectDocument(database, Czt(capture.Project()), -1, nullptr)) {
            state.SkipWithError("cannot open the result");
            return;
        }
        const double open = Since(opening);
        state.SetIterationTime(batch + open);

        std::map<std::int32_t, CztCamParam> found;
        for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
            CztCamParam camera;
            if (it.Current()->m_camera.IsCalibrated() && it.Current()->m_camera.GetFrameParams(camera, -1)) {
                found[it.Current()->m_nId] = camera;
            }
        }
        const ztscene::CameraErrors errors = ztscene::MeasureCameras(found, capture.cameras);
        const auto at = [&reached, batch](int stage) {
            const auto it = reached.find(stage);
            return it == reached.end() ? batch : it->second;
        };
        std::printf("  ours: colmap %.2f s, import and driver %.2f s, save %.2f s, open %.3f s; %zu/%d "
                    "calibrated, centres %.5f of the spread, orientations %.4f deg, focal %.5f\n",
                    at(4), at(5) - at(4), batch - at(5), open, found.size(), kPhotos, errors.centre,
                    errors.rotation, errors.focal);
    }
}
BENCHMARK(BM_CaptureOurs)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_CaptureColmap(benchmark::State& state) {
    Capture& capture = TheCapture();
    if (!capture.ready) {
        state.SkipWithError("cannot write the photos");
        return;
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString threads = QString::number(kThreads);
    for (auto _ : state) {
        QTemporaryDir work;
        const QString db = work.filePath("database.db");
        const QString sparse = work.filePath("sparse");
        const QString text = work.filePath("text");
        if (!QDir().mkpath(sparse) || !QDir().mkpath(text)) {
            state.SkipWithError("cannot make the work folder");
            return;
        }
        // The options the batch program gives for photos of this size.
        const QStringList commands[] = {
            {"feature_extractor", "--database_path", db, "--image_path", capture.Photos(),
             "--ImageReader.camera_model", "SIMPLE_RADIAL", "--ImageReader.single_camera_per_folder", "1",
             "--SiftExtraction.use_gpu", "0", "--SiftExtraction.max_image_size",
             QString::number(static_cast<int>(std::sqrt(kWidth * kHeight * 1.5))),
             "--SiftExtraction.max_num_features", QString::number(kWidth * kHeight / 390),
             "--SiftExtraction.num_threads", threads},
            {"exhaustive_matcher", "--database_path", db, "--SiftMatching.use_gpu", "0",
             "--SiftMatching.num_threads", threads},
            {"mapper", "--database_path", db, "--image_path", capture.Photos(), "--output_path", sparse,
             "--Mapper.num_threads", threads},
            {"model_converter", "--input_path", sparse + "/0", "--output_path", text, "--output_type", "TXT"},
        };
        const Clock::time_point start = Clock::now();
        std::vector<double> stages;
        bool ran = true;
        for (const QStringList& command : commands) {
            ran = ran && Run("colmap", command, environment);
            stages.push_back(Since(start));
        }
        const double seconds = Since(start);
        if (!ran) {
            state.SkipWithError("colmap failed");
            return;
        }
        state.SetIterationTime(seconds);
        std::printf("  colmap: feature_extractor %.2f s, exhaustive_matcher %.2f s, mapper and "
                    "model_converter %.2f s\n",
                    stages[0], stages[1] - stages[0], seconds - stages[1]);
    }
}
BENCHMARK(BM_CaptureColmap)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

const KilvoBenchPairRegistration kPair("BM_CaptureOurs/iterations:1/manual_time",
                                       "BM_CaptureColmap/iterations:1/manual_time");

} // namespace
