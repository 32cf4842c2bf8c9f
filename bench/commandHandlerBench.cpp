// One idle refresh of the menus' commands in the program's own window, over a document of 500 shots
// and 100,000 points: each bound command asks whether it can run and whether it is checked, as the
// idle timer does 40 ms after each input. No peer does the same job; the time per pass is the figure
// to watch, against a frame (16 ms). Run under xvfb-run -a (the window builds a 3D view).
#include "app/dvStartUp.h"
#include "app/ztWQProgram.h"

#include "app/dvkKernel.h"
#include "database/elements/ztShot.h"
#include "foundation/ztPath.h"
#include "scenegraph/sgLocator.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/widgets/ztQAction.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kShots = 500;
constexpr int kPoints = 100000;
constexpr std::size_t kBoundCommands = 40;
// What changes between two passes.
constexpr int kUnchanged = 0;
constexpr int kSelect = 1;
constexpr int kAddPoint = 2;

// The window and its document, made once: the settings and temporary files go to a folder of
// their own, never the user's.
struct Program {
    Program() {
        QStandardPaths::setTestModeEnabled(true);
        ::setenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit().constData(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        ZtSetTempFolder(CztString((folder.path() + QStringLiteral("/")).toStdU16String()));
        ZtPrepareApplication();
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        program = std::make_unique<CztWQProgram>(CztWQProgramOptions{false, true, {}});
        window = &program->MainWindow();
        auto& document = dynamic_cast<CdvkKernel&>(*window->GetDocument());
        for (int i = 0; i < kShots; ++i) {
            shots.push_back(document.CshotKernel::AddShot(std::make_unique<CztShot>()));
        }
        CztDatabase& database = *document.GetKernel().GetDatabase();
        for (int i = 0; i < kPoints; ++i) {
            auto* point = new CsgLocator(&database);
            point->SetFlag(0, true); // the database deletes it
            database.AddEntity(point, false);
        }
        for (CztQAction* action : window->findChildren<CztQAction*>()) {
            if (action->GetCommandId() > 0 && bound.size() < kBoundCommands) {
                bound.push_back(action);
            }
        }
    }
    ~Program() { ZtSetTempFolder(CztString()); }

    int argc = 1;
    char name[12] = "orvexkilvo";
    char* argv[2] = {name, nullptr};
    QTemporaryDir folder;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<CztWQProgram> program;
    CdvApp* window = nullptr;
    std::vector<CztQAction*> bound;
    std::vector<std::int32_t> shots;
};

Program& TheProgram() {
    static Program program;
    return program;
}

void BM_IdleRefresh(benchmark::State& state) {
    Program& program = TheProgram();
    CztDatabase& database = *program.window->GetMainKernel()->GetDatabase();
    const auto change = state.range(0);
    int shot = 0;
    for (auto _ : state) {
        // A change between passes, so that each pass gathers what it changed anew.
        if (change == kSelect) {
            state.PauseTiming();
            database.Select(program.shots[static_cast<std::size_t>(shot++ % kShots)]);
            state.ResumeTiming();
        } else if (change == kAddPoint) {
            state.PauseTiming();
            auto* point = new CsgLocator(&database);
            point->SetFlag(0, true);
            database.AddEntity(point, false);
            state.ResumeTiming();
        }
        for (CztQAction* action : program.bound) {
            action->UpdateState();
        }
    }
    state.counters["bound"] = static_cast<double>(program.bound.size());
    state.SetLabel(change == kSelect     ? "a photo selected before each pass"
                   : change == kAddPoint ? "a point added before each pass"
                                         : "document unchanged");
}
BENCHMARK(BM_IdleRefresh)->Arg(kUnchanged)->Arg(kSelect)->Arg(kAddPoint)->Unit(benchmark::kMicrosecond);

} // namespace
