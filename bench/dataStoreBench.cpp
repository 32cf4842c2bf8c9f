// Whole calibrations through the driver data store, filled the way the calibrator fills it: 20 photos
// on a 60° arc (4000 x 3000, focal 3000 px, k1 -0.02, 400 points in a 10-unit box) and a 300-frame
// video (one sequence, a spline-like path past a wall, tracks born and dying). Each run prints its
// status, the camera errors after the best similarity (bounds: centres 0.5 % of the distance,
// rotations 0.2°, focal 0.5 %), the RMS residual, the wall time and the number of minimisations.
//
// The peer: the COLMAP mapper (Debian colmap) on the same tracks of a 20-photo, 2000-point scene
// without distortion: one keypoint file per photo, flat images of the photo size, raw matches between
// photos that share tracks, the focal length and principal point given and not refined; its model is
// compared with the truth by model_comparer and by the same bounds. The time ratio is rough: the two
// do different amounts of work (ours also refines the focal length). COLMAP is given two threads; run
// with OMP_NUM_THREADS=2 for the same share.
#include "bench/benchColmap.h"
#include "bench/benchRatio.h"
#include "calibration/driver/ztjwapiDataStore.h"
#include "tests/calibration/dataStoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The distorted run and the two pinhole benchmarks share this setup and differ only in k1 and the
// number of points. Both pinhole benchmarks pass (0.0, 2000) with the fixed seed, so they work on
// the same scene. The arc radius of 25 is also the distance that centre errors are measured
// against, so the 0.5 % bound means 0.125 units here.
SyntheticSceneOptions TwentyPhotos(double k1, int points) {
    SyntheticSceneOptions o;
    o.seed = 40;
    o.cameraCount = 20;
    o.arcRadius = 25.0;
    o.arcDegrees = 60.0;
    o.pointCount = points;
    o.boxMin = {-5.0, -5.0, -5.0};
    o.boxMax = {5.0, 5.0, 5.0};
    o.code = 49;
    o.focal = 3000.0;
    o.distortion[0] = k1;
    o.noiseSigma = 0.5;
    return o;
}

// Keeps the observations of points seen in at least four photos.
SyntheticScene SceneWithLongTracks(const SyntheticSceneOptions& o) {
    SyntheticScene scene = MakeSyntheticScene(o);
    // Counts observations per point, which equals the number of photos as long as a point is
    // observed at most once in each photo.
    std::map<int, int> seen;
    for (const SyntheticObservation& observation : scene.observations) {
        ++seen[observation.point];
    }
    std::vector<SyntheticObservation> kept;
    for (const SyntheticObservation& observation : scene.observations) {
        // A point with three observations loses all of them, and one with four keeps them all.
        // Only observations are filtered: scene.points keeps its full length, so point numbers
        // remain valid indices into it.
        if (seen[observation.point] >= 4) {
            kept.push_back(observation);
        }
    }
    scene.observations = kept;
    return scene;
}

// Pools the residuals of every track and frame into one root mean square, so long tracks weigh
// more than short ones. Residuals of 0.3 and 0.4 give sqrt(0.25 / 2) = 0.354. An empty store gives
// -1, which cannot be mistaken for a perfect fit of 0.
double RmsResidual(const CztjwapiDataStore& store) {
    double sum = 0.0;
    int count = 0;
    for (const auto& [track, byFrame] : store.m_residuals) {
        for (const auto& [frame, residual] : byFrame) {
            sum += residual * residual;
            ++count;
        }
    }
    return count > 0 ? std::sqrt(sum / count) : -1.0;
}

// Prints one summary line for either side of the comparison. The store may be null, as for COLMAP,
// and then the point count prints as 0. The verdict is only printed: a run out of bounds does not
// fail the benchmark.
void Report(const char* name, int status, const CztjwapiDataStore* store, std::size_t cameras,
            std::size_t expectedCameras, const StoreAccuracy& a, double rms, double seconds,
            long long minimisations) {
    // The camera count must match exactly, because good accuracy over a part of the cameras would
    // otherwise pass. Centre and focal errors are fractions (0.005 is 0.5 %), while the rotation
    // is in degrees. The RMS residual is printed but does not affect the verdict.
    const bool ok = status == kZtCalibDone && cameras == expectedCameras && a.centre < 0.005 &&
                    a.rotation < 0.2 && a.focal < 0.005;
    std::printf(
        "%s: status %d, %zu/%zu cameras, %zu points, centres %.4f %%, rotations %.4f deg, focal %.4f %%, "
        "rms %.3f px, %.2f s, %lld minimisations: %s\n",
        name, status, cameras, expectedCameras, store != nullptr ? store->m_pointResults.size() : 0,
        100.0 * a.centre, a.rotation, 100.0 * a.focal, rms, seconds, minimisations,
        ok ? "within bounds" : "OUT OF BOUNDS");
}

