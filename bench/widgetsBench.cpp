// Matching a view event against a shortcut entry, which the navigation tools do for every mouse
// event. No peer does the same job; the time per call is the figure to watch.
#include "ui/widgets/ztShortcutManager.h"

#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_MatchesShortcut(benchmark::State& state) {
    // The table loads and saves its settings: keep them out of the user's.
    QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    CdvShortcutManager manager;
    const int index = static_cast<int>(state.range(0));
    CztToolEvent event;
    event.m_nFlags = CztToolEvent::kMouseEvent | CztToolEvent::kMiddleButton | CztToolEvent::kAlt;
    event.m_nKey = index == 10 ? Qt::Key_S : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.MatchesShortcut(event, index));
    }
    state.SetLabel(index == 10 ? "key entry Save" : "mouse entry Pan");
}
BENCHMARK(BM_MatchesShortcut)->Arg(1)->Arg(10);

} // namespace
