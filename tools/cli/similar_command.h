// The `similar` command of proclog-grade: patches of a class compared for
// code one student took from another, for staff.
#pragma once

#include <functional>
#include <ostream>

#include <CLI/CLI.hpp>

namespace proclog {

struct SimilarCommand {
    CLI::App* command = nullptr;
    std::function<int(std::ostream& out, std::ostream& err)> run;
};

// Adds the command to `app`; `run` is for after `app` parsed the line and
// `command->parsed()`.
SimilarCommand addSimilarCommand(CLI::App& app);

} // namespace proclog
