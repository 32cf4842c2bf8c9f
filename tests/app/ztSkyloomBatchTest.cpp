// The local batch program run as the wizard runs it: a project of photos in, a calibrated project
// out, progress in a file; and its failures, which leave the output as it was and no work folder.
#include "calibration/colmap/ztColmapMesh.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztDocioProjectIo.h"
#include "foundation/ztBatchProgress.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "tests/calibration/colmapTestSupport.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztResubmittedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 576.0;
constexpr int kPhotos = 16;
// Fewer for the runs of COLMAP's reconstruction, which match every pair.
constexpr int kColmapPhotos = 8;

// A main kernel, which the project reader needs to make shots.
struct ProjectKernel {
    ProjectKernel() {
        main.Attach(&main, &server, &preferences);
        Db().SetCreateShotHandler(&main);
    }
    CztDatabase& Db() { return *main.GetDatabase(); }

    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel main;
};

CztString Czt(const QString& s) { return CztString(s.toStdU16String().c_str()); }

std::vector<CztCamParam> RoomCameras(int count = kPhotos) {
    return ztscene::RoomCaptureCameras(count, kFocal, kWidth, kHeight);
}

// A project of photos of the room corner, uncalibrated, one camera device; saved at path.
void WriteRoomProject(const QString& folder, const QString& path, const std::vector<CztCamParam>& cameras,
                      int* deviceOut = nullptr) {
    ASSERT_TRUE(ztscene::WriteRoomCaptureProject(folder, path, cameras, kWidth, kHeight, deviceOut));
    ProjectKernel check;
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(check.Db(), Czt(path), -1, nullptr));
    std::size_t shots = 0;
    for (CztMapIterator<CztShot*> it = check.Db().GetShots(); !it.IsDone(); it.Next()) {
        ++shots;
    }
    ASSERT_EQ(shots, cameras.size());
}

struct BatchRun {
    int exitCode = -1;
    QByteArray errors;
};

BatchRun RunBatch(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(KILVO_SKYLOOM_BATCH);
    process.setArguments(arguments);
    process.start();
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(process.waitForFinished(600000));
    BatchRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError();
    return run;
}

// The calibrated cameras of a project's shots, by shot id.
std::map<std::int32_t, CztCamParam> CalibratedCameras(CztDatabase& database) {
    std::map<std::int32_t, CztCamParam> cameras;
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        CztCamParam camera;
        if (shot->m_camera.IsCalibrated() && shot->m_camera.GetFrameParams(camera, -1)) {
            cameras[shot->m_nId] = camera;
        }
    }
    return cameras;
}

// The largest distance between a point's marker and where the point projects through the saved
// camera of the marker's shot; infinite when a point lies behind such a camera.
double LargestMarkerOffset(CztDatabase& database, const std::map<std::int32_t, CztCamParam>& cameras,
                           int& markers) {
    double largest = 0.0;
    markers = 0;
    for (CztMapIterator<CztLocator*> it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator* locator = it.Current();
        const CztVect3<double> p{locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]};
        CztCombinationIterator seen;
        database.GetMarkerDatabase().MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                      locator->m_nId);
        for (; seen.IsValid(); seen.Next()) {
            ++markers;
            const auto camera = cameras.find(seen.GetKeys()[2]);
            CztVect2<double> pixel;
            if (camera == cameras.end() || !camera->second.ProjectPoint(p, pixel)) {
                return INFINITY;
            }
            largest = std::max(largest, CztVect2<double>::Length(pixel - seen.GetRecord()->GetPosition()));
        }
    }
    return largest;
}

// A folder with odd names, its own temporary folder, and a project in it.
class BatchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + "/-photos é and spaces";
        m_temp = m_dir.path() + "/tmp";
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(QDir().mkpath(m_temp));
        m_project = m_folder + "/-capture ü.3dp";
        m_progress = m_folder + "/-run.progress.txt";
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("TMPDIR", m_temp);
    }

    QStringList Arguments() const {
        return {"--proxy", "3200000",    "--output", m_project, "--infile",
                m_project, "--progress", m_progress, "--fkp"};
    }

    // Everything the program may have left in the temporary folder.
    QStringList TempLeftovers() const {
        QStringList left;
        const QDir user(m_temp + "/kilvo-" + QString::number(::geteuid()));
        for (const QString& e : user.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            left << e;
        }
        return left;
    }

    QByteArray ReadFile(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A stand-in for COLMAP: a shell script of our own.
    QString FakeColmap(const QString& name, const QString& body) const {
        const QString path = m_dir.path() + "/fake colmap " + name + ".sh";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_temp;
    QString m_project;
    QString m_progress;
    QProcessEnvironment m_environment;
};

} // namespace

TEST_F(BatchFixture, FailuresLeaveTheOutputAndNoWorkFolder) {
    WriteRoomProject(m_folder, m_project, RoomCameras(4));
    const QByteArray before = ReadFile(m_project);
    ASSERT_FALSE(before.isEmpty());
    // The mapper's output for the last case: a model of only two registered photos.
    const QString twoImages =
        "case \"$1\" in\n"
        "mapper) mkdir -p \"$7/0\" ;;\n"
        "model_converter) printf '1 SIMPLE_RADIAL 640 480 576 320 240 0\\n' > \"$5/cameras.txt\";"
        " printf '1 1 0 0 0 0 0 0 1 d1/00001.jpg\\n\\n2 1 0 0 0 1 0 0 1 d1/00002.jpg\\n\\n' > "
        "\"$5/images.txt\";"
        " : > \"$5/points3D.txt\" ;;\n"
        "esac\nexit 0";
    struct Case {
        const char* what;
        QString colmap;
        const char* message;
    } cases[] = {
        {"COLMAP missing", m_dir.path() + "/no such folder/colmap", "cannot start"},
        {"COLMAP fails", FakeColmap("fails", "exit 3"), "feature_extractor failed"},
        {"COLMAP killed", FakeColmap("killed", "kill -9 $$"), "feature_extractor failed"},
        {"two photos registered", FakeColmap("two", twoImages), "fewer than three photos were registered"},
    };
    for (const Case& c : cases) {
        QFile::remove(m_progress);
        QProcessEnvironment environment = m_environment;
        environment.insert("KILVO_COLMAP", c.colmap);
        const BatchRun run = RunBatch(Arguments(), environment);
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_FALSE(run.errors.isEmpty()) << c.what;
        EXPECT_TRUE(run.errors.contains(c.message)) << c.what << ": " << run.errors.toStdString();
        EXPECT_EQ(ReadFile(m_project), before) << c.what;
        int stage = 0;
        double progress = 0.0;
        EXPECT_TRUE(ZtReadBatchProgress(Czt(m_progress), stage, progress)) << c.what;
        EXPECT_NE(stage, kZtBatchFinished) << c.what;
        EXPECT_EQ(TempLeftovers(), QStringList()) << c.what;
    }
}

