// The command line of proclog-grade.
#pragma once

#include <ostream>

#include "cli/exit_status.h"

namespace proclog {

// Runs the tool; results go to `out`, diagnostics to `err`. Returns the exit
// status.
int runGradeTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace proclog
