// The time left on verify's progress line: estimated when a student
// finishes, counted down while none does.
#include <gtest/gtest.h>

#include "verify/time_left.h"

namespace proclog {
namespace {

TEST(TimeLeft, NeverGrowsWhileNothingFinishes) {
    struct Step {
        double elapsed;
        std::size_t done;
        double left;
    };
    // Four students; the first takes 10 s, then nothing for 40 s, then two more.
    const std::vector<Step> steps = {
        {5, 0, -1},  {10, 1, 30}, {11, 1, 29}, {25, 1, 15}, {50, 1, 0},
        {60, 2, 60}, {61, 2, 59}, {90, 3, 30}, {95, 3, 25}, {100, 4, 0},
    };
    TimeLeft timeLeft;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.elapsed);
        EXPECT_DOUBLE_EQ(timeLeft.at(step.elapsed, step.done, 4), step.left);
    }
}

} // namespace
} // namespace proclog