TEST_F(BatchFixture, RefusesBadArgumentsAndMissingInput) {
    struct Case {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"unknown option", {"--output", m_project, "--infile", m_project, "--bogus"}},
        {"missing value", {"--output", m_project, "--infile"}},
        {"no output", {"--infile", m_project}},
        {"proxy not a number", {"--proxy", "lots", "--output", m_project, "--infile", m_project}},
        {"missing project",
         {"--output", m_project, "--infile", m_folder + "/none.3dp", "--progress", m_progress}},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch(c.arguments, m_environment);
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_FALSE(QFile::exists(m_project)) << c.what;
    }
    EXPECT_EQ(TempLeftovers(), QStringList());
}

// Photos of two sizes read from a folder, beside files that only look like photos: COLMAP sees one
// camera folder per size and none of the others, and the progress file and the errors name each one
// left out with its reason.
TEST_F(BatchFixture, LeavesOutWhatCannotBeReadAndGivesEachSizeItsCamera) {
    const QString photos = m_folder + "/photos";
    ASSERT_TRUE(QDir().mkpath(photos));
    for (int i = 0; i < 3; ++i) {
        QImage portrait(48, 64, QImage::Format_RGB32);
        portrait.fill(QColor(40 * i, 90, 20));
        ASSERT_TRUE(portrait.save(photos + QString("/a%1 portrait.png").arg(i)));
        QImage landscape(64, 48, QImage::Format_RGB32);
        landscape.fill(QColor(20, 40 * i, 90));
        ASSERT_TRUE(landscape.save(photos + QString("/b%1 landscape.png").arg(i)));
    }
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    ASSERT_TRUE(tiny.save(photos + "/c tiny.png"));
    for (const auto& [name, content] :
         {std::pair{"d empty.jpg", QByteArray()}, std::pair{"e text.jpg", QByteArray("not a photo\n")}}) {
        QFile f(photos + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // COLMAP's part: the photos it was shown and a log file where it is told to log, then a failure
    // (the rest of the road is not asked for).
    const QString seen = m_dir.path() + "/seen.txt";
    const QString logs = m_dir.path() + "/logs.txt";
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_COLMAP", FakeColmap("lists", "printf '%s' \"$GLOG_log_dir\" > '" + logs +
                                                               "'\n: > \"$GLOG_log_dir/colmap.INFO\"\n"
                                                               "cd \"$5\" && find . -type l | sort > '" +
                                                               seen + "'\nexit 1"));
    const BatchRun run =
        RunBatch({"--images", photos, "--output", m_project, "--progress", m_progress}, environment);
    EXPECT_NE(run.exitCode, 0);
    const QStringList shown = QString::fromUtf8(ReadFile(seen)).split('\n', Qt::SkipEmptyParts);
    const QStringList folders = {"./d0_48x64/", "./d0_48x64/", "./d0_48x64/",
                                 "./d0_64x48/", "./d0_64x48/", "./d0_64x48/"};
    ASSERT_EQ(shown.size(), folders.size()) << ReadFile(seen).toStdString();
    for (int k = 0; k < shown.size(); ++k) {
        EXPECT_TRUE(shown[k].startsWith(folders[k])) << shown[k].toStdString();
    }
    const QString progress = QString::fromUtf8(ReadFile(m_progress));
    for (const char* line : {"photo\tc tiny.png\tit is too small (1 x 1 pixels)\n",
                             "photo\td empty.jpg\tit cannot be read as an image\n",
                             "photo\te text.jpg\tit cannot be read as an image\n"}) {
        EXPECT_TRUE(progress.contains(line)) << line << " in\n" << progress.toStdString();
        EXPECT_TRUE(run.errors.contains(QString(line).section('\t', 1, 1).toUtf8()));
    }
    // COLMAP logged into the run's work folder, which went with the run.
    const QString logFolder = QString::fromUtf8(ReadFile(logs));
    EXPECT_TRUE(logFolder.startsWith(m_temp + "/")) << logFolder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(logFolder));
    EXPECT_EQ(TempLeftovers(), QStringList());
}

