// The `verify` command of proclog-grade: re-run a whole class.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

namespace proclog {

struct VerifyCommand {
    CLI::App* command = nullptr;
    std::function<int(std::ostream& out, std::ostream& err)> run;
};

// Adds the command to `app`; `run` is for after `app` parsed the line and
// `command->parsed()`.
VerifyCommand addVerifyCommand(CLI::App& app);

} // namespace proclog
