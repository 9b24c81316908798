// Each fault mode makes the one deviation it is named for.
#include <csignal>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "fault_modes.h"
#include "proclog_calls.h"
#include "proclog_contract.h"
#include "sim_run.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

using FaultMode = SimulatorTest;

using testbed::FaultModes;
using testbed::parseFaultModes;

// A successful call returns its base plus the level, so one number tells both which call answered
// and with what level.
constexpr int kSet = PROCLOG_SET_RESULT_BASE;
constexpr int kGet = PROCLOG_GET_RESULT_BASE;

// Operations run in the order given and their results are read back by position or by name. Use
// runSim directly where the program is meant to fail, since this one throws on a nonzero status.
SimRun runFaulty(const std::string& faults, const std::vector<std::string>& ops) {
    SimRun run = runSim(ops, {faults});
    if (run.process.exitStatus != 0 || run.calls.empty()) {
        // Thrown, so the test stops here instead of reading calls that never came.
        throw std::runtime_error("sim_probe under " + faults + " ended with " +
                                 std::to_string(run.process.exitStatus) + ": " + run.process.err);
    }
    return run;
}

// For text read back by a klog operation: true when the piece occurs anywhere in it.
bool holds(const nlohmann::json& call, const std::string& piece) {
    return textOf(call).find(piece) != std::string::npos;
}

TEST(FaultModeList, ParsesNamesValuesAndDefaults) {
    FaultModes modes;
    std::string error;
    // The blanks around names and the comma at the end are part of the test. Names without a value
    // take their defaults, 3 for late-delivery and 1 for clear-fail and hang-call.
    ASSERT_TRUE(parseFaultModes(
        " noisy-log, late-delivery ,read-fail=4,clear-fail,argcount=2,hang-call,", modes, error))
        << error;
    EXPECT_TRUE(modes.noisyLog);
    EXPECT_EQ(modes.lateDelivery, 3u);
    EXPECT_EQ(modes.readFail, 4u);
    EXPECT_EQ(modes.clearFail, 1u);
    EXPECT_EQ(modes.argCount, 2);
    EXPECT_EQ(modes.hangCall, 1u);
    EXPECT_FALSE(modes.crashChild);
    // The same object is parsed into again, so this also shows that modes set by an earlier list
    // do not linger.
    ASSERT_TRUE(parseFaultModes("", modes, error));
    EXPECT_FALSE(modes.noisyLog) << "an empty list is the correct facility";
}

