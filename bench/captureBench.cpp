// Photos to scene: the local batch program on 16, 64, 200 and 500 rendered photos of a room corner
// (1024 x 768, f = 921.6 px) until the calibrated project is open in a database, beside COLMAP's four
// commands alone (feature_extractor, exhaustive_matcher, mapper, model_converter) on the same photos
// with the same options and threads (up to 200 photos: every pair of 500 takes hours). From 81
// photos on ours matches only the pairs its retrieval index chooses, so its time grows about
// linearly; each row prints how many photos were calibrated and how well. Ours prints the time of each of its
// stages (COLMAP, the import and the calibration driver, the save, the open) and the camera errors of the
// result after the best similarity. Both run COLMAP as a program (Debian colmap) at 4 threads. A second row
// takes the service's road to the loopback stand-in, which computes the scene with the same batch program:
// the client's own requests upload the photos, start the scene, follow it to DONE, download the result beside
// the photos and open it. The wait that the client's 5000 ms poll adds after DONE is printed apart and not
// counted.
#include "bench/benchRatio.h"
#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqWebInstallation.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztDocioProjectIo.h"
#include "foundation/ztBatchProgress.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/support/storeStandin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPhotos = 16; // the stand-in's row
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr double kFocal = 921.6;
constexpr int kThreads = 4;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

CztString Czt(const QString& s) { return CztString(s.toStdU16String().c_str()); }

