/*
 * Folds a result list into a wrapped sum and a count, then formats them behind the head of their
 * side.
 */
#include "common/tally.h"

#include "common/transcript_format.h"

namespace proclog {

Tally tallyOf(const ResultList& results) {
    std::uint32_t sum = 0; // unsigned, so the wrap on overflow is defined
    for (const std::int32_t entry : results) {
        // A negative entry wraps here and still adds correctly: 5 and -1 give 4.
        sum += static_cast<std::uint32_t>(entry);
    }
    return {static_cast<std::int32_t>(sum), static_cast<std::uint64_t>(results.size())};
}

std::string tallyText(const Tally& tally) {
    return std::to_string(tally.sum) + std::string(format::kTallySeparator) +
           std::to_string(tally.count);
}

std::string tallyLine(Channel side, const Tally& tally) {
    return std::string(format::kTallyHeads[static_cast<std::size_t>(side)]) + tallyText(tally) +
           "\n";
}

} // namespace proclog
