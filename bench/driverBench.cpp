// Whole calibrations through the driver over a problem held in memory: a 300-frame synthetic video
// (a camera on a smooth path past a wall of points, tracks born and dying as they enter and leave the
// view) and a 100-photo set on an arc. Key frames and the reference pair are chosen first, then the
// run; the wall time and the number of minimisations are reported.
//
// The peer of the 100 photos: the COLMAP mapper (Debian colmap) on the same observations, imported
// through its database as keypoints (one file per photo) and raw matches between photos that share
// tracks, verified by its two-view geometry; a radial lens (k1, k2: the series of our inverse k1) with
// the same initial focal length, the focal length and distortion refined, the principal point not. Its
// time is the mapper's alone; ours the driver from the observations. Both sides use the threads of
// OMP_NUM_THREADS (all cores when unset).
#include "bench/benchColmap.h"
#include "bench/benchRatio.h"
#include "calibration/driver/ztCalibDriver.h"
#include "platform/ztParallelFor.h"
#include "tests/calibration/driverTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

void FillVideo(FakeDriverItf& itf, int frames, int points) {
    FakeCameraInfo& info = itf.AddCameraInfo(1);
    info.focal = 27.0;
    info.distortionState = 0;
    itf.sequences[0] = {0, frames - 1};
    itf.sequenceInfo[0] = 1;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> along(-2.0, 42.0);
    std::uniform_real_distribution<double> across(-6.0, 6.0);
    std::uniform_real_distribution<double> depth(18.0, 26.0);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<CztVect3<double>> wall;
    for (int p = 0; p < points; ++p) {
        wall.push_back({along(random), across(random), depth(random)});
        itf.tracks[p] = -1;
    }
    for (int f = 0; f < frames; ++f) {
        itf.used.insert(f);
        const double t = static_cast<double>(f) / (frames - 1);
        CztCamParam camera;
        camera.type = 49;
        camera.position = {40.0 * t, 1.5 * std::sin(6.0 * t), 2.0 * std::cos(4.0 * t)};
        camera.rotation = LookAtRotation(camera.position, {40.0 * t + 3.0, 0.0, 22.0});
        camera.focal = 3000.0;
        camera.cx = 2000.0;
        camera.cy = 1500.0;
        camera.width = 4000.0;
        camera.height = 3000.0;
        for (int p = 0; p < points; ++p) {
            CztVect2<double> pixel;
            if (camera.ProjectPoint(wall[p], pixel) && pixel.x > 0 && pixel.x < 4000 && pixel.y > 0 &&
                pixel.y < 3000) {
                itf.observations[f][p] = CztVect2<double>{pixel.x + noise(random), pixel.y + noise(random)};
            }
        }
    }
}

int BenchThreads() { return std::max(1, ZtParallelWorkers()); }

void RunProblem(benchmark::State& state, const char* name, FakeDriverItf& itf) {
    long long minimisations = 0;
    int status = 0;
    for (auto _ : state) {
        CztCalibDriver driver(&itf);
        std::set<int> keys;
        int first = -1;
        int second = -1;
        const auto start = std::chrono::steady_clock::now();
        // Seconds spent in each progress phase (key frames, pair trials, reference pair, cameras,
        // remaining frames, points), measured between reports.
        std::map<int, double> phases;
        int phase = -1;
        auto since = start;
        itf.onReport = [&] {
            const auto now = std::chrono::steady_clock::now();
            phases[phase] += std::chrono::duration<double>(now - since).count();
            since = now;
            if (phase != driver.m_progress.m_nPhase) {
                phase = driver.m_progress.m_nPhase;
                std::printf("  %.2f s: phase %d, %lld minimisations\n",
                            std::chrono::duration<double>(now - start).count(), phase,
                            driver.m_nMinimizations);
                std::fflush(stdout);
            }
        };
        driver.ChooseReferenceFrames(keys, first, second);
        itf.keyFrames = keys;
        itf.reference1 = first;
        itf.reference2 = second;
        status = driver.Run(false, false, false, {});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        minimisations = driver.m_nMinimizations;
        std::printf("%s: status %d, %zu key frames, reference %d %d, %zu cameras, %zu points, %.2f s, %lld "
                    "minimisations\n",
                    name, status, keys.size(), first, second, itf.cameraResults.size(),
                    itf.pointResults.size(), seconds, minimisations);
        for (const auto& [p, t] : phases) {
            std::printf("  phase %d: %.2f s\n", p, t);
        }
        itf.onReport = nullptr;
    }
    state.counters["minimisations"] = static_cast<double>(minimisations);
    state.counters["status"] = status;
    state.counters["threads"] = BenchThreads();
}

