/*
 * Recomputes each side's result list from the outcomes a transcript states, tallies it and
 * compares that with the tally the transcript claims. checkTranscript walks the level tests and
 * then the passes, and the entries follow that order. For a found record of a delivered message it
 * also holds the claimed score against the range that scoreRangeOf derives from the record.
 * Entries take claimed scores as they stand, so a score outside its range is a problem of its own
 * while the tally still sums what was claimed.
 */
#include "transcript/check.h"

#include <algorithm>

#include "klog/record.h"

namespace proclog {

namespace {

// A call gives one entry per side, but its wait status is stored for the harness alone, so it adds
// at most one to `abnormal`.
void checkLevelCheck(const LevelCheck& check, PerSide<ResultList>& entries, int& abnormal) {
    for (const Side side : kSides) {
        entries[side].push_back(check.returned[side] == check.expected ? 1 : 0);
    }
    abnormal += check.harnessWaitStatus != 0 ? 1 : 0;
}

// A missing message and a bad score are separate problems, so one record can add two, both at the
// record's line.
void checkFound(const PairSide& side, Side sideOfPair, std::int32_t level,
                std::vector<Problem>& problems) {
    const std::string where =
        std::string(sideName(sideOfPair)) + " record of level " + std::to_string(level);
    if (!containsTrimmed(side.message, side.record)) {
        problems.push_back({side.recordLine, "the " + where + " does not hold its message"});
    }
    if (side.claimedScore < 0 || side.claimedScore > kBestScore) {
        problems.push_back({side.recordLine, "the " + where + " claims score " +
                                                 std::to_string(side.claimedScore) +
                                                 ", outside 0.." + std::to_string(kBestScore)});
        return;
    }
    const ScoreRange range = scoreRangeOf(side.record, level, side.message);
    if (side.claimedScore > range.high) {
        problems.push_back({side.recordLine,
                            "the " + where + " claims score " + std::to_string(side.claimedScore) +
                                ", but its fields support at most " + std::to_string(range.high)});
    } else if (side.claimedScore < range.low) {
        problems.push_back({side.recordLine,
                            "the " + where + " claims score " + std::to_string(side.claimedScore) +
                                ", but its fields give at least " + std::to_string(range.low)});
    }
}

} // namespace

bool isPidText(const std::string& text) {
    // INT32_MAX has ten digits (2147483647), and this bound also keeps stoll below within its
    // range. "2147483648" passes here and fails the last comparison.
    if (text.empty() || text.size() > 10 || text[0] == '0') {
        return false;
    }
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::stoll(text) <= INT32_MAX;
}

// Counts the fields that match exactly and those that occur somewhere in the record, first without
// the pid for `low`, then with the pid counted wherever it could match for `high`. The two differ
// only by what the pid may add.
ScoreRange scoreRangeOf(const LogRecord& record, std::int32_t level, const std::string& message) {
    // Everything the harness expected but the child's id, which the transcript
    // gives nowhere else.
    const ExpectedFields expected = expectedFieldsFor(level, 0, message);
    const ParsedFields fields = parseRecord(record);
    int exact = 0;
    int contained = 0;
    // Both lists share one field order. The 0 given above in place of the pid is skipped here and
    // so never compared.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i == kProcessIdField) {
            continue;
        }
        exact += trim(expected[i]) == fields[i] ? 1 : 0;
        contained += containsTrimmed(expected[i], record) ? 1 : 0;
    }
    // The pid can equal its field only if that is a pid, and can occur in the
    // record only if the record holds a digit it could start with.
    const bool pidExact = isPidText(fields[kProcessIdField]);
    const bool pidContained = record.find_first_of("123456789") != std::string::npos;
    ScoreRange range;
    range.low = scoreFrom(exact, contained);
    range.high = scoreFrom(exact + (pidExact ? 1 : 0), contained + (pidContained ? 1 : 0));
    return range;
}

CheckResult checkTranscript(const Transcript& transcript) {
    CheckResult result;
    if (transcript.structureError) {
        result.problems.push_back(*transcript.structureError);
        return result;
    }
    for (const LevelCheck& check : transcript.levelTests) {
        checkLevelCheck(check, result.entries, result.abnormalChildren);
    }
    for (const Pass& pass : transcript.passes) {
        for (const LevelCheck& check : pass.checks) {
            checkLevelCheck(check, result.entries, result.abnormalChildren);
        }
        for (const Pair& pair : pass.pairs) {
            for (const Side side : kSides) {
                const PairSide& outcome = pair.sides[side];
                result.abnormalChildren += outcome.waitStatus != 0 ? 1 : 0;
                // A suppressed message gives one entry, 1 when no record was found; a delivered
                // one gives two, for the returned value and the record's score. The order matters,
                // since the list is kept in the harness's order.
                if (!pair.delivered) {
                    result.entries[side].push_back(outcome.found ? 0 : 1);
                    continue;
                }
                result.entries[side].push_back(outcome.returned == pair.level ? 1 : 0);
                result.entries[side].push_back(outcome.found ? outcome.claimedScore : 0);
                if (outcome.found) {
                    checkFound(outcome, side, pair.level, result.problems);
                }
            }
        }
    }
    for (const Side side : kSides) {
        const Tally recomputed = tallyOf(result.entries[side]);
        result.recomputed[side] = recomputed;
        // Reached only without a structure error; both sides' claims must be present by then.
        const Tally& claimed = *transcript.claimed[side];
        if (!(claimed == recomputed)) {
            // The side's enum value is the offset from the first tally line, so the two claims
            // must stand on consecutive lines in the order of Side.
            result.problems.push_back({transcript.tallyLine + static_cast<std::size_t>(side),
                                       std::string(tallyName(side)) + " claims " +
                                           tallyText(claimed) + ", the transcript's lines give " +
                                           tallyText(recomputed)});
        }
    }
    return result;
}

} // namespace proclog
