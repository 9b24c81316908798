/*
 * Recomputes both sides' tallies from a transcript's lines and lists what does not fit.
 * checkTranscript turns level tests, the checks of each pass and message pairs into entries per
 * side, sums them and compares the result with the claims. A record's score depends partly on a
 * process id that is not known here, so scoreRangeOf works out the lowest and highest score the
 * record can support, and checkFound tests the claimed score against that range. A structure error
 * ends the work before anything is recomputed.
 */
#include "grade/check.h"

#include <algorithm>

#include "klog/record.h"

namespace proclog {

namespace {

// Both arrays are indexed by side, so their order has to follow kLibrary and kHarness.
constexpr const char* kSideNames[2] = {"LIB RES", "HAR RES"};
constexpr const char* kSideWords[2] = {"library", "harness"};

int halfUp(int contained) {
    return (contained + 1) / 2;
}

// How a process id is written: positive decimal without leading zeros that
// fits a pid.
bool isPidText(const std::string& text) {
    // The limit of 10 characters keeps stoll within its range. "2147483648" passes it and fails
    // only the last comparison, one above INT32_MAX.
    if (text.empty() || text.size() > 10 || text[0] == '0') {
        return false;
    }
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::stoll(text) <= INT32_MAX;
}

std::string tallyText(const Tally& tally) {
    return std::to_string(tally.sum) + " : " + std::to_string(tally.count);
}

void checkLevelCheck(const LevelCheck& check, std::array<ResultList, 2>& entries, int& abnormal) {
    for (std::size_t side : {kLibrary, kHarness}) {
        // A check adds one entry to each side, but its wait status is counted once for both.
        entries[side].push_back(check.returned[side] == check.expected ? 1 : 0);
    }
    abnormal += check.harnessWaitStatus != 0 ? 1 : 0;
}

void checkFound(const PairSide& side, std::size_t sideIndex, std::int32_t level,
                std::vector<Problem>& problems) {
    const std::string where =
        std::string(kSideWords[sideIndex]) + " record of level " + std::to_string(level);
    // Does not return, so a record without its message can get a second problem for its score.
    if (!containsTrimmed(side.message, side.record)) {
        problems.push_back({side.recordLine, "the " + where + " does not hold its message"});
    }
    if (side.claimedScore < 0 || side.claimedScore > 5) {
        problems.push_back({side.recordLine, "the " + where + " claims score " +
                                                 std::to_string(side.claimedScore) +
                                                 ", outside 0..5"});
        // The range test would only report the same score a second time.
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

ScoreRange scoreRangeOf(const std::string& record, std::int32_t level, const std::string& message) {
    // Only the lookup of the name is clamped; the "<level>" text keeps the level as given.
    const std::size_t index = static_cast<std::size_t>(std::clamp(level, 0, 7));
    const std::array<std::string, 4> known = {
        "<" + std::to_string(level) + ">", std::string(LevelNames[index]), "runTest.out", message};
    // Field 3 is left out because it is the place of the pid, which is handled apart below.
    const std::array<std::size_t, 4> positions = {0, 1, 2, 4};
    const ParsedFields fields = parseRecord(record);
    int exact = 0;
    int contained = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        exact += trim(known[i]) == fields[positions[i]] ? 1 : 0;
        contained += containsTrimmed(known[i], record) ? 1 : 0;
    }
    // The pid can equal field 3 only if that is a pid, and can occur in the
    // record only if the record holds a digit it could start with.
    const bool pidExact = isPidText(fields[3]);
    const bool pidContained = record.find_first_of("123456789") != std::string::npos;
    ScoreRange range;
    // The low end takes the pid as not matching, the high end as matching wherever it could. With
    // all four known texts exact and "123" in field 3, low is max(4, 2) = 4 and high is max(5, 3)
    // = 5. With one exact, four contained, no pid in field 3 but a digit in the record, low is
    // max(1, 2) = 2 and high is max(1, 3) = 3.
    range.low = std::max(exact, halfUp(contained));
    range.high = std::max(exact + (pidExact ? 1 : 0), halfUp(contained + (pidContained ? 1 : 0)));
    return range;
}

CheckResult checkTranscript(const Transcript& transcript) {
    CheckResult result;
    // `recomputed` stays empty here, which gradeFolder takes as the sign to show the claims
    // instead.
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
            for (std::size_t side : {kLibrary, kHarness}) {
                const PairSide& outcome = pair.sides[side];
                result.abnormalChildren += outcome.waitStatus != 0 ? 1 : 0;
                // An undelivered pair adds one entry, 1 when the message was rightly not found. A
                // delivered one adds two: returning the level with a claimed score of 4 adds 1 and
                // 4, so 5 to the sum and 2 to the count.
                if (!pair.delivered) {
                    result.entries[side].push_back(outcome.found ? 0 : 1);
                    continue;
                }
                result.entries[side].push_back(outcome.returned == pair.level ? 1 : 0);
                // The claimed score is summed even when checkFound objects to it, so the tally
                // test below judges the addition alone.
                result.entries[side].push_back(outcome.found ? outcome.claimedScore : 0);
                if (outcome.found) {
                    checkFound(outcome, side, pair.level, result.problems);
                }
            }
        }
    }
    for (std::size_t side : {kLibrary, kHarness}) {
        std::uint32_t sum = 0; // wraps like the harness's tally
        for (const std::int32_t entry : result.entries[side]) {
            // Unsigned addition wraps where signed overflow would be undefined. A negative entry
            // still counts right: -1 and 3 give 2 after the cast back.
            sum += static_cast<std::uint32_t>(entry);
        }
        const Tally recomputed{static_cast<std::int32_t>(sum), result.entries[side].size()};
        result.recomputed[side] = recomputed;
        // Relies on both claims being present whenever there is no structure error.
        const Tally& claimed = *transcript.claimed[side];
        if (!(claimed == recomputed)) {
            // Places the second side's claim one line after the first's.
            result.problems.push_back({transcript.tallyLine + side,
                                       std::string(kSideNames[side]) + " claims " +
                                           tallyText(claimed) + ", the transcript's lines give " +
                                           tallyText(recomputed)});
        }
    }
    return result;
}

} // namespace proclog
