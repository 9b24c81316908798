// proclog-grade's two steps of an autograder run: staging the upload, and
// writing results.json from the re-run (scripts/autograder/run_autograder).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "autograder/results.h"

namespace proclog {

struct AutograderCommands {
    struct Settings {
        std::string upload, stage, runDir, out, grouping = "rows", iv, machinery;
        std::vector<std::string> problems;
        AutograderOptions options;
    };
    CLI::App* inputs = nullptr;
    CLI::App* results = nullptr;
    std::shared_ptr<Settings> settings = std::make_shared<Settings>();
};

AutograderCommands addAutograderCommands(CLI::App& app);

// Runs whichever of the two was parsed; the exit status.
int runAutograderCommand(const AutograderCommands& commands, std::ostream& out, std::ostream& err);

} // namespace proclog