TEST(FaultModeList, RefusesUnknownNamesAndBadValues) {
    // One bad name spoils a list whose other names are good. argcount has no default and does not
    // take 1, counts start at 1, a plain switch such as noisy-log takes no value, and a number may
    // have nothing after it.
    for (const char* list : {"bogus", "noisy-log,nosiy-log", "argcount", "argcount=1",
                             "argcount=-1", "late-delivery=0", "late-delivery=x", "read-fail=0",
                             "hang-call=0", "noisy-log=2", "clear-fail=2x"}) {
        SCOPED_TRACE(list);
        FaultModes modes;
        std::string error;
        EXPECT_FALSE(parseFaultModes(list, modes, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(FaultMode, AnInvalidListStopsTheProcessAtLoad) {
    for (const char* list : {"nosiy-log", "argcount=7"}) {
        SCOPED_TRACE(list);
        // Status 70 and an empty call list are the expected outcome here, which runFaulty would
        // turn into an exception.
        const SimRun run = runSim({"get"}, {list});
        EXPECT_EQ(run.process.exitStatus, 70);
        EXPECT_TRUE(run.calls.empty()) << "main never ran";
        EXPECT_EQ(std::count(run.process.err.begin(), run.process.err.end(), '\n'), 1)
            << run.process.err;
        EXPECT_NE(run.process.err.find("PROCLOG_SIM_FAULTS"), std::string::npos);
    }
}

TEST_F(FaultMode, AcceptOutOfRangeMasksTheLevelInsteadOfRefusing) {
    // Only the low three bits of the level are kept: 8 & 7 is 0 and -1 & 7 is 7. The get after
    // each set shows that the masked level was really stored and not just returned.
    const SimRun run = runFaulty("accept-out-of-range", {"set", "8", "get", "set", "-1", "get"});
    EXPECT_EQ(run.calls[0]["ret"], kSet + 0);
    EXPECT_EQ(run.calls[1]["ret"], kGet + 0);
    EXPECT_EQ(run.calls[2]["ret"], kSet + 7);
    EXPECT_EQ(run.calls[3]["ret"], kGet + 7);
}

TEST_F(FaultMode, NoPermissionCheckLetsAnyUserSetTheLevel) {
    // The level is set as an ordinary user and read back as root, so the change is seen to have
    // taken effect.
    const SimRun run = runFaulty("no-permission-check", {"user", "set", "2", "root", "get"});
    EXPECT_EQ(run.callsOf("set")[0]["ret"], kSet + 2);
    EXPECT_EQ(run.callsOf("get")[0]["ret"], kGet + 2);
}

TEST_F(FaultMode, SyscallSilentLogsOnlyLibraryCalls) {
    const SimRun run = runFaulty("syscall-silent", {"log", "1", "through the library", "rawlog",
                                                    "1", "made directly", "klog", "4", "4096"});
    // The direct call still reports success with its level, so the missing record can be noticed
    // only by reading the log.
    EXPECT_EQ(run.callsOf("rawlog")[0]["ret"], 1);
    EXPECT_TRUE(holds(run.callsOf("klog")[0], "through the library"));
    EXPECT_FALSE(holds(run.callsOf("klog")[0], "made directly"));
}

TEST_F(FaultMode, BlankLayoutDropsTheBracketsCommaAndColon) {
    // The comm operation fixes the process name and pid reports the process id, so the whole line
    // can be compared. The usual "PROC_ERROR [blanky, 12]: hello" becomes "PROC_ERROR blanky 12
    // hello".
    const SimRun run = runFaulty(
        "blank-layout", {"comm", "blanky", "pid", "log", "3", "hello", "klog", "4", "4096"});
    const std::string pid = std::to_string(run.callsOf("pid")[0]["ret"].get<int>());
    EXPECT_EQ(withoutPrefix(textOf(run.callsOf("klog")[0]), 3),
              "PROC_ERROR blanky " + pid + " hello\n");
}

TEST_F(FaultMode, WrongLevelTagIsOneOffWithTheRightName) {
    // The level is raised to 7 first so that the second message is not suppressed. klog 4 empties
    // the log as it reads, so each read holds one message: tag 3 turns into 4, and 7 + 1 wraps to
    // 0.
    const SimRun run = runFaulty("wrong-level-tag", {"set", "7", "log", "3", "a", "klog", "4",
                                                     "4096", "log", "7", "b", "klog", "4", "4096"});
    const auto reads = run.callsOf("klog");
    EXPECT_EQ(textOf(reads[0]).rfind("<4>", 0), 0u);
    EXPECT_TRUE(holds(reads[0], "PROC_ERROR ["));
    EXPECT_EQ(textOf(reads[1]).rfind("<0>", 0), 0u) << "wraps round after 7";
    EXPECT_TRUE(holds(reads[1], "PROC_DEBUG ["));
}

TEST_F(FaultMode, LateDeliveryShowsARecordAfterThatManyReadClears) {
    for (const auto& [faults, waits] : {std::pair{"late-delivery", 3}, {"late-delivery=1", 1}}) {
        SCOPED_TRACE(faults);
        std::vector<std::string> ops = {"log", "1", "late one", "klog", "5", "0", "klog", "9", "0"};
        // One read-clear more than the wait, so the last one is the first that can show the
        // record.
        for (int i = 0; i <= waits; ++i) {
            ops.insert(ops.end(), {"klog", "4", "4096"});
        }
        const SimRun run = runFaulty(faults, ops);
        const auto reads = run.callsOf("klog");
        // reads[0] is the plain clear and reads[1] the unread count, so the read-clears start at
        // index 2. With a wait of 3, those at 2, 3 and 4 come back empty and the one at 5 has the
        // record. The plain clear does not count towards the wait.
        EXPECT_EQ(reads[1]["ret"], 0) << "not in the log while it waits";
        for (int i = 0; i < waits; ++i) {
            EXPECT_EQ(reads[2 + static_cast<std::size_t>(i)]["ret"], 0) << "read-clear " << i;
        }
        EXPECT_TRUE(holds(reads.back(), "late one")) << "a clear does not lose it";
    }
}

TEST_F(FaultMode, KeepSuppressedKeepsMessagesAboveTheLevel) {
    // With the level at 0 a message of level 6 would normally be left out of the log. Its return
    // value is 6 here as well, so only the record gives the mode away.
    const SimRun run =
        runFaulty("keep-suppressed", {"set", "0", "log", "6", "above", "klog", "4", "4096"});
    EXPECT_EQ(run.callsOf("log")[0]["ret"], 6);
    EXPECT_EQ(textOf(run.callsOf("klog")[0]).rfind("<6>", 0), 0u);
    EXPECT_TRUE(holds(run.callsOf("klog")[0], "PROC_INFO [sim_probe, "));
}

TEST_F(FaultMode, NoisyLogBuriesMessagesInUnrelatedLines) {
    // klog 3 reads without clearing, so the first two reads measure what is pending and leave it
    // for the third. That one asks for 2048 bytes of a longer log and gets the newest part, which
    // can begin in the middle of a line.
    const SimRun run =
        runFaulty("noisy-log", {"log", "1", "\n", "klog", "3", "65536", "log", "1", "the message",
                                "klog", "3", "65536", "klog", "4", "2048", "klog", "4", "2048"});
    const auto reads = run.callsOf("klog");
    EXPECT_LT(textOf(reads[0]).size(), 200u) << "a line feed alone brings no noise";
    EXPECT_GT(textOf(reads[1]).size(), 2048u) << "more pending than one read of 2048";
    const std::string read = textOf(reads[2]);
    EXPECT_LE(read.size(), 2048u);
    EXPECT_GT(read.find('<'), 0u) << "bytes before the first '<'";
    EXPECT_NE(read.find("key <Enter> held"), std::string::npos) << "a '<' inside a text";
    EXPECT_NE(read.find("simnet0: unrelated line"), std::string::npos);
    EXPECT_NE(read.find("PROC_ALERT [sim_probe, "), std::string::npos) << "newest kept";
    // A read-clear empties the whole log, including the older part that did not fit in its 2048
    // bytes.
    EXPECT_EQ(reads[3]["ret"], 0);
}

TEST_F(FaultMode, CrashChildKillsTheCallerOfARealMessage) {
    // What stands between fork and join runs in the child. It survives logging the line feed, dies
    // in the call that logs "boom" and never reaches "after"; the parent then reads the log.
    const SimRun run = runFaulty("crash-child", {"fork", "log", "1", "\n", "log", "1", "boom",
                                                 "log", "1", "after", "join", "klog", "4", "4096"});
    // join gives the raw wait status, so it has to be taken apart with the wait macros.
    const int status = run.callsOf("join")[0]["ret"];
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(run.callsOf("log").size(), 1u) << "only the line feed returned";
    const std::string text = textOf(run.callsOf("klog")[0]);
    EXPECT_NE(text.find("]: \n"), std::string::npos);
    EXPECT_EQ(text.find("boom"), std::string::npos);
    const auto logs = run.eventsOf("log");
    // The simulator's own event log has both calls. The second has a null result because its
    // caller was killed before the call could return, which is also why the program reported one
    // log call and not two.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_TRUE(logs[1]["result"].is_null());
}

TEST_F(FaultMode, ArgCountChangesTheConnectorsRequests) {
    for (const std::uint32_t count : {0u, 2u, 3u}) {
        SCOPED_TRACE(count);
        const SimRun run =
            runFaulty("argcount=" + std::to_string(count), {"setreq", "5", "getreq"});
        // Only a count of 2 fills the second word with all ones; 0 and 3 leave it zero. The first
        // argument stays 5 whatever the count says.
        const std::uint32_t second = count == 2 ? 0xFFFFFFFFu : 0u;
        EXPECT_EQ(run.calls[0]["request"], (nlohmann::json{{"callNumber", PROCLOG_DEFAULT_NR_SET},
                                                           {"argCount", count},
                                                           {"firstArg", 5},
                                                           {"secondArg", second}}));
        EXPECT_EQ(run.calls[1]["request"], (nlohmann::json{{"callNumber", PROCLOG_DEFAULT_NR_GET},
                                                           {"argCount", count},
                                                           {"firstArg", 0},
                                                           {"secondArg", second}}));
    }
}

TEST_F(FaultMode, ReadAndClearFailOnTheirNthCall) {
    // Only the second read fails; the third works again, and the clear after it is untouched by
    // read-fail.
    const SimRun reads = runFaulty(
        "read-fail=2", {"klog", "4", "64", "klog", "4", "64", "klog", "4", "64", "klog", "5", "0"});
    EXPECT_EQ(reads.calls[0]["ret"], 0);
    EXPECT_EQ(reads.calls[1]["ret"], -1);
    EXPECT_EQ(reads.calls[2]["ret"], 0);
    EXPECT_EQ(reads.calls[3]["ret"], 0);
    // The second value is the index of the call that fails: without a number the first clear
    // fails, with 2 the second, and the others succeed.
    for (const auto& [faults, failing] : {std::pair{"clear-fail", 0}, {"clear-fail=2", 1}}) {
        SCOPED_TRACE(faults);
        const SimRun clears =
            runFaulty(faults, {"klog", "5", "0", "klog", "5", "0", "klog", "5", "0"});
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(clears.calls[static_cast<std::size_t>(i)]["ret"], i == failing ? -1 : 0);
        }
    }
}

TEST_F(FaultMode, LogDaemonConsumesTheLogButReadClearStillSeesIt) {
    // klog 9 counts what is unread and klog 2 takes it, so both find nothing once the daemon has
    // been there. A reader that trusted the count of 0 would miss a message that klog 4 still
    // returns.
    const SimRun run = runFaulty("log-daemon", {"log", "1", "taken by the daemon", "klog", "9", "0",
                                                "klog", "2", "4096", "klog", "4", "4096"});
    const auto reads = run.callsOf("klog");
    EXPECT_EQ(reads[0]["ret"], 0);
    EXPECT_EQ(reads[1]["ret"], 0);
    EXPECT_TRUE(holds(reads[2], "taken by the daemon"));
}

} // namespace
} // namespace proclog::testing
