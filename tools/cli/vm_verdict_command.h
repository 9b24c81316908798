// proclog-grade vm-verdict: the verdict on a folder that scripts/vm-run filled.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

Subcommand addVmVerdictCommand(CLI::App& app);

} // namespace proclog
