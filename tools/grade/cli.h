// The command line of proclog-grade.
#pragma once

#include <ostream>

namespace proclog {

// Exit statuses that scripts rely on.
inline constexpr int kGradeConsistent = 0;
inline constexpr int kGradeInconsistent = 1;
inline constexpr int kGradeCannotOpen = 2;
inline constexpr int kGradeUsage = 64;

// Runs the tool; results go to `out`, diagnostics to `err`. Returns the exit
// status.
int runGradeTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace proclog