// The program's own part (calibration from the reconstruction, the shots' cameras, the save) fed by
// a stand-in for COLMAP whose model is the room corner itself: true poses, exact observations of
// points on the floor and the walls. Read back, the cameras are the true ones, and every point
// projects through the camera of each shot that saw it onto its marker there.
TEST_F(BatchFixture, SavedCamerasSeeThePointsWhereTheyWereObserved) {
    constexpr int kShots = 5;
    int device = 0;
    const std::vector<CztCamParam> truth = RoomCameras(kShots);
    WriteRoomProject(m_folder, m_project, truth, &device);
    std::map<int, CztCamParam> images;
    for (int i = 0; i < kShots; ++i) {
        images[i + 1] = truth[static_cast<std::size_t>(i)];
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::map<long long, CztVect3<double>> points;
    std::vector<ZtTestColmapObservation> observations;
    for (long long id = 0; id < 240; ++id) {
        const double a = unit(random);
        const double b = unit(random);
        const CztVect3<double> p = id % 3 == 0   ? CztVect3<double>{-2.9 + 2.0 * a, 2.0 + 1.9 * b, 0.0}
                                   : id % 3 == 1 ? CztVect3<double>{-2.9 + 2.4 * a, 4.0, 0.1 + 1.9 * b}
                                                 : CztVect3<double>{-3.0, 1.5 + 2.4 * a, 0.1 + 1.9 * b};
        std::vector<ZtTestColmapObservation> seen;
        for (const auto& [image, camera] : images) {
            CztVect2<double> pixel;
            if (camera.ProjectPoint(p, pixel) && pixel.x >= 0 && pixel.y >= 0 && pixel.x < kWidth &&
                pixel.y < kHeight) {
                seen.push_back({image, pixel, id});
            }
        }
        if (seen.size() >= 2) {
            points[id] = p;
            observations.insert(observations.end(), seen.begin(), seen.end());
        }
    }
    ASSERT_GT(points.size(), 100u);
    ZtTestColmapText text = ZtTestColmapModelText(kWidth, kHeight, kFocal, 0.0, images, observations, points);
    // The plain names the program gives the photos: a folder per device and image size.
    QString imageText = QString::fromStdString(text.images);
    for (int i = 1; i <= kShots; ++i) {
        imageText.replace(QString(" img%1.jpg").arg(i), QString(" d%1_%2x%3/%4.jpg")
                                                            .arg(std::max(device, 0))
                                                            .arg(kWidth)
                                                            .arg(kHeight)
                                                            .arg(i, 5, 10, QChar('0')));
    }
    text.images = imageText.toStdString();
    const QString model = m_dir.path() + "/model";
    ASSERT_TRUE(QDir().mkpath(model));
    for (const auto& [name, content] :
         {std::pair{"cameras.txt", &text.cameras}, std::pair{"images.txt", &text.images},
          std::pair{"points3D.txt", &text.points}}) {
        QFile f(model + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content->data(), static_cast<qint64>(content->size()));
    }
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_COLMAP", FakeColmap("model", "case \"$1\" in\n"
                                                           "mapper) mkdir -p \"$7/0\" ;;\n"
                                                           "model_converter) cp '" +
                                                               model +
                                                               "'/*.txt \"$5/\" ;;\n"
                                                               "esac\nexit 0"));
    const BatchRun run = RunBatch(Arguments(), environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    ProjectKernel kernel;
    CztDatabase& database = kernel.Db();
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(database, Czt(m_project), -1, nullptr));
    const std::map<std::int32_t, CztCamParam> saved = CalibratedCameras(database);
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kShots));
    const ztscene::CameraErrors errors = ztscene::MeasureCameras(saved, truth);
    EXPECT_LT(errors.centre, 1e-4);
    EXPECT_LT(errors.rotation, 0.01);
    EXPECT_LT(errors.focal, 1e-3);
    // Every observation stays, as a marker where its point projects: a shot whose camera looked the
    // wrong way would have lost its markers on the load.
    int markers = 0;
    EXPECT_LT(LargestMarkerOffset(database, saved, markers), 0.05);
    EXPECT_EQ(markers, static_cast<int>(observations.size()));
}

// A re-submitted project: COLMAP places three of five photos; the other two carry only the user's
// markers, and two of the user's points a distance of twice their true one. The program places those
// photos by their markers, keeps every marker and the constraint, and the distance sets the scale.
TEST_F(BatchFixture, ResubmissionPlacesPhotosByTheUsersMarkersAndKeepsThem) {
    using ztscene::ResubmittedRoom;
    ResubmittedRoom room;
    ASSERT_TRUE(
        ztscene::WriteResubmittedRoom(m_folder, m_project, m_dir.path(), kWidth, kHeight, kFocal, room));
    const std::vector<CztCamParam>& truth = room.truth;
    const double distance = room.distance;
    constexpr int kShots = ResubmittedRoom::kShots;
    constexpr int kUserPoints = ResubmittedRoom::kUserPoints;
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_COLMAP", room.colmap);
    const BatchRun run = RunBatch(Arguments(), environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("5 of 5 photos calibrated (3 by COLMAP, 2 by their markers)"))
        << run.errors.toStdString();

    ProjectKernel kernel;
    CztDatabase& database = kernel.Db();
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(database, Czt(m_project), -1, nullptr));
    const std::map<std::int32_t, CztCamParam> saved = CalibratedCameras(database);
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kShots));
    const ztscene::CameraErrors errors = ztscene::MeasureCameras(saved, truth);
    EXPECT_LT(errors.centre, 1e-3);
    EXPECT_LT(errors.rotation, 0.05);
    // The constraint and the user's markers come back as they were, the distance as asked.
    std::vector<const CztPointConstraint*> constraints;
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        if (const auto* c = dynamic_cast<const CztPointConstraint*>(it.Current())) {
            constraints.push_back(c);
        }
    }
    ASSERT_EQ(constraints.size(), 1u);
    ASSERT_EQ(constraints[0]->GetLocatorIds().size(), 2u);
    const CztLocator* a = database.GetLocator(constraints[0]->GetLocatorIds()[0]);
    const CztLocator* b = database.GetLocator(constraints[0]->GetLocatorIds()[1]);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const double found =
        std::hypot(a->m_dPosition[0] - b->m_dPosition[0], a->m_dPosition[1] - b->m_dPosition[1],
                   a->m_dPosition[2] - b->m_dPosition[2]);
    EXPECT_NEAR(found / distance, 1.0, 0.001);
    int manual = 0;
    for (CztMapIterator<CztLocator*> it = database.GetLocators(); !it.IsDone(); it.Next()) {
        CztCombinationIterator seen;
        database.GetMarkerDatabase().MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                      it.Current()->m_nId);
        for (; seen.IsValid(); seen.Next()) {
            manual += seen.GetRecord()->m_nState == CztMarker::kStateManual ? 1 : 0;
        }
    }
    EXPECT_EQ(manual, kUserPoints * kShots);
}

