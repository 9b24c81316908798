// The call channels against the kernel simulator: call patterns from its
// event log, trace lines from the probe's transcript.
#include <string>

#include <gtest/gtest.h>

#include "test_names.h"

#include "probe_fixture.h"
#include "simulator_test.h"

namespace proclog {
namespace {

using nlohmann::json;
using testing::ProbeRun;
using testing::runProbe;

using Channels = testing::SimulatorTest;

// The probe's first line holds its own pid, which differs on each run, so it is cut off and the
// rest can be compared as a whole. With no newline at all, find gives npos, npos + 1 wraps to 0,
// and the full output comes back.
std::string traceOf(const ProbeRun& run) {
    const std::string& out = run.process.out;
    return out.substr(out.find('\n') + 1); // after the probe's pid line
}

// Checks the shape that both channels must produce: four calls that log a bare newline, the
// measured call at index 4, then four more newlines, all from one process. Only via differs
// between the channels.
void expectNineCallPattern(const std::vector<json>& logs, int level, const std::string& text,
                           const std::string& via) {
    ASSERT_EQ(logs.size(), 9u);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i]["via"], via) << i;
        // The kernel side records argument words as unsigned, so level must not be negative here:
        // the cast would turn -1 into 2^64 - 1.
        EXPECT_EQ(logs[i]["args"][1], static_cast<std::uint64_t>(level)) << i;
        EXPECT_EQ(logs[i]["text"], i == 4 ? text : "\n") << i;
        EXPECT_EQ(logs[i]["pid"], logs[0]["pid"]) << "one child makes all nine calls";
    }
}

