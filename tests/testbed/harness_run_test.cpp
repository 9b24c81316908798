// Whole runs of the unchanged runTest.out under the simulator, started the
// way the main job starts them: through testbed/run-harness.
#include <cctype>
#include <fstream>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "sim_run.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

struct HarnessRun {
    ProcessResult process;
    std::string transcript;
    std::vector<nlohmann::json> events;
};

HarnessRun runThroughScript(const std::string& faults) {
    HarnessWorkdir dir;
    const fs::path events = dir.path() / "events.jsonl";
    const std::string script = std::string(PROCLOG_SOURCE_DIR) + "/testbed/run-harness";
    HarnessRun run;
    const std::string build = buildPath("runTest.out").parent_path().string();
    run.process =
        runProcess({script, "--build", build, dir.path().string(), "PROCLOG_SIM_FAULTS=" + faults,
                    "PROCLOG_SIM_EVENTS=" + events.string()},
                   dir.path());
    if (dir.exists("submission.bin")) {
        run.transcript = openSubmission(dir, dir.patch());
    }
    std::ifstream in(events);
    for (std::string line; std::getline(in, line);) {
        run.events.push_back(nlohmann::json::parse(line));
    }
    return run;
}

std::string tallies(const std::string& transcript) {
    const std::size_t at = transcript.rfind("LIB RES: ");
    return at == std::string::npos ? "" : transcript.substr(at);
}

TEST(HarnessRun, TheCorrectFacilityScoresFullMarks) {
    REQUIRE_SIMULATOR();
    const HarnessRun run = runThroughScript("");
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.out << run.process.err;
    EXPECT_EQ(tallies(run.transcript), "LIB RES: 277 : 133\nHAR RES: 277 : 133\n");
    std::size_t libraryLogs = 0;
    std::vector<nlohmann::json> asUser;
    for (const auto& event : run.events) {
        if (event["event"] == "log" && event["via"] == "library") {
            ++libraryLogs;
        }
        if (event["euid"] != 0) {
            asUser.push_back(event);
        }
    }
    // Set-level cases 5 and 6: a library set, a request, a harness-side set.
    ASSERT_EQ(asUser.size(), 6u);
    for (const auto& event : asUser) {
        if (event["event"] == "set") {
            EXPECT_EQ(event["errno"], EPERM) << event.dump();
        }
    }
    EXPECT_EQ(libraryLogs, 64u * 9u) << "nine calls for each library-side message";
}

struct FaultRun {
    const char* faults;
    int exitStatus;
    const char* expected; // the tallies, or the error line on standard output
};

class HarnessUnderFault : public ::testing::TestWithParam<FaultRun> {};

TEST_P(HarnessUnderFault, LosesExactlyThePointsTheFaultCosts) {
    REQUIRE_SIMULATOR();
    const FaultRun& c = GetParam();
    const HarnessRun run = runThroughScript(c.faults);
    ASSERT_EQ(run.process.exitStatus, c.exitStatus) << run.process.err;
    EXPECT_EQ(c.exitStatus == 0 ? tallies(run.transcript) : run.process.out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HarnessUnderFault,
    ::testing::Values(
        FaultRun{"accept-out-of-range", 0, "LIB RES: 273 : 133\nHAR RES: 273 : 133\n"},
        FaultRun{"no-permission-check", 0, "LIB RES: 275 : 133\nHAR RES: 275 : 133\n"},
        FaultRun{"syscall-silent", 0, "LIB RES: 277 : 133\nHAR RES: 97 : 133\n"},
        FaultRun{"blank-layout", 0, "LIB RES: 205 : 133\nHAR RES: 205 : 133\n"},
        FaultRun{"wrong-level-tag", 0, "LIB RES: 241 : 133\nHAR RES: 241 : 133\n"},
        FaultRun{"late-delivery", 0, "LIB RES: 277 : 133\nHAR RES: 277 : 133\n"},
        FaultRun{"keep-suppressed", 0, "LIB RES: 249 : 133\nHAR RES: 249 : 133\n"},
        FaultRun{"noisy-log", 0, "LIB RES: 277 : 133\nHAR RES: 277 : 133\n"},
        FaultRun{"crash-child", 0, "LIB RES: 61 : 133\nHAR RES: 61 : 133\n"},
        FaultRun{"argcount=2", 0, "LIB RES: 277 : 133\nHAR RES: 277 : 133\n"},
        FaultRun{"argcount=3", 0, "LIB RES: 277 : 133\nHAR RES: 250 : 133\n"},
        FaultRun{"log-daemon", 0, "LIB RES: 277 : 133\nHAR RES: 277 : 133\n"},
        FaultRun{"read-fail=5", 255, "An error occured (1). Please try again later\n"},
        FaultRun{"clear-fail", 255, "An error occured (2). Please try again later\n"}),
    [](const auto& test) {
        std::string name = test.param.faults;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(HarnessRun, TwoArgumentRequestsReachTheKernelUnextended) {
    REQUIRE_SIMULATOR();
    const HarnessRun run = runThroughScript("argcount=2");
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    std::size_t harnessSide = 0;
    for (const auto& event : run.events) {
        if ((event["event"] == "set" || event["event"] == "get") && event["via"] == "syscall") {
            ++harnessSide;
            ASSERT_EQ(event["args"].size(), 2u) << event.dump();
            EXPECT_EQ(event["args"][1], 4294967295u) << event.dump();
        }
    }
    EXPECT_EQ(harnessSide, 8u + 1u + 8u * 3u) << "every harness-side set and get";
}

TEST(HarnessRun, TheScriptRefusesATypoInTheFaultList) {
    REQUIRE_SIMULATOR();
    const HarnessRun run = runThroughScript("nosiy-log");
    EXPECT_EQ(run.process.exitStatus, 70);
    EXPECT_TRUE(run.transcript.empty());
}

} // namespace
} // namespace proclog::testing