// The whole road with COLMAP itself, on eight small photos of the room corner: every shot calibrated
// near its true camera, and the points saved with their markers.
// Once matching every pair of photos, once only the pairs the capture's retrieval chooses (the road
// of large captures, forced here on a small one).
TEST_F(BatchFixture, ReconstructsTheRoomCorner) {
    if (QStandardPaths::findExecutable("colmap").isEmpty()) {
        GTEST_FAIL() << "colmap is not installed (tools/setup.sh installs it)";
    }
    for (const bool chosenPairs : {false, true}) {
        SCOPED_TRACE(chosenPairs ? "chosen pairs" : "every pair");
        const std::vector<CztCamParam> truth = RoomCameras(kColmapPhotos);
        WriteRoomProject(m_folder, m_project, truth);
        QProcessEnvironment environment = m_environment;
        environment.insert("KILVO_BATCH_THREADS", "4");
        if (chosenPairs) {
            environment.insert("KILVO_MATCH_EVERY_PAIR_UP_TO", "0");
        }
        // The photos' own size: the fewest features COLMAP is asked for.
        QStringList arguments = Arguments();
        arguments[1] = QString::number(kWidth * kHeight);
        const BatchRun run = RunBatch(arguments, environment);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.errors.contains("chosen pairs of " + QByteArray::number(kColmapPhotos) + " photos"),
                  chosenPairs)
            << run.errors.toStdString();
        int stage = 0;
        double progress = 0.0;
        ASSERT_TRUE(ZtReadBatchProgress(Czt(m_progress), stage, progress));
        EXPECT_EQ(stage, kZtBatchFinished);
        EXPECT_EQ(progress, 1.0);
        EXPECT_EQ(TempLeftovers(), QStringList());

        ProjectKernel kernel;
        CztDatabase& database = kernel.Db();
        CztDocioProjectIo io;
        ASSERT_TRUE(io.loadProjectDocument(database, Czt(m_project), -1, nullptr));
        const std::map<std::int32_t, CztCamParam> saved = CalibratedCameras(database);
        ASSERT_EQ(saved.size(), static_cast<std::size_t>(kColmapPhotos));
        const auto [centre, rotation, focal] = ztscene::MeasureCameras(saved, truth);
        std::printf("centre %.5f of the spread, rotation %.4f deg, focal %.5f\n", centre, rotation, focal);
        // The lens a project's camera reads back as has one coefficient: nothing else was saved.
        for (const auto& [shot, camera] : saved) {
            EXPECT_EQ(camera.type, 49);
            EXPECT_EQ(camera.disto[1], 0.0);
            EXPECT_EQ(camera.disto[2], 0.0);
        }
        EXPECT_LT(centre, 0.002);
        EXPECT_LT(rotation, 0.1);
        EXPECT_LT(focal, 0.005);

        // The points come back with a marker in each photo that saw them, where they project.
        int points = 0;
        for (CztMapIterator<CztLocator*> it = database.GetLocators(); !it.IsDone(); it.Next()) {
            ++points;
        }
        EXPECT_GT(points, 200);
        int markers = 0;
        EXPECT_LT(LargestMarkerOffset(database, saved, markers), 1e-6);
        EXPECT_GE(markers, 2 * points);
    }
}

// The photos of two cameras of the capture, portrait ones first, and one photo that cannot be read: a
// COLMAP camera each, so every readable photo is calibrated, and the progress file says which was not.
TEST_F(BatchFixture, CalibratesPortraitAndLandscapePhotosOfTwoDevices) {
    if (QStandardPaths::findExecutable("colmap").isEmpty()) {
        GTEST_FAIL() << "colmap is not installed (tools/setup.sh installs it)";
    }
    // Every other camera of the arc holds its photo upright.
    std::vector<CztCamParam> truth;
    const std::vector<CztCamParam> wide = RoomCameras(kColmapPhotos);
    const std::vector<CztCamParam> tall = ztscene::RoomCaptureCameras(kColmapPhotos, kFocal, kHeight, kWidth);
    for (int i = 0; i < kColmapPhotos; ++i) {
        truth.push_back(i % 2 == 0 ? tall[static_cast<std::size_t>(i)] : wide[static_cast<std::size_t>(i)]);
    }
    {
        const ztscene::Scene scene = ztscene::RoomCorner();
        ProjectKernel kernel;
        CztDatabase& database = kernel.Db();
        int devices[2] = {};
        for (int d = 0; d < 2; ++d) {
            auto* device = new CztCameraDevice;
            device->SetImageSize(d == 0 ? kHeight : kWidth, d == 0 ? kWidth : kHeight);
            device->SetFieldOfView(kCameraStatusInitial, 60.0);
            devices[d] = database.AddCameraDevice(device, false);
        }
        // Shot order puts the portrait photos first, as a first photo decides a single COLMAP camera.
        std::vector<int> order;
        for (int i = 0; i < kColmapPhotos; i += 2) {
            order.push_back(i);
        }
        for (int i = 1; i < kColmapPhotos; i += 2) {
            order.push_back(i);
        }
        for (const int i : order) {
            CztCamParam sampled = truth[static_cast<std::size_t>(i)];
            sampled.cx -= 0.5;
            sampled.cy -= 0.5;
            const int width = i % 2 == 0 ? kHeight : kWidth;
            const int height = i % 2 == 0 ? kWidth : kHeight;
            const auto image =
                scene.RenderGray(sampled, width, height, 2.0, static_cast<std::uint32_t>(i + 1));
            const QString file = m_folder + QString("/photo %1.jpg").arg(i + 1, 2, 10, QChar('0'));
            CztJPGSaver saver;
            ASSERT_TRUE(saver.Save(image.get(), Czt(file)));
            auto* shot = new CztShot;
            ASSERT_TRUE(shot->SetImageFile(Czt(file), CztShot::kKindPlanar));
            CztCamParam start;
            ZtLensInit(start, 49, width, height);
            shot->m_camera.Insert(0, start);
            shot->m_camera.SetCameraDeviceId(devices[i % 2 == 0 ? 0 : 1]);
            database.AddShot(shot, false);
        }
        // A photo of the project that is gone to nothing by the time the program runs.
        const QString broken = m_folder + "/broken.jpg";
        QFile::copy(m_folder + "/photo 02.jpg", broken);
        auto* shot = new CztShot;
        ASSERT_TRUE(shot->SetImageFile(Czt(broken), CztShot::kKindPlanar));
        shot->m_camera.SetCameraDeviceId(devices[1]);
        database.AddShot(shot, false);
        CztDocioProjectIo io;
        ASSERT_TRUE(io.saveProject(database, Czt(m_project), 2, -1, false, false, nullptr, true));
        QFile truncated(broken);
        ASSERT_TRUE(truncated.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_BATCH_THREADS", "4");
    QStringList arguments = Arguments();
    arguments[1] = QString::number(kWidth * kHeight);
    const BatchRun run = RunBatch(arguments, environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("broken.jpg")) << run.errors.toStdString();
    const QByteArray progress = ReadFile(m_progress);
    EXPECT_TRUE(progress.contains(QByteArray("photos\t") + QByteArray::number(kColmapPhotos) + "\t" +
                                  QByteArray::number(kColmapPhotos + 1) + "\n"))
        << progress.toStdString();
    EXPECT_TRUE(progress.contains("photo\tbroken.jpg\t")) << progress.toStdString();
    EXPECT_EQ(TempLeftovers(), QStringList());

    ProjectKernel kernel;
    CztDatabase& database = kernel.Db();
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(database, Czt(m_project), -1, nullptr));
    const std::map<std::int32_t, CztCamParam> saved = CalibratedCameras(database);
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kColmapPhotos));
    // In shot order: the portrait photos, then the landscape ones.
    std::vector<CztCamParam> ordered;
    for (int i = 0; i < kColmapPhotos; i += 2) {
        ordered.push_back(truth[static_cast<std::size_t>(i)]);
    }
    for (int i = 1; i < kColmapPhotos; i += 2) {
        ordered.push_back(truth[static_cast<std::size_t>(i)]);
    }
    const auto [centre, rotation, focal] = ztscene::MeasureCameras(saved, ordered);
    std::printf("two devices: centre %.5f of the spread, rotation %.4f deg, focal %.5f\n", centre, rotation,
                focal);
    EXPECT_LT(centre, 0.005);
    EXPECT_LT(rotation, 0.2);
    EXPECT_LT(focal, 0.01);
}

