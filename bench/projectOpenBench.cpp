// Opening a project of 500 photos and 100,000 points in the program's own window, as File > Open
// does it: with one load of the document, beside the same open with the second load of the same
// file that the open used to make (the ratio shows what the second load cost). Run under
// xvfb-run -a (the window builds a 3D view).
#include "app/dvStartUp.h"
#include "app/ztWQProgram.h"

#include "app/dvkKernel.h"
#include "benchRatio.h"
#include "commands/dvCommandHandler.h"
#include "database/elements/ztShot.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLocator.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvApp.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kShots = 500;
constexpr int kPoints = 100000;

// The window and the project file, made once: the settings and temporary files go to a folder of
// their own, never the user's. Any message box answers at once.
struct Program {
    Program() {
        QStandardPaths::setTestModeEnabled(true);
        ::setenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit().constData(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        ZtSetTempFolder(CztString((folder.path() + QStringLiteral("/")).toStdU16String()));
        ZtPrepareApplication();
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ZtSetMessageBoxRunner([](QMessageBox&) { return static_cast<int>(QMessageBox::Ok); });
        program = std::make_unique<CztWQProgram>(CztWQProgramOptions{false, true, {}});
        window = &program->MainWindow();
        handler = dynamic_cast<CdvCommandHandler*>(window->GetCommandHandler());
        CztKernel& kernel = window->GetDocument()->GetKernel();
        CztDatabase& database = *kernel.GetDatabase();
        CztImageT<CztColor> pixels(16, 12);
        for (int i = 0; i < kShots; ++i) {
            const CztString image((folder.path() + QStringLiteral("/p%1.png").arg(i)).toStdU16String());
            CztPNGSaver().Save(&pixels, image);
            auto* shot = new CztShot;
            shot->SetImageFile(image, CztShot::kKindPlanar);
            CztCamParam params;
            ZtLensInit(params, CsgCamera::kDefaultLensCode, 16, 12);
            params.calibrated = true;
            params.position = {0.01 * i, 0.0, 2.0};
            shot->m_camera.Insert(0, params);
            database.AddShot(shot, false);
        }
        for (int i = 0; i < kPoints; ++i) {
            auto* point = new CsgLocator(&database);
            point->SetFlag(0, true); // the database deletes it
            database.AddEntity(point, false);
        }
        path = folder.path() + QStringLiteral("/large.3dp");
        if (!kernel.SaveAs(CztString(path.toStdU16String()), nullptr)) {
            std::abort();
        }
        kernel.Empty();
    }
    ~Program() {
        program.reset();
        window = nullptr;
        ZtSetMessageBoxRunner(nullptr);
        ZtSetTempFolder(CztString());
    }

    int argc = 1;
    char name[12] = "orvexkilvo";
    char* argv[2] = {name, nullptr};
    QTemporaryDir folder;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<CztWQProgram> program;
    CdvApp* window = nullptr;
    CdvCommandHandler* handler = nullptr;
    QString path;
};

Program& TheProgram() {
    static Program program;
    return program;
}

void Open(benchmark::State& state, bool loadTwice) {
    Program& program = TheProgram();
    CztKernel& kernel = program.window->GetDocument()->GetKernel();
    for (auto _ : state) {
        program.handler->OpenProject(program.path, true, false);
        if (loadTwice) {
            kernel.Load(CztString(program.path.toStdU16String()));
        }
        benchmark::DoNotOptimize(kernel.GetDatabase()->GetShot(-1));
        state.PauseTiming();
        program.handler->NewProject(false);
        state.ResumeTiming();
    }
    state.counters["photos"] = kShots;
    state.counters["points"] = kPoints;
}

void BM_OpenProject(benchmark::State& state) { Open(state, false); }
void BM_OpenProjectLoadingTwice(benchmark::State& state) { Open(state, true); }

BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenProjectLoadingTwice)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration kPair("BM_OpenProject", "BM_OpenProjectLoadingTwice");

} // namespace
