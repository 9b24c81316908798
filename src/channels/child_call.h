// Runs one measured call in a child process and brings its 32-bit result back
// through a shared cell.
#pragma once

#include <cstdint>
#include <functional>

#include "common/types.h"

namespace proclog {

inline constexpr std::int32_t kNoResult = -100;

struct ChildOutcome {
    std::int32_t childPid; // -1 when no child could be made
    std::int32_t value;    // what the child stored, kNoResult if nothing
};

// The child runs `call`, which stores into the cell it is given, then ends
// with _exit(0). Writes the "child finished" line with the raw wait status.
ChildOutcome runInChild(const std::function<void(std::int32_t& cell)>& call, Report& report);

} // namespace proclog