// A new mesh of the calibrated room corner, as the mesh request asks for it: the surface lies on the
// walls and the floor, stays in the box, carries the photos' texture where it is, and the project
// saved over the side file names it.
TEST_F(BatchFixture, MeshesTheRoomCornerInTheBox) {
    if (QStandardPaths::findExecutable("colmap").isEmpty()) {
        GTEST_FAIL() << "colmap is not installed (tools/setup.sh installs it)";
    }
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(m_folder, m_project, RoomCameras(), kWidth, kHeight));
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_BATCH_THREADS", "2");
    // The box cuts the floor and the wall y = 4 at x = 0.
    const BatchRun run = RunBatch({"--runkp", m_project, "--kpquality", "1", "--kpbbox",
                                   "-3.5,-1.5,-0.5,0.000000,4.5,3.0", "--progress", m_progress},
                                  environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The mesh request's form of the progress file: all five stages done.
    EXPECT_EQ(ReadFile(m_progress), "5\n5\nDone\n");
    EXPECT_EQ(TempLeftovers(), QStringList());

    ProjectKernel kernel;
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(kernel.Db(), Czt(m_project), -1, nullptr));
    QString url;
    int meshes = 0;
    for (auto it = kernel.Db().GetXreferences(); !it.IsDone(); it.Next()) {
        if (it.Current()->GetPartKind() == CztXreference::kPartMesh) {
            url = QString::fromStdString(it.Current()->GetUrl().ToUtf8());
            ++meshes;
        }
    }
    ASSERT_EQ(meshes, 1);
    int shots = 0;
    for (CztMapIterator<CztShot*> it = kernel.Db().GetShots(); !it.IsDone(); it.Next()) {
        EXPECT_TRUE(it.Current()->m_camera.IsCalibrated());
        ++shots;
    }
    EXPECT_EQ(shots, kPhotos);
    // The reader looks for the file of the reference's name in the folder named after the project.
    const QString objPath = m_folder + "/-capture ü/" + QFileInfo(url).fileName();
    QFile obj(objPath);
    ASSERT_TRUE(obj.open(QIODevice::ReadOnly)) << objPath.toStdString();

    // Every vertex within 1 % of the scene's size of the nearest true surface, none past the box.
    const double sceneSize = std::sqrt(4.5 * 4.5 + 5.0 * 5.0 + 2.6 * 2.6);
    std::vector<CztVect3<double>> vertices;
    double worst = 0.0;
    double beyond = 0.0;
    int onWallX = 0;
    for (const QByteArray& line : obj.readAll().split('\n')) {
        if (!line.startsWith("v ")) {
            continue;
        }
        const QList<QByteArray> w = line.split(' ');
        ASSERT_EQ(w.size(), 4);
        const CztVect3<double> v{w[1].toDouble(), w[2].toDouble(), w[3].toDouble()};
        const double distance = std::min({std::fabs(v.z), std::fabs(v.y - 4.0), std::fabs(v.x + 3.0)});
        worst = std::max(worst, distance);
        beyond = std::max(beyond, v.x);
        onWallX += std::fabs(v.x + 3.0) < 0.01 ? 1 : 0;
        vertices.push_back(v);
    }
    std::printf("%zu corners, worst %.4f of the scene size\n", vertices.size(), worst / sceneSize);
    EXPECT_GT(vertices.size(), 3000u);
    EXPECT_LT(worst, 0.01 * sceneSize);
    EXPECT_LE(beyond, 1e-6);
    EXPECT_GT(onWallX, 300) << "the wall x = -3 is missing";

    // The texture shows the photos: its texels at the triangles' centres follow the scene's own gray.
    const ztscene::Scene scene = ztscene::RoomCorner();
    QImage texture(QFileInfo(objPath).dir().filePath(QFileInfo(objPath).completeBaseName() + "_0.jpg"));
    ASSERT_FALSE(texture.isNull());
    obj.seek(0);
    std::vector<CztVect2<double>> uvs;
    for (const QByteArray& line : obj.readAll().split('\n')) {
        if (line.startsWith("vt ")) {
            const QList<QByteArray> w = line.split(' ');
            uvs.push_back({w[1].toDouble(), w[2].toDouble()});
        }
    }
    ASSERT_EQ(uvs.size(), vertices.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    const CztCamParam eye = RoomCameras()[5];
    for (std::size_t t = 0; t + 2 < vertices.size(); t += 3 * 7) {
        const CztVect3<double> centre = (1.0 / 3.0) * (vertices[t] + vertices[t + 1] + vertices[t + 2]);
        const CztVect2<double> uv = (1.0 / 3.0) * (uvs[t] + uvs[t + 1] + uvs[t + 2]);
        const auto truth = scene.Shade(eye.position, centre - eye.position);
        if (!truth) {
            continue;
        }
        const double a = qGray(texture.pixel(
            std::clamp(static_cast<int>(uv.x * texture.width()), 0, texture.width() - 1),
            std::clamp(static_cast<int>((1.0 - uv.y) * texture.height()), 0, texture.height() - 1)));
        sa += a;
        sb += *truth;
        saa += a * a;
        sbb += *truth * *truth;
        sab += a * *truth;
        ++n;
    }
    ASSERT_GT(n, 100);
    const double correlation = (n * sab - sa * sb) / std::sqrt((n * saa - sa * sa) * (n * sbb - sb * sb));
    std::printf("texture correlation %.3f over %d triangles\n", correlation, n);
    EXPECT_GT(correlation, 0.6);

    // Another program reads the mesh as it stands.
    const QString assimp = QStandardPaths::findExecutable("assimp");
    if (assimp.isEmpty()) {
        GTEST_FAIL() << "assimp is not installed (tools/setup.sh installs assimp-utils)";
    }
    QProcess info;
    info.start(assimp, {"info", objPath});
    ASSERT_TRUE(info.waitForFinished(120000));
    const QByteArray said = info.readAllStandardOutput();
    EXPECT_EQ(info.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("Faces:")) << said.toStdString();
}

