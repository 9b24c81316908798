// The likely causes of real runs: every fault mode of the simulated facility
// is run through the unchanged harness and must be named by its cause, and
// a run at full marks by none.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness_fixture.h"
#include "simulator_test.h"
#include "transcript/likely_causes.h"
#include "vm/causes.h"
#include "vm/console.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

// What a register held is not the same from one build to the next, so a
// mode whose level comes from one is only asked to be recognised.
const std::string kAnyRecognisedCause = "any recognised cause";

struct ModeCase {
    const char* faults;
    std::vector<std::string> keys; // the causes' keys, most likely first; empty: full marks
    std::string evidence;          // a piece of the first cause's evidence
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. A failure then shows the fault mode instead of a dump of the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.faults;
}

// Keeps the order of the causes, which the tests rely on: they compare the front of this list with
// the keys they expect.
std::vector<std::string> keysOf(const std::vector<LikelyCause>& causes) {
    std::vector<std::string> keys;
    for (const LikelyCause& cause : causes) {
        keys.emplace_back(causeKeyName(cause.key));
    }
    return keys;
}

// Joins the lines of all the causes, so a piece of evidence looked for in it may come from any of
// them, not just the first.
std::string allEvidence(const std::vector<LikelyCause>& causes) {
    std::string text;
    for (const std::string& line : causeLines(causes)) {
        text += line + "\n";
    }
    return text;
}

class CausesOfFaultMode : public SimulatorTestWithParam<ModeCase> {};

TEST_P(CausesOfFaultMode, NameTheFault) {
    const ModeCase& c = GetParam();
    HarnessWorkdir dir;
    // A prefix test, so that a hang at any call number gets the short wait. The copy has to be in
    // place before runHarness starts the program.
    const bool hangs = std::string(c.faults).starts_with("hang-call");
    if (hangs) {
        // A wait of one second for the call that never returns.
        fs::copy_file(PROCLOG_SHORT_WAIT_HARNESS, dir.path() / "runTest.out",
                      fs::copy_options::overwrite_existing);
    }
    const ProcessResult run = runHarness(dir, c.faults);
    std::vector<LikelyCause> causes;
    // A harness that ended normally left a transcript to be checked, and the causes come from
    // comparing the two. Any other status has no result to compare, so the causes are drawn from
    // the status and the lines it printed.
    if (run.exitStatus == 0) {
        const Checked checked = checkText(openSubmission(dir, dir.patch()));
        ASSERT_TRUE(checked.result.consistent());
        causes = likelyCauses(checked.transcript, checked.result);
    } else {
        causes = harnessFailureCauses(std::to_string(run.exitStatus), linesOf(run.out + run.err));
    }
    const std::vector<std::string> keys = keysOf(causes);
    // An empty list demands that no cause is named, as for late-delivery or noisy-log. It has to
    // be settled here, because the comparison at the end would accept any causes for an empty
    // list.
    if (c.keys.empty()) {
        EXPECT_TRUE(keys.empty()) << "full marks, so no cause: " << allEvidence(causes);
        return;
    }
    // The placeholder is not a key that likelyCauses can return, so it must be caught before the
    // keys are compared one by one.
    if (c.keys == std::vector<std::string>{kAnyRecognisedCause}) {
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "unrecognised"), 0) << allEvidence(causes);
        return;
    }
    // std::equal below takes only the start of the second range and reads c.keys.size() elements
    // from it, so the length is asserted first. Further, less likely causes may follow the
    // expected ones.
    ASSERT_GE(keys.size(), c.keys.size()) << allEvidence(causes);
    EXPECT_TRUE(std::equal(c.keys.begin(), c.keys.end(), keys.begin())) << allEvidence(causes);
    if (!c.evidence.empty()) {
        EXPECT_NE(allEvidence(causes).find(c.evidence), std::string::npos) << allEvidence(causes);
    }
}

