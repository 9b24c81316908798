// The channel probe run under the kernel simulator, with the simulator's
// event log read back.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace proclog::testing {

struct ProbeRun {
    ProcessResult process;
    int probePid = 0; // the probe's own id, from its first output line
    std::vector<nlohmann::json> events;

    // The events of one kind, in the order they happened.
    std::vector<nlohmann::json> eventsOf(const std::string& kind) const;
};

// One JSON document a line. A writer killed in the middle of its line leaves
// a torn piece that the next line is glued to: the torn piece is dropped and
// the whole line after it kept.
std::vector<nlohmann::json> readJsonLines(std::istream& in);

ProbeRun runProbe(const std::vector<std::string>& args, const std::string& faults = "");

} // namespace proclog::testing
