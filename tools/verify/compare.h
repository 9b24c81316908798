// A student's claim (their submission.bin) set against the re-run of their
// patch and libraries on a real kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {

struct EntryDifference {
    Side side = kLibrary;
    std::size_t index = 0; // in the order of the tallies
    std::int32_t claimed = 0;
    std::int32_t rerun = 0;
    // The entry came out differently in two re-runs of the same kernel, and
    // the claim has the other re-run's value, so the facility itself decides
    // it by chance: shown, not held against the claim.
    bool nondeterministic = false;
};

struct Comparison {
    std::vector<std::string> claimProblems; // the claim disagrees with itself
    std::vector<std::string> tallyDifferences;
    std::vector<std::string> levelDifferences;
    std::vector<EntryDifference> entries;
    std::vector<std::string> headerFlags;
    std::vector<std::string> notes; // shown, not held against the claim
    bool agree() const;
};

struct CheckedRun {
    Transcript transcript;
    CheckResult check;
};
CheckedRun checkedRun(const std::string& text);

// Scores and pass flags must agree entry by entry; messages and process ids
// differ between runs by design and are not compared. `second`, when given,
// is another re-run of the same kernel: entries where the two re-runs differ
// are marked nondeterministic, when the claim has what the second gave.
Comparison compareRuns(const CheckedRun& claim, const CheckedRun& rerun,
                       const CheckedRun* second = nullptr);

} // namespace proclog
