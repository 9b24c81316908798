// Runs sim_probe with the kernel simulator preloaded (or without it) and
// reads back what each call printed and what the event log holds.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "probe_fixture.h"
#include "scratch_dir.h"

namespace proclog::testing {

struct SimRun {
    ProcessResult process;
    std::vector<nlohmann::json> calls; // one per op, in order
    std::vector<nlohmann::json> events;

    // The calls of one op, in order ("klog", "join", ...).
    std::vector<nlohmann::json> callsOf(const std::string& op) const;
    std::vector<nlohmann::json> eventsOf(const std::string& kind) const;
};

struct SimOptions {
    std::string faults;
    bool preload = true;
};

// CALLS: PROCLOG_CALLS for the simulator and the stand-ins; empty: unset.
SimRun runSim(const std::vector<std::string>& ops, const SimOptions& options = {},
              const std::string& calls = "");

// Text of a read op's call ("" when it returned nothing).
std::string textOf(const nlohmann::json& call);

// The record without its kernel prefix "<tag>[sssss.uuuuuu] ", or "" when
// the record does not start with that prefix.
std::string withoutPrefix(const std::string& record, int tag);

} // namespace proclog::testing