// The angle between a rotation mapped by the similarity and the true one.
double RotationDegrees(const SimilarityTransform& t, const CztMatrix33& rotation, const CztMatrix33& truth) {
    // trace(A^T B) = 1 + 2 cos(angle), A = the mapped rotation, B = the truth.
    double trace = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double mapped = 0.0;
            for (int k = 0; k < 3; ++k) {
                mapped += t.rotation.m[3 * i + k] * rotation.m[3 * k + j];
            }
            trace += mapped * truth.m[3 * i + j];
        }
    }
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

// Largest centre error over the camera distance, largest rotation error, largest focal error, after
// the similarity fitted on the centres; RMS reprojection error of the written points and the number
// of written tracks that hold a moved observation.
void PrintAccuracy(const PhotoProblem& problem) {
    const FakeDriverItf& itf = problem.itf;
    std::vector<CztVect3<double>> from;
    std::vector<CztVect3<double>> to;
    for (const auto& [frame, camera] : itf.cameraResults) {
        from.push_back(camera.position);
        to.push_back(problem.scene.cameras[static_cast<std::size_t>(frame)].position);
    }
    SimilarityTransform t;
    if (!FitSimilarity(from, to, t)) {
        std::printf("  no similarity: %zu cameras\n", from.size());
        return;
    }
    double centre = 0.0;
    double rotation = 0.0;
    double focal = 0.0;
    for (const auto& [frame, camera] : itf.cameraResults) {
        const CztCamParam& truth = problem.scene.cameras[static_cast<std::size_t>(frame)];
        const CztVect3<double> c = t.Apply(camera.position);
        centre = std::max(centre, CztVect3<double>::Length(c - truth.position) /
                                      CztVect3<double>::Length(truth.position));
        rotation = std::max(rotation, RotationDegrees(t, camera.rotation, truth.rotation));
        focal = std::max(focal, std::fabs(camera.focal - truth.focal) / truth.focal);
    }
    double sum = 0.0;
    int count = 0;
    int moved = 0;
    for (const auto& [track, p] : itf.pointResults) {
        moved += problem.outlierTracks.count(track) != 0 ? 1 : 0;
        for (const auto& [frame, camera] : itf.cameraResults) {
            auto obs = itf.observations.find(frame);
            CztVect2<double> pixel;
            if (obs != itf.observations.end() && obs->second.count(track) != 0 &&
                camera.ProjectPoint(p, pixel)) {
                const CztVect2<double>& o = obs->second.at(track);
                sum += (pixel.x - o.x) * (pixel.x - o.x) + (pixel.y - o.y) * (pixel.y - o.y);
                ++count;
            }
        }
    }
    std::printf(
        "  centre %.4f of the distance, rotation %.3f deg, focal %.4f, rms %.3f px, %d written tracks "
        "with a moved observation\n",
        centre, rotation, focal, count > 0 ? std::sqrt(sum / count) : -1.0, moved);
}

void BM_DriverVideo300(benchmark::State& state) {
    FakeDriverItf itf;
    FillVideo(itf, 300, 1500);
    RunProblem(state, "video, 300 frames", itf);
}
BENCHMARK(BM_DriverVideo300)->Unit(benchmark::kSecond)->Iterations(1);

// Twenty photos on a 60 degree arc around 400 points with a free focal length and k1, 2 % of the
// observations moved by 30 to 60 pixels; the accuracy after a fitted similarity is printed with the
// time.
void BM_DriverPhotos20Moved(benchmark::State& state) {
    SyntheticSceneOptions o;
    o.seed = 42;
    o.cameraCount = 20;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = 400;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.outlierFraction = 0.02;
    o.outlierPixels = 30.0;
    o.outlierPixelsMax = 60.0;
    PhotoProblem problem;
    FillPhotoProblem(problem, o);
    RunProblem(state, "photos, 20, moved observations", problem.itf);
    PrintAccuracy(problem);
}
BENCHMARK(BM_DriverPhotos20Moved)->Unit(benchmark::kSecond)->Iterations(1);

// 100 photos on an arc, points seen about 50 times, 2 % of observations moved.
SyntheticSceneOptions Photos100Options() {
    SyntheticSceneOptions o;
    o.seed = 11;
    o.cameraCount = 100;
    o.arcRadius = 25.0;
    o.arcDegrees = 120.0;
    o.pointCount = 2000;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.focal = 3000.0;
    o.distortion[0] = -0.02;
    o.outlierFraction = 0.02;
    return o;
}

