// The `copy-out` command of proclog-grade: how the verify scripts, running as
// root, take a file out of a folder a sandbox wrote.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

// Adds the command to `app`.
Subcommand addCopyOutCommand(CLI::App& app);

} // namespace proclog
