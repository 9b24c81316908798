// A facility call that never returns: the harness kills the child after its
// wait limit, records it as a child killed by SIGKILL, and finishes the run.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "channels/child_call.h"
#include "harness_fixture.h"
#include "probe_fixture.h"
#include "simulator_test.h"
#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

using ChildWaitRun = SimulatorTest;

TEST_F(ChildWaitRun, ACallThatNeverReturnsCostsItsPairAndTheRunGoesOn) {
    HarnessWorkdir dir;
    fs::copy_file(PROCLOG_SHORT_WAIT_HARNESS, dir.path() / "runTest.out",
                  fs::copy_options::overwrite_existing);
    const fs::path events = dir.path() / "events.jsonl";
    // The first measured log call: the library side's message at level 0 in
    // the first pass, a delivered one.
    const ProcessResult run = runProcess({(dir.path() / "runTest.out").string()}, dir.path(),
                                         simulatorEnvironment("hang-call=1", events.string()));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string transcript = openSubmission(dir, dir.patch());
    const std::string killed = " -- Invoking Proc Log call -- \n\tvia library\n\t\tlevel:0\n"
                               "\tchild finished with return code: 9\n";
    EXPECT_EQ(countOf(transcript, "\tchild finished with return code: 9\n"), 1u);
    EXPECT_EQ(countOf(transcript, killed), 1u) << transcript.substr(0, 3000);
    // The message was never logged: the search finds nothing in ten trials.
    EXPECT_EQ(talliesOf(transcript), "LIB RES: 271 : 133\nHAR RES: 277 : 133\n");
    const CheckResult check = checkTranscript(readTranscript(transcript));
    EXPECT_TRUE(check.consistent()) << check.problems.front().reason;
    EXPECT_EQ(check.abnormalChildren, 1);

    std::ifstream in(events);
    const std::vector<nlohmann::json> lines = readJsonLines(in);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const nlohmann::json& line) { return line.contains("hang"); }),
              1);
}

TEST(ChildWait, AChildThatEndsInTimeKeepsItsOwnStatus) {
    for (const int code : {0, 3}) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(code);
        }
        EXPECT_EQ(waitForChild(pid, std::chrono::seconds(5)), code << 8);
    }
}

TEST(ChildWait, AChildStillRunningAtTheLimitIsKilled) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;) {
            pause();
        }
    }
    const int status = waitForChild(pid, std::chrono::milliseconds(200));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(status, 9);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped, not left a zombie";
}

} // namespace
} // namespace proclog::testing
