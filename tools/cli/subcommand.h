// A command of proclog-grade that owns its options: the subcommand added to
// the app and what runs it once the line is parsed.
#pragma once

#include <functional>
#include <ostream>

#include <CLI/CLI.hpp>

namespace proclog {

struct Subcommand {
    CLI::App* command = nullptr;
    // For after the app parsed the line and `command->parsed()`.
    std::function<int(std::ostream& out, std::ostream& err)> run;
};

} // namespace proclog
