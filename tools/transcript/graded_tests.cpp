#include "transcript/graded_tests.h"

#include <algorithm>

#include "transcript/marks.h"
#include "transcript/record_faults.h"

namespace proclog {

namespace {

constexpr int kDeliveredPoints = 1 + 5; // the returned value, the record's score

std::string levelCheckName(const LevelCheck& check, bool second) {
    if (check.isGet) {
        return "get the level (want " + std::to_string(check.expected) + ")";
    }
    return "set " + std::to_string(check.level) +
           (check.asSuperuser ? " as superuser" : " as non-superuser") +
           (second ? " (2nd run)" : " (1st run)");
}

std::string childNote(std::int32_t waitStatus) {
    return waitStatus == 0 ? ""
                           : "; its child ended with wait status " + std::to_string(waitStatus);
}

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
        test.feedback =
            std::string(check.expected == -1 ? "should be refused (-1)"
                                             : "should give " + std::to_string(check.expected)) +
            ", gave " + std::to_string(check.returned[side]) +
            (side == kHarness ? childNote(check.harnessWaitStatus) : "");
    }
    return test;
}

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
        if (outcome.found) {
            test.feedback = "a message above the current level reached the kernel log";
            test.record = outcome.record;
        }
        return test;
    }
    test.kind = TestKind::Delivered;
    test.maxScore = kDeliveredPoints;
    std::vector<std::string> lost;
    const bool returnedRight = outcome.returned == pair.level;
    if (!returnedRight) {
        lost.push_back("the log call returned " + std::to_string(outcome.returned) + ", not " +
                       std::to_string(pair.level) + " (1 point)" + childNote(outcome.waitStatus));
    }
    const int recordScore = outcome.found ? std::clamp(outcome.claimedScore, 0, 5) : 0;
    if (!outcome.found) {
        lost.push_back("the message was not in the kernel log in " + std::to_string(kTrials) +
                       " trials (5 points)");
    } else if (recordScore < 5) {
        const std::string faults =
            faultsText(faultsOf(outcome.record, pair.level, outcome.message));
        lost.push_back("the record scored " + std::to_string(recordScore) + " of 5 (" +
                       std::to_string(5 - recordScore) + (recordScore == 4 ? " point" : " points") +
                       ")" + (faults.empty() ? "" : ": " + faults));
        test.record = outcome.record;
        test.line = outcome.recordLine;
    }
    test.score = (returnedRight ? 1 : 0) + recordScore;
    for (const std::string& reason : lost) {
        test.feedback += (test.feedback.empty() ? "" : "; ") + reason;
    }
    return test;
}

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
