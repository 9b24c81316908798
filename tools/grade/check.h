// Recomputing a transcript's outcomes from its own lines.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/types.h"
#include "grade/transcript.h"

namespace proclog {

// The scores a FOUND record can have, given that the child's process id is
// known only as some decimal in the pid position.
struct ScoreRange {
    int low = 0;
    int high = 0;
};

ScoreRange scoreRangeOf(const std::string& record, std::int32_t level, const std::string& message);

struct CheckResult {
    std::array<ResultList, 2> entries;
    // Absent when the text left the structure, so nothing could be recomputed.
    std::array<std::optional<Tally>, 2> recomputed;
    std::vector<Problem> problems; // the structure error first, if any
    int abnormalChildren = 0;      // wait statuses other than 0
    bool consistent() const { return problems.empty(); }
};

CheckResult checkTranscript(const Transcript& transcript);

// The best possible sum of one side of a full run.
inline constexpr int kBestSum = 277;

} // namespace proclog
