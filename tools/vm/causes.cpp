/*
 * Turns what a VM run left behind into causes worded for the student, each with a key, a text, its
 * evidence and the points it covers. Separate functions read the harness's output, the watchdog's
 * lines, the crash and patch.log, largely by fixed wording that must stay in step with whatever
 * prints it. The probe's facts go two ways: calls that answer ENOSYS make one cause of their own
 * in syscallTableCause, while other facts pass through keysOfFact and only join causes that
 * addFactEvidence finds already in the list.
 */
#include "vm/causes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/plan.h"
#include "common/run_end.h"
#include "text/text_escape.h"
#include "vm/console.h"
#include "vm/excerpts.h"

namespace proclog {

namespace {

// The causes a probe fact speaks for.
std::vector<CauseKey> keysOfFact(const FactDifference& difference) {
    const ProbeQuestion& asked = difference.asked;
    if (difference.reading == FactReading::NotReached) {
        return {};
    }
    if (difference.yourCall && difference.yourCall->error == "ENOSYS") {
        return {}; // the table's cause shows one of each call
    }
    const bool accepted = difference.yourCall && !difference.yourCall->refused();
    // The two rules for accepted sets come before the followsFrom test, so such a fact speaks even
    // when it follows from another. An ordinary user's set to an out-of-range level counts as out
    // of range, because that rule is tried first.
    if (asked.step == ProbeStep::Set && accepted && asked.level &&
        (*asked.level < kLowestLevel || *asked.level > kHighestLevel)) {
        return {CauseKey::OutOfRangeAccepted};
    }
    if (asked.step == ProbeStep::Set && asked.asUser && accepted) {
        return {CauseKey::NonSuperuserSet};
    }
    if (!difference.followsFrom.empty()) {
        return {};
    }
    if (difference.reading == FactReading::SuppressedAtKeptLevel) {
        // Order matters in these lists: addFactEvidence gives the fact to the first key that is
        // among the causes.
        return {CauseKey::LevelBoundary, CauseKey::NotDelivered};
    }
    if (asked.step == ProbeStep::RecordAtDroppedLevel && !difference.yours.empty()) {
        return {CauseKey::LevelComparisonMissing, CauseKey::LevelComparisonReversed,
                CauseKey::LevelBoundaryHigh, CauseKey::AboveLevelKept};
    }
    // Both sides must have something here, since a wrong level or field can only be seen by
    // comparing two records.
    if (asked.step == ProbeStep::Record && !difference.yours.empty() &&
        !difference.reference.empty()) {
        return {CauseKey::RecordLevelInText, CauseKey::RecordLevelTag, CauseKey::RecordLevelName,
                CauseKey::RecordField};
    }
    return {};
}

// At most this many of the probe's facts join one cause: the rest are in
// the facts' own list.
constexpr std::size_t kFactsPerCause = 3;

} // namespace

std::vector<LikelyCause> harnessFailureCauses(const std::string& exitStatus,
                                              const std::vector<std::string>& output) {
    // The harness's own line for the failure, less its line feed.
    const auto said = [&](int failure) {
        std::string line = kernelLogErrorLine(failure);
        // pop_back needs a line that is not empty. The line is then searched for inside each
        // printed line, so text around it does not hide it; the exit status must match as well.
        line.pop_back();
        return exitStatus == std::to_string(kExitKernelLogFailed) &&
               std::any_of(output.begin(), output.end(), [&](const std::string& printed) {
                   return printed.find(line) != std::string::npos;
               });
    };
    // Reading is tried before clearing: if the output holds both lines, only the read failure is
    // named.
    if (said(kKernelLogReadFailure)) {
        return {{CauseKey::KernelLogRead,
                 "Reading the kernel log failed: the syslog call's read-and-clear (klogctl "
                 "action 4) answered an error, so the harness stopped.",
                 {"the harness ended with status 255: \"An error occured (1)\""},
                 0}};
    }
    if (said(kKernelLogClearFailure)) {
        return {{CauseKey::KernelLogClear,
                 "Clearing the kernel log failed: the syslog call's clear (klogctl action 5) "
                 "answered an error, so the harness stopped.",
                 {"the harness ended with status 255: \"An error occured (2)\""},
                 0}};
    }
    // The fallback quotes the status and at most the first three lines printed, so a long output
    // cannot swamp the evidence.
    std::vector<std::string> evidence = {"the harness ended with status " + exitStatus};
    for (std::size_t i = 0; i < output.size() && i < 3; ++i) {
        evidence.push_back("it printed: " + output[i]);
    }
    return {{CauseKey::Unrecognised,
             "The harness stopped in a way these rules do not recognise: see its output.", evidence,
             0}};
}

LikelyCause timeLimitCause(const std::string& stage, const std::vector<std::string>& watch,
                           const FacilityCalls& calls) {
    LikelyCause cause{CauseKey::NeverReturns,
                      "A call never returns: the " + stage + " waited for it until its time limit.",
                      {},
                      0};
    for (const std::string& line : watch) {
        // "ROLE PID state S syscall ...": where a process was; its stack
        // lines and notes tell no cause.
        const std::vector<std::string> words = wordsOf(line);
        // Six words make sure that something follows "syscall": "harness 71 state S syscall 0"
        // passes, while a line ending at "syscall" has five and is passed over.
        if (words.size() >= 6 && words[2] == "state" && words[4] == "syscall") {
            cause.evidence.push_back(watchSentence(line, calls));
        }
    }
    // The evidence is never left empty, even when no watch line had the expected form.
    if (cause.evidence.empty()) {
        cause.evidence.push_back("the watchdog saw nothing the process was in");
    }
    return cause;
}

LikelyCause crashCause(const std::vector<std::string>& crash, const std::string& stage,
                       bool panicked) {
    LikelyCause cause;
    // These are the two stage names readConsole uses before a "stage" line names another. Any
    // other name is put into the sentence as the one that made the call.
    if (stage == "boot" || stage == "init") {
        cause.key = CauseKey::KernelPanicsAtBoot;
        cause.cause = std::string("Your kernel ") + (panicked ? "panics" : "oopses") +
                      " while it starts, before any proc-log call is made: look at what the "
                      "facility does when the kernel boots.";
    } else {
        cause.key = CauseKey::KernelCrashInCall;
        cause.cause = std::string("Your kernel ") + (panicked ? "panics" : "oopses") +
                      " inside a proc-log call: the " + stage +
                      " called it and the kernel "
                      "stopped in the facility's code.";
    }
    if (!crash.empty()) {
        cause.evidence.push_back(crash.front());
    }
    // Only the first RIP line is quoted: a kernel trace can end with a second one for the user
    // process.
    for (const std::string& line : crash) {
        if (line.find("RIP: ") != std::string::npos) {
            cause.evidence.push_back(line);
            break;
        }
    }
    return cause;
}

void addFactEvidence(std::vector<LikelyCause>& causes,
                     const std::vector<FactDifference>& differences) {
    std::map<CauseKey, std::size_t> joined;
    for (const FactDifference& difference : differences) {
        for (const CauseKey key : keysOfFact(difference)) {
            const auto cause = std::find_if(causes.begin(), causes.end(),
                                            [&](const LikelyCause& c) { return c.key == key; });
            if (cause != causes.end()) {
                // Counted per key: the first three facts join and a fourth is dropped. The break
                // below runs either way, so a dropped fact is not offered to its next key, and no
                // fact joins two causes. A key that is not in the list adds no new cause.
                if (joined[key]++ < kFactsPerCause) {
                    cause->evidence.push_back("the probe: " + factSentence(difference));
                }
                break;
            }
        }
    }
}

std::optional<LikelyCause> syscallTableCause(const std::vector<FactDifference>& differences,
                                             const std::string& probeCalls, int pointsLost) {
    std::set<ProbeStep> unwired;
    std::vector<std::string> evidence;
    for (const FactDifference& difference : differences) {
        const ProbeStep step = difference.asked.step;
        // The insert stands last, so a step enters the set only when one of these three calls
        // answered ENOSYS, and only the first such fact per step becomes evidence. This is why a
        // size of 3 can be worded as "every call" below.
        if (difference.yourCall && difference.yourCall->error == "ENOSYS" &&
            (step == ProbeStep::Log || step == ProbeStep::Set || step == ProbeStep::Get) &&
            unwired.insert(step).second) {
            evidence.push_back("the probe: " + factSentence(difference));
        }
    }
    if (unwired.empty()) {
        return std::nullopt;
    }
    // What the host read from the patched table, before the kernel ran.
    const bool noLine = probeCalls == "proclog_candidates=none";
    if (noLine) {
        evidence.insert(evidence.begin(),
                        "your patch adds no line to arch/x86/entry/syscalls/syscall_64.tbl");
    } else if (probeCalls.starts_with("proclog_calls=")) {
        // 14 is the length of "proclog_calls=", so what follows it is quoted. Either table line
        // goes in front of the probe's facts; any other word, an empty one included, adds none.
        evidence.insert(evidence.begin(),
                        "your patch's arch/x86/entry/syscalls/syscall_64.tbl names the calls at " +
                            escaped(probeCalls.substr(14), 40) + ", the numbers the probe used");
    }
    // The numbers are the patch's own: each kernel version leaves others free.
    const std::string lines = "proc_log_message, set_proc_log_level and get_proc_log_level at "
                              "numbers your kernel's table leaves free";
    return LikelyCause{
        CauseKey::SyscallTableMissing,
        "Your kernel has no proc-log system call: " +
            std::string(unwired.size() == 3 ? "every call answers" : "some calls answer") +
            " ENOSYS (no such system call), so the functions in your kernel/proclog.c are never "
            "reached. " +
            (noLine ? "Add the calls to" : "Check the calls' lines in") +
            " arch/x86/entry/syscalls/syscall_64.tbl: one \"common\" line each (" + lines +
            ", each naming its sys_ function), then rebuild. The causes below follow from this "
            "one.",
        evidence, pointsLost};
}

LikelyCause patchDoesNotApplyCause(const std::string& patchLog,
                                   const std::vector<std::string>& rejected,
                                   const std::string& kernel) {
    // patch quotes each file's header as "|--- PATH" before it says it
    // found no file; a path without a/ or b/ loses its first directory to -p1.
    std::string header;
    std::string unprefixed;
    std::string skipped;
    for (const std::string& line : linesOf(patchLog)) {
        // When patch quotes both lines, "+++" comes second and replaces "---", so the new file's
        // name is the one tested.
        if (line.starts_with("|--- ") || line.starts_with("|+++ ")) {
            header = line.substr(1);
        } else if (line.starts_with("No file to patch.")) {
            skipped = line;
            // Four characters cover "+++ " or "--- ": "+++ kernel/proclog.c" leaves
            // "kernel/proclog.c", which -p1 would shorten to "proclog.c". /dev/null is passed over
            // because it stands for no file and carries no prefix. The first path without a prefix
            // is kept.
            const std::string path = header.size() > 4 ? header.substr(4) : "";
            if (unprefixed.empty() && !path.empty() && !path.starts_with("a/") &&
                !path.starts_with("b/") && !path.starts_with("/dev/null")) {
                unprefixed = header;
            }
        }
    }
    // One path without its prefix decides the cause, and the rejected hunks are then not quoted.
    if (!unprefixed.empty()) {
        return {CauseKey::PatchPathPrefix,
                "The patch's file names lack the a/ and b/ that patch -p1 takes off: each path "
                "lost its first directory, so patch found no file to patch, or the wrong one. "
                "Make the patch from two trees named a and b: diff -ruN a b > your.diff (or git "
                "diff), so that it applies with patch -p1.",
                {"patch.log: " + escaped(unprefixed) + ", then: " + escaped(skipped)},
                0};
    }
    std::vector<std::string> evidence;
    if (!skipped.empty()) {
        evidence.push_back("patch.log: " + escaped(header) + ", then: " + escaped(skipped) +
                           " (the kernel tree has no such file)");
    }
    // The limit of two counts the patch.log line as well: with it one rejected hunk is shown,
    // without it two.
    for (std::size_t i = 0; i < rejected.size() && evidence.size() < 2; ++i) {
        evidence.push_back(rejected[i]);
    }
    return {CauseKey::PatchDoesNotApply,
            "The patch does not apply to Linux " + kernel +
                ": it was made against another tree, or edited after it was made.",
            evidence, 0};
}

} // namespace proclog
