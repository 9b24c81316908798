// The facility's level and permission rules and the record it keeps, as the
// simulator carries them.
#include <gtest/gtest.h>

#include "proclog_contract.h"
#include "sim_run.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

using LevelRule = SimulatorTest;
using PermissionRule = SimulatorTest;
using RecordLayout = SimulatorTest;

TEST_F(LevelRule, KeepsExactlyTheMessagesAtOrBelowTheCurrentLevel) {
    std::vector<std::string> ops;
    // 8 current levels times 10 message levels, from -1 to 8, make 80 cases. Each sets the level,
    // clears the log, logs one message and reads the log, so no case sees the record of another.
    for (int current = 0; current <= 7; ++current) {
        for (int level = -1; level <= 8; ++level) {
            const std::string text = "m" + std::to_string(current) + "-" + std::to_string(level);
            ops.insert(ops.end(), {"set", std::to_string(current), "klog", "5", "0", "log",
                                   std::to_string(level), text, "klog", "4", "4096"});
        }
    }
    const SimRun run = runSim(ops);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto logs = run.callsOf("log");
    const auto reads = run.callsOf("klog");
    ASSERT_EQ(logs.size(), 80u);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        // Undoes the nested loops: case 37 has current level 3 and message level 6, so its message
        // must be dropped.
        const int current = static_cast<int>(i / 10);
        const int level = static_cast<int>(i % 10) - 1;
        SCOPED_TRACE("current " + std::to_string(current) + ", message " + std::to_string(level));
        // Each case made two klog calls, a clear and then a read, so the read of case 37 is
        // reads[75].
        const std::string text = textOf(reads[2 * i + 1]);
        if (level < 0 || level > 7) {
            EXPECT_EQ(logs[i]["ret"], -1);
            EXPECT_EQ(logs[i]["errno"], EINVAL);
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(logs[i]["ret"], level); // kept or dropped alike
            // One comparison covers both outcomes: the tag must stand at the very start when the
            // level is kept, and must not when it is dropped.
            EXPECT_EQ(text.find("<" + std::to_string(level) + ">") == 0, level <= current) << text;
        }
    }
}

