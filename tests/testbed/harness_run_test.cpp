// Whole runs of the unchanged runTest.out under the simulator, started the
// way the main job starts them: through testbed/run-harness. What each fault
// mode costs the harness is tested with the harness's own whole runs.
#include <fstream>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "sim_run.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

using HarnessRun = SimulatorTest;

namespace fs = std::filesystem;

struct ScriptRun {
    ProcessResult process;
    std::string transcript;
    std::vector<nlohmann::json> events;
};

// The simulator's settings go to the script as NAME=value arguments. Transcript and events are
// read before returning, because the working directory is removed with `dir`.
ScriptRun runThroughScript(const std::string& faults) {
    HarnessWorkdir dir;
    const fs::path events = dir.path() / "events.jsonl";
    const std::string script = std::string(PROCLOG_SOURCE_DIR) + "/testbed/run-harness";
    ScriptRun run;
    const std::string build = buildPath("runTest.out").parent_path().string();
    run.process =
        runProcess({script, "--build", build, dir.path().string(), "PROCLOG_SIM_FAULTS=" + faults,
                    "PROCLOG_SIM_EVENTS=" + events.string()},
                   dir.path());
    // Without a submission the transcript stays empty, which the test of a refused fault list
    // relies on.
    if (dir.exists("submission.bin")) {
        run.transcript = openSubmission(dir, dir.patch());
    }
    std::ifstream in(events);
    run.events = readJsonLines(in);
    return run;
}

TEST_F(HarnessRun, TheCorrectFacilityScoresFullMarks) {
    const ScriptRun run = runThroughScript("");
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.out << run.process.err;
    EXPECT_EQ(talliesOf(run.transcript), "LIB RES: 277 : 133\nHAR RES: 277 : 133\n");
    std::size_t libraryLogs = 0;
    std::vector<nlohmann::json> asUser;
    for (const auto& event : run.events) {
        if (event["event"] == "log" && event["via"] == "library") {
            ++libraryLogs;
        }
        // Events from a non-root caller are gathered whatever their kind, so the count below would
        // also catch an unexpected one.
        if (event["euid"] != 0) {
            asUser.push_back(event);
        }
    }
    // Set-level cases 5 and 6: a library set, a request, a harness-side set.
    ASSERT_EQ(asUser.size(), 6u);
    // Each set among them must have been refused.
    for (const auto& event : asUser) {
        if (event["event"] == "set") {
            EXPECT_EQ(event["errno"], EPERM) << event.dump();
        }
    }
    EXPECT_EQ(libraryLogs, 64u * 9u) << "nine calls for each library-side message";
}

TEST_F(HarnessRun, TwoArgumentRequestsReachTheKernelUnextended) {
    const ScriptRun run = runThroughScript("argcount=2");
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    std::size_t harnessSide = 0;
    for (const auto& event : run.events) {
        // "syscall" marks the requests made directly; those that went through the library are left
        // out.
        if ((event["event"] == "set" || event["event"] == "get") && event["via"] == "syscall") {
            ++harnessSide;
            ASSERT_EQ(event["args"].size(), 2u) << event.dump();
            // 4294967295 is 0xFFFFFFFF, or -1 in 32 bits. Had it been sign-extended to 64 bits,
            // the event would show 18446744073709551615.
            EXPECT_EQ(event["args"][1], 4294967295u) << event.dump();
        }
    }
    // The sum is 33 calls.
    EXPECT_EQ(harnessSide, 8u + 1u + 8u * 3u) << "every harness-side set and get";
}

TEST_F(HarnessRun, TheScriptRefusesATypoInTheFaultList) {
    const ScriptRun run = runThroughScript("nosiy-log");
    EXPECT_EQ(run.process.exitStatus, 70);
    // An empty transcript means that no submission was written.
    EXPECT_TRUE(run.transcript.empty());
}

} // namespace
} // namespace proclog::testing
