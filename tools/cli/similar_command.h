// The `similar` command of proclog-grade: patches of a class compared for
// code one student took from another, for staff.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

// Adds the command to `app`.
Subcommand addSimilarCommand(CLI::App& app);

} // namespace proclog
