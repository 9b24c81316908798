// Whole runs of runTest.out under the kernel simulator, one per fault mode,
// with the tallies that the suite's rules predict and the grader's reading
// of the same transcript.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fault_mode_scores.h"
#include "test_names.h"

#include "harness_fixture.h"
#include "klog/record.h"
#include "probe_fixture.h"
#include "simulator_test.h"
#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {
namespace {

using testing::HarnessWorkdir;
using testing::openSubmission;
using testing::ProcessResult;
using testing::runHarness;
using testing::talliesOf;

// Every test gets a fixture object of its own, and with it a new dir_, so the submission that one
// run leaves behind cannot be read by another test.
class FullRun : public testing::SimulatorTest {
  protected:
    // Runs the harness and returns the transcript of its submission.
    std::string transcriptFor(const std::string& faults) {
        const ProcessResult run = runHarness(dir_, faults);
        // The checks use EXPECT because gtest's ASSERT macros need a function that returns void.
        // After a failed run the function returns an empty string and does not try to open a
        // submission.
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        return run.exitStatus == 0 ? openSubmission(dir_, dir_.patch()) : "";
    }

    HarnessWorkdir dir_;
};

// Counts occurrences that do not overlap: the search resumes after the whole piece, so "aa" is
// found twice in "aaaa". The piece must not be empty, or the search would stay at one place for
// ever.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

TEST_F(FullRun, CorrectFacilityHasTheSuitesShape) {
    const std::string transcript = transcriptFor("");
    // The second number is the count of entries on a side. The first fits 36 found records at 5
    // points, 180, plus the other 97 entries at 1.
    EXPECT_EQ(talliesOf(transcript), "LIB RES: 277 : 133\nHAR RES: 277 : 133\n");
    // Two headings come from the level tests and one from each of the eight passes. A pass makes
    // two calls at each of eight levels, so there are 8 * 8 * 2 = 128 calls.
    EXPECT_EQ(count(transcript, "-- Testing Get & Set Level -- \n"), 10u);
    EXPECT_EQ(count(transcript, " -- Invoking Proc Log call -- \n"), 128u);
    // The passes suppress 7 + 6 + ... + 0 = 28 pairs, or 56 messages. They deliver 2 * (1 + 2 +
    // ... + 8) = 72, and 72 + 56 gives the 128 calls again.
    EXPECT_EQ(count(transcript, "\n-- Log message -- \n"), 28u); // suppressed pairs
    EXPECT_EQ(count(transcript, "\t\tFound: "), 0u);
    EXPECT_EQ(count(transcript, "\t\t Did not find message -- \n"), 56u);
    EXPECT_EQ(
        count(transcript, "\t\t-- Trial 0 -- \n\t-- Checking for message -- \n\t\t -- FOUND:  <"),
        72u);
    EXPECT_EQ(count(transcript, "\t\t-- Trial Failed -- \n"), 0u);
    // The lower-case r matters: the level tests write "Returned: ", which must stay out of this
    // count.
    EXPECT_EQ(count(transcript, "\treturned: "), 72u);
    // Every delivered message is written after its heading and found scored 5.
    std::size_t matches = 0;
    for (std::size_t at = transcript.find("-- Log message "); at != std::string::npos;
         at = transcript.find("-- Log message ", at + 1)) {
        // The heading searched for is 15 characters long. The 21 after it are a message of 20
        // characters and its line feed.
        const std::string message = transcript.substr(at + 15, 21);
        if (message[0] == '-') {
            continue; // a suppressed pair
        }
        const std::size_t returned = transcript.find("\treturned: ", at);
        const std::size_t found = transcript.find("\t\t -- FOUND:  ", at);
        const std::size_t score = transcript.find("\t\t -- Score:  ", found);
        // If the FOUND line is missing, found is npos and the search for the score from there
        // fails too, so this one check covers both.
        ASSERT_NE(score, std::string::npos);
        // The offsets 11 and 14 are the lengths of the strings searched for and must change with
        // them. One character is enough for a level from 0 to 7.
        const std::string level = transcript.substr(returned + 11, 1);
        const std::string record = transcript.substr(found + 14, score - found - 14);
        const ParsedFields fields = parseRecord(record);
        EXPECT_EQ(fields[0], "<" + level + ">") << record;
        EXPECT_EQ(fields[1], LevelNames[static_cast<std::size_t>(std::stoi(level))]) << record;
        EXPECT_EQ(fields[2], "runTest.out") << record;
        EXPECT_EQ(fields[4] + "\n", message) << record;
        EXPECT_EQ(transcript.substr(score + 14, 2), "5\n") << record;
        ++matches;
    }
    // Without this count the loop would also pass on a transcript with no delivered message in it.
    EXPECT_EQ(matches, 72u);
}

TEST_F(FullRun, PassesWalkTheLevelsInOrder) {
    const std::string transcript = transcriptFor("");
    // Pass i has i+1 delivered and 7-i suppressed pairs, each pair two log calls.
    std::size_t at = transcript.find("-- Testing Get & Set Level -- \n-- 1. Set level to 7");
    for (int pass = 0; pass < 8; ++pass) {
        // Starting one past the previous heading makes the passes appear in rising order. It also
        // keeps pass 7 from matching the level tests, which have a heading followed by the same
        // line for level 7.
        at = transcript.find("-- Testing Get & Set Level -- \n-- 1. Set level to " +
                                 std::to_string(pass) + " as superuser. --\n",
                             at + 1);
        ASSERT_NE(at, std::string::npos) << "pass " << pass;
        // The last pass has no heading after it, so end is npos and substr cuts the body at the
        // end of the transcript.
        const std::size_t end = transcript.find("-- Testing Get & Set Level -- ", at + 1);
        const std::string body = transcript.substr(at, end - at);
        // Pass 2, for example, delivers three pairs and suppresses five: 6 returned values, 5
        // suppressed headings, and two calls for each of the eight levels.
        EXPECT_EQ(count(body, "\treturned: "), 2u * static_cast<std::size_t>(pass + 1));
        EXPECT_EQ(count(body, "\n-- Log message -- \n"), static_cast<std::size_t>(7 - pass));
        for (int level = 0; level < 8; ++level) {
            EXPECT_EQ(count(body, "\t\tlevel:" + std::to_string(level) + "\n"), 2u);
        }
    }
}

class FaultyFacilityRun : public FullRun,
                          public ::testing::WithParamInterface<testing::FaultModeScores> {};

// The grader reads the run whole and agrees with the harness's tallies.
TEST_P(FaultyFacilityRun, TalliesMatchTheRulesAndTheGradersReading) {
    const std::string transcript = transcriptFor(GetParam().faults);
    EXPECT_EQ(talliesOf(transcript), "LIB RES: " + std::to_string(GetParam().library) +
                                         " : 133\nHAR RES: " + std::to_string(GetParam().harness) +
                                         " : 133\n");
    const CheckResult result = checkTranscript(readTranscript(transcript));
    // gtest evaluates the streamed operands only when the expectation fails, so front() is not
    // called on the problems of a consistent result.
    EXPECT_TRUE(result.consistent())
        << result.problems.front().line << ": " << result.problems.front().reason;
    ASSERT_TRUE(result.recomputed[kLibrary] && result.recomputed[kHarness]);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultyFacilityRun, ::testing::ValuesIn(testing::kFaultModeScores),
                         [](const auto& testCase) {
                             // gtest takes only letters, digits and underscores in a parameter's
                             // name, so a fault string with dashes or an equals sign cannot be
                             // used as it is.
                             const std::string name = testing::testName(testCase.param.faults);
                             return name;
                         });

// The harness's own result lists, printed by the probe that runs the suite
// as runTests does, against what the grader recomputes from the transcript.
struct ProbedSuite {
    PerSide<ResultList> lists;
    std::string transcript;
};

// Splits the probe's output by position: one line to skip, one line of entries for each side, and
// the rest as the transcript. A change to the probe's print order must be made here too.
ProbedSuite probeSuite(const std::string& faults) {
    const testing::ProbeRun run = testing::runProbe({"suite"}, faults);
    EXPECT_EQ(run.process.exitStatus, 0) << run.process.err;
    ProbedSuite probed;
    std::istringstream out(run.process.out);
    std::string line;
    std::getline(out, line); // the probe's own pid
    for (const Side side : kSides) {
        std::string name;
        // Extraction stops at white space, so the name still carries its colon. The getline below
        // then takes the entries on the rest of that line.
        out >> name;
        EXPECT_EQ(name, std::string(sideName(side)) + ":");
        std::getline(out, line);
        std::istringstream entries(line);
        // The loop ends when no further number can be read from the line.
        for (std::int32_t entry = 0; entries >> entry;) {
            probed.lists[side].push_back(entry);
        }
    }
    // After the last getline the stream stands just past the line feed of the second list, so the
    // transcript is taken from there byte for byte.
    probed.transcript = run.process.out.substr(static_cast<std::size_t>(out.tellg()));
    return probed;
}

class WriterAndReader : public testing::SimulatorTestWithParam<const char*> {};

TEST_P(WriterAndReader, AgreeEntryForEntry) {
    const ProbedSuite probed = probeSuite(GetParam());
    const CheckResult result = checkTranscript(readTranscript(probed.transcript));
    EXPECT_TRUE(result.consistent())
        << result.problems.front().line << ": " << result.problems.front().reason;
    for (const Side side : kSides) {
        // Checking the length as well keeps two lists that are equally short, or both empty, from
        // counting as agreement.
        EXPECT_EQ(probed.lists[side].size(), static_cast<std::size_t>(kEntriesPerSide));
        EXPECT_EQ(result.entries[side], probed.lists[side]) << sideName(side);
    }
}

// Each takes another path through the reader: records found at once, late,
// never, leaked, scored low, children killed, noise around the records.
INSTANTIATE_TEST_SUITE_P(Cases, WriterAndReader,
                         ::testing::Values("", "late-delivery=3", "syscall-silent",
                                           "keep-suppressed", "blank-layout", "crash-child",
                                           "noisy-log", "argcount=3"),
                         [](const auto& testCase) { return testing::testName(testCase.param); });

TEST_F(FullRun, LateDeliveryIsFoundOnTheThirdTrial) {
    const std::string transcript = transcriptFor("late-delivery=3");
    // Trials are numbered from 0, so Trial 3 is the fourth look. All 72 delivered messages must
    // fail at Trial 2 and be found on the next one.
    EXPECT_EQ(count(transcript, "\t\t-- Trial 2 -- \n\t-- Checking for message -- \n"
                                "\t\t-- Trial Failed -- \n\t\t-- Trial 3 -- \n"
                                "\t-- Checking for message -- \n\t\t -- FOUND:  <"),
              72u);
    // The search must stop once the record is found.
    EXPECT_EQ(count(transcript, "\t\t-- Trial 4 -- \n"), 0u);
}

TEST_F(FullRun, LeakedSuppressedMessageIsShownWithItsRecord) {
    const std::string transcript = transcriptFor("keep-suppressed");
    // These are the two messages of each of the 28 suppressed pairs, which a correct facility
    // reports as not found.
    EXPECT_EQ(count(transcript, "\t\tFound: <"), 56u);
    EXPECT_EQ(count(transcript, "\t\t Did not find message -- \n"), 0u);
}

TEST_F(FullRun, SilentSyscallPathIsSearchedTenTimes) {
    const std::string transcript = transcriptFor("syscall-silent");
    // Trials 0 to 9 make ten looks. Only one call of each of the 36 delivered pairs fails this
    // way; suppressed messages do not match, as no trial lines come before their result.
    EXPECT_EQ(count(transcript, "\t\t-- Trial 9 -- \n\t-- Checking for message -- \n"
                                "\t\t-- Trial Failed -- \n\t\t Did not find message -- \n"),
              36u);
}

struct KernelLogFailure {
    const char* faults;
    const char* line;
};

class KernelLogFailureRun : public FullRun,
                            public ::testing::WithParamInterface<KernelLogFailure> {};

TEST_P(KernelLogFailureRun, EndsTheRunWithItsLineAndNoSubmission) {
    // transcriptFor does not fit here, since it expects status 0 and no output.
    const ProcessResult run = runHarness(dir_, GetParam().faults);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.out, GetParam().line);
    EXPECT_FALSE(dir_.exists("submission.bin"));
}

// The number in the fault string picks the call that fails. The number in the printed line tells a
// failed clear (2) from a failed read (1), however far the run had come.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelLogFailureRun,
    ::testing::Values(
        // The first clear follows the level tests.
        KernelLogFailure{"clear-fail=1", "An error occured (2). Please try again later\n"},
        KernelLogFailure{"clear-fail=5", "An error occured (2). Please try again later\n"},
        // Earlier reads of the run succeeded.
        KernelLogFailure{"read-fail=5", "An error occured (1). Please try again later\n"},
        KernelLogFailure{"read-fail=7", "An error occured (1). Please try again later\n"}));

} // namespace
} // namespace proclog