// A calibrated scene of either side: cameras by frame, and points each with the true point it shows.
struct Reconstruction {
    std::map<int, CztCamParam> cameras;
    std::vector<std::pair<int, CztVect3<double>>> points;
};

// Registered photos; RMS errors of the camera centres and of the points to the truth after the
// similarity fitted on the centres, as a share of the camera distance; RMS and largest rotation error;
// largest focal error.
void PrintTruthErrors(const char* name, const Reconstruction& r, const SyntheticScene& scene,
                      double distance) {
    std::vector<CztVect3<double>> from;
    std::vector<CztVect3<double>> to;
    for (const auto& [frame, camera] : r.cameras) {
        from.push_back(camera.position);
        to.push_back(scene.cameras[static_cast<std::size_t>(frame)].position);
    }
    SimilarityTransform t;
    if (!FitSimilarity(from, to, t)) {
        std::printf("  %s: %zu/%zu photos registered, no similarity\n", name, r.cameras.size(),
                    scene.cameras.size());
        return;
    }
    double rotationSum = 0.0;
    double rotationMax = 0.0;
    double focal = 0.0;
    for (const auto& [frame, camera] : r.cameras) {
        const CztCamParam& truth = scene.cameras[static_cast<std::size_t>(frame)];
        const double degrees = RotationDegrees(t, camera.rotation, truth.rotation);
        rotationSum += degrees * degrees;
        rotationMax = std::max(rotationMax, degrees);
        focal = std::max(focal, std::fabs(camera.focal - truth.focal) / truth.focal);
    }
    // Points: RMS, median, and how many lie farther than 1 % of the distance from their truth (a
    // track joined to the wrong point, or triangulated from a bad observation).
    double pointSum = 0.0;
    std::vector<double> pointErrors;
    for (const auto& [point, position] : r.points) {
        const CztVect3<double> d = t.Apply(position) - scene.points[static_cast<std::size_t>(point)];
        pointSum += CztVect3<double>::Dot(d, d);
        pointErrors.push_back(std::sqrt(CztVect3<double>::Dot(d, d)) / distance);
    }
    std::sort(pointErrors.begin(), pointErrors.end());
    const auto far = std::count_if(pointErrors.begin(), pointErrors.end(), [](double e) { return e > 0.01; });
    const double cameras = static_cast<double>(r.cameras.size());
    std::printf(
        "  %s: %zu/%zu photos registered, %zu points; to the truth, as a share of the distance: centres "
        "RMS %.4f %%, points RMS %.4f %% median %.4f %% (%td beyond 1 %%); rotations RMS %.4f deg "
        "(largest %.4f), focal largest %.4f %%\n",
        name, r.cameras.size(), scene.cameras.size(), r.points.size(),
        100.0 * SimilarityRms(t, from, to) / distance,
        pointErrors.empty() ? -1.0
                            : 100.0 * std::sqrt(pointSum / static_cast<double>(r.points.size())) / distance,
        pointErrors.empty() ? -1.0 : 100.0 * pointErrors[pointErrors.size() / 2], far,
        std::sqrt(rotationSum / cameras), rotationMax, 100.0 * focal);
}

void BM_DriverPhotos100(benchmark::State& state) {
    const SyntheticSceneOptions o = Photos100Options();
    PhotoProblem problem;
    FillPhotoProblem(problem, o);
    RunProblem(state, "photos, 100", problem.itf);
    PrintAccuracy(problem);
    Reconstruction ours;
    ours.cameras = problem.itf.cameraResults;
    for (const auto& [track, position] : problem.itf.pointResults) {
        ours.points.emplace_back(track, position);
    }
    PrintTruthErrors("ours", ours, problem.scene, o.arcRadius);
}
BENCHMARK(BM_DriverPhotos100)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

using bench_colmap::ImageName;
using bench_colmap::RunColmap;

