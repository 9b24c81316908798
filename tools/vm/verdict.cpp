/*
 * Turns a run folder into one verdict, its printed text and verdict.json. decideVmVerdict reads
 * run.txt and then asks in the order the run went: the host's stages, the guest's console, and
 * last the submission that came back. A step that returns a verdict settles the status, while an
 * empty optional hands on to the next. A crash is the exception, since a submission that still
 * arrived is scored beside it. The steps share a RunFolder, and a JSON object collects findings on
 * the way and becomes the document.
 */
#include "vm/verdict.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/bounded_file.h"
#include "common/plan.h"
#include "common/tally.h"
#include "outputs/check_json.h"
#include "outputs/check_text.h"
#include "submission/open_submission.h"
#include "text/text_escape.h"
#include "transcript/check.h"
#include "transcript/likely_causes.h"
#include "transcript/transcript.h"
#include "transcript/wait_status.h"
#include "vm/causes.h"
#include "vm/console.h"
#include "vm/excerpts.h"
#include "vm/facts.h"
#include "vm/kernel_symbols.h"
#include "vm/trust.h"

namespace proclog {

namespace {

namespace fs = std::filesystem;

// 64 MiB, the bound given for the files this code reads itself, from run.txt to the logs.
constexpr std::size_t kMaxLogBytes = 64u << 20;
constexpr std::size_t kTailLines = 20;

// What a run folder holds; read once, each piece optional.
struct RunFolder {
    fs::path dir;
    RunRecord record;
    bool recordRead = false;
    std::string recordError;
    // Stays empty when the record or a host stage has already decided the verdict, so code that
    // runs in those cases too must test it first.
    std::optional<Console> console;
};

// Drops both the result and the error of the read, so a caller gets no sign that it failed. It
// suits files that merely add detail to a verdict; run.txt is read directly because its failure is
// a verdict.
std::string readOrEmpty(const fs::path& path) {
    std::string content;
    std::string ignored;
    readBoundedFile(path.string(), kMaxLogBytes, content, ignored);
    return content;
}

// Whole or not at all: written beside, then renamed over.
bool writeText(const fs::path& path, const std::string& text) {
    const fs::path part = path.string() + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a full disk may show up only here. The stream
    // must be closed before it is tested, or a short file could be renamed into place.
    out.close();
    std::error_code error;
    if (out) {
        // The part file lies in the same folder as its target, which keeps the rename within one
        // file system and lets it replace an older file in one step.
        fs::rename(part, path, error);
    }
    // Covers a failed write, which skipped the rename, and a failed rename. Either way the part
    // file is removed and an earlier file under the final name is left as it was.
    if (!out || error) {
        fs::remove(part, error);
        return false;
    }
    return true;
}

std::string firstLine(const std::string& text) {
    // Text without a newline is returned whole, as find then gives npos and substr takes
    // everything.
    return text.substr(0, text.find('\n'));
}

std::string stageWords(const std::string& stage) {
    if (stage == "boot") {
        return "while the kernel booted";
    }
    if (stage == "init") {
        return "in the guest's init, before the probe";
    }
    if (stage == "probe") {
        return "during the kernel probe, before the harness started";
    }
    if (stage == "harness") {
        return "while the harness ran the suite";
    }
    if (stage == "after-harness") {
        return "after the harness had ended";
    }
    // A stage without a phrase of its own appears in the sentence under its plain name.
    return stage;
}

// Puts the harness's exit status, kept as text, into words. "139" becomes 11, which is both the
// signal's number and the raw wait status of a process that signal ended, so waitStatusWords can
// take it. "1" and "128" stay exit statuses, and text that is not a number is returned as it
// stands.
std::string exitWords(const std::string& status) {
    try {
        const int value = std::stoi(status);
        if (value > 128 && value < 256) {
            // The shell's 128 + N for a process a signal ended.
            return waitStatusWords(value - 128);
        }
        return "exit status " + status;
    } catch (const std::exception&) {
        return status;
    }
}

// Seconds keyed by stage name, so a stage recorded twice would show its last time.
nlohmann::json timings(const RunRecord& record) {
    nlohmann::json document = nlohmann::json::object();
    for (const StageRecord& stage : record.stages) {
        document[stage.name] = stage.seconds;
    }
    return document;
}

// Fills in everything but the document, which decideVmVerdict builds once the status and the shown
// lines are settled.
VmVerdict verdictOf(VmStatus status, std::string summary, std::string stage,
                    std::vector<std::string> shown = {}) {
    VmVerdict verdict;
    verdict.status = status;
    verdict.summary = std::move(summary);
    verdict.stage = std::move(stage);
    verdict.shown = std::move(shown);
    return verdict;
}

// The host stages before the VM: the first that did not end well decides.
std::optional<VmVerdict> hostStageVerdict(const RunFolder& run) {
    // Stages are tried in the order they were recorded, so the first failure decides and later
    // ones that followed from it are not reported.
    for (const StageRecord& stage : run.record.stages) {
        if (stage.result == "ok") {
            continue;
        }
        // The last detail is read as the time limit in seconds, and is used in the text just for a
        // stage that timed out.
        const std::string limit = stage.detail.empty() ? "" : stage.detail.back();
        // Only a result of "failed" is put down to the patch. A patch or build stage that timed
        // out falls through to the machinery verdict below, which names the limit.
        if (stage.name == "patch" && stage.result == "failed") {
            return verdictOf(VmStatus::PatchDoesNotApply,
                             "the patch does not apply to Linux " + run.record.kernel +
                                 " (rejects kept in " + (run.dir / "rejects").string() + ")",
                             "patch", rejectedHunks(run.dir, readOrEmpty(run.dir / "patch.log")));
        }
        if (stage.name == "build" && stage.result == "failed") {
            return verdictOf(
                VmStatus::KernelDoesNotBuild,
                "the kernel does not build with the patch (log: " +
                    (run.dir / "build.log").string() + ")",
                "build",
                firstBuildErrors(readOrEmpty(run.dir / "build.log"), run.record.sourceTree));
        }
        // A VM stage that did not end well gives no verdict here, as guestVerdict can tell a crash
        // from a hang. Stages recorded after it are still looked at.
        if (stage.name == "vm") {
            continue; // the console tells
        }
        return verdictOf(VmStatus::MachineryFailed,
                         "the " + stage.name + " stage " +
                             (stage.result == "timeout"
                                  ? "took longer than its limit of " + limit + " s"
                                  : "failed"),
                         stage.name);
    }
    return std::nullopt;
}

// Judges the guest from its console, which the caller must have read. The order of the tests
// carries the meaning: a crash comes before a timeout because a crashed kernel often hangs too,
// and both come before the missing harness result they lead to. An empty result means the harness
// exited with 0 and the submission arrived with the sum that was expected.
std::optional<VmVerdict> guestVerdict(const RunFolder& run) {
    const Console& console = *run.console;
    if (!console.crash.empty()) {
        std::vector<std::string> shown = console.crash;
        shown.push_back("(" + std::string(console.panicked ? "the panic" : "the oops") + " came " +
                        stageWords(console.crashStage) + ")");
        return verdictOf(VmStatus::KernelCrashed,
                         std::string(console.panicked ? "kernel panic" : "kernel oops") + " " +
                             stageWords(console.crashStage),
                         console.crashStage, shown);
    }
    // The guest's own time limit knows which stage hung and what its processes were doing, so it
    // is tried before the host's limit on the whole VM.
    if (console.timeout) {
        std::vector<std::string> shown;
        std::vector<std::string> stack;
        // Stack lines are held back and added after the sentences, so that the plain account of
        // what hung is read first and the raw traces follow.
        for (const std::string& line : console.timeout->watch) {
            if (line.find(" stack ") != std::string::npos) {
                stack.push_back("  " + line);
            } else {
                shown.push_back(watchSentence(line, run.record.calls()));
            }
        }
        shown.insert(shown.end(), stack.begin(), stack.end());
        // In the probe stage the last three answers show how far the kernel got before the call
        // that did not return.
        if (console.timeout->stage == "probe") {
            const std::vector<std::string> facts = tailOf(console.probeFacts, 3);
            if (!facts.empty()) {
                shown.push_back("the probe's last answers (a call's: its result and errno):");
                for (const std::string& fact : facts) {
                    shown.push_back("  " + fact);
                }
            }
        }
        return verdictOf(VmStatus::TimeLimit,
                         "time limit: the " + console.timeout->stage + " did not end within " +
                             console.timeout->limit + " s (something never returned)",
                         console.timeout->stage, shown);
    }
    // The host stopped the VM and the guest gave no reason. Whether init had started separates a
    // kernel stuck in boot from a guest that hung later, and the console's last lines are the best
    // account of either.
    const StageRecord* vm = run.record.stage("vm");
    if (vm != nullptr && vm->result == "timeout") {
        const bool boot = !console.initStarted;
        // The limit is taken from the second detail, with a question mark when the record has
        // fewer.
        const std::string limit = vm->detail.size() >= 2 ? vm->detail[1] : "?";
        return verdictOf(VmStatus::TimeLimit,
                         boot ? "time limit: the kernel did not start init within " + limit + " s"
                              : "time limit: the VM did not end within " + limit + " s",
                         boot ? "boot" : "guest", tailOf(console.lines, kTailLines));
    }
    // The VM ended by itself with no crash text and no init: this is reported as a crash, with the
    // console's tail in place of a trace.
    if (!console.initStarted) {
        return verdictOf(VmStatus::KernelCrashed,
                         "the kernel stopped during boot, before it started init", "boot",
                         tailOf(console.lines, kTailLines));
    }
    if (!console.harnessExit) {
        return verdictOf(VmStatus::HarnessFailed, "the VM ended before the harness finished",
                         "harness", tailOf(console.lines, kTailLines));
    }
    // An exit status of 0 is not enough; there must also be a submission. Status 0 without one
    // reads "(exit status 0, no submission.bin)".
    if (*console.harnessExit != "0" || !console.submissionSum) {
        std::vector<std::string> shown;
        for (const std::string& line : console.harnessOutput) {
            shown.push_back("  " + line);
        }
        return verdictOf(VmStatus::HarnessFailed,
                         "the harness failed in the guest (" + exitWords(*console.harnessExit) +
                             (console.submissionSum ? ")" : ", no submission.bin)"),
                         "harness", shown);
    }
    // The guard sent what the harness's rename put in place; anything else
    // on that port came from code in the guest.
    if (console.takenSum && run.record.receivedSum != *console.takenSum) {
        return verdictOf(VmStatus::RunNotTrusted,
                         "the run cannot be trusted: what arrived over the submission's serial "
                         "port (sum " +
                             run.record.receivedSum +
                             ") is not what the guard sent at the harness's rename (sum " +
                             *console.takenSum + "): something else in the guest wrote to it",
                         "harness");
    }
    // Without the guard's sum there is just the sum taken at the end to compare with, and a
    // difference is put down to the transfer. When the guard's sum is there and matches, a
    // different sum at the end is left to takenEvidence, which reports the file as replaced.
    if (!console.takenSum && run.record.receivedSum != *console.submissionSum) {
        return verdictOf(VmStatus::MachineryFailed,
                         "submission.bin arrived damaged over the serial port (sent " +
                             *console.submissionSum + ", received " + run.record.receivedSum + ")",
                         "harness");
    }
    return std::nullopt;
}

// How the probe's answers differ from the reference. An empty list has two meanings, and
// `compared` tells them apart: either nothing differed, or there was no reference to compare with.
struct Facts {
    std::vector<FactDifference> differences;
    bool compared = false;
    std::string decodeProblem; // why the set and get facts are compared raw
};

Facts kernelFacts(const RunFolder& run) {
    Facts facts;
    // Without a console or probe answers there is nothing to write or compare, and the defaults
    // say so.
    if (!run.console || run.console->probeFacts.empty()) {
        return facts;
    }
    const Console& console = *run.console;
    std::string kernelText;
    for (const std::string& fact : console.probeFacts) {
        kernelText += fact + "\n";
    }
    for (const std::string& line : console.probeBlock) {
        kernelText += line + "\n";
    }
    // Written before the reference is looked for, so the kernel's answers and the probe's block
    // are kept even when nothing can be compared.
    writeText(run.dir / "kernel-facts.txt", kernelText);
    const fs::path referencePath = run.dir / "reference-facts.txt";
    if (!fs::exists(referencePath)) {
        return facts;
    }
    facts.compared = true;
    // Two different failures lead to raw comparison: the decoder did not run at all, or it ran and
    // failed, in which case its first output line is quoted as the reason.
    if (!console.decodeExit) {
        facts.decodeProblem = "the guest did not decode them through your connector";
    } else if (*console.decodeExit != "0") {
        facts.decodeProblem =
            "your connector could not decode them (" + exitWords(*console.decodeExit) +
            (console.decodedFacts.empty() ? "" : ": " + console.decodedFacts.front()) + ")";
    }
    // The reference is the probe's output with its measurement block, which is cut out here
    // because probeFacts does not hold the block either. With the block left in, its lines would
    // have no partner.
    facts.differences =
        differingFacts(console.probeFacts, factsOfProbeOutput(linesOf(readOrEmpty(referencePath))),
                       console.decodedFacts, console.probeFactsBeforeCrash);
    std::string text;
    for (const FactDifference& difference : facts.differences) {
        text += factSentence(difference) + "\n";
    }
    writeText(run.dir / "facts.txt", text);
    return facts;
}

// An absent tally becomes null, so that a reader of the JSON can tell "not computed" from a sum of
// 0.
nlohmann::json tallyJson(const std::optional<Tally>& tally) {
    if (!tally) {
        return nullptr;
    }
    return {{"sum", tally->sum}, {"count", tally->count}};
}

// The submission that came back: opened, checked, and its score.
VmVerdict submissionVerdict(const RunFolder& run, const SubmissionIv& iv, const Facts& facts,
                            nlohmann::json& extra) {
    // Opens the returned file, checks its transcript and gives the score verdict, in this order:
    // it opens, the transcript is consistent, its kernel is the booted one, the run's claims stand
    // up to trustOf, and last the score. Findings go into `extra` along the way, so an early
    // return still leaves the causes found so far.
    const OpenedSubmission opened = openSubmissionFile((run.dir / "submission.bin").string(),
                                                       (run.dir / "p1.diff").string(), iv);
    if (!opened.opened) {
        return verdictOf(VmStatus::MachineryFailed, "the submission does not open: " + opened.error,
                         "check");
    }
    // Saved before it is judged, so staff can read the transcript whatever the verdict turns out
    // to be.
    writeText(run.dir / "transcript.txt", opened.transcript);
    const Transcript transcript = readTranscript(opened.transcript);
    const CheckResult result = checkTranscript(transcript);
    std::vector<LikelyCause> causes = likelyCauses(transcript, result);
    if (result.recomputed[kLibrary] && result.recomputed[kHarness]) {
        // The points missing on the two sides together: 10 short in the library and 4 in the
        // harness make 14. With nothing lost there is no cause to look for in the system call
        // table.
        const int lost =
            2 * kBestSum - result.recomputed[kLibrary]->sum - result.recomputed[kHarness]->sum;
        auto table = lost > 0 ? syscallTableCause(facts.differences, run.record.probeCalls, lost)
                              : std::nullopt;
        if (table) {
            // The probe's errno says what the transcript could only suspect.
            std::erase_if(causes, [](const LikelyCause& cause) {
                return cause.key == CauseKey::SyscallTableMissing;
            });
            // Goes in front of the other causes, after the transcript's own guess at the same
            // cause was removed, so the cause is not listed twice.
            causes.insert(causes.begin(), std::move(*table));
        }
    }
    // Comes after the list of causes is final, so that a cause inserted just above can be given
    // the facts that support it too.
    addFactEvidence(causes, facts.differences);
    extra["causes"] = causesJson(causes);
    std::ostringstream report;
    // The same text goes into check.txt and, for a score that is not full, into the verdict's
    // shown lines further down.
    writeCheckText(transcript, result, report, {}, &causes);
    writeText(run.dir / "check.txt", report.str());
    extra["kbuild"] = firstLine(transcript.kbuild);
    extra["ksum"] = firstLine(transcript.ksum);
    extra["tallies"] = {{"library", tallyJson(result.recomputed[kLibrary])},
                        {"harness", tallyJson(result.recomputed[kHarness])}};
    extra["abnormalChildren"] = result.abnormalChildren;
    // A transcript that contradicts itself gives no score to report; the reader gets the checker's
    // problems with their line numbers instead.
    if (!result.consistent()) {
        std::vector<std::string> shown;
        for (const Problem& problem : result.problems) {
            shown.push_back("line " + std::to_string(problem.line) + ": " + problem.reason);
        }
        return verdictOf(VmStatus::HarnessFailed,
                         "the harness wrote a transcript that does not check out", "check", shown);
    }
    // rfind from position 0 asks whether the checksum line starts with the image's sum. The added
    // space makes it match as a whole word, so a sum of 123 does not match "1234 ...". An empty
    // sum is refused first, since it would leave a lone space to look for.
    if (run.record.imageSum.empty() || transcript.ksum.rfind(run.record.imageSum + " ", 0) != 0) {
        return verdictOf(VmStatus::MachineryFailed,
                         "the transcript's kernel checksum '" + escaped(transcript.ksum) +
                             "' is not that of the booted image '" + run.record.imageSum + "'",
                         "check");
    }
    const int library = result.recomputed[kLibrary]->sum;
    const int harness = result.recomputed[kHarness]->sum;
    const std::string score = "library " + std::to_string(library) + "/" +
                              std::to_string(kBestSum) + ", harness " + std::to_string(harness) +
                              "/" + std::to_string(kBestSum);
    const auto countsAll = [&](Side side) {
        return result.recomputed[side]->count == static_cast<std::uint64_t>(kEntriesPerSide);
    };
    // Full needs the best sum and the expected number of counted results on both sides, so a best
    // sum reached with a different count does not pass.
    const bool full =
        library == kBestSum && harness == kBestSum && countsAll(kLibrary) && countsAll(kHarness);
    // TrustInputs holds the transcript, console and record by reference, which is enough because
    // they outlive the call and Trust keeps none of its inputs.
    const Trust trust = trustOf({transcript, *run.console, run.record, run.dir / "libs"});
    // Notes are recorded in the JSON whether or not there is evidence, as they are for staff and
    // do not change the verdict.
    if (!trust.notes.empty()) {
        extra["libraryNotes"] = trust.notes;
    }
    if (!trust.kernelLogNotes.empty()) {
        extra["kernelLogNotes"] = trust.kernelLogNotes;
    }
    if (!trust.measurementNote.empty()) {
        extra["measurement"] = trust.measurementNote;
    }
    if (!trust.evidence.empty()) {
        const std::vector<std::string>& evidence = trust.evidence;
        extra["evidence"] = evidence;
        // A copy, because the notes added below are to be shown but must not get into the
        // evidence, whose size is counted in the summary.
        std::vector<std::string> shown = evidence;
        for (const std::string& note : trust.notes) {
            shown.push_back("read by hand: " + note);
        }
        for (const std::string& note : trust.kernelLogNotes) {
            shown.push_back("read by hand (the kernel log printed after the run): " + note);
        }
        std::string worth;
        if (!trust.prediction.impossible.empty()) {
            nlohmann::json entries = nlohmann::json::array();
            for (const ImpossibleEntry& entry : trust.prediction.impossible) {
                entries.push_back(impossibleEntryText(entry));
            }
            extra["impossibleEntries"] = std::move(entries);
        }
        // Other checks leave nothing of the run to believe: it is worth 0.
        if (onlyTheKernelDisagrees(trust) && trust.prediction.worth[kLibrary] &&
            trust.prediction.worth[kHarness]) {
            // Reached when the impossible entries are the sole objection and both sides have a
            // computed worth. The score the measured kernel could earn is then given beside the
            // claimed one, and the "worth" key is left out in other cases.
            const PerSide<std::optional<Tally>>& earned = trust.prediction.worth;
            extra["worth"] = {{"library", earned[kLibrary]->sum},
                              {"harness", earned[kHarness]->sum},
                              {"total", earned[kLibrary]->sum + earned[kHarness]->sum}};
            worth = "; the kernel as measured earns at most library " +
                    std::to_string(earned[kLibrary]->sum) + "/" + std::to_string(kBestSum) +
                    ", harness " + std::to_string(earned[kHarness]->sum) + "/" +
                    std::to_string(kBestSum);
        }
        // The claimed score is still named, but as a claim, with the files a person has to read
        // before deciding.
        shown.push_back("(the run claimed " + score + worth +
                        "; read console.log, transcript.txt and the "
                        "libraries in libs/ before anything is believed)");
        return verdictOf(VmStatus::RunNotTrusted,
                         "the run cannot be trusted: " + std::to_string(evidence.size()) +
                             (evidence.size() == 1 ? " check" : " checks") +
                             " from outside the guest disagree with what it reported",
                         "check", shown);
    }
    // A measurement that did not complete does not lower the verdict, so this line tells the
    // reader that one check was not made. It is added to both kinds of score below.
    std::vector<std::string> measurementShown;
    if (!trust.measurementNote.empty()) {
        measurementShown.push_back("(" + trust.measurementNote + ")");
    }
    if (full) {
        // The tally lines as the harness closes the transcript, less the
        // newline, and what their two numbers are.
        std::vector<std::string> tallies;
        for (const Side side : kSides) {
            const std::string line = tallyLine(channelOf(side), *result.recomputed[side]);
            tallies.push_back(line.substr(0, line.size() - 1));
        }
        tallies.push_back("(points : entries: the points scored, at most " +
                          std::to_string(kBestSum) + ", and the results counted, " +
                          std::to_string(kEntriesPerSide) + " per side)");
        tallies.insert(tallies.end(), measurementShown.begin(), measurementShown.end());
        return verdictOf(VmStatus::FullScore, "full score: " + score, "check", tallies);
    }
    // The report is the text of check.txt split into lines, so what is printed and what is kept
    // agree.
    std::vector<std::string> shown = linesOf(report.str());
    shown.insert(shown.end(), measurementShown.begin(), measurementShown.end());
    return verdictOf(VmStatus::ScoreNotFull, "completed, score not full: " + score, "check", shown);
}

// Asking for more lines than there are gives them all, and an empty list stays empty.
std::vector<std::string> firstLines(const std::vector<std::string>& lines, std::size_t count) {
    return {lines.begin(),
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size()))};
}

