// A student's claim (their submission.bin) set against the re-run of their
// patch and libraries on a real kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transcript/check.h"
#include "transcript/transcript.h"
#include "vm/kernel_prediction.h"

namespace proclog {

struct EntryDifference {
    Side side = kLibrary;
    std::size_t index = 0; // in the order of the tallies
    std::int32_t claimed = 0;
    std::int32_t rerun = 0;
    // The boot's own measurement says its kernel decides this entry by
    // chance: shown, not held against the claim.
    bool nondeterministic = false;
};

struct Comparison {
    std::vector<std::string> claimProblems; // the claim disagrees with itself
    std::vector<std::string> tallyDifferences;
    std::vector<std::string> levelDifferences;
    std::vector<EntryDifference> entries; // against the boot that matched, or the first
    std::vector<std::string> headerFlags;
    // Of headerFlags, the one that says the claim's ksum: is not the image
    // of the kernel re-built from this patch (empty when not raised): where
    // that kernel was built otherwise, the ksum: cannot be checked at all.
    std::string imageFlag;
    std::vector<std::string> notes; // shown, not held against the claim
    bool agree() const;
};

struct CheckedRun {
    Transcript transcript;
    CheckResult check;
};
CheckedRun checkedRun(const std::string& text);

// One boot's re-run of the student's kernel, and the entries that boot's
// measurement says its kernel decides by chance (none when unmeasured).
struct Boot {
    const CheckedRun* run = nullptr;
    ChanceEntries chance;
};

// The claim is verified by one boot alone: equal to that boot's run entry
// for entry, level tests and tallies included, but for the entries that
// boot decides by chance (whose points are the whole of any tally
// difference). No entry is excused by one boot and another by the next.
// Messages and process ids differ between runs by design and are not
// compared. The header is held to the first boot's.
Comparison compareRuns(const CheckedRun& claim, const std::vector<Boot>& boots);
// One boot, measured to decide nothing by chance.
Comparison compareRuns(const CheckedRun& claim, const CheckedRun& rerun);

} // namespace proclog
