// proclog-grade patch-paths: what the kernel build's scripts need of a
// student's patch (scripts/verify/build-kernel, prepare-base), read by the
// tool's one patch reader rather than by sed. Not in the tool's help: it is
// the scripts' own.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

Subcommand addPatchPathsCommand(CLI::App& app);

} // namespace proclog
