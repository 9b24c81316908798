// What the kernel as our probe measured it can have produced: each entry of
// a re-run held against the measurement, so that a result the kernel cannot
// give (a message found that it suppresses, a refusal it does not make) is
// known to come from code in the guest, and earns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/tally.h"
#include "transcript/check.h"
#include "transcript/transcript.h"
#include "vm/measurement.h"

namespace proclog {

// One entry the measured kernel cannot have produced.
struct ImpossibleEntry {
    Side side = kLibrary;
    std::size_t index = 0;    // in the side's result list
    std::string test;         // "level test 3 (set -1 as root)", "pass at level 2, message 5"
    std::int32_t claimed = 0; // the entry's points
    std::string outcome;      // what the transcript says happened
    std::string measured;     // the fact of the measurement it contradicts
};

// Entries of one side decided by chance, by index in its result list.
using ChanceEntries = PerSide<std::vector<bool>>;

struct KernelPrediction {
    bool decided = false; // the measurement was complete and the transcript whole
    std::vector<ImpossibleEntry> impossible;
    ChanceEntries chance;
    // The re-run's tallies with every impossible entry set to 0: what the
    // kernel itself earns, at most.
    PerSide<std::optional<Tally>> worth;
};

// Pure: the same measurement and transcript give the same prediction.
KernelPrediction predictRun(const KernelMeasurement& measurement, const Transcript& transcript,
                            const CheckResult& result);

// "library, pass at level 2, message 5: not found (1 point), yet the kernel
// delivers level 5 at level 2": one entry as staff read it.
std::string impossibleEntryText(const ImpossibleEntry& entry);

} // namespace proclog
