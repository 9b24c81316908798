// Runs one measured call in a child process and brings its 32-bit result back
// through a shared cell.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <sys/types.h>

#include "common/types.h"

namespace proclog {

inline constexpr std::int32_t kNoResult = -100;

struct ChildOutcome {
    std::int32_t childPid; // -1 when no child could be made
    std::int32_t value;    // what the child stored, kNoResult if nothing
};

// The wait status of the child, once it has ended. A child still running
// after `limit` is killed with SIGKILL; one that cannot be reaped even then
// (stuck inside the kernel) is left behind, and its status reads as that of
// a child killed by SIGKILL.
int waitForChild(pid_t pid, std::chrono::milliseconds limit);

// The child runs `call`, which stores into the cell it is given, then ends
// with _exit(0); it is waited for up to the build's child wait limit. Writes
// the "child finished" line with the raw wait status.
ChildOutcome runInChild(const std::function<void(std::int32_t& cell)>& call, Report& report);

} // namespace proclog
