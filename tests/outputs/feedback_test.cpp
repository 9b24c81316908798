// Feedback a student can act on: for every point lost, why, down to the
// field of the record that was wrong.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "scratch_dir.h"
#include "transcript/graded_tests.h"
#include "transcript/record_faults.h"

namespace proclog {
namespace {

using testing::checkText;
using testing::fixtureTranscript;
using testing::readFile;
using testing::replaceFirst;

// Takes the same path as grading: checkText reads the raw transcript, and gradedTests turns the
// parsed result into one entry per test, with score, id, feedback and record.
std::vector<GradedTest> testsOf(const std::string& transcript) {
    return gradedTests(checkText(transcript).transcript);
}

// Returns a reference into the caller's vector, so the vector must be a named local that outlives
// it. A missing name throws, which fails the test with that name in the message.
const GradedTest& named(const std::vector<GradedTest>& tests, const std::string& name) {
    for (const GradedTest& test : tests) {
        if (test.name == name) {
            return test;
        }
    }
    throw std::runtime_error("no test named " + name);
}

TEST(RecordFaults, SayWhichFieldIsWrongOrWhereTheLayoutBreaks) {
    // The message ends in a newline as it was logged, but the expected texts below quote it
    // without one: the line end is not part of the compared text.
    const std::string message = "abcdefghijklmnopqrst\n";
    struct Case {
        std::string record;
        std::int32_t level;
        std::string text;
    };
    // Field faults are joined by "; " in the order the fields stand in the record. A broken layout
    // is reported once instead, at the first mark that is missing, and lists what could not be
    // read from there on: without "[" the level tag still counts as read, while without "<"
    // nothing does.
    const std::vector<Case> cases = {
        {"<3>[    1.000000] PROC_ERROR [runTest.out, 812]: abcdefghijklmnopqrst\n", 3, ""},
        {"<4>[    1.000000] PROC_ERROR [runTest.out, 812]: abcdefghijklmnopqrst\n", 3,
         "level tag \"<4>\" where \"<3>\" was expected"},
        {"<3>[    1.000000] PROC_WARN [other, x12]: abcdefghijklmnopqrsX\n", 3,
         "level name \"PROC_WARN\" where \"PROC_ERROR\" was expected; process name \"other\" "
         "where \"runTest.out\" was expected; process id \"x12\" is not a process id; text "
         "\"abcdefghijklmnopqrsX\" where \"abcdefghijklmnopqrst\" was expected"},
        {"<3>[    1.000000] PROC_ERROR runTest.out 812 abcdefghijklmnopqrst\n", 3,
         "the record is not laid out as \"<level>[time] NAME [process, pid]: text\": no \"[\" "
         "follows the level name, so its level name, process name, process id and text could "
         "not be read"},
        {"<3>[    1.000000] PROC_ERROR [runTest.out, 812] abcdefghijklmnopqrst\n", 3,
         "the record is not laid out as \"<level>[time] NAME [process, pid]: text\": no \":\" "
         "comes before the text, so its text could not be read"},
        {"abcdefghijklmnopqrst", 3,
         "the record is not laid out as \"<level>[time] NAME [process, pid]: text\": no \"<\" "
         "opens a level tag, so its level tag, level name, process name, process id and text "
         "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(faultsText(faultsOf(c.record, c.level, message)), c.text);
    }
}

TEST(GradedTests, EveryPointLostSaysWhy) {
    const std::vector<GradedTest> wrongTag = testsOf(fixtureTranscript("wrong-level-tag"));
    // Two sides of 9 + 8 * 11 = 97 tests each, 194 in all. It is asserted first because the
    // lookups below need a complete list.
    ASSERT_EQ(wrongTag.size(), 2u * (9 + 8 * 11));
    const GradedTest& cell = named(wrongTag, "harness: level 2, message level 1 (delivered)");
    EXPECT_EQ(cell.score, 5);
    EXPECT_EQ(cell.maxScore, 6);
    EXPECT_EQ(cell.id, "harness.pass-2.m1");
    // A delivered cell is worth 6: one point for the call's return value and five for the record.
    // The wrong tag costs one of the five, so 1 + 4 = 5.
    EXPECT_EQ(cell.feedback,
              "the record scored 4 of 5: 1 point lost: level tag \"<2>\" where \"<1>\" was "
              "expected");
    EXPECT_TRUE(cell.record.starts_with("<2>[")) << cell.record;

    const std::vector<GradedTest> blank =
        testsOf(readFile(std::string(GRADE_FUZZ_DIR) + "/corpus/blank-layout"));
    // Only the start of the feedback is pinned; the list of fields that could not be read may
    // follow it.
    EXPECT_NE(
        named(blank, "library: level 0, message level 0 (delivered)")
            .feedback.find("the record scored 3 of 5: 2 points lost: the record is not laid "
                           "out as \"<level>[time] NAME [process, pid]: text\": no \"[\" follows "
                           "the level name"),
        std::string::npos)
        << named(blank, "library: level 0, message level 0 (delivered)").feedback;

    const std::vector<GradedTest> crash = testsOf(fixtureTranscript("crash-child"));
    const GradedTest& crashed = named(crash, "library: level 0, message level 0 (delivered)");
    EXPECT_EQ(crashed.score, 0);
    // Both parts fail here, 1 + 5 points, which is the whole 6. The reason for the child's death
    // stands between the two losses.
    EXPECT_EQ(crashed.feedback,
              "the log call returned -100, not 0: 1 point lost; its child was killed by signal 9 "
              "(SIGKILL); the message was not in the kernel log in 10 trials: 5 points lost");

    const std::vector<GradedTest> kept = testsOf(fixtureTranscript("keep-suppressed"));
    const GradedTest& leaked = named(kept, "library: level 0, message level 3 (suppressed)");
    EXPECT_EQ(leaked.score, 0);
    // A suppressed cell has no partial marks, but the leaked record is still attached so that the
    // student can see what got through.
    EXPECT_EQ(leaked.feedback, "a message above the current level reached the kernel log");
    EXPECT_TRUE(leaked.record.starts_with("<3>[")) << leaked.record;
}

TEST(GradedTests, LevelTestsNameTheirRunAndWhatTheyGave) {
    // replaceFirst changes one occurrence only, so the 1st run's refusal becomes a success while
    // the 2nd run keeps its -1 and its point.
    const std::string accepted =
        replaceFirst(fixtureTranscript("none"), "\tReturned: -1\n", "\tReturned: 0\n");
    const std::vector<GradedTest> tests = testsOf(accepted);
    const GradedTest& first = named(tests, "library: set 8 as superuser (1st run)");
    EXPECT_EQ(first.score, 0);
    EXPECT_EQ(first.feedback, "should be refused (-1), gave 0");
    EXPECT_EQ(named(tests, "library: set 8 as superuser (2nd run)").score, 1);
    EXPECT_EQ(named(tests, "harness: level 3, get the level (want 3)").id,
              "harness.pass-3.level-3");
}

TEST(GradedTests, ATranscriptCutShortGivesTheTestsBeforeTheCut) {
    const std::string whole = fixtureTranscript("none");
    // Half the text is left, with no care taken for where the cut falls. The bounds ask for more
    // than the 2 * 9 = 18 tests outside the levels, and fewer than the full 194.
    const std::vector<GradedTest> tests = testsOf(whole.substr(0, whole.size() / 2));
    EXPECT_GT(tests.size(), 18u);
    EXPECT_LT(tests.size(), 2u * (9 + 8 * 11));
}

} // namespace
} // namespace proclog
