// A transcript as a list of tests, each with its points, its maximum and,
// where points were lost, why: what every per-test output (autograder
// results, JUnit, TAP, the feedback pages) is written from.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {

enum class TestKind { LevelTest, PassCheck, Delivered, Suppressed };

struct GradedTest {
    TestKind kind = TestKind::LevelTest;
    Side side = kLibrary;
    std::string id;   // stable for machines: "library.level-tests.3", "harness.pass-2.m1"
    std::string name; // for people: "library: set -1 as superuser (2nd run)"
    int score = 0;
    int maxScore = 0;
    std::string feedback; // empty at full points
    // The feedback without what is particular to this test (the level, the
    // values of a record's fields): tests lost the same way share it.
    std::string reason;
    std::string record;    // the record as the harness read it, when it tells why
    std::size_t line = 0;  // in the transcript
    int currentLevel = -1; // matrix cells and pass checks
    int messageLevel = -1; // matrix cells
};

// Every test the transcript holds, library side first; a transcript that
// left the structure gives those read before the break.
std::vector<GradedTest> gradedTests(const Transcript& transcript);

int scoreOf(const std::vector<GradedTest>& tests, Side side);

// One side's matrix: cell [current][message] is the test of a message logged
// at level `message` while the level was `current`, null where the
// transcript holds none. Points into `tests`.
inline constexpr std::size_t kGridSize = static_cast<std::size_t>(kLevelCount);
using LevelGrid = std::array<std::array<const GradedTest*, kGridSize>, kGridSize>;
LevelGrid levelGrid(const std::vector<GradedTest>& tests, Side side);

} // namespace proclog