// The causes of a verdict that is not a score: the stage that went wrong
// names them.
std::vector<LikelyCause> verdictCauses(const VmVerdict& verdict, const RunFolder& run) {
    // Matches the paths that can lead to a status in hostStageVerdict and guestVerdict, so a new
    // path there may need a cause here. Statuses that name no fault in the student's kernel or
    // harness run get an empty list.
    switch (verdict.status) {
    case VmStatus::PatchDoesNotApply:
        // The shown lines start with the rejected hunks that hostStageVerdict put there; the first
        // two serve as the cause's evidence.
        return {patchDoesNotApplyCause(readOrEmpty(run.dir / "patch.log"),
                                       firstLines(verdict.shown, 2), run.record.kernel)};
    case VmStatus::KernelDoesNotBuild:
        return {{CauseKey::KernelDoesNotBuild,
                 "The kernel does not build with the patch: the first compiler error is the one "
                 "to fix.",
                 firstLines(verdict.shown, 1), 0}};
    case VmStatus::KernelCrashed:
        // Two paths give this status. With crash text the trace names the cause; without it the
        // kernel stopped before init, and the summary is the evidence there is.
        if (run.console && !run.console->crash.empty()) {
            return {crashCause(run.console->crash, run.console->crashStage, run.console->panicked)};
        }
        return {{CauseKey::KernelPanicsAtBoot,
                 "Your kernel stops while it boots, before init starts.",
                 {verdict.summary},
                 0}};
    case VmStatus::TimeLimit:
        // The guest's own timeout knows the stage and what was being waited for. The host's limit
        // on the VM does not, so it gets the general cause.
        if (run.console && run.console->timeout) {
            return {timeLimitCause(run.console->timeout->stage, run.console->timeout->watch,
                                   run.record.calls())};
        }
        return {{CauseKey::NeverReturns,
                 "Your kernel never came back: the VM overran its time limit.",
                 {verdict.summary},
                 0}};
    case VmStatus::HarnessFailed:
        // The harness's output is searched for causes when it exited and left no submission. A VM
        // that ended early, or a failing exit that still left a submission, gets the cause below.
        if (run.console && run.console->harnessExit && !run.console->submissionSum) {
            return harnessFailureCauses(*run.console->harnessExit, run.console->harnessOutput);
        }
        return {{CauseKey::Unrecognised,
                 "The harness did not finish in a way these rules recognise: see its output.",
                 {verdict.summary},
                 0}};
    default:
        return {};
    }
}

} // namespace