// The photos and their uncalibrated project, made once for each photo count.
struct Capture {
    explicit Capture(int photos) : count(photos) {
        cameras = ztscene::RoomCaptureCameras(count, kFocal, kWidth, kHeight);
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

    int count;
    QTemporaryDir folder;
    std::vector<CztCamParam> cameras;
    QByteArray project;
    bool ready = false;
};

Capture& TheCapture(int photos = kPhotos) {
    static std::map<int, std::unique_ptr<Capture>> captures;
    std::unique_ptr<Capture>& capture = captures[photos];
    if (!capture) {
        capture = std::make_unique<Capture>(photos);
    }
    return *capture;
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

// The calibrated cameras of a project, opened as the application opens it.
std::map<std::int32_t, CztCamParam> OpenCalibrated(const QString& path, bool& opened) {
    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    kernel.Attach(&kernel, &server, &preferences);
    CztDatabase& database = *kernel.GetDatabase();
    database.SetCreateShotHandler(&kernel);
    CztDocioProjectIo io;
    std::map<std::int32_t, CztCamParam> found;
    opened = io.loadProjectDocument(database, Czt(path), -1, nullptr);
    for (CztMapIterator<CztShot*> it = database.GetShots(); opened && !it.IsDone(); it.Next()) {
        CztCamParam camera;
        if (it.Current()->m_camera.IsCalibrated() && it.Current()->m_camera.GetFrameParams(camera, -1)) {
            found[it.Current()->m_nId] = camera;
        }
    }
    return found;
}

void BM_CaptureOurs(benchmark::State& state) {
    Capture& capture = TheCapture(static_cast<int>(state.range(0)));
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
        bool opened = false;
        const std::map<std::int32_t, CztCamParam> found = OpenCalibrated(capture.Project(), opened);
        if (!opened) {
            state.SkipWithError("cannot open the result");
            return;
        }
        const double open = Since(opening);
        state.SetIterationTime(batch + open);
        const ztscene::CameraErrors errors = ztscene::MeasureCameras(found, capture.cameras);
        const auto at = [&reached, batch](int stage) {
            const auto it = reached.find(stage);
            return it == reached.end() ? batch : it->second;
        };
        std::printf("  ours: colmap %.2f s, import and driver %.2f s, save %.2f s, open %.3f s; %zu/%d "
                    "calibrated, centres %.5f of the spread, orientations %.4f deg, focal %.5f\n",
                    at(4), at(5) - at(4), batch - at(5), open, found.size(), capture.count, errors.centre,
                    errors.rotation, errors.focal);
    }
}
BENCHMARK(BM_CaptureOurs)
    ->Arg(kPhotos)
    ->Arg(64)
    ->Arg(200)
    ->Arg(500)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

// The stand-in's keys, made up for the bench; the stand-in hands the store's pair out encoded.
constexpr const char* kStoreKeyId = "BENCHSTOREKEY0000001";
constexpr const char* kStoreSecret = "BenchStoreSecret000000000000000000000001";
constexpr const char* kClientId = "BENCHCLIENT0000000000000001";
constexpr const char* kSigningKey = "BenchSigningKey000000000001";
// The client's poll period and the size parameter its photo keys carry.
constexpr double kPollSeconds = 5.0;
constexpr int kImageNaming = 3200000;

void BM_CaptureStandIn(benchmark::State& state) {
    Capture& capture = TheCapture();
    if (!capture.ready) {
        state.SkipWithError("cannot write the photos");
        return;
    }
    // The bridge's requests wait in local event loops.
    static int argc = 1;
    static char name[] = "bench_capture";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QCoreApplication> application =
        QCoreApplication::instance() == nullptr ? std::make_unique<QCoreApplication>(argc, argv) : nullptr;
    // The stand-in runs the batch program with the threads of ours.
    qputenv("KILVO_BATCH_THREADS", QByteArray::number(kThreads));
    CwqStandIn standIn(kStoreKeyId, kStoreSecret, std::string(), std::string(),
                       std::string(kClientId) + "\n" + kSigningKey + "\npassword\n", KILVO_SKYLOOM_BATCH);
    if (!standIn.Started()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    CwqStoreInstallation store;
    store.queueHost = store.databaseHost = store.storageHost = standIn.Host();
    CwqSetStoreInstallation(store);
    CwqWebInstallation web;
    const QString host = QString::fromStdString("http://" + standIn.Host());
    web.production = {host, host, host, host, kClientId, kSigningKey};
    web.applicationCode = "BENCH1";
    web.machineId = "00000000-0000-0000-0000-000000000000";
    jsinterop bridge(nullptr, QString(), web);
    const QStringList photos = QDir(capture.Photos()).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    const QString result = capture.Photos() + "/b~.3dp";
    for (auto _ : state) {
        QFile::remove(result);
        const Clock::time_point start = Clock::now();
        QString keyId;
        QString secret;
        QString bucket;
        if (!bridge.GetStorageCredentials(keyId, secret, bucket, 3)) {
            state.SkipWithError("no storage credentials");
            return;
        }
        CwqAwsSession session(1, keyId.toStdString(), secret.toStdString(), Czt(bucket), CztString(),
                              CztString());
        const QString scene = bridge.CreateUnlinkedPhotoScene("room corner", 1, QString());
        bool sent = !scene.isEmpty();
        for (const QString& photo : photos) {
            const QString path = capture.Photos() + "/" + photo;
            const QString key = CwqPhotoStorageKey(Czt(path), kImageNaming);
            sent = sent &&
                   session.PutObject(path.toStdString(), key.toStdString(), nullptr, nullptr, false, true,
                                     false, 3, false, false) == 0 &&
                   bridge.AddPhotoSceneFiles(scene, CwqConcatPathParts(key, true), 0, kWidth, kHeight, photo);
        }
        if (!sent || !bridge.StartPhotoScene(scene)) {
            state.SkipWithError("the upload failed");
            return;
        }
        const double uploaded = Since(start);
        // Looked at every 50 ms, to know when the scene was done; the client looks every 5000 ms.
        QString message;
        // The stages as the progress shows them: 60 % once COLMAP is done, 80 % once the driver is.
        std::map<int, double> reached;
        while (message != "DONE") {
            QString progress;
            message = bridge.GetPhotoSceneProgress(scene, progress);
            for (const int percent : {60, 80}) {
                if (message == "PROCESSING" && progress.toDouble() >= percent &&
                    reached.count(percent) == 0) {
                    reached[percent] = Since(start);
                }
            }
            if (message == "ERROR" || Since(start) > 3600.0) {
                state.SkipWithError("the stand-in did not compute the scene");
                return;
            }
            if (message != "DONE") {
                QThread::msleep(50);
            }
        }
        const double done = Since(start);
        const double polled = uploaded + std::ceil((done - uploaded) / kPollSeconds) * kPollSeconds;
        const QString link = bridge.GetSceneLink(scene, "3DP");
        if (link.isEmpty() || !bridge.DownloadFile(link, result)) {
            state.SkipWithError("the download failed");
            return;
        }
        const double downloaded = Since(start);
        bool opened = false;
        const std::map<std::int32_t, CztCamParam> found = OpenCalibrated(result, opened);
        if (!opened) {
            state.SkipWithError("cannot open the result");
            return;
        }
        const double total = Since(start);
        state.SetIterationTime(total);
        const ztscene::CameraErrors errors = ztscene::MeasureCameras(found, capture.cameras);
        const auto at = [&reached, done](int percent) {
            const auto it = reached.find(percent);
            return it == reached.end() ? done : it->second;
        };
        std::printf(
            "  stand-in: upload %.2f s, processing to DONE %.2f s (colmap %.2f s, import and driver "
            "%.2f s, save %.2f s), download %.3f s, open %.3f s; the 5000 ms poll would wait %.2f s "
            "more; %zu/%d calibrated, centres %.5f of the spread, orientations %.4f deg, focal %.5f\n",
            uploaded, done - uploaded, at(60) - uploaded, at(80) - at(60), done - at(80), downloaded - done,
            total - downloaded, polled - done, found.size(), kPhotos, errors.centre, errors.rotation,
            errors.focal);
    }
    CwqSetStoreInstallation(CwqStoreInstallation());
}
BENCHMARK(BM_CaptureStandIn)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_CaptureColmap(benchmark::State& state) {
    Capture& capture = TheCapture(static_cast<int>(state.range(0)));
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
        // images.txt holds two lines for each registered photo after its comment lines.
        int lines = 0;
        QFile images(text + "/images.txt");
        if (images.open(QIODevice::ReadOnly)) {
            while (!images.atEnd()) {
                const QByteArray line = images.readLine();
                lines += line.startsWith('#') ? 0 : 1;
            }
        }
        std::printf("  colmap: feature_extractor %.2f s, exhaustive_matcher %.2f s, mapper and "
                    "model_converter %.2f s; %d/%d registered (the largest model)\n",
                    stages[0], stages[1] - stages[0], seconds - stages[1], lines / 2, capture.count);
    }
}
BENCHMARK(BM_CaptureColmap)
    ->Arg(kPhotos)
    ->Arg(64)
    ->Arg(200)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

const KilvoBenchPairRegistration kPair("BM_CaptureOurs/16/iterations:1/manual_time",
                                       "BM_CaptureColmap/16/iterations:1/manual_time");
// Runs of minutes: one turn each.
const KilvoBenchPairRegistration kPair64("BM_CaptureOurs/64/iterations:1/manual_time",
                                         "BM_CaptureColmap/64/iterations:1/manual_time", 1);
const KilvoBenchPairRegistration kPair200("BM_CaptureOurs/200/iterations:1/manual_time",
                                          "BM_CaptureColmap/200/iterations:1/manual_time", 1);
const KilvoBenchPairRegistration kStandInPair("BM_CaptureStandIn/iterations:1/manual_time",
                                              "BM_CaptureColmap/16/iterations:1/manual_time");

} // namespace
