// The marker matcher on whole projects. On six rendered 12 MP photos of a wall and the ground (one
// RGB, one loaded at twice its calibrated size): one suggestion, its time printed against the
// 100 ms goal; one polyline at 1, 2, 4 and 8 threads with its speed-up over one thread; one line.
// And the neighbour counts of 1,000 photos and 20,000 points of 8 markers each, beside the same
// counts from sorted vectors of point serials and std::set_intersection (one thread).
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "matching/ztMarkerMatcher.h"
#include "platform/ztParallelFor.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using ztscene::V2;
using ztscene::V3;

// Times the marker matcher on scenes that are built once, on first use, and then shared through
// function-local statics. Scene12 renders the photos, attaches them to shots, adds noisy markers
// and fills the neighbour cache; PolylineScene adds a drawn polyline on top of it. ManyShots holds
// no images and serves only the neighbour counts. AddLocator and AddMarker fill both databases,
// turning plain serials into element ids. A scene that fails to build leaves its ready flag false,
// and the benchmarks that need it skip with an error.
void AddLocator(CztDatabase& database, std::int32_t serial, const V3& X) {
    auto* locator = new CztLocator;
    locator->m_nKind = 1;
    locator->m_bHasPosition = true;
    locator->m_dPosition[0] = X.x;
    locator->m_dPosition[1] = X.y;
    locator->m_dPosition[2] = X.z;
    database.AddLocatorWithId(locator, ZtMakeElementId(kKindLocator, serial), false);
}

// The position is in pixels of the shot's calibrated camera. The key order is plane, frame, shot,
// locator, with the frame always 0, and both ids carry their element kind, so a bare serial would
// not match them.
void AddMarker(CztDatabase& database, std::int32_t shot, std::int32_t locator, const V2& p) {
    database.GetMarkerDatabase().Add(CztMarker(p.x, p.y, 0.0),
                                     {CztMarkerDatabase::kPlaneCode, 0, ZtMakeElementId(kKindShot, shot),
                                      ZtMakeElementId(kKindLocator, locator)});
}

// Six photos 4000 × 3000 (photo 4 calibrated for 2000 × 1500 and loaded at 4000 × 3000, photo 3
// in RGB), 60 located points with markers, the images in the memory cache.
struct Scene12 {
    // Declared before the database, so it is destroyed after it: the directory with the photo
    // files outlives the shots that refer to them.
    QTemporaryDir folder;
    ztscene::Scene scene = ztscene::GroundAndWall();
    CztDatabase database{false};
    std::map<std::int32_t, CztCamParam> cameras;
    V2 click;
    // Stays false on each early return of the constructor and is set only by its last statement.
    bool ready = false;

    Scene12() {
        const V3 centres[] = {{-0.9, 0.2, 1.5}, {0.9, 0.1, 1.6},  {0.1, -0.5, 1.3},
                              {-0.3, 0.4, 1.9}, {0.4, -0.2, 1.2}, {0.5, 0.3, 1.4}};
        for (std::int32_t serial = 1; serial <= 6; ++serial) {
            // Photo 4 has half the width, height and focal value of the others (1875 / 2000 = 3750
            // / 4000), so its view keeps the same proportions. It is still rendered at 4000 × 3000
            // below, which gives two image pixels per calibrated pixel in each direction.
            const bool half = serial == 4;
            const int w = half ? 2000 : 4000;
            const int h = half ? 1500 : 3000;
            const CztCamParam camera = ztscene::LookAt(centres[serial - 1], {0, 4, 1.1}, serial % 2 ? 33 : 49,
                                                       half ? 1875.0 : 3750.0, w, h, 0.02);
            cameras[serial] = camera;
            auto* shot = new CztShot;
            shot->m_camera.Insert(0, camera);
            // The shot goes into the database before its image is attached; the raw pointer is
            // used further down but never deleted here.
            database.AddShotWithId(shot, ZtMakeElementId(kKindShot, serial), false);
            std::unique_ptr<CztImage> image;
            if (serial == 3) {
                image = scene.RenderColour(camera, 4000, 3000, 2.0, static_cast<std::uint32_t>(serial));
            } else {
                image = scene.RenderGray(camera, 4000, 3000, 2.0, static_cast<std::uint32_t>(serial));
            }
            const CztString path(folder.filePath(QString("p%1.jpg").arg(serial)).toStdString());
            CztJPGSaver saver;
            // The steps depend on each other and stop at the first failure: the file must exist
            // before the shot can refer to it, and the image source is asked for only after
            // SetImageFile succeeds.
            if (!saver.Save(image.get(), path) || !shot->SetImageFile(path, CztShot::kKindPlanar) ||
                !shot->GetImageSource()->SetSingleImage(image.get())) {
                return;
            }
            // Released only once the source has accepted the image. On the failure path above, the
            // unique_ptr still owns it and frees it.
            image.release();
            // Fetching the image once here shows that it can be had before a benchmark depends on
            // it.
            if (!shot->GetImage(-1)) {
                return;
            }
        }
        // The fixed seed makes points and noise repeat from run to run. Inserting another draw
        // anywhere below shifts all the later values.
        std::mt19937 random(12);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> noise(0.0, 0.3);
        for (std::int32_t l = 1; l <= 60; ++l) {
            // Points 1 to 45 lie on the wall, y = 4, with x from -1.3 to 1.3 and z from 0.3 to
            // 2.0. Points 46 to 60 lie on the ground, z = 0, with y from 2.0 to 3.8. The braces
            // evaluate left to right, so the order of the random draws is fixed.
            const V3 X = l <= 45 ? V3{-1.3 + 2.6 * unit(random), 4, 0.3 + 1.7 * unit(random)}
                                 : V3{-1.0 + 2.0 * unit(random), 2.0 + 1.8 * unit(random), 0};
            AddLocator(database, l, X);
            for (const auto& [serial, camera] : cameras) {
                V2 p;
                // A point is marked only where its exact projection falls inside the calibrated
                // frame, which is 2000 × 1500 for photo 4. The noise, with a deviation of 0.3
                // pixels, is added after this test.
                if (camera.ProjectPoint(X, p) && p.x > 0 && p.y > 0 && p.x < camera.width &&
                    p.y < camera.height) {
                    AddMarker(database, serial, l, {p.x + noise(random), p.y + noise(random)});
                }
            }
        }
        std::vector<std::pair<std::int32_t, CztCamParam>> shots(cameras.begin(), cameras.end());
        // Must follow the marker loop, since the neighbour counts come from the markers that the
        // photos share.
        CztMarkerMatcher::UpdateEpipolarErrorCache(database, shots);
        // The click is the projection into photo 5 of a wall point that is not taken from the
        // marked ones.
        ready = cameras[5].ProjectPoint({0.25, 4, 1.05}, click);
    }
};