// Runs the store's preparation and the driver; the filling is not timed.
// The calibrator's options for photos (every photo a key frame); the driver's defaults for video, whose
// frames between the key frames are placed by the remaining-frames pass.
void RunStore(benchmark::State& state, const char* name, CztjwapiDataStore& store,
              const std::vector<CztCamParam>& truth, double distance, bool applicationOptions) {
    // The options are set before the preparation and the driver run. The store must already be
    // filled when it gets here.
    store.SetApplicationOptions(applicationOptions);
    const auto start = std::chrono::steady_clock::now();
    store.PrepareReferenceFrames(false);
    const int status = store.RunDriver(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The benchmarks are registered with UseManualTime, so this value is what the library reports.
    // It covers the preparation and the driver only.
    state.SetIterationTime(seconds);
    // Runs after the clock has been read, so it adds nothing to the time, and before Report, which
    // takes the cameras, points and residuals from the store's members.
    store.ReadResults();
    Report(name, status, &store, store.m_cameraResults.size(), truth.size(),
           MeasureCameras(store.m_cameraResults, truth, distance), RmsResidual(store), seconds,
           store.GetDriver().m_nMinimizations);
    state.counters["minimisations"] = static_cast<double>(store.GetDriver().m_nMinimizations);
    // A failed calibration does not skip the benchmark, so the status is shown beside the time to
    // tell a quick success from an early stop.
    state.counters["status"] = status;
}

void BM_StorePhotos20(benchmark::State& state) {
    for (auto _ : state) {
        // The scene and the store are made anew inside the loop, so no result of one run carries
        // over into the next.
        const SyntheticSceneOptions o = TwentyPhotos(-0.02, 400);
        const SyntheticScene scene = SceneWithLongTracks(o);
        CztjwapiDataStore store;
        FillStoreFromScene(store, scene, o, false);
        RunStore(state, "store, 20 photos, k1 -0.02", store, scene.cameras, o.arcRadius, true);
    }
}
// A single iteration is enough for a whole calibration, and manual time leaves out making the
// scene. Both settings add a suffix to the benchmark's reported name.
BENCHMARK(BM_StorePhotos20)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_StoreVideo300(benchmark::State& state) {
    for (auto _ : state) {
        CztjwapiDataStore store;
        // The filling returns the true cameras, which the results are measured against. With a
        // distance of 22, the 0.5 % bound on centres is 0.11 units.
        const std::vector<CztCamParam> truth = FillStoreWithVideo(store, 300, 1500, 5);
        RunStore(state, "store, video of 300 frames", store, truth, 22.0, false);
    }
}
BENCHMARK(BM_StoreVideo300)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// ---------------------------------------------------------------------------------------------------
// The same 20 photos without distortion, ours and the COLMAP mapper.

void BM_StorePhotos20Pinhole(benchmark::State& state) {
    for (auto _ : state) {
        // These arguments must stay equal to those in BM_ColmapPhotos20Pinhole, or the time ratio
        // would compare two different scenes.
        const SyntheticSceneOptions o = TwentyPhotos(0.0, 2000);
        const SyntheticScene scene = SceneWithLongTracks(o);
        CztjwapiDataStore store;
        FillStoreFromScene(store, scene, o, true);
        RunStore(state, "store, 20 photos, k1 0, 2000 points", store, scene.cameras, o.arcRadius, true);
    }
}
BENCHMARK(BM_StorePhotos20Pinhole)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

using bench_colmap::ImageName;
using bench_colmap::RunColmap;
using bench_colmap::WriteFlatPng;

// The poses of a COLMAP text model as stored cameras by frame.
std::map<int, CztjwapiStoredCamera> ReadColmapPoses(const QString& folder, double focal) {
    // Images that the mapper did not place have no entry here, so the size of the map is the
    // number of recovered cameras.
    std::map<int, CztjwapiStoredCamera> cameras;
    for (const auto& [name, image] : bench_colmap::ReadColmapText(folder.toStdString()).images) {
        CztjwapiStoredCamera camera;
        camera.type = 49;
        // The focal length is the one given to COLMAP, not one read from its model, because the
        // mapper is told not to refine it. The focal error reported for COLMAP therefore only
        // echoes the input.
        camera.focal = focal;
        double centre[3];
        // COLMAP keeps world-to-camera poses, while the stored cameras hold the camera-to-world
        // rotation and the centre, so the pose is inverted here.
        image.CameraToWorld(camera.rotation.m, centre);
        camera.position = {centre[0], centre[1], centre[2]};
        // The frame number is taken from the three characters at index 5 to 7 of the image name,
        // so "007" there gives frame 7. ImageName has to keep its digits in that place; std::stoi
        // throws if it finds no number.
        cameras[std::stoi(name.substr(5, 3))] = camera;
    }
    return cameras;
}

// Writes the scene as COLMAP input, together with the truth as a second model, then runs the
// import, the matching and the mapper under the clock. The resulting model is converted to text
// and compared outside the timed part. All files live in a temporary folder that is removed at the
// end of the iteration.
void BM_ColmapPhotos20Pinhole(benchmark::State& state) {
    for (auto _ : state) {
        const SyntheticSceneOptions o = TwentyPhotos(0.0, 2000);
        const SyntheticScene scene = SceneWithLongTracks(o);
        QTemporaryDir dir;
        const QDir root(dir.path());
        root.mkpath("images");
        root.mkpath("keypoints");
        root.mkpath("truth");
        root.mkpath("sparse");
        root.mkpath("text");
        const int frames = static_cast<int>(scene.cameras.size());
        // Keypoint index of every observation, per photo in point order.
        std::map<int, std::map<int, int>> keypoint;
        // For each photo, pixels and pointOf are parallel: entry i of both describes keypoint i,
        // and keypoint maps the point back to i. The keypoint files, the matches and the truth
        // model all rely on this one numbering.
        std::map<int, std::vector<CztVect2<double>>> pixels;
        std::map<int, std::vector<int>> pointOf;
        for (const SyntheticObservation& observation : scene.observations) {
            // The size is read before the pixel is appended, so it is the index the new keypoint
            // will get: 0 for the first one in a photo.
            keypoint[observation.camera][observation.point] =
                static_cast<int>(pixels[observation.camera].size());
            pixels[observation.camera].push_back(observation.pixel);
            pointOf[observation.camera].push_back(observation.point);
        }
        bool written = true;
        for (int f = 0; f < frames; ++f) {
            // Once a write has failed, the remaining images are skipped, but the loop runs on; the
            // flag is tested after all the input is written.
            written = written &&
                      WriteFlatPng(root.filePath("images/" + ImageName(f)).toStdString(), o.width, o.height);
            std::ofstream out(root.filePath("keypoints/" + ImageName(f) + ".txt").toStdString());
            // The classic locale guarantees a decimal point and no digit grouping whatever the
            // global locale is, since COLMAP parses this text.
            out.imbue(std::locale::classic());
            // Seventeen significant digits carry a double through text unchanged, so COLMAP gets
            // the very same noisy pixels as our store.
            out.precision(17);
            out << pixels[f].size() << " 128\n";
            for (const CztVect2<double>& p : pixels[f]) {
                // After the position come scale 1, orientation 0 and 128 zero descriptor values.
                // The descriptors can be blank because the matches are supplied explicitly and not
                // found by comparing descriptors.
                out << p.x << ' ' << p.y << " 1 0";
                for (int k = 0; k < 128; ++k) {
                    out << " 0";
                }
                out << '\n';
            }
            // Flushing before the test brings out errors, such as a full disk, that would
            // otherwise stay hidden in the buffer.
            written = written && static_cast<bool>(out.flush());
        }
        {
            std::ofstream out(root.filePath("matches.txt").toStdString());
            for (int a = 0; a < frames; ++a) {
                // Starting at a + 1 writes each pair of photos once: 20 photos give 190 pairs to
                // examine.
                for (int b = a + 1; b < frames; ++b) {
                    std::string block;
                    for (const auto& [point, index] : keypoint[a]) {
                        // Two keypoints match when they show the same point. If a point is
                        // keypoint 3 in photo a and 5 in photo b, the line is "3 5". Indexing with
                        // b may insert an empty entry, which leaves the walk over photo a's map
                        // valid.
                        auto other = keypoint[b].find(point);
                        if (other != keypoint[b].end()) {
                            block += std::to_string(index) + ' ' + std::to_string(other->second) + '\n';
                        }
                    }
                    // Pairs with no common point are left out. The blank line after each block
                    // ends that pair's list of matches.
                    if (!block.empty()) {
                        out << ImageName(a).toStdString() << ' ' << ImageName(b).toStdString() << '\n'
                            << block << '\n';
                    }
                }
            }
            written = written && static_cast<bool>(out.flush());
        }
        {
            // The truth as a COLMAP text model, for model_comparer.
            std::ofstream cameras(root.filePath("truth/cameras.txt").toStdString());
            cameras.imbue(std::locale::classic());
            cameras.precision(17);
            // The truth uses the same single camera as the import below: the given focal length
            // with the principal point at the image centre.
            cameras << "1 SIMPLE_PINHOLE " << o.width << ' ' << o.height << ' ' << o.focal << ' '
                    << o.width / 2.0 << ' ' << o.height / 2.0 << '\n';
            std::ofstream images(root.filePath("truth/images.txt").toStdString());
            images.imbue(std::locale::classic());
            images.precision(17);
            for (int f = 0; f < frames; ++f) {
                const CztCamParam& c = scene.cameras[static_cast<std::size_t>(f)];
                const double* m = c.rotation.m;
                // World to camera: R^T; as a quaternion (w, x, y, z).
                const double w2c[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
                const double trace = w2c[0] + w2c[4] + w2c[8];
                double qw, qx, qy, qz;
                // With a positive trace, trace + 1 is 4w², so s is 1 / (4w) and w is well away
                // from zero. For the identity the trace is 3, s is 0.25 and the quaternion is (1,
                // 0, 0, 0).
                if (trace > 0.0) {
                    const double s = 0.5 / std::sqrt(trace + 1.0);
                    qw = 0.25 / s;
                    qx = (w2c[7] - w2c[5]) * s;
                    qy = (w2c[2] - w2c[6]) * s;
                    qz = (w2c[3] - w2c[1]) * s;
                } else if (w2c[0] > w2c[4] && w2c[0] > w2c[8]) {
                    // Without a positive trace w may be near zero, so the largest diagonal entry
                    // picks the component to divide by. Here s is 4x: a half turn about x has the
                    // diagonal (1, -1, -1), so s is 4 and the quaternion is (0, 1, 0, 0).
                    const double s = 2.0 * std::sqrt(1.0 + w2c[0] - w2c[4] - w2c[8]);
                    qw = (w2c[7] - w2c[5]) / s;
                    qx = 0.25 * s;
                    qy = (w2c[1] + w2c[3]) / s;
                    qz = (w2c[2] + w2c[6]) / s;
                } else if (w2c[4] > w2c[8]) {
                    const double s = 2.0 * std::sqrt(1.0 + w2c[4] - w2c[0] - w2c[8]);
                    qw = (w2c[2] - w2c[6]) / s;
                    qx = (w2c[1] + w2c[3]) / s;
                    qy = 0.25 * s;
                    qz = (w2c[5] + w2c[7]) / s;
                } else {
                    // Reached only when the last diagonal entry is at least as large as the
                    // others, so z is the component safe to divide by.
                    const double s = 2.0 * std::sqrt(1.0 + w2c[8] - w2c[0] - w2c[4]);
                    qw = (w2c[3] - w2c[1]) / s;
                    qx = (w2c[2] + w2c[6]) / s;
                    qy = (w2c[5] + w2c[7]) / s;
                    qz = 0.25 * s;
                }
                const CztVect3<double>& p = c.position;
                // COLMAP stores the translation -R^T c, not the camera centre c. With no rotation,
                // a centre of (1, 2, 3) is written as (-1, -2, -3).
                const double t[3] = {-(w2c[0] * p.x + w2c[1] * p.y + w2c[2] * p.z),
                                     -(w2c[3] * p.x + w2c[4] * p.y + w2c[5] * p.z),
                                     -(w2c[6] * p.x + w2c[7] * p.y + w2c[8] * p.z)};
                // Each image takes two lines: the pose, then its keypoints. Image ids are the
                // frame number plus one, and the 1 after the translation is the camera id from
                // cameras.txt.
                images << f + 1 << ' ' << qw << ' ' << qx << ' ' << qy << ' ' << qz << ' ' << t[0] << ' '
                       << t[1] << ' ' << t[2] << " 1 " << ImageName(f).toStdString() << '\n';
                // The same keypoints as imported, each with its true point.
                for (std::size_t index = 0; index < pixels[f].size(); ++index) {
                    const CztVect2<double>& p2 = pixels[f][index];
                    // The position of a triple in this line is its keypoint index, which the
                    // tracks in points3D.txt refer to. Point ids are shifted by one, in the same
                    // way as they are written there.
                    images << (index == 0 ? "" : " ") << p2.x << ' ' << p2.y << ' ' << pointOf[f][index] + 1;
                }
                images << '\n';
            }
            std::ofstream points(root.filePath("truth/points3D.txt").toStdString());
            points.imbue(std::locale::classic());
            points.precision(17);
            std::map<int, std::string> tracks;
            for (int f = 0; f < frames; ++f) {
                for (const auto& [point, index] : keypoint[f]) {
                    // Appends an image id and a keypoint index. A point seen as keypoint 5 in
                    // frame 0 and as 2 in frame 3 gets " 1 5 4 2".
                    tracks[point] += ' ' + std::to_string(f + 1) + ' ' + std::to_string(index);
                }
            }
            for (const auto& [point, track] : tracks) {
                const CztVect3<double>& x = scene.points[static_cast<std::size_t>(point)];
                // The fields are the id, the position, a grey colour and an error of 0. The track
                // begins with its own space, so it follows the error directly.
                points << point + 1 << ' ' << x.x << ' ' << x.y << ' ' << x.z << " 128 128 128 0" << track
                       << '\n';
            }
            written = written && static_cast<bool>(cameras.flush()) && static_cast<bool>(images.flush()) &&
                      static_cast<bool>(points.flush());
        }
        if (!written) {
            state.SkipWithError("could not write the COLMAP input");
            return;
        }

        QString log;
        const QString database = root.filePath("database.db");
        // QString::arg keeps six significant digits by default, which is enough for round values
        // such as 3000.
        const QString parameters = QString("%1,%2,%3").arg(o.focal).arg(o.width / 2.0).arg(o.height / 2.0);
        const auto start = std::chrono::steady_clock::now();
        // The commands depend on each other through the database, and && stops at the first that
        // fails. The clock includes starting the three processes.
        bool ran = RunColmap({"feature_importer", "--database_path", database, "--image_path",
                              root.filePath("images"), "--import_path", root.filePath("keypoints"),
                              "--ImageReader.camera_model", "SIMPLE_PINHOLE", "--ImageReader.single_camera",
                              "1", "--ImageReader.camera_params", parameters},
                             log) &&
                   RunColmap({"matches_importer", "--database_path", database, "--match_list_path",
                              root.filePath("matches.txt"), "--match_type", "raw", "--SiftMatching.use_gpu",
                              "0", "--SiftMatching.num_threads", "2"},
                             log) &&
                   RunColmap({"mapper", "--database_path", database, "--image_path", root.filePath("images"),
                              "--output_path", root.filePath("sparse"), "--Mapper.ba_refine_focal_length",
                              "0", "--Mapper.ba_refine_principal_point", "0",
                              "--Mapper.ba_refine_extra_params", "0", "--Mapper.num_threads", "2"},
                             log);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        QString comparison;
        // The mapper numbers its models from 0 and may write several; only the first is converted
        // and judged. The comparison has its own string, so that it can be printed without the
        // log.
        ran = ran &&
              RunColmap({"model_converter", "--input_path", root.filePath("sparse/0"), "--output_path",
                         root.filePath("text"), "--output_type", "TXT"},
                        log) &&
              RunColmap({"model_comparer", "--input_path1", root.filePath("sparse/0"), "--input_path2",
                         root.filePath("truth")},
                        comparison);
        if (!ran) {
            std::fputs(log.toLocal8Bit().constData(), stdout);
            std::fputs(comparison.toLocal8Bit().constData(), stdout);
            state.SkipWithError("colmap failed");
            return;
        }
        // The last lines of the comparison: the error statistics after its alignment.
        const QStringList lines = comparison.split('\n', Qt::SkipEmptyParts);
        // Shows at most the last 24 lines: of 30 lines it starts at index 6, and with 10 lines the
        // maximum keeps the start at 0.
        for (qsizetype k = std::max<qsizetype>(0, lines.size() - 24); k < lines.size(); ++k) {
            std::printf("  model_comparer: %s\n", lines[k].toLocal8Bit().constData());
        }
        const std::map<int, CztjwapiStoredCamera> cameras = ReadColmapPoses(root.filePath("text"), o.focal);
        // The mapper has no driver status, so one of two fixed values is passed depending on
        // whether all the cameras were recovered; Report compares it with kZtCalibDone. The null
        // store, the RMS of -1 and the 0 minimisations mark figures that COLMAP does not supply
        // here.
        Report("colmap mapper, 20 photos, k1 0, 2000 points", cameras.size() == scene.cameras.size() ? 17 : 8,
               nullptr, cameras.size(), scene.cameras.size(),
               MeasureCameras(cameras, scene.cameras, o.arcRadius), -1.0, seconds, 0);
    }
}
BENCHMARK(BM_ColmapPhotos20Pinhole)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The names must include the suffixes that Iterations(1) and UseManualTime add, because they have
// to equal the names the library reports.
const KilvoBenchPairRegistration kPair("BM_StorePhotos20Pinhole/iterations:1/manual_time",
                                       "BM_ColmapPhotos20Pinhole/iterations:1/manual_time");

} // namespace
