// The `verify` command of proclog-grade: re-run a whole class.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

// Adds the command to `app`.
Subcommand addVerifyCommand(CLI::App& app);

} // namespace proclog