// A mesh request that cannot be met leaves the side file and its folder as they were.
TEST_F(BatchFixture, MeshFailuresLeaveTheProject) {
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(m_folder, m_project, RoomCameras(), kWidth, kHeight));
    const QByteArray before = ReadFile(m_project);
    const QString sidecar = m_folder + "/-capture ü";
    const QStringList filesBefore = QDir(sidecar).entryList(QDir::Files);
    struct Case {
        const char* what;
        QString colmap;
        QString box;
        const char* message;
    } cases[] = {
        {"box not numbers", FakeColmap("unused", "exit 0"), "a,b,c,d,e,f", "six numbers"},
        {"box upside down", FakeColmap("unused", "exit 0"), "1,1,1,0,0,0", "below its minimum"},
        {"box without points", FakeColmap("unused", "exit 0"), "50,50,50,51,51,51", "too few points"},
        {"mesher fails", FakeColmap("fails", "exit 3"), "", "poisson_mesher failed"},
        {"mesher writes nothing", FakeColmap("silent", "exit 0"), "", "wrote no surface"},
        {"mesher writes rubbish",
         FakeColmap("rubbish", "printf 'ply\\nformat ascii 1.0\\nelement vertex 9\\n"
                               "property float x\\nend_header\\n1 2\\n' > \"$5\"; exit 0"),
         "", "cannot read the surface"},
        {"surface far from the points",
         FakeColmap("far", "printf 'ply\\nformat ascii 1.0\\nelement vertex 3\\nproperty float x\\n"
                           "property float y\\nproperty float z\\nelement face 1\\n"
                           "property list uchar int vertex_indices\\nend_header\\n"
                           "90 0 0\\n91 0 0\\n90 1 0\\n3 0 1 2\\n' > \"$5\"; exit 0"),
         "", "no surface is left"},
    };
    for (const Case& c : cases) {
        QFile::remove(m_progress);
        QProcessEnvironment environment = m_environment;
        environment.insert("KILVO_COLMAP", c.colmap);
        const BatchRun run =
            RunBatch({"--runkp", m_project, "--kpquality", "1", "--kpbbox", c.box, "--progress", m_progress},
                     environment);
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_TRUE(run.errors.contains(c.message)) << c.what << ": " << run.errors.toStdString();
        EXPECT_EQ(ReadFile(m_project), before) << c.what;
        EXPECT_EQ(QDir(sidecar).entryList(QDir::Files), filesBefore) << c.what;
        const QList<QByteArray> lines = ReadFile(m_progress).split('\n');
        ASSERT_GE(lines.size(), 3) << c.what;
        EXPECT_EQ(lines[0], "5") << c.what;
        EXPECT_LT(lines[1].toInt(), 5) << c.what;
        EXPECT_EQ(TempLeftovers(), QStringList()) << c.what;
    }
    // The mesh request's own arguments: the project is both input and output, the quality one of four.
    const QStringList bad[] = {
        {"--runkp", m_project, "--kpquality", "4"},
        {"--runkp", m_project, "--kpquality", "high"},
        {"--runkp", m_project, "--output", m_folder + "/other.3dp"},
        {"--runkp", m_project, "--images", m_folder},
    };
    for (const QStringList& arguments : bad) {
        const BatchRun run = RunBatch(arguments, m_environment);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(ReadFile(m_project), before);
    }
}

namespace {

// A triangle soup read from the OBJ the program writes (three corners of its own per face).
struct Soup {
    std::vector<CztVect3<double>> corners;
};

Soup ReadObj(const QString& path) {
    Soup soup;
    QFile obj(path);
    if (!obj.open(QIODevice::ReadOnly)) {
        return soup;
    }
    for (const QByteArray& line : obj.readAll().split('\n')) {
        if (line.startsWith("v ")) {
            const QList<QByteArray> w = line.split(' ');
            soup.corners.push_back({w.value(1).toDouble(), w.value(2).toDouble(), w.value(3).toDouble()});
        }
    }
    return soup;
}

// The room corner's floor z = 0 and walls y = 4, x = -3.
double DistanceToRoom(const CztVect3<double>& v) {
    return std::min({std::fabs(v.z), std::fabs(v.y - 4.0), std::fabs(v.x + 3.0)});
}

struct MeshQuality {
    std::size_t faces = 0;
    double median = INFINITY; // area-weighted distance of the surface to the truth
    double covered = 0.0;     // share of the seen true surface with the mesh within 0.5 %
    double stray = 1.0;       // share of the area farther than 1 % from the truth
};

// Measured against the room corner: the samples are true surface points that two photos see.
MeshQuality Measure(const std::vector<CztVect3<double>>& corners,
                    const std::vector<CztVect3<double>>& samples, double sceneSize) {
    MeshQuality q;
    q.faces = corners.size() / 3;
    std::vector<std::pair<double, double>> byDistance;
    double total = 0.0;
    double far = 0.0;
    // Points of each face, a few per face, in a grid for the nearest-surface question.
    const double cell = 0.005 * sceneSize;
    std::unordered_map<std::int64_t, std::vector<CztVect3<double>>> grid;
    auto key = [cell](const CztVect3<double>& p, int dx, int dy, int dz) {
        const auto x = static_cast<std::int64_t>(std::floor(p.x / cell)) + dx + (1 << 20);
        const auto y = static_cast<std::int64_t>(std::floor(p.y / cell)) + dy + (1 << 20);
        const auto z = static_cast<std::int64_t>(std::floor(p.z / cell)) + dz + (1 << 20);
        return x << 42 | y << 21 | z;
    };
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const CztVect3<double>& a = corners[t];
        const CztVect3<double>& b = corners[t + 1];
        const CztVect3<double>& c = corners[t + 2];
        const double area = 0.5 * CztVect3<double>::Length(CztVect3<double>::Cross(b - a, c - a));
        const CztVect3<double> centre = (1.0 / 3.0) * (a + b + c);
        const double d = DistanceToRoom(centre);
        byDistance.emplace_back(d, area);
        total += area;
        far += d > 0.01 * sceneSize ? area : 0.0;
        for (const CztVect3<double>& p : {a, b, c, centre}) {
            grid[key(p, 0, 0, 0)].push_back(p);
        }
    }
    if (total <= 0.0) {
        return q;
    }
    std::sort(byDistance.begin(), byDistance.end());
    double run = 0.0;
    for (const auto& [d, area] : byDistance) {
        run += area;
        if (run >= 0.5 * total) {
            q.median = d / sceneSize;
            break;
        }
    }
    q.stray = far / total;
    int near = 0;
    for (const CztVect3<double>& s : samples) {
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx) {
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dz = -1; dz <= 1 && !found; ++dz) {
                    const auto it = grid.find(key(s, dx, dy, dz));
                    if (it == grid.end()) {
                        continue;
                    }
                    for (const CztVect3<double>& p : it->second) {
                        if (CztVect3<double>::Length(p - s) <= 0.005 * sceneSize) {
                            found = true;
                            break;
                        }
                    }
                }
            }
        }
        near += found ? 1 : 0;
    }
    q.covered = samples.empty() ? 0.0 : static_cast<double>(near) / static_cast<double>(samples.size());
    return q;
}

