// A run folder as vm-run leaves it after an honest run on a real kernel,
// made from a run under the simulator: the guard's lines, the kernel's
// records of every message found, the clock the host chose, the testbed's
// libraries. The kernel's image sum is "1234 5678", the received one "7 8".
#pragma once

#include <string>

#include "scratch_dir.h"

namespace proclog::testing {

struct HonestRun {
    std::string runRecord; // run.txt
    std::string console;   // console.log
    std::string submission;
    std::string patch;
};

// Runs the harness under the simulator with `faults`.
HonestRun honestRun(const std::string& faults = "");

// The folder, written into `dir` with the testbed's libraries where it has
// none of its own.
void writeRun(const HonestRun& run, const ScratchDir& dir);

// `text` with the first `from` made `to`; a test failure when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to);

} // namespace proclog::testing
