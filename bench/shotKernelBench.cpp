// Deleting 100 selected shots, with their markers, from a scene of 200,000 markers (2,000 shots x
// 100 locators) as one undo step, and undoing it. No peer does this job; the counters give the
// memory the undo history keeps for the step (the removed markers with their keys) beside what a
// copy of the whole marker database per deleted shot would keep.
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztDataServer.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

namespace {

constexpr int kShots = 2000;
constexpr int kLocators = 100;
constexpr int kDeleted = 100;

// The main kernel and the shot kernel as one action handler, as the document object composes them.
class ShotScene : public CztKernel, public CshotKernel {
public:
    ShotScene() {
        CztKernel::Attach(this, &m_server, &m_preferences);
        CshotKernel::Attach(this, &m_server, &m_preferences);
        CztDatabase& db = *CztKernel::GetDatabase();
        std::int32_t locators[kLocators];
        for (int l = 0; l < kLocators; ++l) {
            locators[l] = db.AddLocator(new CztLocator(), false);
        }
        for (int s = 0; s < kShots; ++s) {
            auto* shot = new CztShot();
            shot->SetImageSize(4000, 3000);
            const std::int32_t id = db.AddShot(shot, false);
            for (int l = 0; l < kLocators; ++l) {
                db.AddMarker(CztMarker(s, l, 0.5), 4, 0, id, locators[l]);
            }
            // Every 20th shot is selected: 100 in all, spread over the id range.
            if (s % (kShots / kDeleted) == 0) {
                db.AddToSelection(id);
            }
        }
        db.GetMarkerDatabase().Reorder();
    }
    CztDatabase& Db() { return *CztKernel::GetDatabase(); }

private:
    CztDataServer m_server;
    CztSaverPreferences m_preferences;
};

constexpr double kKeptBytesPerMarker = sizeof(std::pair<CztMultiKey, CztMarker>);
// A copy of the marker database holds per marker the record, its keys and one slot in each order.
constexpr double kCopyBytesPerMarker = sizeof(CztMarker) + sizeof(CztMultiKey) + 4 * sizeof(std::int32_t);

void BM_DeleteSelectedShots(benchmark::State& state) {
    std::int64_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<ShotScene>();
        const int before = scene->Db().GetMarkerDatabase().GetCount();
        state.ResumeTiming();
        scene->DeleteSelectedShots();
        state.PauseTiming();
        removed = before - scene->Db().GetMarkerDatabase().GetCount();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["markers_removed"] = static_cast<double>(removed);
    state.counters["history_bytes"] = static_cast<double>(removed) * kKeptBytesPerMarker;
    state.counters["whole_copy_bytes"] =
        static_cast<double>(kDeleted) * kShots * kLocators * kCopyBytesPerMarker;
}
BENCHMARK(BM_DeleteSelectedShots)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UndoDeleteSelectedShots(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<ShotScene>();
        scene->DeleteSelectedShots();
        state.ResumeTiming();
        scene->UndoSteps(1);
        state.PauseTiming();
        benchmark::DoNotOptimize(scene->Db().GetMarkerDatabase().GetCount());
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoDeleteSelectedShots)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
