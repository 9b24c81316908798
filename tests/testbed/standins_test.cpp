// The stand-in libraries on their own, and the event log they and the
// simulator keep.
#include <csignal>

#include <gtest/gtest.h>

#include "proclog_calls.h"
#include "proclog_contract.h"
#include "sim_run.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

using EventLog = SimulatorTest;

// Without the simulator the stand-ins' calls go to this machine's kernel,
// which carries no facility. 335 to 337 are free up to Linux 6.10 (ENOSYS);
// later x86_64 kernels gave them to other calls: uretprobe kills a caller
// outside its trampoline with SIGILL, the others refuse the stand-ins'
// arguments with an error of their own. Either way no call may come back as
// a facility's answer: every one fails, and the simulator saw nothing.
TEST(StandIns, WithoutTheSimulatorTheCallsReachTheRealKernel) {
    for (const std::vector<std::string>& ops : {std::vector<std::string>{"log", "1", "x"},
                                                {"rawlog", "1", "x"},
                                                {"set", "1"},
                                                {"rawset", "1"},
                                                {"get"},
                                                {"rawget"}}) {
        SCOPED_TRACE(ops[0]);
        const SimRun run = runSim(ops, {.faults = "", .preload = false});
        if (run.process.signal == SIGILL) {
            continue;
        }
        ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
        ASSERT_EQ(run.calls.size(), 1u);
        EXPECT_EQ(run.calls[0]["ret"], -1);
        EXPECT_NE(run.calls[0]["errno"], 0);
        EXPECT_TRUE(run.events.empty()) << "no simulator, no facility events";
    }
}

TEST(StandIns, ConnectorHandsOutTheContractsRequests) {
    const SimRun run =
        runSim({"getcall", "setreq", "-1", "getreq"}, {.faults = "", .preload = false});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    EXPECT_EQ(run.calls[0]["ret"], PROCLOG_DEFAULT_NR_LOG);
    EXPECT_EQ(run.calls[1]["request"], (nlohmann::json{{"callNumber", PROCLOG_DEFAULT_NR_SET},
                                                       {"argCount", 1},
                                                       {"firstArg", 0xFFFFFFFFu},
                                                       {"secondArg", 0}}));
    EXPECT_EQ(run.calls[2]["request"], (nlohmann::json{{"callNumber", PROCLOG_DEFAULT_NR_GET},
                                                       {"argCount", 0},
                                                       {"firstArg", 0},
                                                       {"secondArg", 0}}));
}

// A kernel's numbers are its patch's: PROCLOG_CALLS gives them to the
// simulator and the stand-ins alike, and the connector reports them.
TEST(StandIns, TakeTheNumbersTheyAreGiven) {
    const SimRun run =
        runSim({"getcall", "setreq", "2", "getreq", "log", "3", "moved\n", "rawset", "5", "rawget"},
               {.faults = ""}, "463,464,465");
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    EXPECT_EQ(run.calls[0]["ret"], 463);
    EXPECT_EQ(run.calls[1]["request"]["callNumber"], 464);
    EXPECT_EQ(run.calls[2]["request"]["callNumber"], 465);
    EXPECT_EQ(run.calls[3]["ret"], 3) << "the library's log reached the simulator";
    EXPECT_EQ(run.calls[4]["ret"], PROCLOG_SET_RESULT_BASE + 5);
    EXPECT_EQ(run.calls[5]["ret"], PROCLOG_GET_RESULT_BASE + 5);
    EXPECT_EQ(run.eventsOf("getPROC_LOG_CALL")[0]["result"], 463);
}

TEST(StandIns, NumbersThatAreNotThreeDistinctOnesAreRefused) {
    struct Case {
        const char* text;
        bool good;
    };
    for (const Case& c : {Case{"463,464,465", true}, Case{"0,1,2", true}, Case{"463,464", false},
                          Case{"463,464,465,466", false}, Case{"463,463,465", false},
                          Case{"463,464,4096", false}, Case{"-1,464,465", false},
                          Case{"463, 464,465", false}, Case{"", false}, Case{"a,b,c", false}}) {
        SCOPED_TRACE(c.text);
        ProclogCalls calls{1, 2, 3};
        EXPECT_EQ(proclogParseCalls(c.text, &calls) == 1, c.good);
        if (!c.good) {
            EXPECT_EQ(calls.log, 1) << "left as it was";
        }
    }
    const SimRun run = runSim({"get"}, {.faults = ""}, "335,335,337");
    EXPECT_EQ(run.process.exitStatus, 72);
    EXPECT_NE(run.process.err.find("PROCLOG_CALLS is not three distinct numbers"),
              std::string::npos)
        << run.process.err;
}

