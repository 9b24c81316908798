// A transcript read by the harness's own plan (common/plan.h) and lines
// (common/transcript_format.h): header, level tests, the passes of the
// delivery tests, tallies. The grader's public shape of a transcript.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/plan.h"
#include "common/tally.h"
#include "common/types.h"

namespace proclog {

// The two sides of a run, by the harness's Channel numbers.
enum class Side : std::size_t { library = kLibrarySide, harness = kHarnessSide };
inline constexpr Side kLibrary = Side::library;
inline constexpr Side kHarness = Side::harness;
// Both sides, in the order the harness tallies them.
inline constexpr std::array<Side, 2> kSides = {kLibrary, kHarness};

constexpr Channel channelOf(Side side) {
    return static_cast<Channel>(side);
}

// "library" or "harness".
std::string_view sideName(Side side);
// "LIB RES" or "HAR RES": the side as its tally line names it.
std::string_view tallyName(Side side);

// One value for each side, indexed by Side.
template <typename T> struct PerSide {
    std::array<T, 2> values{};

    T& operator[](Side side) { return values[static_cast<std::size_t>(side)]; }
    const T& operator[](Side side) const { return values[static_cast<std::size_t>(side)]; }
    bool operator==(const PerSide&) const = default;

    // Library side first.
    auto begin() { return values.begin(); }
    auto end() { return values.end(); }
    auto begin() const { return values.begin(); }
    auto end() const { return values.end(); }
};

// A place in the transcript and what is wrong there. Lines count from 1.
struct Problem {
    std::size_t line = 0;
    std::string reason;
};

// One set-level case or get check, both sides.
struct LevelCheck {
    bool isGet = false;
    std::int32_t level = 0; // asked for (set) or expected current level (get)
    bool asSuperuser = true;
    std::int32_t expected = 0;
    PerSide<std::int32_t> returned; // the interpreted result each side wrote
    std::int32_t harnessWaitStatus = 0;
    std::size_t line = 0;
};

// One side of one pair: a delivered message's search or a suppressed
// message's look.
struct PairSide {
    std::int32_t waitStatus = 0;
    std::string message;       // delivered only; suppressed messages are not written
    std::int32_t returned = 0; // delivered only
    int trials = 0;            // delivered: trials made, 1..kTrials
    bool found = false;        // delivered: FOUND; suppressed: Found (leaked)
    LogRecord record;          // the record text when found, exactly as drained
    std::int32_t claimedScore = 0;
    std::size_t recordLine = 0;
};

struct Pair {
    std::int32_t level = 0;
    bool delivered = false;
    PerSide<PairSide> sides;
    std::size_t line = 0;
};

struct Pass {
    std::int32_t current = 0;
    std::vector<LevelCheck> checks; // the set cases and the get
    std::vector<Pair> pairs;        // message levels kLowestLevel..kHighestLevel
};

struct Transcript {
    bool headerRead = false;
    std::string kbuild; // command output exactly as captured
    std::string ksum;
    std::vector<LevelCheck> levelTests;
    std::vector<Pass> passes;
    PerSide<std::optional<Tally>> claimed;
    std::size_t tallyLine = 0; // of the library side's tally line
    // Set when the text leaves the structure; everything before it is filled.
    std::optional<Problem> structureError;
};

// Never fails: a text that leaves the structure gives a Transcript with
// structureError set. Linear in the text's length.
Transcript readTranscript(std::string_view text);

} // namespace proclog