// The observations as COLMAP keypoints (with empty descriptors) and raw matches: for every pair of
// photos, the keypoints of the tracks both see. pointOf[photo][keypoint] is the true point.
bool WriteColmapInput(const QDir& root, const SyntheticSceneOptions& o, const FakeDriverItf& itf,
                      std::map<int, std::vector<int>>& pointOf) {
    std::map<int, std::map<int, int>> keypoint;
    bool written = true;
    for (const auto& [frame, tracks] : itf.observations) {
        written =
            written && bench_colmap::WriteFlatPng(root.filePath("images/" + ImageName(frame)).toStdString(),
                                                  o.width, o.height);
        std::ofstream out(root.filePath("keypoints/" + ImageName(frame) + ".txt").toStdString());
        out.imbue(std::locale::classic());
        out.precision(17);
        out << tracks.size() << " 128\n";
        std::string zeros;
        for (int k = 0; k < 128; ++k) {
            zeros += " 0";
        }
        for (const auto& [track, pixel] : tracks) {
            keypoint[frame][track] = static_cast<int>(pointOf[frame].size());
            pointOf[frame].push_back(track);
            out << pixel.x << ' ' << pixel.y << " 1 0" << zeros << '\n';
        }
        written = written && static_cast<bool>(out.flush());
    }
    std::ofstream out(root.filePath("matches.txt").toStdString());
    for (auto a = keypoint.begin(); a != keypoint.end(); ++a) {
        for (auto b = std::next(a); b != keypoint.end(); ++b) {
            std::string block;
            for (const auto& [track, index] : a->second) {
                auto other = b->second.find(track);
                if (other != b->second.end()) {
                    block += std::to_string(index) + ' ' + std::to_string(other->second) + '\n';
                }
            }
            if (!block.empty()) {
                out << ImageName(a->first).toStdString() << ' ' << ImageName(b->first).toStdString() << '\n'
                    << block << '\n';
            }
        }
    }
    return written && static_cast<bool>(out.flush());
}

