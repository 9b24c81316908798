// proclog-grade's two steps of an autograder run: staging the upload, and
// writing results.json from the re-run (scripts/autograder/run_autograder).
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

// Staging the upload (autograder-inputs) and results.json (autograder-results).
Subcommand addAutograderInputsCommand(CLI::App& app);
Subcommand addAutograderResultsCommand(CLI::App& app);

} // namespace proclog
