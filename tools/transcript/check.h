// Recomputing a transcript's outcomes from its own lines, by the harness's
// plan and scoring rule.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/plan.h"
#include "common/types.h"
#include "transcript/transcript.h"

namespace proclog {

// The scores a FOUND record can have, given that the child's process id is
// known only as some decimal in the pid position.
struct ScoreRange {
    int low = 0;
    int high = 0;
};

ScoreRange scoreRangeOf(const LogRecord& record, std::int32_t level, const std::string& message);

struct CheckResult {
    // Every entry of each side's result list, in the harness's order.
    PerSide<ResultList> entries;
    // Absent when the text left the structure, so nothing could be recomputed.
    PerSide<std::optional<Tally>> recomputed;
    std::vector<Problem> problems; // the structure error first, if any
    int abnormalChildren = 0;      // wait statuses other than 0
    bool consistent() const { return problems.empty(); }
};

CheckResult checkTranscript(const Transcript& transcript);

// How a process id is written: positive decimal without leading zeros that
// fits a pid.
bool isPidText(const std::string& text);

} // namespace proclog