// COLMAP's model with each 3D point given the true point most of its keypoints show.
Reconstruction ColmapReconstruction(const bench_colmap::ColmapModel& model,
                                    const std::map<int, std::vector<int>>& pointOf) {
    Reconstruction r;
    std::map<long long, std::map<int, int>> votes;
    for (const auto& [name, image] : model.images) {
        const int frame = std::stoi(name.substr(5, 3));
        CztCamParam camera;
        camera.type = 49;
        double centre[3];
        image.CameraToWorld(camera.rotation.m, centre);
        camera.position = {centre[0], centre[1], centre[2]};
        auto parameters = model.cameras.find(image.camera);
        camera.focal =
            parameters != model.cameras.end() && !parameters->second.empty() ? parameters->second[0] : 0.0;
        r.cameras[frame] = camera;
        const std::vector<int>& points = pointOf.at(frame);
        for (std::size_t k = 0; k < image.pointIds.size() && k < points.size(); ++k) {
            if (image.pointIds[k] >= 0) {
                ++votes[image.pointIds[k]][points[k]];
            }
        }
    }
    for (const auto& [id, position] : model.points) {
        auto vote = votes.find(id);
        if (vote == votes.end() || position.size() != 3) {
            continue;
        }
        const auto best = std::max_element(vote->second.begin(), vote->second.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        r.points.emplace_back(best->first, CztVect3<double>{position[0], position[1], position[2]});
    }
    return r;
}

// The 100 photos imported into a COLMAP database once for every run of the mapper: the import is not
// the mapper's work. It takes minutes: the two-view verification of each of the ~4000 pairs that share tracks
// runs the homography RANSAC to its full trials, a scene in depth having no dominant plane.
struct ColmapPhotos100 {
    SyntheticSceneOptions options = Photos100Options();
    PhotoProblem problem;
    QTemporaryDir dir;
    std::map<int, std::vector<int>> pointOf;
    QString log;
    bool ready = false;

    ColmapPhotos100() {
        FillPhotoProblem(problem, options);
        const QDir root(dir.path());
        for (const char* folder : {"images", "keypoints"}) {
            root.mkpath(folder);
        }
        if (!dir.isValid() || !WriteColmapInput(root, options, problem.itf, pointOf)) {
            log = "could not write the COLMAP input\n";
            return;
        }
        // The initial focal length ours is given (27 mm on a 36 mm film back), the principal point at
        // the centre.
        const QString parameters = QString("%1,%2,%3,0,0")
                                       .arg(27.0 / 36.0 * options.width)
                                       .arg(options.width / 2.0)
                                       .arg(options.height / 2.0);
        const QString database = root.filePath("database.db");
        ready = RunColmap({"feature_importer", "--database_path", database, "--image_path",
                           root.filePath("images"), "--import_path", root.filePath("keypoints"),
                           "--ImageReader.camera_model", "RADIAL", "--ImageReader.single_camera", "1",
                           "--ImageReader.camera_params", parameters},
                          log) &&
                RunColmap({"matches_importer", "--database_path", database, "--match_list_path",
                           root.filePath("matches.txt"), "--match_type", "raw", "--SiftMatching.use_gpu", "0",
                           "--SiftMatching.num_threads", QString::number(BenchThreads())},
                          log);
    }
};

void BM_ColmapPhotos100(benchmark::State& state) {
    static ColmapPhotos100 input;
    const QString threads = QString::number(BenchThreads());
    const QDir root(input.dir.path());
    for (auto _ : state) {
        if (!input.ready) {
            std::fputs(input.log.toLocal8Bit().constData(), stdout);
            state.SkipWithError("the COLMAP import failed");
            return;
        }
        QDir(root.filePath("sparse")).removeRecursively();
        QDir(root.filePath("text")).removeRecursively();
        root.mkpath("sparse");
        root.mkpath("text");
        QString log;
        const auto start = std::chrono::steady_clock::now();
        bool ran = RunColmap({"mapper", "--database_path", root.filePath("database.db"), "--image_path",
                              root.filePath("images"), "--output_path", root.filePath("sparse"),
                              "--Mapper.ba_refine_focal_length", "1", "--Mapper.ba_refine_principal_point",
                              "0", "--Mapper.ba_refine_extra_params", "1", "--Mapper.num_threads", threads},
                             log);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ran = ran && RunColmap({"model_converter", "--input_path", root.filePath("sparse/0"), "--output_path",
                                root.filePath("text"), "--output_type", "TXT"},
                               log);
        if (!ran) {
            std::fputs(log.toLocal8Bit().constData(), stdout);
            state.SkipWithError("colmap failed");
            return;
        }
        const bench_colmap::ColmapModel model =
            bench_colmap::ReadColmapText(root.filePath("text").toStdString());
        std::size_t models = 0;
        while (QDir(root.filePath("sparse/" + QString::number(models))).exists()) {
            ++models;
        }
        std::printf("colmap mapper, photos, 100: %zu model(s), %.2f s\n", models, seconds);
        if (const auto camera = model.cameras.begin(); camera != model.cameras.end()) {
            std::printf("  lens:");
            for (const double v : camera->second) {
                std::printf(" %.6g", v);
            }
            std::printf("\n");
        }
        PrintTruthErrors("colmap", ColmapReconstruction(model, input.pointOf), input.problem.scene,
                         input.options.arcRadius);
        state.counters["threads"] = BenchThreads();
    }
}
BENCHMARK(BM_ColmapPhotos100)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

const KilvoBenchPairRegistration kPhotos100Pair("BM_DriverPhotos100/iterations:1/manual_time",
                                                "BM_ColmapPhotos100/iterations:1/manual_time");

// The same 100 photos calibrated already (cameras and points given, here the truth) with one marker
// added: a new track seen by four photos. The run starts from the given scene and adjusts what the
// edit touched.
void BM_DriverPhotos100Edit(benchmark::State& state) {
    const SyntheticSceneOptions o = Photos100Options();
    PhotoProblem problem;
    FillPhotoProblem(problem, o);
    FakeDriverItf& itf = problem.itf;
    itf.keyFrames = itf.used;
    itf.reference1 = 0;
    itf.reference2 = o.cameraCount - 1;
    for (int frame = 0; frame < o.cameraCount; ++frame) {
        itf.initialCameras[frame] = problem.scene.cameras[static_cast<std::size_t>(frame)];
    }
    for (int track = 1; track < o.pointCount; ++track) {
        itf.initialPoints[track] = problem.scene.points[static_cast<std::size_t>(track)];
    }
    int kept = 0;
    for (auto& [frame, tracks] : itf.observations) {
        if (tracks.count(0) != 0 && ++kept > 4) {
            tracks.erase(0);
        }
    }
    int status = 0;
    long long minimisations = 0;
    for (auto _ : state) {
        CztCalibDriver driver(&itf);
        const auto start = std::chrono::steady_clock::now();
        status = driver.Run(false, true, false, {});
        minimisations = driver.m_nMinimizations;
        std::printf(
            "photos, 100, one marker added: status %d, %zu cameras, %zu points, %.2f s, %lld minimisations\n",
            status, itf.cameraResults.size(), itf.pointResults.size(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), minimisations);
    }
    state.counters["minimisations"] = static_cast<double>(minimisations);
    state.counters["status"] = status;
}
BENCHMARK(BM_DriverPhotos100Edit)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
