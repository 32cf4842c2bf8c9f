#pragma once

#include "app/ztWQProgram.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The program without the capture wizard: its main window shown, as the window tests drive it. The
// arguments are the window's command line after its name.
inline std::unique_ptr<CztWQProgram> ZtStartTestProgram(std::vector<std::string> arguments = {}) {
    CztWQProgramOptions options;
    options.wizard = false;
    if (!arguments.empty()) {
        options.windowArguments.emplace_back("orvexkilvo");
        for (std::string& argument : arguments) {
            options.windowArguments.push_back(std::move(argument));
        }
    }
    return std::make_unique<CztWQProgram>(options);
}