// The counts in the evidence follow from 8 current levels times 8 message levels, 64 pairs:
// 7+6+...+0 = 28 lie above the current level, and the other 36 lie at or below it.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, CausesOfFaultMode,
    ::testing::Values(
        ModeCase{"", {}, ""},
        ModeCase{"accept-out-of-range",
                 {"out-of-range-accepted"},
                 "on both sides: set -1 gave 7 (should be refused, -1) (2 times); set 8 gave 0"},
        ModeCase{"no-permission-check",
                 {"non-superuser-set"},
                 "set 7 gave 7 (should be refused, -1) as user 1000"},
        ModeCase{"syscall-silent",
                 {"system-call-side-only", "not-delivered"},
                 "none of the 36 messages at or below the current level was in the kernel log"},
        ModeCase{"blank-layout", {"record-field"}, "no \"[\" follows the level name"},
        ModeCase{
            "wrong-level-tag", {"record-level-tag"}, "\"<1>\" for level 0, \"<2>\" for level 1"},
        ModeCase{"late-delivery", {}, ""},
        ModeCase{"keep-suppressed",
                 {"level-comparison-missing"},
                 "28 of 28 messages above the current level reached the log"},
        ModeCase{"noisy-log", {}, ""},
        ModeCase{"crash-child",
                 {"children-killed"},
                 "killed by signal 9 (SIGKILL) in 64 children: every log call"},
        // The set call takes whatever a register held as its level.
        ModeCase{"argcount=0", {kAnyRecognisedCause}, ""}, ModeCase{"argcount=2", {}, ""},
        ModeCase{"argcount=3",
                 {"system-call-side-only", "set-get-wrong"},
                 "gave -1 to set 0, 1, 2, 3, 4, 5, 6, 7 and get at level 0, 1, 2, 3, 4, 5, 6, 7"},
        ModeCase{"read-fail=5", {"kernel-log-read"}, "An error occured (1)"},
        ModeCase{"clear-fail", {"kernel-log-clear"}, "An error occured (2)"},
        ModeCase{"log-daemon", {}, ""},
        ModeCase{"hang-call=1",
                 {"never-returns"},
                 "killed by signal 9 (SIGKILL) in 1 child: the log call at level 0: message 0"}),
    [](const ::testing::TestParamInfo<ModeCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, and no
        // empty or repeated one. "hang-call=1" becomes "hang_call_1" and the mode without faults
        // becomes "none"; two modes that differ only in punctuation would collide.
        std::string name = param.param.faults[0] == '\0' ? "none" : param.param.faults;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

TEST(LikelyCauses, AnUnrecognisedFailureSaysSoRatherThanGuess) {
    const std::vector<LikelyCause> causes =
        harnessFailureCauses("127", {"./runTest.out: symbol lookup error"});
    // The fallback has to stand alone, and causes[0] below needs it to be there.
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causeKeyName(causes[0].key), "unrecognised");
    EXPECT_NE(causes[0].cause.find("do not recognise"), std::string::npos);
    EXPECT_EQ(causes[0].evidence[0], "the harness ended with status 127");
}

// The boundary of the level comparison, made by hand from a correct run:
// the message at the current level is lost in every pass.
TEST(LikelyCauses, TheDiagonalMissingIsTheBoundaryOfTheComparison) {
    Checked checked = checkText(fixtureTranscript("none"));
    for (Pass& pass : checked.transcript.passes) {
        for (Pair& pair : pass.pairs) {
            if (pair.level == pass.current) {
                // Both sides lose the message, so the fault does not look like one of the library
                // or the system call alone. The claimed score goes to 0 along with the record.
                for (PairSide& side : pair.sides) {
                    side.found = false;
                    side.claimedScore = 0;
                }
            }
        }
    }
    // The result was computed from the transcript before the edit. It has to be made again, or
    // likelyCauses would be given an edited transcript with the verdict on the correct one.
    checked.result = checkTranscript(checked.transcript);
    const std::vector<LikelyCause> causes = likelyCauses(checked.transcript, checked.result);
    ASSERT_FALSE(causes.empty());
    EXPECT_EQ(causeKeyName(causes[0].key), "level-boundary") << allEvidence(causes);
    // One message in each of 8 passes on 2 sides makes 16 lost records, at 5 points each.
    EXPECT_EQ(causes[0].pointsLost, 80);
    EXPECT_EQ(keysOf(causes).size(), 1u) << "nothing else is wrong: " << allEvidence(causes);
}

// A correct run edited by hand into one fault, for the patterns the
// simulator's modes do not make.
struct HandMadeFault {
    const char* name;
    // Called once for each side of a pair, so an edit should change only pair.sides[side]; a
    // change to the pair itself would be made twice.
    std::function<void(Pass&, Pair&, Side)> edit; // on every pair of every pass, each side
    std::vector<std::string> keys;                // the first causes' keys
    std::string evidence;                         // a piece of their evidence
    bool refuseLevelCalls = false;                // every set and get answers -1
};

// Makes a suppressed message appear in the log. The record is the same whatever the pair's level,
// so it suits cases about a message being present, not about what its record says.
void leak(Pair& pair, Side side) {
    pair.sides[side].found = true;
    pair.sides[side].record = "<7>[    1.000000] PROC_DEBUG [runTest.out, 99]: leaked\n";
}

// Turns a set or get check into a refusal on both sides at once, or leaves it alone when the case
// does not ask for that.
void refuse(LevelCheck& check, bool refused) {
    if (refused) {
        check.returned[kLibrary] = -1;
        check.returned[kHarness] = -1;
    }
}

