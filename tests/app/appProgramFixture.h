#pragma once

#include "app/dvkKernel.h"
#include "app/ztWQProgram.h"
#include "database/core/ztDatabase.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dvApp.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Cdv3DView;
class CdvCommandHandler;
class CdvScene;

// Most window tests never reach the web dock: a window without it starts and ends sooner.
enum class ZtWebDock { kWith, kWithout };

// The program without the capture wizard: its main window shown, as the window tests drive it. The
// arguments are the window's command line after its name.
inline std::unique_ptr<CztWQProgram> ZtStartTestProgram(std::vector<std::string> arguments = {},
                                                        ZtWebDock dock = ZtWebDock::kWith) {
    CztWQProgramOptions options;
    options.wizard = false;
    options.webDock = dock == ZtWebDock::kWith;
    if (!arguments.empty()) {
        options.windowArguments.emplace_back("orvexkilvo");
        for (std::string& argument : arguments) {
            options.windowArguments.push_back(std::move(argument));
        }
    }
    return std::make_unique<CztWQProgram>(options);
}

// The test program's window in surroundings of the test's own, with the program's objects the tests
// reach. The window goes with its document marked unmodified, so that no end asks to save.
struct ZtAppWindow {
    // Made with kLater, the window waits for Start.
    enum When { kNow, kLater };

    explicit ZtAppWindow(ZtWebDock dock = ZtWebDock::kWith, When when = kNow) : webDock(dock) {
        QApplication::setQuitOnLastWindowClosed(false);
        if (when == kNow) {
            Start();
        }
    }
    ~ZtAppWindow() { Stop(); }
    ZtAppWindow(const ZtAppWindow&) = delete;
    ZtAppWindow& operator=(const ZtAppWindow&) = delete;

    // A new window in place of the one there is, with the command line after the program's name.
    void Start(std::vector<std::string> arguments = {}) {
        Stop();
        program = ZtStartTestProgram(std::move(arguments), webDock);
        const CztWQProgramObjects& objects = program->Objects();
        app = &program->MainWindow();
        document = objects.Document();
        handler = objects.CommandHandler();
        scene = objects.Scene();
        view = objects.Current3DView();
    }
    void Stop() {
        if (program == nullptr) {
            return;
        }
        if (CztDatabase* database = program->Objects().Database()) {
            database->SetModified(false);
        }
        program.reset();
        app = nullptr;
        document = nullptr;
        handler = nullptr;
        scene = nullptr;
        view = nullptr;
    }

    CztKernel& Kernel() const { return document->GetKernel(); }
    CztDatabase& Db() const { return *Kernel().GetDatabase(); }

    ZtWebDock webDock;
    MainWindowEnvironment env;
    std::unique_ptr<CztWQProgram> program;
    CdvApp* app = nullptr;
    CdvkKernel* document = nullptr;
    CdvCommandHandler* handler = nullptr;
    CdvScene* scene = nullptr;
    // The window's first 3D view, as it starts.
    Cdv3DView* view = nullptr;
};

// The window as a test fixture.
class AppWindowTest : public testing::Test, public ZtAppWindow {
protected:
    explicit AppWindowTest(ZtWebDock dock = ZtWebDock::kWith, When when = kNow) : ZtAppWindow(dock, when) {}
};