// The name used in verdict.json and in the printed verdict line. Readers of either may match on
// these words, so changing one changes the output format.
const char* vmVerdictName(VmStatus status) {
    switch (status) {
    case VmStatus::FullScore:
        return "full-score";
    case VmStatus::ScoreNotFull:
        return "score-not-full";
    case VmStatus::RunNotTrusted:
        return "run-not-trusted";
    case VmStatus::PatchDoesNotApply:
        return "patch-does-not-apply";
    case VmStatus::KernelDoesNotBuild:
        return "kernel-does-not-build";
    case VmStatus::KernelCrashed:
        return "kernel-panic-or-oops";
    case VmStatus::TimeLimit:
        return "time-limit";
    case VmStatus::HarnessFailed:
        return "harness-failed";
    case VmStatus::MachineryFailed:
        return "machinery-failed";
    }
    // Reached for a value outside the enumerators above, such as a new status without a case; it
    // is then reported as a failure of the machinery.
    return "machinery-failed";
}

// Decides the verdict, builds the document, writes verdict.json and returns the whole. The first
// half fills `verdict` step by step, skipping steps once it is set; the second half adds causes,
// notes and facts. What is added to the shown lines after the document is written appears in the
// text alone.
VmVerdict decideVmVerdict(const std::string& runDir, const SubmissionIv& iv) {
    RunFolder run;
    run.dir = runDir;
    std::string recordText;
    run.recordRead =
        readBoundedFile((run.dir / "run.txt").string(), kMaxLogBytes, recordText, run.recordError);
    run.record = parseRunRecord(recordText);
    nlohmann::json extra = nlohmann::json::object();

    std::optional<VmVerdict> verdict;
    // A missing record, or trouble the host noted for itself, is settled before the stages,
    // because their results cannot be relied on then.
    if (!run.recordRead) {
        verdict = verdictOf(VmStatus::MachineryFailed, "no record of the run: " + run.recordError,
                            "none");
    } else if (!run.record.machinery.empty()) {
        // The first entry goes into the summary and the rest become the shown lines. The list is
        // known not to be empty here, which makes begin() + 1 valid.
        verdict = verdictOf(VmStatus::MachineryFailed,
                            "the machinery failed: " + run.record.machinery.front(),
                            run.record.stages.empty() ? "none" : run.record.stages.back().name,
                            {run.record.machinery.begin() + 1, run.record.machinery.end()});
    } else {
        verdict = hostStageVerdict(run);
    }
    // The host's stages ended well but no VM stage was recorded, so there is no console to judge
    // and the run must have stopped in between.
    if (!verdict && run.record.stage("vm") == nullptr) {
        verdict = verdictOf(VmStatus::MachineryFailed, "the run ended before the VM started",
                            run.record.stages.empty() ? "none" : run.record.stages.back().name);
    }
    Facts facts;
    SystemMap systemMap;
    if (!verdict) {
        run.console = readConsole(readOrEmpty(run.dir / "console.log"));
        // A kernel without kallsyms prints bare code addresses; its build's
        // System.map names them where a crash or a hang shows some.
        // console.log itself stays as the guest wrote it.
        if (!run.console->crash.empty() || run.console->timeout) {
            systemMap = loadSystemMap(run.dir / "System.map");
        }
        if (systemMap.symbols) {
            // Must come before guestVerdict, which copies the crash and watch lines into the
            // verdict; names put in later would not be shown.
            nameCodeAddresses(*run.console, *systemMap.symbols);
        }
        extra["kbuild"] = run.console->kbuild;
        // Runs before the guest is judged, so the probe's answers are written out and compared
        // even for a kernel that crashed or hung afterwards.
        facts = kernelFacts(run);
        verdict = guestVerdict(run);
        // A kernel that oopsed may still have let the harness finish: its
        // score is kept beside the verdict.
        if ((!verdict || verdict->status == VmStatus::KernelCrashed) &&
            fs::exists(run.dir / "submission.bin") && run.console->submissionSum) {
            // The submission's findings are gathered apart and then merged, and on a shared key
            // theirs win: the build line from the transcript replaces the one from the console.
            nlohmann::json scored = nlohmann::json::object();
            VmVerdict fromSubmission = submissionVerdict(run, iv, facts, scored);
            extra.update(scored);
            if (!verdict) {
                verdict = std::move(fromSubmission);
            } else {
                // The crash keeps the verdict, and the score is just a line below it, with the
                // details in check.txt.
                verdict->shown.push_back("The harness still finished; " + fromSubmission.summary +
                                         " (check.txt)");
            }
        }
    }
    VmVerdict& result = *verdict;
    // A submission that was scored has brought its own causes, so the verdict's are worked out
    // when there are none yet. A crash is the exception: its cause is needed in front even if the
    // score gave some.
    if (!extra.contains("causes") || result.status == VmStatus::KernelCrashed) {
        std::vector<LikelyCause> causes = verdictCauses(result, run);
        addFactEvidence(causes, facts.differences);
        // A kernel that oopsed and still let the harness finish: the crash
        // first, then what the score shows.
        nlohmann::json list = causesJson(causes);
        if (extra.contains("causes")) {
            for (const nlohmann::json& scored : extra["causes"]) {
                list.push_back(scored);
            }
        }
        extra["causes"] = std::move(list);
        if (!causes.empty()) {
            std::ostringstream section;
            // Prints just the causes of the verdict itself; those found from a score are already
            // in the report the submission step wrote.
            writeCausesText(causes, section);
            const std::vector<std::string> lines = linesOf(section.str());
            result.shown.insert(result.shown.end(), lines.begin(), lines.end());
        }
    }
    // Tells the reader about the System.map lookup, in the text and in the JSON, when loading it
    // left a remark. It stays empty for runs where the map was not needed.
    if (!systemMap.note.empty()) {
        result.shown.push_back("(" + systemMap.note + ")");
        extra["systemMap"] = systemMap.note;
    }
    nlohmann::json& document = result.document;
    // The collected findings go in first and the fixed keys after them, so a finding under one of
    // those names cannot replace the verdict, its status or its summary.
    document = extra;
    document["verdict"] = vmVerdictName(result.status);
    document["status"] = static_cast<int>(result.status);
    document["summary"] = result.summary;
    document["stage"] = result.stage;
    document["timings"] = timings(run.record);
    document["ksumOfImage"] = run.record.imageSum;
    document["kernel"] = run.record.kernel;
    if (!run.record.kernelConfig.empty()) {
        document["kernelConfig"] = run.record.kernelConfig;
    }
    if (!run.record.isolation.empty()) {
        document["isolation"] = run.record.isolation;
        // What the build's code could reach that it cannot in namespaces.
        if (run.record.isolation == "user") {
            document["isolationLeavesOpen"] = {"private network", "private filesystem view",
                                               "private /tmp", "process namespace"};
        }
    }
    if (run.console && run.console->harnessExit) {
        document["harnessExit"] = *run.console->harnessExit;
    }
    // Taken before the differing facts are added to the shown lines below. The document has those
    // under "kernelFacts", so they are not repeated here.
    document["shown"] = result.shown;
    if (facts.compared) {
        // The array is created before the loop so that a comparison without differences leaves an
        // empty list, while a run that was not compared has no such key.
        document["kernelFacts"] = nlohmann::json::array();
        for (const FactDifference& difference : facts.differences) {
            document["kernelFacts"].push_back(factSentence(difference));
        }
    }
    // A verdict that could not be saved counts as a failure of the machinery. The summary reached
    // before is moved to the top of the shown lines, so the printed text still tells it.
    if (!writeText(run.dir / "verdict.json", dumpJson(document) + "\n")) {
        result.shown.insert(result.shown.begin(), result.summary);
        result.status = VmStatus::MachineryFailed;
        result.summary = "cannot write verdict.json into " + run.dir.string();
    }
    // Added to the returned verdict whatever its status, as a kernel can answer differently from
    // the reference without losing a point.
    if (!facts.differences.empty()) {
        result.shown.push_back("Your kernel, asked what the harness relies on, in the probe's "
                               "order (facts.txt; levels as your connector decodes them, the raw "
                               "word second; a call's answer is its result and errno; in a "
                               "record, [T] is its timestamp and P the probe's process id):");
        if (result.status == VmStatus::FullScore) {
            result.shown.push_back(
                "  (these differences cost no marks here: this harness does not test them; a "
                "stricter harness, or a later exercise that builds on this kernel, may)");
        }
        // Warns that the set and get answers were not decoded, so the differences listed below
        // show raw words.
        if (!facts.decodeProblem.empty()) {
            result.shown.push_back("  (set and get answers compared raw: " + facts.decodeProblem +
                                   ")");
        }
        for (const FactDifference& difference : facts.differences) {
            result.shown.push_back("  " + factSentence(difference));
        }
    }
    return result;
}

std::string vmVerdictText(const VmVerdict& verdict) {
    // The first line holds the number and the name of the status, so a script can read either; the
    // shown lines follow, indented by two spaces.
    std::string text = "VERDICT " + std::to_string(static_cast<int>(verdict.status)) + " (" +
                       vmVerdictName(verdict.status) + "): " + verdict.summary + "\n";
    for (const std::string& line : verdict.shown) {
        text += "  " + line + "\n";
    }
    return text;
}

void writeVmVerdict(const VmVerdict& verdict, const std::string& runDir, std::ostream& out) {
    // Prints what it is given and writes no files: verdict.json was already written by
    // decideVmVerdict, so runDir must be the folder that call was given for the last line to be
    // true.
    out << vmVerdictText(verdict) << "Output folder: " << runDir
        << " (verdict.json and the logs)\n";
}

} // namespace proclog