TEST_F(LevelRule, SetAndGetAnswerWithTheirOwnEncodings) {
    // The first get comes before any set and so shows the default level.
    const SimRun run = runSim({"get", "set", "0", "get", "set", "7", "rawget", "set", "8", "set",
                               "-1", "rawset", "0xFFFFFFFF", "rawset", "0x100000003", "get"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    // One row for each operation above, in the same order: the result and then errno, which is 0
    // on success.
    const std::vector<std::pair<long, int>> expected = {
        {PROCLOG_GET_RESULT_BASE + PROCLOG_DEFAULT_LEVEL, 0},
        {PROCLOG_SET_RESULT_BASE + 0, 0},
        {PROCLOG_GET_RESULT_BASE + 0, 0},
        {PROCLOG_SET_RESULT_BASE + 7, 0},
        {PROCLOG_GET_RESULT_BASE + 7, 0},
        {-1, EINVAL},
        {-1, EINVAL},
        {-1, EINVAL},                     // all ones in 32 bits is -1
        {PROCLOG_SET_RESULT_BASE + 3, 0}, // the kernel reads the low 32 bits
        {PROCLOG_GET_RESULT_BASE + 3, 0},
    };
    ASSERT_EQ(run.calls.size(), expected.size());
    // Here 0x100000003, which is 2^32 + 3, must set level 3, and the last get confirms it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(run.calls[i].dump());
        EXPECT_EQ(run.calls[i]["ret"], expected[i].first);
        EXPECT_EQ(run.calls[i]["errno"], expected[i].second);
    }
}

TEST_F(PermissionRule, OnlyEffectiveRootSetsTheLevelWhileAnyoneMayGetAndLog) {
    // Root sets 6 and the user then tries 2 in both ways. Two gets answering 6 show that neither
    // attempt changed anything, and level 6 also lets the user's message be kept.
    const SimRun run = runSim({"set", "6", "user", "set", "2", "rawset", "2", "get", "log", "6",
                               "from a user", "root", "get", "klog", "3", "4096"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto sets = run.callsOf("set");
    // sets[0] is root's own call; the user's is the second.
    EXPECT_EQ(sets[1]["ret"], -1);
    EXPECT_EQ(sets[1]["errno"], EPERM);
    EXPECT_EQ(run.callsOf("rawset")[0]["errno"], EPERM);
    EXPECT_EQ(run.callsOf("get")[0]["ret"], PROCLOG_GET_RESULT_BASE + 6);
    EXPECT_EQ(run.callsOf("get")[1]["ret"], PROCLOG_GET_RESULT_BASE + 6);
    EXPECT_EQ(run.callsOf("log")[0]["ret"], 6);
    EXPECT_NE(textOf(run.callsOf("klog")[0]).find("from a user"), std::string::npos);
}

// In expectedText an @ stands for the record's prefix, which is known only after the run. An empty
// expectedText marks the cut line, whose length depends on the header and is worked out in the
// loop.
struct LayoutCase {
    const char* name;
    std::string text;
    std::string expectedText; // after "NAME [comm, pid]: "
};

TEST_F(RecordLayout, OneKernelLineWithStampNameCommPidAndText) {
    const std::vector<LayoutCase> cases = {
        {"plain", "hello", "hello\n"},
        {"own line feed", "hello\n", "hello\n"},
        {"line feed alone", "\n", "\n"},
        // Reading starts each further line with the record's own prefix (@).
        {"further lines stay one record", "one\ntwo\n", "one\n@two\n"},
        {"text ending in two line feeds", "end\n\n", "end\n@\n"},
        {"empty", "", "\n"},
        {"cut at the limit", "", ""}, // the whole line, line feed included, is cut
    };
    std::vector<std::string> ops = {"comm", "layout-probe", "pid"};
    for (const LayoutCase& c : cases) {
        // This case has no text to pass on: longlog takes only numbers.
        if (c.name == std::string("cut at the limit")) {
            ops.insert(ops.end(), {"longlog", "3", "5000"});
        } else {
            ops.insert(ops.end(), {"log", "3", c.text});
        }
        ops.insert(ops.end(), {"klog", "4", "8192"});
    }
    // The direct call adds one read beyond the table, hence the size check with + 1 and the loop
    // that runs up to and including cases.size().
    ops.insert(ops.end(), {"rawlog", "3", "raw", "klog", "4", "8192"});
    const SimRun run = runSim(ops);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const std::string pid = std::to_string(run.callsOf("pid")[0]["ret"].get<int>());
    const auto reads = run.callsOf("klog");
    ASSERT_EQ(reads.size(), cases.size() + 1);
    for (std::size_t i = 0; i <= cases.size(); ++i) {
        SCOPED_TRACE(i < cases.size() ? cases[i].name : "raw system call");
        const std::string record = textOf(reads[i]);
        const std::string head = "PROC_ERROR [layout-probe, " + pid + "]: ";
        std::string expected = i < cases.size() ? cases[i].expectedText : "raw\n";
        if (expected.empty()) {
            // Header and x's together fill PROCLOG_LINE_MAX - 1 bytes, and the line feed comes
            // after them.
            expected = std::string(PROCLOG_LINE_MAX - 1 - head.size(), 'x') + "\n";
        }
        // The stamp differs from run to run, so the prefix is cut from the record itself: whatever
        // withoutPrefix takes off the front.
        const std::string prefix =
            record.substr(0, record.size() - withoutPrefix(record, 3).size());
        // Each search starts from the beginning again, so the loop ends only because the prefix
        // has no @ of its own.
        for (std::size_t at = expected.find('@'); at != std::string::npos;
             at = expected.find('@')) {
            expected.replace(at, 1, prefix);
        }
        EXPECT_EQ(withoutPrefix(record, 3), head + expected) << record;
    }
}

TEST_F(RecordLayout, UnreadableTextIsRefusedNotACrash) {
    const SimRun run =
        runSim({"badlog", "0", "3", "badlog", "1", "3", "klog", "10", "0", "klog", "9", "0"});
    // A clean exit is the proof that the bad pointer did not bring the process down.
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    for (const auto& call : run.callsOf("badlog")) {
        EXPECT_EQ(call["ret"], -1);
        EXPECT_EQ(call["errno"], EFAULT);
    }
    // The second klog call asks for the unread size.
    EXPECT_EQ(run.callsOf("klog")[1]["ret"], 0) << "nothing was logged";
}

} // namespace
} // namespace proclog::testing
