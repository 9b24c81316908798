/*
 * Turns the calls and logged messages of a transcript into one flat list of tests with points, a
 * maximum and, where points were lost, two wordings of why. gradedTests walks the transcript once
 * per side through addSide, which has levelTest grade the set and get calls and cellTest the
 * messages. scoreOf and levelGrid read the finished list back by side. The grid points into that
 * list, so the vector must outlive it and must not be resized meanwhile.
 */
#include "transcript/graded_tests.h"

#include <algorithm>

#include "transcript/marks.h"
#include "transcript/record_faults.h"
#include "transcript/wait_status.h"

namespace proclog {

namespace {

constexpr int kDeliveredPoints = 1 + 5; // the returned value, the record's score
// What the harness writes for a child that ended before it stored a result.
constexpr std::int32_t kNoCallResult = -100;

// `second` shows only in the name of a set; a get is named alike in either case.
std::string levelCheckName(const LevelCheck& check, bool second) {
    if (check.isGet) {
        return "get the level (want " + std::to_string(check.expected) + ")";
    }
    return "set " + std::to_string(check.level) +
           (check.asSuperuser ? " as superuser" : " as non-superuser") +
           (second ? " (2nd run)" : " (1st run)");
}

// Brings its own "; " and is empty for status 0, so callers append it without a test.
std::string childNote(std::int32_t waitStatus) {
    return waitStatus == 0 ? "" : "; its child was " + waitStatusWords(waitStatus);
}

std::string lostWords(int points) {
    return std::to_string(points) + (points == 1 ? " point lost" : " points lost");
}

// Grades one call with 1 or 0 points. `feedback` names the expected level and `reason` does not:
// set 3 and set 5 that both gave -1 share "gave the wrong level, gave -1". An expected refusal is
// worded alike in both. The caller must still fill in the id and, for a pass check, the current
// level and a fuller name.
GradedTest levelTest(const LevelCheck& check, Side side, bool second, TestKind kind) {
    GradedTest test;
    test.kind = kind;
    test.side = side;
    test.name = std::string(sideName(side)) + ": " + levelCheckName(check, second);
    test.maxScore = 1;
    test.line = check.line;
    const bool pass = check.returned[side] == check.expected;
    test.score = pass ? 1 : 0;
    if (!pass) {
        // The wait status is that of the harness's child, so the library side gets no note from
        // it.
        const std::string child = side == kHarness ? childNote(check.harnessWaitStatus) : "";
        const std::string want = check.expected == -1
                                     ? "should be refused (-1)"
                                     : "should give " + std::to_string(check.expected);
        test.feedback = want + ", gave " + std::to_string(check.returned[side]) + child;
        test.reason = (check.expected == -1 ? want : std::string("gave the wrong level")) +
                      ", gave " + std::to_string(check.returned[side]) + child;
    }
    return test;
}

// A suppressed message is worth 1 point, a delivered one 6: 1 for the returned value and up to 5
// for the record. A right return with a record claimed at 3 gives 1 + 3 = 4.
GradedTest cellTest(const Pass& pass, const Pair& pair, Side side) {
    const PairSide& outcome = pair.sides[side];
    GradedTest test;
    test.side = side;
    test.currentLevel = pass.current;
    test.messageLevel = pair.level;
    test.line = pair.line;
    test.id = std::string(sideName(side)) + ".pass-" + std::to_string(pass.current) + ".m" +
              std::to_string(pair.level);
    test.name = std::string(sideName(side)) + ": level " + std::to_string(pass.current) +
                ", message level " + std::to_string(pair.level) +
                (pair.delivered ? " (delivered)" : " (suppressed)");
    if (!pair.delivered) {
        test.kind = TestKind::Suppressed;
        test.maxScore = 1;
        test.score = outcome.found ? 0 : 1;
        // A suppressed message is graded by the log alone; its returned value does not enter.
        if (outcome.found) {
            test.feedback = "a message above the current level reached the kernel log";
            test.reason = test.feedback;
            test.record = outcome.record;
        }
        return test;
    }
    test.kind = TestKind::Delivered;
    test.maxScore = kDeliveredPoints;
    // Both lists must grow in step, one entry each per loss, since the loop at the end reads them
    // by the same index.
    std::vector<std::string> lost;
    std::vector<std::string> reasons;
    const bool returnedRight = outcome.returned == pair.level;
    if (!returnedRight) {
        const std::string child = childNote(outcome.waitStatus);
        lost.push_back("the log call returned " + std::to_string(outcome.returned) + ", not " +
                       std::to_string(pair.level) + ": " + lostWords(1) + child);
        reasons.push_back(
            (outcome.returned == kNoCallResult
                 ? std::string("the log call gave no result (-100: its child stored none)")
                 : "the log call returned " + std::to_string(outcome.returned)) +
            ", not the message's level: " + lostWords(1) + child);
    }
    // The claimed score counts as stated but is held to 0 ... 5, so an odd claim can neither
    // exceed the maximum nor take points away.
    const int recordScore = outcome.found ? std::clamp(outcome.claimedScore, 0, 5) : 0;
    if (!outcome.found) {
        lost.push_back("the message was not in the kernel log in " + std::to_string(kTrials) +
                       " trials: " + lostWords(5));
        // This wording holds no level or field value, so it can serve as the shared reason too.
        reasons.push_back(lost.back());
    } else if (recordScore < 5) {
        const RecordFaults faults = faultsOf(outcome.record, pair.level, outcome.message);
        const std::string text = faultsText(faults);
        const std::string head = "the record scored " + std::to_string(recordScore) +
                                 " of 5: " + lostWords(5 - recordScore);
        lost.push_back(head + (text.empty() ? "" : ": " + text));
        // Which fields were wrong, not their values, groups the records.
        std::string fields = faults.layoutProblem;
        for (const std::string& wrong : faults.wrongFields) {
            // Cuts a fault before its first quoted value: one that begins `abc "1"` becomes `abc
            // wrong`. With no such quote, find gives npos and substr keeps the whole text.
            const std::size_t quote = wrong.find(" \"");
            fields += (fields.empty() ? "" : "; ") + wrong.substr(0, quote) + " wrong";
        }
        reasons.push_back(head + (fields.empty() ? "" : ": " + fields));
        test.record = outcome.record;
        // Points the reader at the record itself, whose fields explain the loss, instead of at the
        // pair.
        test.line = outcome.recordLine;
    }
    test.score = (returnedRight ? 1 : 0) + recordScore;
    for (std::size_t i = 0; i < lost.size(); ++i) {
        test.feedback += (test.feedback.empty() ? "" : "; ") + lost[i];
        test.reason += (test.reason.empty() ? "" : "; ") + reasons[i];
    }
    return test;
}

// Level tests come first, then each pass with its checks before its messages. Ids count from 1,
// while the run is told by parity: index 2 becomes id 3 and a 1st run, index 3 becomes id 4 and a
// 2nd run. This needs the two runs of a set to stand next to each other, starting at an even
// index.
void addSide(const Transcript& transcript, Side side, std::vector<GradedTest>& tests) {
    const std::string sideKey = std::string(sideName(side));
    for (std::size_t i = 0; i < transcript.levelTests.size(); ++i) {
        const LevelCheck& check = transcript.levelTests[i];
        GradedTest test = levelTest(check, side, i % 2 == 1, TestKind::LevelTest);
        test.id = sideKey + ".level-tests." + std::to_string(i + 1);
        tests.push_back(std::move(test));
    }
    for (const Pass& pass : transcript.passes) {
        for (std::size_t i = 0; i < pass.checks.size(); ++i) {
            GradedTest test = levelTest(pass.checks[i], side, i % 2 == 1, TestKind::PassCheck);
            test.currentLevel = pass.current;
            test.id = sideKey + ".pass-" + std::to_string(pass.current) + ".level-" +
                      std::to_string(i + 1);
            // Replaces the name levelTest gave, which does not tell the pass.
            test.name = sideKey + ": level " + std::to_string(pass.current) + ", " +
                        levelCheckName(pass.checks[i], i % 2 == 1);
            tests.push_back(std::move(test));
        }
        for (const Pair& pair : pass.pairs) {
            tests.push_back(cellTest(pass, pair, side));
        }
    }
}

} // namespace

std::vector<GradedTest> gradedTests(const Transcript& transcript) {
    std::vector<GradedTest> tests;
    // Room for two sides of 9 level tests and 8 passes of 11 tests: 2 * (9 + 88) = 194. A longer
    // list would still be right, only reallocated.
    tests.reserve(2 * (9 + 8 * 11));
    addSide(transcript, kLibrary, tests);
    addSide(transcript, kHarness, tests);
    return tests;
}

int scoreOf(const std::vector<GradedTest>& tests, Side side) {
    int score = 0;
    for (const GradedTest& test : tests) {
        score += test.side == side ? test.score : 0;
    }
    return score;
}

// The grid starts out all null. The range tests guard the indexing, as a test's levels are -1
// until set; if two tests name one cell, the later one stays.
LevelGrid levelGrid(const std::vector<GradedTest>& tests, Side side) {
    LevelGrid cells{};
    for (const GradedTest& test : tests) {
        const bool cell = test.kind == TestKind::Delivered || test.kind == TestKind::Suppressed;
        if (cell && test.side == side && test.currentLevel >= 0 &&
            test.currentLevel < kLevelCount && test.messageLevel >= 0 &&
            test.messageLevel < kLevelCount) {
            cells[std::size_t(test.currentLevel)][std::size_t(test.messageLevel)] = &test;
        }
    }
    return cells;
}

} // namespace proclog