TEST(LikelyCauses, HandMadeFaultsAreNamed) {
    const std::vector<HandMadeFault> cases = {
        {"messages below the level lost, those above it kept",
         [](Pass& pass, Pair& pair, Side side) {
             // The message at the current level meets neither condition, since it is delivered,
             // and stays as it was. Losing it too would mix in the boundary fault that has its own
             // test.
             if (pair.level < pass.current) {
                 pair.sides[side].found = false;
             } else if (!pair.delivered) {
                 leak(pair, side);
             }
         },
         {"level-comparison-reversed"},
         "and 28 messages below it did not"},
        {"the message one above the level kept",
         [](Pass& pass, Pair& pair, Side side) {
             // Passes 0 to 6 each have one such message and pass 7 has none, which gives the 7 of
             // 28.
             if (pair.level == pass.current + 1) {
                 leak(pair, side);
             }
         },
         {"level-boundary-high"},
         "7 of 28 messages above the current level reached the log"},
        {"one message far above the level kept",
         [](Pass& pass, Pair& pair, Side side) {
             // A single pair, five levels above the current one, so that neither the boundary nor
             // a missing comparison explains it.
             if (pass.current == 0 && pair.level == 5) {
                 leak(pair, side);
             }
         },
         {"above-level-kept"},
         "1 of 28 messages above the current level reached the log (level 0: message 5)"},
        {"the level name wrong on the library side only",
         [](Pass&, Pair& pair, Side side) {
             PairSide& found = pair.sides[side];
             const std::string name(LevelNames[std::size_t(pair.level)]);
             // The name is looked for only in a record that should be there: on an empty one, find
             // would return npos and replace would throw. Sparing the other side is what puts
             // library-side-only first among the keys.
             if (side == kLibrary && found.found && pair.delivered) {
                 found.record.replace(found.record.find(name), name.size(), "PROC_WHATEVER");
                 found.claimedScore = 4;
             }
         },
         {"library-side-only", "record-level-name"},
         "\"PROC_WHATEVER\" for level 0 (PROC_OVERRIDE)"},
        {"the log call answering another value",
         [](Pass& pass, Pair& pair, Side side) {
             // At level 7 all eight messages are delivered, hence 8 calls.
             if (pass.current == 7 && pair.delivered) {
                 pair.sides[side].returned = 99;
             }
         },
         {"log-return-wrong"},
         "returned 99 in 8 calls"},
        {"the level tag written into the text",
         [](Pass&, Pair& pair, Side side) {
             PairSide& found = pair.sides[side];
             // From "<0>[    1.000000] PROC_OVERRIDE ..." the erase takes 15 characters starting
             // at index 3, up to and including the first "] ", and leaves "<0>PROC_OVERRIDE ...".
             // The fixed 3 holds because a level tag has one digit.
             if (found.found && pair.delivered) {
                 // What the harness cuts from "<4>[time] <n>NAME ...": the
                 // kernel's own tag and timestamp go to the record before.
                 found.record.erase(3, found.record.find("] ") + 2 - 3);
                 found.claimedScore = 1;
             }
         },
         {"record-level-in-text"},
         "a record as the harness read it: <0>PROC_OVERRIDE [runTest.out, "},
        {"no call reaching the kernel",
         [](Pass&, Pair& pair, Side side) {
             // Applies to suppressed messages as well, so that every log call fails. Together with
             // the refused set and get calls, this leaves no call that works.
             pair.sides[side].found = false;
             pair.sides[side].returned = -1;
         },
         {"syscall-table-missing"},
         "on both sides: every log call returned -1 and no message reached the log",
         true},
    };
    for (const HandMadeFault& c : cases) {
        SCOPED_TRACE(c.name);
        Checked checked = checkText(fixtureTranscript("none"));
        for (Pass& pass : checked.transcript.passes) {
            for (Pair& pair : pass.pairs) {
                for (const Side side : kSides) {
                    c.edit(pass, pair, side);
                }
            }
            // The answers of set and get lie outside the pairs, both in each pass and in the
            // separate level tests, so the edit above never reaches them and both places are
            // refused here.
            for (LevelCheck& check : pass.checks) {
                refuse(check, c.refuseLevelCalls);
            }
        }
        for (LevelCheck& check : checked.transcript.levelTests) {
            refuse(check, c.refuseLevelCalls);
        }
        checked.result = checkTranscript(checked.transcript);
        const std::vector<LikelyCause> causes = likelyCauses(checked.transcript, checked.result);
        const std::vector<std::string> keys = keysOf(causes);
        ASSERT_GE(keys.size(), c.keys.size()) << allEvidence(causes);
        EXPECT_TRUE(std::equal(c.keys.begin(), c.keys.end(), keys.begin())) << allEvidence(causes);
        EXPECT_NE(allEvidence(causes).find(c.evidence), std::string::npos) << allEvidence(causes);
    }
}

} // namespace
} // namespace proclog::testing