TEST(StandIns, InterpretationIsNotTheIdentity) {
    struct Case {
        const char* op;
        int raw;
        int level;
    };
    const std::vector<Case> cases = {
        {"interpset", PROCLOG_SET_RESULT_BASE + 0, 0},
        {"interpset", PROCLOG_SET_RESULT_BASE + 7, 7},
        {"interpset", -1, -1},
        {"interpset", 5, -1},
        {"interpset", -100, -1},
        {"interpset", PROCLOG_GET_RESULT_BASE + 3, -1},
        {"interpget", PROCLOG_GET_RESULT_BASE + 4, 4},
        {"interpget", 4, -1},
        {"interpget", -1, -1},
        {"interpget", PROCLOG_SET_RESULT_BASE + 4, -1},
    };
    std::vector<std::string> ops;
    for (const Case& c : cases) {
        ops.insert(ops.end(), {c.op, std::to_string(c.raw)});
    }
    const SimRun run = runSim(ops, {.faults = "", .preload = false});
    ASSERT_EQ(run.calls.size(), cases.size()) << run.process.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].op) + " " + std::to_string(cases[i].raw));
        EXPECT_EQ(run.calls[i]["ret"], cases[i].level);
    }
}

TEST_F(EventLog, RecordsEveryCallWithItsCallerArgumentWordsAndResult) {
    const SimRun run =
        runSim({"pid", "log", "2", "say \"hi\"\n", "rawlog", "9", "x", "fork", "user", "rawset",
                "0xFFFFFFFF", "join", "get", "getcall", "setreq", "3", "klog", "4", "100"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const int pid = run.callsOf("pid")[0]["ret"];
    const auto logs = run.eventsOf("log");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0]["pid"], pid);
    EXPECT_EQ(logs[0]["euid"], 0);
    EXPECT_EQ(logs[0]["via"], "library");
    EXPECT_EQ(logs[0]["text"], "say \"hi\"\n");
    EXPECT_EQ(logs[0]["args"][1], 2u);
    EXPECT_NE(logs[0]["args"][0], 0u) << "the text's address";
    EXPECT_EQ(logs[0]["result"], 2);
    EXPECT_EQ(logs[1]["via"], "syscall");
    EXPECT_EQ(logs[1]["result"], -1);
    EXPECT_EQ(logs[1]["errno"], EINVAL);

    const auto sets = run.eventsOf("set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NE(sets[0]["pid"], pid);
    EXPECT_EQ(sets[0]["euid"], 1000);
    EXPECT_EQ(sets[0]["args"], nlohmann::json::array({4294967295u})) << "not sign-extended";
    EXPECT_EQ(sets[0]["errno"], EINVAL);
    EXPECT_EQ(run.eventsOf("get")[0]["args"], nlohmann::json::array());
    EXPECT_EQ(run.eventsOf("get")[0]["result"], PROCLOG_GET_RESULT_BASE + PROCLOG_DEFAULT_LEVEL);
    EXPECT_EQ(run.eventsOf("getPROC_LOG_CALL")[0]["result"], PROCLOG_DEFAULT_NR_LOG);
    EXPECT_EQ(run.eventsOf("retrieve_set_level_params")[0]["request"]["firstArg"], 3);
    EXPECT_EQ(run.eventsOf("klogctl")[0]["args"], nlohmann::json::array({4, 100}));
    EXPECT_GT(run.eventsOf("klogctl")[0]["result"], 0);
}

// The simulator forwards every other call to the kernel. A caller that
// passes fewer than six words has put nothing past them, so a sanitized
// build also shows the wrapper reading no more than it must.
TEST_F(EventLog, ACallItDoesNotKeepReachesTheKernelWithItsResult) {
    const SimRun run = runSim({"pid", "rawpid"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    ASSERT_EQ(run.calls.size(), 2u) << run.process.err;
    EXPECT_EQ(run.calls[1]["ret"], run.calls[0]["ret"]);
}

} // namespace
} // namespace proclog::testing