// One scene for the benchmarks that use it: it takes a while to render.
Scene12& Shared12() {
    static Scene12 scene;
    return scene;
}

void BM_SuggestMatches12MP(benchmark::State& state) {
    // Fetched before the timed loop, so rendering the photos is not part of the measured time.
    Scene12& scene = Shared12();
    if (!scene.ready) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&scene.database);
    std::size_t found = 0;
    for (auto _ : state) {
        // A fresh map for each pass, so that no pass starts with the observations of the one
        // before.
        CztObservationMap observations;
        V3 point;
        matcher.SuggestMatches(5, scene.click, observations, point);
        found = observations.size();
        benchmark::DoNotOptimize(point);
    }
    state.counters["suggested"] = static_cast<double>(found);
    // A constant reported beside the time for comparison; nothing here fails when it is exceeded.
    state.counters["goalMs"] = 100;
}

// The photos of the suggestion's scene and a zigzag polyline of five points on the wall drawn in
// photo 1.
struct PolylineScene {
    Scene12& scene = Shared12();
    std::vector<V3> truth{{-0.6, 4, 0.9}, {-0.3, 4, 0.6}, {0, 4, 0.8}, {0.3, 4, 0.5}, {0.5, 4, 0.7}};
    std::vector<V2> drawn;
    bool ready = false;

    PolylineScene() {
        ready = scene.ready;
        for (const V3& X : truth) {
            V2 p;
            // Once ready is false the rest of the chain is not evaluated, so a failed scene is
            // never asked for camera 1. A point is pushed either way, which keeps drawn as long as
            // truth.
            ready = ready && scene.cameras[1].ProjectPoint(X, p) && p.x > 0 && p.y > 0 &&
                    p.x < scene.cameras[1].width && p.y < scene.cameras[1].height;
            drawn.push_back(p);
        }
    }
};

PolylineScene& Polyline() {
    static PolylineScene polyline;
    return polyline;
}

// 30 samples of a polyline, three partners, on the thread count of the argument; the speed-up
// over one thread is printed beside the time.
void BM_MatchPolylinePoints12MP(benchmark::State& state) {
    PolylineScene& polyline = Polyline();
    if (!polyline.ready) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    // The worker count is a process-wide setting. It is saved here and put back after the loop so
    // that the benchmarks that follow run with the count they would otherwise have.
    const int previous = ZtParallelWorkers();
    ZtSetParallelWorkers(threads);
    const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&polyline.scene.database);
    // One entry per polyline vertex: all five were drawn in photo 1, and all five flags are 0.
    const std::vector<std::int32_t> photos(polyline.drawn.size(), 1);
    const std::vector<int> fixed(polyline.drawn.size(), 0);
    bool matched = false;
    std::size_t samples = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        std::vector<V3> positions(polyline.drawn.size(), V3{0, 0, 0});
        std::vector<CztVect4<double>> display;
        // Timed by hand as well, because the speed-up has to be computed inside the function from
        // its own seconds per pass.
        const auto start = std::chrono::steady_clock::now();
        matched = matcher.MatchPolylinePoints(1, polyline.drawn, positions, photos, fixed, 30, &display);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples = display.size();
    }
    ZtSetParallelWorkers(previous);
    // Static, so the one-thread time survives into the later calls with 2, 4 and 8 threads. If one
    // thread took 80 ms and four take 20 ms, the speed-up is 4; without an earlier one-thread run
    // it is reported as 0.
    static double oneThread = 0.0;
    const double perRun = seconds / static_cast<double>(state.iterations());
    if (threads == 1) {
        oneThread = perRun;
    }
    state.counters["threads"] = threads;
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["matched"] = matched ? 1 : 0;
    state.counters["speedup"] = oneThread > 0.0 ? oneThread / perRun : 0.0;
}

