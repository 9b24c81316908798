// The exit statuses of proclog-grade that scripts rely on, shared by the
// command line and every command under it.
#pragma once

namespace proclog {

inline constexpr int kGradeConsistent = 0;
inline constexpr int kGradeInconsistent = 1;
inline constexpr int kGradeCannotOpen = 2;
// verify: some student could not be re-run for a failure of the machine.
inline constexpr int kVerifyMachineryFailed = 3;
inline constexpr int kGradeUsage = 64;

} // namespace proclog
