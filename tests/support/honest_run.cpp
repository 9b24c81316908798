/*
 * Makes a consistent set of run files out of one harness run. honestRun runs the harness, opens
 * its submission, fills in the ksum line and seals the text again, then composes the run record
 * and console log to agree with it. writeRun lays the four pieces out as files, and replaced
 * changes one spot in a text. The checksums and the start time recur across the pieces, so a
 * changed literal must be changed in each of them.
 */
#include "honest_run.h"

#include <ctime>

#include <gtest/gtest.h>

#include "common/plan.h"
#include "harness_fixture.h"
#include "seal/seal.h"
#include "transcript/transcript.h"

namespace proclog::testing {

HonestRun honestRun(const std::string& faults) {
    HonestRun run;
    const HarnessWorkdir harness("--- a/p\n+++ b/p\n");
    // Taken before the harness starts, so the clock given in both texts is not later than the run.
    const std::time_t started = std::time(nullptr);
    EXPECT_EQ(runHarness(harness, faults).exitStatus, 0);
    std::string text = openSubmission(harness, harness.patch());
    const std::size_t ksum = text.find("ksum: ");
    // 6 is the length of "ksum: ", which puts the value right behind its label.
    text.insert(ksum + 6, "1234 5678 /mnt/sysroot/boot/vmlinuz");
    const SubmissionKey key = deriveSubmissionKey(harness.patch());
    run.submission = sealReport(text, key.data(), kSubmissionKeyLength, kSubmissionIv.data());
    run.patch = harness.patch();
    run.runRecord = "stage patch ok 0.1 120\nstage build ok 5.2 3600\nimage-sum 1234 5678\n"
                    "clock-base " +
                    std::to_string(started) + "\nharness " + buildPath("runTest.out").string() +
                    "\nstage vm ok 2.5\nreceived-sum 7 8\n";
    run.console = "vm: init 0.80\nvm: stage probe 15\nvm: probe: get at start: 516 0\n"
                  "vm: probe: set 6: 262 0\nvm: probe: log of 4095 bytes: 6 0\n"
                  "vm: stage harness 45\nvm: clock " +
                  std::to_string(started) +
                  "\nvm: taken 7 8\nvm: harness exit 0 1.2\nvm: kmsg begin\n"
                  "vm: kmsg: 5,0,0,-;Linux version 6.1\n";
    const Transcript transcript = readTranscript(text);
    int sequence = 1;
    for (const Pass& pass : transcript.passes) {
        for (const Pair& pair : pass.pairs) {
            for (const PairSide& side : pair.sides) {
                // Sequence numbers start at 1 because the Linux version line above has 0.
                if (pair.delivered && side.found) {
                    run.console += "vm: kmsg: 6," + std::to_string(sequence++) +
                                   ",1,-;PROC_INFO [runTest.out, 99]: " +
                                   side.message.substr(0, kMessageLetters) + "\n";
                }
            }
        }
    }
    run.console += "vm: submission 7 8\nvm: done\n";
    return run;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // EXPECT_NE does not end the function, so the missing case still needs the return below.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

void writeRun(const HonestRun& run, const ScratchDir& dir) {
    for (const char* library : {"libproclog.so", "libconnector.so"}) {
        // A library already in the folder stays, so a test can put its own there first.
        if (!dir.exists(std::string("libs/") + library)) {
            dir.write(std::string("libs/") + library, readFile(buildPath(library)));
        }
    }
    dir.write("run.txt", run.runRecord);
    dir.write("console.log", run.console);
    dir.write("submission.bin", run.submission);
    dir.write("p1.diff", run.patch);
}

} // namespace proclog::testing