// One line from ten samples of a segment across the wall in photo 1.
void BM_ScoreLineCandidates12MP(benchmark::State& state) {
    PolylineScene& polyline = Polyline();
    if (!polyline.ready) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    const CztMarkerMatcher matcher = CztMarkerMatcher().SetSource(&polyline.scene.database);
    V2 A;
    V2 B;
    // Both ends lie on the wall at height 0.7, one world unit apart.
    polyline.scene.cameras[1].ProjectPoint({-0.5, 4, 0.7}, A);
    polyline.scene.cameras[1].ProjectPoint({0.5, 4, 0.7}, B);
    bool found = false;
    for (auto _ : state) {
        V3 ends[2];
        found = matcher.ScoreLineCandidates(1, A, B, {}, ends, 10);
        benchmark::DoNotOptimize(ends[0]);
    }
    state.counters["found"] = found ? 1 : 0;
}

// 1,000 photos, 20,000 points each marked in 8 photos chosen at random.
struct ManyShots {
    // Holds locators and markers only. The photos exist as serials with default cameras in shots,
    // which is enough for counting shared points.
    CztDatabase database{false};
    std::vector<std::pair<std::int32_t, CztCamParam>> shots;
    // The same marks as in the database, kept as plain pairs for the reference benchmark.
    std::vector<std::pair<std::int32_t, std::int32_t>> marks; // (shot, point)

    ManyShots() {
        std::mt19937 random(1000);
        std::uniform_int_distribution<std::int32_t> shot(1, 1000);
        for (std::int32_t s = 1; s <= 1000; ++s) {
            shots.emplace_back(s, CztCamParam{});
        }
        for (std::int32_t l = 1; l <= 20000; ++l) {
            AddLocator(database, l, {0, 0, 0});
            std::vector<std::int32_t> chosen;
            while (chosen.size() < 8) {
                const std::int32_t s = shot(random);
                // A photo already chosen is drawn again, so every point ends up in exactly 8
                // different photos: 160,000 marks, about 160 per photo.
                if (std::find(chosen.begin(), chosen.end(), s) == chosen.end()) {
                    chosen.push_back(s);
                    AddMarker(database, s, l, {1.0 * s, 1.0 * l});
                    marks.emplace_back(s, l);
                }
            }
        }
    }
};

ManyShots& Many() {
    static ManyShots many;
    return many;
}

void BM_UpdateEpipolarErrorCache(benchmark::State& state) {
    ManyShots& many = Many();
    for (auto _ : state) {
        CztMarkerMatcher::UpdateEpipolarErrorCache(many.database, many.shots);
        benchmark::DoNotOptimize(ShotNeighbourCache().size());
    }
}

// The same lists: per shot a sorted vector of point serials, every ordered pair counted with
// std::set_intersection, each list sorted by descending count, ties by descending serial.
void BM_SortedVectorIntersection(benchmark::State& state) {
    ManyShots& many = Many();
    for (auto _ : state) {
        std::map<std::int32_t, std::vector<std::int32_t>> byShot;
        for (const auto& [s, l] : many.marks) {
            byShot[s].push_back(l);
        }
        for (auto& [s, points] : byShot) {
            // std::set_intersection requires both ranges sorted.
            std::sort(points.begin(), points.end());
        }
        std::map<std::int32_t, std::vector<std::pair<double, std::int32_t>>> lists;
        std::vector<std::int32_t> common;
        for (const auto& [a, pa] : byShot) {
            auto& list = lists[a];
            for (const auto& [b, pb] : byShot) {
                if (a == b) {
                    continue;
                }
                // The back inserter appends, so the points of the previous pair have to be cleared
                // first.
                common.clear();
                std::set_intersection(pa.begin(), pa.end(), pb.begin(), pb.end(), std::back_inserter(common));
                // Pairs that share no point are kept with a count of 0. With all 1,000 photos
                // marked, that makes 999 entries per list and 999,000 intersections per pass.
                list.emplace_back(static_cast<double>(common.size()), b);
            }
            // Sorting ascending through reverse iterators leaves the list descending: (2, 4), (3,
            // 7), (3, 9) ends as (3, 9), (3, 7), (2, 4).
            std::sort(list.rbegin(), list.rend());
        }
        benchmark::DoNotOptimize(lists.size());
    }
}

BENCHMARK(BM_SuggestMatches12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateEpipolarErrorCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedVectorIntersection)->Unit(benchmark::kMillisecond);
// The argument 1 has to come first, since the later runs divide by its time. Real time is used
// because the work is spread over worker threads, whose effort the main thread's CPU time does not
// show.
BENCHMARK(BM_MatchPolylinePoints12MP)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ScoreLineCandidates12MP)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kNeighbours("BM_UpdateEpipolarErrorCache", "BM_SortedVectorIntersection");

} // namespace