TEST_F(Channels, LibraryLogCallIsNineCallsInOneChild) {
    const ProbeRun run = runProbe({"log", "0", "3", "message\n"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const std::vector<json> logs = run.eventsOf("log");
    expectNineCallPattern(logs, 3, "message\n", "library");
    // The calls must come from a forked child, not from the probe that reports them.
    EXPECT_NE(logs[0]["pid"], run.probePid);
    EXPECT_EQ(traceOf(run), " -- Invoking Proc Log call -- \n\tvia library\n\t\tlevel:3\n"
                            "\tchild finished with return code: 0\nresult: " +
                                std::to_string(logs[0]["pid"].get<int>()) + " 3\n");
}

TEST_F(Channels, HarnessLogCallAsksForTheNumberBeforeEachOfNineSyscalls) {
    const ProbeRun run = runProbe({"log", "1", "5", "other text\n"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    expectNineCallPattern(run.eventsOf("log"), 5, "other text\n", "syscall");
    std::string order;
    // Folds the event stream into one letter per event, n for a number lookup and L for a log
    // call, while other kinds add nothing. A number fetched once and reused would give nLLLLLLLLL
    // instead of nine nL pairs.
    for (const json& event : run.events) {
        const std::string kind = event["event"];
        order += kind == "getPROC_LOG_CALL" ? "n" : kind == "log" ? "L" : "";
    }
    EXPECT_EQ(order, "nLnLnLnLnLnLnLnLnL");
    EXPECT_NE(traceOf(run).find("\tvia syscall interface\n\t\tlevel:5\n"), std::string::npos);
}

TEST_F(Channels, OnlyTheFifthCallsResultComesBack) {
    // Level 9 is refused by every call; the measured one reports -1 raw.
    const ProbeRun run = runProbe({"log", "1", "9", "refused\n"});
    const std::vector<json> logs = run.eventsOf("log");
    ASSERT_EQ(logs.size(), 9u);
    EXPECT_EQ(logs[4]["result"], -1);
    // The space before and the newline after pin -1 to the last field of the result line, which is
    // the return value and not the child's pid.
    EXPECT_NE(traceOf(run).find(" -1\n"), std::string::npos) << traceOf(run);
}

TEST_F(Channels, ChildKilledBySignalShowsRawStatusAndNoResult) {
    const ProbeRun run = runProbe({"log", "0", "2", "fatal\n"}, "crash-child");
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    // This is the raw wait status, not an exit code: death by signal 9 gives 9, while a normal
    // exit with code 3 would give 3 << 8, or 768.
    EXPECT_NE(traceOf(run).find("\tchild finished with return code: 9\nresult: "),
              std::string::npos)
        << traceOf(run);
    // The last six characters are the return value field. It reads -100 when the child ended
    // without handing a result back, as in the argcount=3 cases below.
    EXPECT_EQ(traceOf(run).substr(traceOf(run).size() - 6), " -100\n");
}

struct RequestCase {
    const char* faults;
    const char* op; // set or get
    const char* level;
    bool called;        // whether the child makes the system call at all
    json args;          // its argument words as the kernel got them; null: not checked
    const char* result; // the raw result returned; nullptr: not checked
};

class HarnessLevelRequest : public Channels, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(HarnessLevelRequest, PassesTheRequestedArgumentsUnextended) {
    const RequestCase& c = GetParam();
    std::vector<std::string> args = {c.op, "1"};
    if (std::string(c.op) == "set") {
        // Only set takes a level. The probe reads its arguments as one run of operations, so an
        // empty level after get would be taken for the next operation and end the probe with
        // status 64.
        args.emplace_back(c.level);
    }
    const ProbeRun run = runProbe(args, c.faults);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const std::vector<json> calls = run.eventsOf(c.op);
    // Fatal on purpose, since the lines below index calls[0]. With called false, it proves that
    // the system call was not made at all.
    ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
    if (c.called) {
        EXPECT_NE(calls[0]["pid"], run.probePid);
        if (!c.args.is_null()) {
            EXPECT_EQ(calls[0]["args"], c.args);
        }
    }
    // Expected in every case, even where no system call is made: the child still exits normally
    // with 0, and only the result tells the cases apart.
    const std::string childLine = "\tvia harness\n\tchild finished with return code: 0\nresult: ";
    EXPECT_NE(traceOf(run).find(childLine), std::string::npos) << traceOf(run);
    if (c.result != nullptr) {
        // The closing newline makes the match exact; without it an expected -1 would also be found
        // in -100.
        EXPECT_NE(traceOf(run).find(childLine + c.result + "\n"), std::string::npos)
            << traceOf(run);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HarnessLevelRequest,
    ::testing::Values(RequestCase{"", "set", "6", true, json::array({6}), "262"},
                      // -1 as an argument word: all ones, widened to 2^32 - 1, not to -1.
                      RequestCase{"", "set", "-1", true, json::array({4294967295ULL}), "-1"},
                      RequestCase{"", "get", "", true, json::array(), "516"},
                      // The number alone: what the kernel finds in the argument register is
                      // not the harness's to choose.
                      RequestCase{"argcount=0", "set", "6", true, json(), nullptr},
                      RequestCase{"argcount=2", "set", "6", true, json::array({6, 4294967295ULL}),
                                  "262"},
                      RequestCase{"argcount=3", "set", "6", false, json(), "-100"},
                      RequestCase{"argcount=3", "get", "", false, json(), "-100"}),
    [](const auto& testCase) {
        // gtest needs a distinct name for each case, so the index is added at the end and keeps
        // names apart even if testName maps two of them to the same text.
        const std::string name =
            testing::testName(std::string(testCase.param.op) + "_" + testCase.param.faults + "_" +
                              testCase.param.level);
        return name + std::to_string(testCase.index);
    });

// Both operations run in one probe and so against the same simulator state: get reports 518 after
// the set to 6, where the fresh process in the cases above reports 516.
TEST_F(Channels, LibraryLevelCallsRunInTheHarnessItself) {
    const ProbeRun run = runProbe({"set", "0", "6", "get", "0"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    EXPECT_EQ(traceOf(run), " -- Invoking Set Level -- \n\tvia library\nresult: 262\n"
                            " -- Invoking Get Level -- \n\tvia library\nresult: 518\n");
    for (const char* kind : {"set", "get"}) {
        ASSERT_EQ(run.eventsOf(kind).size(), 1u);
        EXPECT_EQ(run.eventsOf(kind)[0]["pid"], run.probePid);
    }
}

TEST_F(Channels, UnknownChannelWritesOnlyTheHeading) {
    const ProbeRun run = runProbe({"log", "2", "3", "never\n"});
    // Channel 2 is neither the library (0) nor the harness (1), so no child is started, and the
    // pid and return value both print as -1.
    EXPECT_EQ(traceOf(run), " -- Invoking Proc Log call -- \nresult: -1 -1\n");
    EXPECT_TRUE(run.eventsOf("log").empty());
}

} // namespace
} // namespace proclog
