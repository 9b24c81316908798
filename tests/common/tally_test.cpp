// The tally lines that close every transcript.
#include <climits>

#include <gtest/gtest.h>

#include "common/tally.h"

namespace proclog {
namespace {

TEST(TallyLine, SumsAsWrappingThirtyTwoBitAndCountsEntries) {
    EXPECT_EQ(tallyLine(kLibrarySide, tallyOf({})), "LIB RES: 0 : 0\n");
    EXPECT_EQ(tallyLine(kHarnessSide, tallyOf({1, 0, 1})), "HAR RES: 2 : 3\n");
    // INT_MAX plus 1 wraps to the smallest 32-bit value, while the count beside it still grows to
    // 2; entries may also be negative.
    EXPECT_EQ(tallyLine(kLibrarySide, tallyOf({INT_MAX, 1})), "LIB RES: -2147483648 : 2\n");
    EXPECT_EQ(tallyLine(kLibrarySide, tallyOf({-5, 2})), "LIB RES: -3 : 2\n");
}

} // namespace
} // namespace proclog
