// What each fault mode of the kernel simulator costs a whole run: the marks
// the harness gives each side. Full marks: 9 level entries, 24 get/set, 28
// suppressed, 36 returned values and 36 searches of 5 points: 277 over 133
// entries per side.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace proclog::testing {

struct FaultModeScores {
    const char* faults;
    int library;
    int harness;
};

inline constexpr FaultModeScores kFaultModeScores[] = {
    {"", 277, 277},
    // Found all the same: the drain does not trust the unread count.
    {"log-daemon", 277, 277},
    {"noisy-log", 277, 277},
    {"late-delivery=3", 277, 277},
    {"late-delivery", 277, 277},
    // Later than the last trial: every search loses its 5.
    {"late-delivery=12", 97, 97},
    // 36 harness-side searches lose 5 each.
    {"syscall-silent", 277, 97},
    // Blanks only: every text is there but only the tag parses, 3 not 5.
    {"blank-layout", 205, 205},
    // Four exact fields of five.
    {"wrong-level-tag", 241, 241},
    // 28 suppressed pairs found on each side.
    {"keep-suppressed", 249, 249},
    // Level cases 1 to 4.
    {"accept-out-of-range", 273, 273},
    // Level cases 5 and 6.
    {"no-permission-check", 275, 275},
    // Every log child dies before it logs: no returned value, no record.
    {"crash-child", 61, 61},
    // No harness-side level call: 3 in the level tests, 3 in each pass.
    // The all-ones second word is ignored by a one-argument call.
    {"argcount=2", 277, 277},
    {"argcount=3", 277, 250},
};

inline const FaultModeScores& scoresOf(std::string_view faults) {
    for (const FaultModeScores& scores : kFaultModeScores) {
        if (faults == scores.faults) {
            return scores;
        }
    }
    throw std::out_of_range("no scores for fault mode '" + std::string(faults) + "'");
}

} // namespace proclog::testing
