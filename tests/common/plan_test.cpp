// The plan's totals, which the level and delivery sequences must add up to,
// and the scoring rule's rounding.
#include <gtest/gtest.h>

#include "common/plan.h"

namespace proclog {
namespace {

TEST(Plan, EverySideGetsTheSuitesEntriesAndBestSum) {
    EXPECT_EQ(kLevelTestEntries, 9);
    EXPECT_EQ(kDeliveredPairs, 36);
    EXPECT_EQ(kSuppressedPairs, 28);
    EXPECT_EQ(kEntriesPerSide, 133);
    EXPECT_EQ(kBestSum, 277);
}

TEST(ScoringRule, HalfAPointPerContainedEntryRoundsUp) {
    // k contained entries of five give 0, 1, 1, 2, 2, 3; exact fields win when more.
    const int contained[] = {0, 1, 1, 2, 2, 3};
    for (int k = 0; k <= 5; ++k) {
        EXPECT_EQ(scoreFrom(0, k), contained[k]) << k;
    }
    EXPECT_EQ(scoreFrom(4, 5), 4);
    EXPECT_EQ(scoreFrom(1, 5), 3);
}

TEST(ExpectedFields, CarryTagNameProcessPidAndMessage) {
    EXPECT_EQ(expectedFieldsFor(6, 4242, "abc\n"),
              (ExpectedFields{"<6>", "PROC_INFO", "runTest.out", "4242", "abc\n"}));
}

} // namespace
} // namespace proclog
