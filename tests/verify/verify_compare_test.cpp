// A claim set against the re-run of its patch: real runs of the harness
// under the simulator, once as the facility should behave and once with the
// permission check missing (two set-level refusals and the entries after
// them come out otherwise).
#include <gtest/gtest.h>

#include "common/tally.h"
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

// The run with one entry of each side lowered by one point, its tallies
// following, as a run of another boot comes out.
CheckedRun lowered(const CheckedRun& run, std::size_t fromEnd) {
    CheckedRun out = run;
    for (const Side side : kSides) {
        ResultList& entries = out.check.entries[side];
        entries[entries.size() - 1 - fromEnd] -= 1;
        out.check.recomputed[side] = tallyOf(entries);
        out.transcript.claimed[side] = tallyOf(entries);
    }
    return out;
}

ChanceEntries chanceAt(const CheckedRun& run, std::size_t fromEnd) {
    ChanceEntries chance;
    for (const Side side : kSides) {
        chance[side].assign(run.check.entries[side].size(), false);
        chance[side][chance[side].size() - 1 - fromEnd] = true;
    }
    return chance;
}

// The last entry is the search of the message of level 7 at level 7, the
// third from the end that of level 6.
constexpr std::size_t kLastSearch = 0;
constexpr std::size_t kEarlierSearch = 2;

TEST_F(VerifyCompare, AnEntryTheBootMeasuresAsChanceIsExcusedWithItsTally) {
    const CheckedRun boot = lowered(*sound, kLastSearch);
    const Comparison excused = compareRuns(*sound, {{&boot, chanceAt(boot, kLastSearch)}});
    EXPECT_TRUE(excused.agree());
    ASSERT_EQ(excused.entries.size(), 2u);
    EXPECT_TRUE(excused.entries[0].nondeterministic);
    EXPECT_TRUE(excused.tallyDifferences.empty());
    EXPECT_FALSE(excused.notes.empty());

    // Chance measured elsewhere excuses nothing, nor the tallies.
    const Comparison held = compareRuns(*sound, {{&boot, chanceAt(boot, kEarlierSearch)}});
    EXPECT_FALSE(held.agree());
    EXPECT_EQ(held.tallyDifferences.size(), 2u);
}

TEST_F(VerifyCompare, AClaimMadeOfTwoBootsIsNeitherBootsRun) {
    // Boot 1 lost one entry, boot 2 another; the claim has both: each of its
    // entries matches one boot, but no boot is its run.
    const CheckedRun first = lowered(*sound, kLastSearch);
    const CheckedRun second = lowered(*sound, kEarlierSearch);
    const Comparison comparison = compareRuns(*sound, {{&first, {}}, {&second, {}}});
    EXPECT_FALSE(comparison.agree());
    EXPECT_EQ(comparison.tallyDifferences.size(), 2u);
    for (const EntryDifference& entry : comparison.entries) {
        EXPECT_FALSE(entry.nondeterministic);
    }
    // Nor does chance boot 2 measured excuse what differs from boot 1.
    const Comparison mixed = compareRuns(*sound, {{&first, chanceAt(first, kEarlierSearch)},
                                                  {&second, chanceAt(second, kLastSearch)}});
    EXPECT_FALSE(mixed.agree());
}

TEST_F(VerifyCompare, AClaimThatIsTheSecondBootsRunAgreesWithANote) {
    const CheckedRun first = lowered(*sound, kLastSearch);
    const Comparison comparison = compareRuns(*soundAgain, {{&first, {}}, {sound, {}}});
    EXPECT_TRUE(comparison.agree());
    EXPECT_TRUE(comparison.entries.empty());
    ASSERT_EQ(comparison.notes.size(), 1u);
    EXPECT_NE(comparison.notes[0].find("boot 2's run"), std::string::npos) << comparison.notes[0];
}

TEST_F(VerifyCompare, ChanceInTheDeliveriesNeverExcusesALevelTest) {
    // The kernel that refuses nothing, claimed as the sound run: every entry
    // measured as chance still leaves the refusals that differ.
    ChanceEntries everything;
    for (const Side side : kSides) {
        everything[side].assign(unchecked->check.entries[side].size(), true);
    }
    const Comparison comparison = compareRuns(*sound, {{unchecked, everything}});
    EXPECT_FALSE(comparison.agree());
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