// The surface the program made before it had dense stereo, at its mobile depth: Poisson over the
// scene's own points, each turned towards the photos that saw it, trimmed to their support.
std::vector<CztVect3<double>> SparseMesh(CztDatabase& database, const QString& folder) {
    std::map<std::int32_t, CztVect3<double>> centres;
    for (const auto& [shot, camera] : CalibratedCameras(database)) {
        centres[shot] = camera.position;
    }
    std::vector<CztOrientedPoint> points;
    for (CztMapIterator<CztLocator*> it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator* locator = it.Current();
        const CztVect3<double> p{locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]};
        std::vector<CztVect3<double>> seenFrom;
        CztCombinationIterator seen;
        database.GetMarkerDatabase().MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                      locator->m_nId);
        for (; seen.IsValid(); seen.Next()) {
            seenFrom.push_back(centres.at(seen.GetKeys()[2]));
        }
        CztOrientedPoint point{p, {}};
        if (ZtNormalFromViewingRays(p, seenFrom, point.normal)) {
            points.push_back(point);
        }
    }
    std::vector<CztVect3<double>> positions;
    for (const CztOrientedPoint& p : points) {
        positions.push_back(p.position);
    }
    const double spacing = ZtMedianPointSpacing(positions, 1000);
    ZtFitNormalsToNeighbours(points, 5.0 * spacing);
    const QString ply = folder + "/sparse.ply";
    const QString surface = folder + "/sparse-surface.ply";
    QFile out(ply);
    const std::string text = ZtOrientedPointsPly(points);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0) {
        return {};
    }
    out.close();
    QProcess mesher;
    mesher.start("colmap",
                 {"poisson_mesher", "--input_path", ply, "--output_path", surface, "--PoissonMeshing.depth",
                  "8", "--PoissonMeshing.trim", "0", "--PoissonMeshing.num_threads", "3"});
    if (!mesher.waitForFinished(300000) || mesher.exitCode() != 0) {
        return {};
    }
    QFile in(surface);
    CztTriangleMesh mesh;
    std::string error;
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = in.readAll();
    if (!ZtReadPlyMesh(std::string_view(data.constData(), static_cast<std::size_t>(data.size())), mesh,
                       error)) {
        return {};
    }
    ZtTrimMesh(mesh, CztMeshRegion{}, points, 3.0 * spacing, spacing);
    std::vector<CztVect3<double>> corners;
    for (const auto& t : mesh.triangles) {
        for (const std::int32_t c : t) {
            corners.push_back(mesh.vertices[static_cast<std::size_t>(c)]);
        }
    }
    return corners;
}

} // namespace

// The dense mesh of the room corner at standard quality against the truth: its surface within
// 0.2 % of the scene's size in the median, covering 95 % of what the photos see to within 0.5 %,
// with no stray surface; the mesh of the scene's own points printed beside it.
TEST_F(BatchFixture, TheDenseMeshFollowsTheTrueSurface) {
    if (QStandardPaths::findExecutable("colmap").isEmpty()) {
        GTEST_FAIL() << "colmap is not installed (tools/setup.sh installs it)";
    }
    const std::vector<CztCamParam> cameras = RoomCameras(8);
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(m_folder, m_project, cameras, kWidth, kHeight));
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_BATCH_THREADS", "3");
    const BatchRun run = RunBatch(
        {"--runkp", m_project, "--kpquality", "2", "--kpbbox", "", "--progress", m_progress}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("too few dense points")) << run.errors.toStdString();

    ProjectKernel kernel;
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(kernel.Db(), Czt(m_project), -1, nullptr));
    QString url;
    for (auto it = kernel.Db().GetXreferences(); !it.IsDone(); it.Next()) {
        if (it.Current()->GetPartKind() == CztXreference::kPartMesh) {
            url = QString::fromStdString(it.Current()->GetUrl().ToUtf8());
        }
    }
    const Soup dense = ReadObj(m_folder + "/-capture ü/" + QFileInfo(url).fileName());
    ASSERT_GT(dense.corners.size(), 3000u);

    // True surface points seen by two photos, away from the photos' borders.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<CztVect3<double>> samples;
    while (samples.size() < 3000) {
        const double a = unit(random);
        const double b = unit(random);
        const int plane = static_cast<int>(samples.size() % 3);
        const CztVect3<double> p = plane == 0   ? CztVect3<double>{-3.0 + 4.5 * a, -1.0 + 5.0 * b, 0.0}
                                   : plane == 1 ? CztVect3<double>{-3.0 + 4.5 * a, 4.0, 2.6 * b}
                                                : CztVect3<double>{-3.0, -1.0 + 5.0 * a, 2.6 * b};
        int seen = 0;
        for (const CztCamParam& c : cameras) {
            const CztVect3<double> axis{c.rotation.m[2], c.rotation.m[5], c.rotation.m[8]};
            CztVect2<double> pixel;
            seen += c.IsAhead(p, axis) && c.ProjectPoint(p, pixel) && pixel.x >= 20 && pixel.y >= 20 &&
                            pixel.x < kWidth - 20 && pixel.y < kHeight - 20
                        ? 1
                        : 0;
        }
        if (seen >= 2) {
            samples.push_back(p);
        }
    }
    const double size = std::sqrt(4.5 * 4.5 + 5.0 * 5.0 + 2.6 * 2.6);
    const MeshQuality ours = Measure(dense.corners, samples, size);
    const MeshQuality sparse = Measure(SparseMesh(kernel.Db(), m_dir.path()), samples, size);
    std::printf("dense:  %zu faces, median %.5f of the scene size, %.3f covered within 0.5 %%, %.4f stray\n",
                ours.faces, ours.median, ours.covered, ours.stray);
    std::printf("sparse: %zu faces, median %.5f of the scene size, %.3f covered within 0.5 %%, %.4f stray\n",
                sparse.faces, sparse.median, sparse.covered, sparse.stray);
    EXPECT_LE(ours.median, 0.002);
    EXPECT_GE(ours.covered, 0.95);
    EXPECT_LE(ours.stray, 0.01);
}

