// A transcript read by its fixed structure: header, level tests, the eight
// passes of the delivery tests, tallies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace proclog {

inline constexpr std::size_t kLibrary = 0;
inline constexpr std::size_t kHarness = 1;
inline constexpr int kLevels = 8;
inline constexpr int kTrials = 10;
// A record is cut from one kernel log read of at most this many bytes.
inline constexpr std::size_t kMaxRecordBytes = 2048;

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
    std::array<std::int32_t, 2> returned{};
    std::int32_t harnessWaitStatus = 0;
    std::size_t line = 0;
};

// One side of one pair: a delivered message's search or a suppressed
// message's look.
struct PairSide {
    std::int32_t waitStatus = 0;
    std::string message;       // delivered only; suppressed messages are not written
    std::int32_t returned = 0; // delivered only
    int trials = 0;            // delivered: trials made, 1..10
    bool found = false;        // delivered: FOUND; suppressed: Found (leaked)
    std::string record;        // the record text when found
    std::int32_t claimedScore = 0;
    std::size_t recordLine = 0;
};

struct Pair {
    std::int32_t level = 0;
    bool delivered = false;
    std::array<PairSide, 2> sides;
    std::size_t line = 0;
};

struct Pass {
    std::int32_t current = 0;
    std::vector<LevelCheck> checks; // two sets and a get
    std::vector<Pair> pairs;        // message levels 0..7
};

struct Tally {
    std::int32_t sum = 0;
    std::uint64_t count = 0;
    bool operator==(const Tally&) const = default;
};

struct Transcript {
    bool headerRead = false;
    std::string kbuild; // command output exactly as captured
    std::string ksum;
    std::vector<LevelCheck> levelTests;
    std::vector<Pass> passes;
    std::array<std::optional<Tally>, 2> claimed;
    std::size_t tallyLine = 0; // of the LIB RES line
    // Set when the text leaves the structure; everything before it is filled.
    std::optional<Problem> structureError;
};

// Never fails: a text that leaves the structure gives a Transcript with
// structureError set. Linear in the text's length.
Transcript readTranscript(std::string_view text);

} // namespace proclog
