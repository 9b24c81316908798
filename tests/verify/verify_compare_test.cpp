// A claim set against the re-run of its patch: real runs of the harness
// under the simulator, once as the facility should behave and once with the
// permission check missing (two set-level refusals and the entries after
// them come out otherwise).
#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "verify/compare.h"

namespace proclog {
namespace {

using testing::HarnessWorkdir;
using testing::openSubmission;
using testing::runHarness;

std::string simulatedRun(const std::string& faults) {
    const HarnessWorkdir dir;
    EXPECT_EQ(runHarness(dir, faults).exitStatus, 0);
    return openSubmission(dir, dir.patch());
}

class VerifyCompare : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        soundText = simulatedRun("");
        soundAgainText = simulatedRun("");
        sound = new CheckedRun(checkedRun(soundText));
        soundAgain = new CheckedRun(checkedRun(soundAgainText));
        unchecked = new CheckedRun(checkedRun(simulatedRun("no-permission-check")));
    }
    static void TearDownTestSuite() {
        delete sound;
        delete soundAgain;
        delete unchecked;
    }
    static inline std::string soundText;
    static inline std::string soundAgainText;
    static CheckedRun* sound;
    static CheckedRun* soundAgain;
    static CheckedRun* unchecked;
};
CheckedRun* VerifyCompare::sound = nullptr;
CheckedRun* VerifyCompare::soundAgain = nullptr;
CheckedRun* VerifyCompare::unchecked = nullptr;

TEST_F(VerifyCompare, AnotherRunOfTheSameFacilityAgreesThoughIdsAndMessagesDiffer) {
    ASSERT_NE(soundText, soundAgainText);
    const Comparison comparison = compareRuns(*sound, *soundAgain);
    EXPECT_TRUE(comparison.agree());
    EXPECT_TRUE(comparison.entries.empty());
}

TEST_F(VerifyCompare, AClaimOfBetterScoresShowsEveryDifference) {
    // The student's kernel lacks the check; their claim is the sound run.
    const Comparison comparison = compareRuns(*sound, *unchecked);
    EXPECT_FALSE(comparison.agree());
    EXPECT_FALSE(comparison.tallyDifferences.empty());
    EXPECT_FALSE(comparison.levelDifferences.empty());
    for (const EntryDifference& entry : comparison.entries) {
        EXPECT_FALSE(entry.nondeterministic);
        EXPECT_NE(entry.claimed, entry.rerun);
    }
}

TEST_F(VerifyCompare, WhatTwoRerunsDisagreeOnIsTheKernelsChanceNotTheClaims) {
    // The second re-run came out as the claim: the facility decides those
    // places by chance, so they are shown but not held against the claim.
    const Comparison comparison = compareRuns(*unchecked, *sound, unchecked);
    EXPECT_TRUE(comparison.agree());
    EXPECT_FALSE(comparison.notes.empty());
    for (const EntryDifference& entry : comparison.entries) {
        EXPECT_TRUE(entry.nondeterministic);
    }
}

TEST_F(VerifyCompare, TwoRerunsThatDisagreeExcuseOnlyAClaimThatMatchesOneOfThem) {
    // Where the claim (the sound run) differs from the first re-run, the
    // second gives a third answer: the boots disagree, yet the claim is
    // neither of them, so it is held against the claim.
    CheckedRun neither = *unchecked;
    for (const Side side : kSides) {
        auto& entries = neither.check.entries[side];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i < sound->check.entries[side].size() &&
                sound->check.entries[side][i] != unchecked->check.entries[side][i]) {
                entries[i] = unchecked->check.entries[side][i] + 1000;
            }
        }
        for (std::size_t i = 0; i < neither.transcript.levelTests.size(); ++i) {
            neither.transcript.levelTests[i].returned[side] += 1000;
        }
    }
    const Comparison comparison = compareRuns(*sound, *unchecked, &neither);
    EXPECT_FALSE(comparison.agree());
    ASSERT_FALSE(comparison.entries.empty());
    for (const EntryDifference& entry : comparison.entries) {
        EXPECT_FALSE(entry.nondeterministic);
    }
    EXPECT_FALSE(comparison.levelDifferences.empty());
    EXPECT_FALSE(comparison.tallyDifferences.empty());
}

TEST_F(VerifyCompare, AClaimThatWasNotMadeOnAKernelIsFlagged) {
    // Under the simulator there is no kernel image for the harness to sum.
    CheckedRun onKernel = *soundAgain;
    onKernel.transcript.ksum = "1 2 /mnt/sysroot/boot/vmlinuz";
    const Comparison comparison = compareRuns(*sound, onKernel);
    ASSERT_EQ(comparison.headerFlags.size(), 1u);
    EXPECT_NE(comparison.headerFlags[0].find("checks no kernel image"), std::string::npos);

    CheckedRun otherImage = onKernel;
    otherImage.transcript.ksum = "3 4 /mnt/sysroot/boot/vmlinuz";
    const Comparison another = compareRuns(onKernel, otherImage);
    ASSERT_EQ(another.headerFlags.size(), 1u);
    EXPECT_NE(another.headerFlags[0].find("is not the image of this patch's kernel"),
              std::string::npos);
}

TEST_F(VerifyCompare, AnImageOfAnotherRecipeOrBuilderIsANoteNotAFlag) {
    CheckedRun claim = *soundAgain;
    claim.transcript.ksum = "1 2 /mnt/sysroot/boot/vmlinuz";
    CheckedRun rerun = claim;
    rerun.transcript.ksum = "3 4 /mnt/sysroot/boot/vmlinuz";
    rerun.transcript.kbuild = "#2 Thu Jan  1 00:00:00 UTC 1970";
    struct Case {
        std::string kbuild;
        std::string note;
    };
    for (const Case& c : {Case{"#1 Thu Jan  1 00:00:00 UTC 1970", "an earlier recipe"},
                          Case{"#3 Thu Jan  1 00:00:00 UTC 1970", "another recipe"},
                          Case{"#1 SMP PREEMPT_DYNAMIC Debian 6.1.0", "built elsewhere"},
                          Case{"#x Thu Jan  1 00:00:00 UTC 1970", "built elsewhere"}}) {
        claim.transcript.kbuild = c.kbuild;
        const Comparison comparison = compareRuns(claim, rerun);
        EXPECT_TRUE(comparison.headerFlags.empty()) << c.kbuild;
        ASSERT_EQ(comparison.notes.size(), 1u) << c.kbuild;
        EXPECT_NE(comparison.notes[0].find(c.note), std::string::npos) << comparison.notes[0];
    }
}

} // namespace
} // namespace proclog
