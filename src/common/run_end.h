// How a run of runTest.out ends: every exit status, with the line it leaves.
// The README's table of statuses is this list.
#pragma once

#include <string>
#include <string_view>

namespace proclog {

inline constexpr int kExitCompleted = 0;
// The fixed line kNoPatchLine on standard output, before any test.
inline constexpr int kExitNoPatch = 1;
// The sealed text did not open back to the transcript.
inline constexpr int kExitCheckFailed = 3;
// submission.bin could not be written; an older one is left as it was.
inline constexpr int kExitWriteFailed = 4;
// A header command could not be started ("popen() failed!").
inline constexpr int kExitCommandFailed = 5;
inline constexpr int kExitCryptoFailed = 6;
inline constexpr int kExitOutOfMemory = 7;
// The level tests could not switch identity: the environment's failure, not
// the facility's, so the run stops rather than score the facility for it.
inline constexpr int kExitIdentityFailed = 8;
// The kernel log could not be read or cleared: kernelLogErrorLine on standard
// output. The status is exit(-1) as the parent sees it.
inline constexpr int kExitKernelLogFailed = 255;

inline constexpr std::string_view kNoPatchLine =
    "Could not find PATCH_HERE/p1.diff! Please rerun.\n";

// The kernel log's failures, by number.
inline constexpr int kKernelLogReadFailure = 1;
inline constexpr int kKernelLogClearFailure = 2;
std::string kernelLogErrorLine(int failure);

// Ends the process at once with `status`, after `line` on standard output.
[[noreturn]] void stopWithLine(std::string_view line, int status);

// "runTest.out: <what>" on standard error: how the run tells a failure that
// has no fixed line.
void reportRunFailure(const std::string& what);

// Ends the process at once with `status`, after reportRunFailure(what).
[[noreturn]] void stopWithFailure(const std::string& what, int status);

} // namespace proclog
