#pragma once

#include "preferences/ztPreferencesKernel.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dvApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Builds main windows in the test's own surroundings, with or without a fake command handler and
// a fake document; the handler's calls are kept in calls.
class MainWindowTest : public testing::Test {
protected:
    std::unique_ptr<CdvApp> Make(std::vector<std::string> arguments = {}, bool withHandler = false,
                                 bool withDocument = false) {
        CdvAppParts parts;
        parts.registerTools = registerTools;
        if (withHandler) {
            parts.makeCommandHandler = [this] {
                auto made = std::make_unique<FakeCommandHandler>(calls);
                handler = made.get();
                return made;
            };
        }
        if (withDocument) {
            parts.makeDocument = [this](CztPreferencesKernel& preferences) {
                auto made = std::make_unique<FakeDocument>(preferences.GetPreferences());
                document = made.get();
                made->kernel.GetDatabase()->SetModified(true);
                return made;
            };
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        return std::make_unique<CdvApp>(nullptr, static_cast<int>(argv.size()),
                                        argv.empty() ? nullptr : argv.data(), parts);
    }

    MainWindowEnvironment env;
    // The tools a new window's controller registers.
    std::function<void(CdvToolController&)> registerTools;
    std::vector<std::string> calls;
    FakeCommandHandler* handler = nullptr;
    FakeDocument* document = nullptr;
};
