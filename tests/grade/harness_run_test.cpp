// The reader follows the harness as it is: real runs under the simulator,
// one per fault mode, all read whole and consistent.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness_fixture.h"
#include "probe_fixture.h"

namespace proclog {
namespace {

using testing::checkText;

class HarnessRun : public ::testing::TestWithParam<const char*> {};

// Runs the harness in one fault mode, opens what it submitted with the same patch, and checks the
// transcript.
TEST_P(HarnessRun, TranscriptIsReadWholeAndConsistent) {
    std::string why;
    // A machine without the simulator skips these tests and does not fail them.
    if (!testing::simulatorAvailable(why)) {
        GTEST_SKIP() << why;
    }
    const testing::HarnessWorkdir dir(std::string("--- patch for ") + GetParam() + "\n");
    const testing::ProcessResult run = testing::runHarness(dir, GetParam());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto [transcript, result] = checkText(testing::openSubmission(dir, dir.patch()));
    // The message is evaluated only on failure, so front() is not called on the empty list of a
    // consistent run.
    EXPECT_TRUE(result.consistent())
        << result.problems.front().line << ": " << result.problems.front().reason;
    // Asserted because the next line dereferences it.
    ASSERT_TRUE(result.recomputed[kLibrary]);
    // A fault may change what entries score but not how many there are, so the count is the same
    // in each mode.
    EXPECT_EQ(result.recomputed[kLibrary]->count, 133u);
    EXPECT_EQ(result.recomputed[kHarness]->count, 133u);
}

INSTANTIATE_TEST_SUITE_P(FaultModes, HarnessRun,
                         ::testing::Values("", "syscall-silent", "blank-layout", "late-delivery=3",
                                           "late-delivery=12", "keep-suppressed", "noisy-log",
                                           "wrong-level-tag", "crash-child", "accept-out-of-range",
                                           "no-permission-check", "argcount=3", "log-daemon"));

} // namespace
} // namespace proclog
