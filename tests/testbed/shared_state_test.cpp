// One simulated kernel for a process and every child it forks.
#include <gtest/gtest.h>

#include "proclog_contract.h"
#include "sim_run.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

using SharedState = SimulatorTest;

TEST_F(SharedState, ChildrenAndParentSeeOneLevelAndOneRingBuffer) {
    // The parent skips the ops its child runs and waits at the matching join before going on, so
    // the child's set and both descendants' logs are finished when the parent reaches get. That
    // makes the order fixed without any sleeping.
    const SimRun run = runSim({"comm",
                               "parent",
                               "klog",
                               "5",
                               "0",
                               "fork",
                               "comm",
                               "child",
                               "set",
                               "2",
                               "log",
                               "2",
                               "from the child",
                               "fork",
                               "log",
                               "1",
                               "from the grandchild",
                               "join",
                               "join",
                               "get",
                               "klog",
                               "4",
                               "4096",
                               "log",
                               "3",
                               "dropped now",
                               "klog",
                               "4",
                               "4096"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto joins = run.callsOf("join");
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0]["ret"], 0);
    EXPECT_EQ(joins[1]["ret"], 0);
    // A join is printed after its wait returns, so the inner one comes first: joins[0] is the
    // grandchild and joins[1] the child whose pid the record must carry.
    const std::string childPid = std::to_string(joins[1]["child"].get<int>());
    // get returns the raw result, a base plus the level, so the child's level 2 shows as the base
    // plus 2.
    EXPECT_EQ(run.callsOf("get").back()["ret"], PROCLOG_GET_RESULT_BASE + 2);
    const auto reads = run.callsOf("klog");
    const std::string text = textOf(reads[1]);
    EXPECT_NE(text.find("PROC_CRITICAL [child, " + childPid + "]: from the child\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("from the grandchild"), std::string::npos);
    // The previous read cleared the ring, and a level 3 message is above the current level 2, so
    // nothing is left to return.
    EXPECT_EQ(reads[2]["ret"], 0) << "the level a child set holds for the parent";
}

TEST_F(SharedState, AChildKilledHoldingTheLockDoesNotStopTheOthers) {
    std::vector<std::string> ops;
    for (int i = 0; i < 150; ++i) {
        ops.insert(ops.end(), {"longlog", "1", "1000"}); // a full ring: long reads
    }
    // Twenty readers are killed in turn while looping over the full log. The ops after them need
    // the simulator's state again, and level 5 lets the level 1 message through.
    ops.insert(ops.end(), {"killreaders", "20", "set", "5", "get", "log", "1", "still here", "klog",
                           "4", "2048"});
    const SimRun run = runSim(ops);
    // Checked before the exit status, because a lock that is never released shows up as runSim's
    // 60-second limit expiring.
    ASSERT_FALSE(run.process.timedOut) << "a dead holder's lock was never taken over";
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    EXPECT_EQ(run.callsOf("get")[0]["ret"], PROCLOG_GET_RESULT_BASE + 5);
    EXPECT_NE(textOf(run.callsOf("klog")[0]).find("still here"), std::string::npos);
}

} // namespace
} // namespace proclog::testing
