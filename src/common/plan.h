// The test plan: which cases run in which order, how many entries each side
// receives, and how a found record is scored. The harness runs by it and the
// grader's reader reads by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "common/types.h"

namespace proclog {

inline constexpr std::int32_t kLowestLevel = 0;
inline constexpr std::int32_t kHighestLevel = static_cast<std::int32_t>(LevelNames.size()) - 1;
inline constexpr int kLevelCount = static_cast<int>(LevelNames.size());

// What an interpreted set result is when the facility refused.
inline constexpr std::int32_t kRefused = -1;

// The name the kernel records for the harness's processes.
inline constexpr std::string_view kProcessName = "runTest.out";

// Messages: 20 lower-case letters drawn at random, then "\n".
inline constexpr std::size_t kMessageLetters = 20;
inline constexpr char kFirstMessageLetter = 'a';
inline constexpr int kMessageAlphabet = 26;
constexpr bool isMessageLetter(char c) {
    return c >= kFirstMessageLetter && c < kFirstMessageLetter + kMessageAlphabet;
}

// Searches for a delivered message before it counts as lost.
inline constexpr int kTrials = 10;

// One kernel log read asks for at most this many bytes, so no record is longer.
inline constexpr std::size_t kKernelLogReadLength = 2048;

// A set-level case of the level tests: the level asked for, the identity
// that asks, and the interpreted result that passes.
struct SetLevelCase {
    std::int32_t level;
    bool asSuperuser;
    std::int32_t expected;
};
// Every set-level case runs this many times in a row.
inline constexpr int kSetCaseRepeats = 2;
// Out of range both ways, then a level in range asked for by a regular user.
inline constexpr std::array<SetLevelCase, 3> kRefusedSetCases = {{
    {kHighestLevel + 1, true, kRefused},
    {kLowestLevel - 1, true, kRefused},
    {kHighestLevel, false, kRefused},
}};
// After the refusals the level tests set and get this level as superuser.
inline constexpr std::int32_t kLevelTestsFinalLevel = kHighestLevel;

// The set cases of one get-and-set pass for `level`.
constexpr SetLevelCase getSetCase(std::int32_t level) {
    return {level, true, level};
}

// Delivery tests: under current level i a message of level j must arrive
// exactly when j <= i.
constexpr bool isDelivered(std::int32_t current, std::int32_t level) {
    return level <= current;
}

// The scoring rule: a point per exact field, or half a point per expected
// entry the record holds, rounded up, whichever is more.
inline constexpr int kBestScore = static_cast<int>(std::tuple_size_v<ExpectedFields>);
int scoreFrom(int exactFields, int containedEntries);

// Entries per side: the level tests, then per pass a get-and-set pass, a
// look per suppressed pair and a returned value and a search per delivered
// pair. The best sum gives every entry its best value.
inline constexpr int kGetSetEntries = kSetCaseRepeats + 1;
inline constexpr int kLevelTestEntries =
    static_cast<int>(kRefusedSetCases.size()) * kSetCaseRepeats + kGetSetEntries;

constexpr int deliveredPairs() {
    int pairs = 0;
    for (std::int32_t current = kLowestLevel; current <= kHighestLevel; ++current) {
        for (std::int32_t level = kLowestLevel; level <= kHighestLevel; ++level) {
            pairs += isDelivered(current, level) ? 1 : 0;
        }
    }
    return pairs;
}
inline constexpr int kDeliveredPairs = deliveredPairs();
inline constexpr int kSuppressedPairs = kLevelCount * kLevelCount - kDeliveredPairs;
inline constexpr int kEntriesPerSide =
    kLevelTestEntries + kLevelCount * kGetSetEntries + kSuppressedPairs + 2 * kDeliveredPairs;
inline constexpr int kBestSum = kLevelTestEntries + kLevelCount * kGetSetEntries +
                                kSuppressedPairs + kDeliveredPairs * (1 + kBestScore);

// "<6>".
std::string levelTag(std::int32_t level);

// What the record of a delivered message must carry.
ExpectedFields expectedFieldsFor(std::int32_t level, std::int32_t childPid,
                                 const std::string& message);

} // namespace proclog