// A mesh request stopped while the stereo runs (SIGTERM, as a stopped job gets) ends soon, leaves the
// project and its folder as they were and removes its work folder; the progress file named the photo
// the stereo was at.
TEST_F(BatchFixture, ACancelledMeshLeavesTheProject) {
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(m_folder, m_project, RoomCameras(), kWidth, kHeight));
    const QByteArray before = ReadFile(m_project);
    const QString sidecar = m_folder + "/-capture ü";
    const QStringList filesBefore = QDir(sidecar).entryList(QDir::Files);
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(KILVO_SKYLOOM_BATCH,
                  {"--runkp", m_project, "--kpquality", "2", "--kpbbox", "", "--progress", m_progress});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray progress;
    for (int k = 0; k < 1200 && !progress.contains("Computing the depths"); ++k) {
        ASSERT_FALSE(process.waitForFinished(100)) << process.readAllStandardError().toStdString();
        progress = ReadFile(m_progress);
    }
    ASSERT_TRUE(progress.startsWith("5\n2\nComputing the depths of photo ")) << progress.toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("the mesh was cancelled"));
    EXPECT_EQ(ReadFile(m_project), before);
    EXPECT_EQ(QDir(sidecar).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(TempLeftovers(), QStringList());
}

// A reconstruction stopped as a stopped job is (SIGTERM, then the caller's kill once its grace
// period is over) ends by itself before the kill, wherever it is: in a COLMAP step whose program
// keeps on (the signal reached only the batch program), or in a step of its own that blocks. Either
// way the project and its photos stay and no work folder is left.
TEST_F(BatchFixture, AStoppedReconstructionLeavesNoWorkFolder) {
    WriteRoomProject(m_folder, m_project, RoomCameras(4));
    const QByteArray before = ReadFile(m_project);
    const QStringList photosBefore = QDir(m_folder).entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(photosBefore.size(), 4);
    // A project read from a pipe nobody writes: the read never returns.
    const QString pipe = m_dir.path() + "/pipe.3dp";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString infile;
        // What shows that the run reached the step.
        QString reached;
    } cases[] = {
        {"in a COLMAP step", m_project, m_dir.path() + "/extracting"},
        {"in a blocked read", pipe, m_progress},
    };
    const QString colmap =
        FakeColmap("deaf", "trap '' TERM\n: > '" + m_dir.path() + "/extracting'\nexec sleep 120");
    for (const Case& c : cases) {
        QFile::remove(m_progress);
        QFile::remove(m_dir.path() + "/extracting");
        QProcessEnvironment environment = m_environment;
        environment.insert("KILVO_COLMAP", colmap);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(KILVO_SKYLOOM_BATCH,
                      {"--output", m_project, "--infile", c.infile, "--progress", m_progress, "--fkp"});
        ASSERT_TRUE(process.waitForStarted()) << c.what;
        for (int k = 0; k < 1200 && !QFileInfo::exists(c.reached); ++k) {
            ASSERT_FALSE(process.waitForFinished(100))
                << c.what << ": " << process.readAllStandardError().toStdString();
        }
        ASSERT_TRUE(QFileInfo::exists(c.reached)) << c.what;
        ASSERT_FALSE(TempLeftovers().isEmpty()) << c.what << ": the run has its work folder";
        process.terminate();
        // The caller's grace period (CwqThreadSystem::kStopGraceMs), then its kill.
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(30000);
            ADD_FAILURE() << c.what << ": still running when the caller kills it";
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_NE(process.exitCode(), 0) << c.what;
        EXPECT_TRUE(process.readAllStandardError().contains("the reconstruction was cancelled")) << c.what;
        EXPECT_EQ(TempLeftovers(), QStringList()) << c.what;
        EXPECT_EQ(ReadFile(m_project), before) << c.what;
        EXPECT_EQ(QDir(m_folder).entryList({"*.jpg"}, QDir::Files), photosBefore) << c.what;
    }
}

// Photos without texture give the stereo nothing to match: the mesh comes from the scene's own
// points, and the program says so on standard error and in the progress file.
TEST_F(BatchFixture, PhotosWithoutTextureFallBackToTheScenesPoints) {
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(m_folder, m_project, RoomCameras(), kWidth, kHeight));
    QImage flat(kWidth, kHeight, QImage::Format_Grayscale8);
    flat.fill(128);
    for (const QString& photo : QDir(m_folder).entryList({"photo *.jpg"}, QDir::Files)) {
        ASSERT_TRUE(flat.save(m_folder + "/" + photo, "JPG"));
    }
    QProcessEnvironment environment = m_environment;
    environment.insert("KILVO_BATCH_THREADS", "3");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KILVO_SKYLOOM_BATCH,
                  {"--runkp", m_project, "--kpquality", "1", "--kpbbox", "", "--progress", m_progress});
    ASSERT_TRUE(process.waitForStarted());
    // The surface takes COLMAP's mesher a while: the message stays for as long.
    bool said = false;
    while (!process.waitForFinished(50)) {
        said = said || ReadFile(m_progress).contains("from the scene's points (too few dense points)");
    }
    const QByteArray errors = process.readAllStandardError();
    ASSERT_EQ(process.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains("too few dense points")) << errors.toStdString();
    EXPECT_TRUE(said);
    EXPECT_EQ(ReadFile(m_progress), "5\n5\nDone\n");
    ProjectKernel kernel;
    CztDocioProjectIo io;
    ASSERT_TRUE(io.loadProjectDocument(kernel.Db(), Czt(m_project), -1, nullptr));
    int meshes = 0;
    for (auto it = kernel.Db().GetXreferences(); !it.IsDone(); it.Next()) {
        meshes += it.Current()->GetPartKind() == CztXreference::kPartMesh ? 1 : 0;
    }
    EXPECT_EQ(meshes, 1);
}
