// Reading what a test VM left behind: the record that scripts/vm-run keeps
// of its stages, and the guest's console, where the kernel's own messages
// and the guest init's "vm:" lines meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/measurement.h"
#include "vm/syscall_table.h"

namespace proclog {

// One host stage, as run.txt records it: "stage NAME RESULT SECONDS [DETAIL...]".
struct StageRecord {
    std::string name;
    std::string result; // ok, failed or timeout
    double seconds = 0;
    std::vector<std::string> detail;
};

// run.txt, the host's record of a run: one line per fact, words split by
// spaces, appended as the run goes by `record` of scripts/lib/run-record.sh
// (the one writer, for scripts/vm-run and scripts/verify/* alike, which
// allows these keys alone; a test holds the two lists together):
//   kernel VERSION             the Linux version built (kernel/versions/);
//                              a run recorded without one was on 6.1
//   kernel-config KEY          the configuration fragment's key
//   source-tree PATH           the kernel tree the build ran in
//   isolation MODE             the build sandbox's: namespaces or user
//   stage NAME RESULT SECONDS [DETAIL...]
//                              RESULT is ok, failed or timeout; DETAIL is
//                              the stage's limit in seconds, and for the vm
//                              stage's timeout the phase that hung (boot or
//                              guest) before it
//   image-sum CRC LENGTH       cksum of the kernel image booted
//   received-sum CRC LENGTH    cksum of submission.bin as it came out
//   machinery REASON...        why the machinery failed (may repeat)
//   clock-base SECONDS         the guest's clock at boot, seconds since 1970
//   harness PATH               the runTest.out packed into the guest
//   probe-calls WORD           the probe's calls, as the kernel command line
//                              gives them (bootVm passes it on; here as
//                              what the host read from the patched table);
//                              the facility's numbers when it names them
// Stages, in their order: deps, harness-configure, harness-build, unpack,
// patch, config, build, gen-init-cpio, initramfs,
// vm. A line of another key, or too short, is skipped.
struct RunRecord {
    std::vector<StageRecord> stages;
    std::vector<std::string> machinery; // reasons the machinery failed
    std::string imageSum;               // "CRC LENGTH" of the booted image
    std::string receivedSum;            // of the submission as it arrived
    std::string sourceTree;             // the kernel source, to shorten paths
    std::string isolation;              // the build sandbox's; empty when not recorded
    std::string clockBase;              // the guest's clock at boot, seconds since 1970
    std::string harness;                // the runTest.out packed into the guest
    std::string probeCalls;             // "proclog_calls=..." or "proclog_candidates=..."
    std::string kernel = "6.1";         // the Linux version built
    std::string kernelConfig;           // the configuration fragment's key
    const StageRecord* stage(std::string_view name) const;
    // The facility's numbers as probeCalls names them; a run that recorded
    // no probe-calls predates them and had 6.1's reference numbers.
    FacilityCalls calls() const;
};

RunRecord parseRunRecord(std::string_view text);

// Terminal control and escape sequences, carriage returns and other control
// bytes removed; bytes outside ASCII shown as '?'.
std::string cleanConsoleText(std::string_view raw);

std::vector<std::string> linesOf(std::string_view text);

// The words of a line, split at white space.
std::vector<std::string> wordsOf(std::string_view text);

// "[    1.234567] text" -> "text": the kernel's lines carry a timestamp.
std::string_view withoutTimestamp(std::string_view line);

// A guest stage the init bounded and found overrunning, with what the
// watchdog saw ("vm: watch:" lines, without the prefix).
struct GuestTimeout {
    std::string stage;
    std::string limit;
    std::vector<std::string> watch;
};

struct Console {
    std::vector<std::string> lines; // cleaned
    bool initStarted = false;
    std::string kbuild;
    // The probe's lines from before any student library was loaded: its
    // facts, and its measurement block as printed and as read (engaged when
    // the block began or a line forged in the probe's form came).
    std::vector<std::string> probeFacts;
    std::vector<std::string> probeBlock;
    std::optional<KernelMeasurement> measurement;
    // The set and get facts decoded by the student's connector in the guest
    // ("QUESTION: DECODED RAW ERRNO"), and how that step ended.
    std::vector<std::string> decodedFacts;
    std::optional<std::string> decodeExit;
    std::optional<GuestTimeout> timeout;
    std::optional<std::string> harnessExit; // the status word, "timeout" included
    std::vector<std::string> harnessOutput;
    std::optional<std::string> submissionSum; // "CRC LENGTH"; absent when missing
    // The guard over the harness (scripts/vm/guest-guard.h): the guest's
    // clock as it started the harness, the sum of what it sent the moment
    // the harness renamed submission.bin into place, and what else it saw.
    std::optional<std::string> guardClock;
    std::optional<std::string> takenSum;
    std::vector<std::string> guardNotes;
    // The kernel's own log after the run, as /dev/kmsg gave it, the last
    // block the init printed (an earlier one is from the student's code).
    // Printed after the student's code ran, by a program it could replace:
    // for staff to read, never evidence.
    std::optional<std::vector<std::string>> kernelRecords;
    bool done = false;
    // The first panic or oops: its lines, and the guest stage it came in
    // ("boot" before init started).
    std::vector<std::string> crash;
    std::string crashStage;
    bool panicked = false;
    // Engaged when the crash came before the probe ended: how many of its
    // facts it had printed by then.
    std::optional<std::size_t> probeFactsBeforeCrash;
};

Console readConsole(std::string_view raw);

} // namespace proclog
