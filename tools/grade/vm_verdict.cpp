/*
 * Turns the folder of one VM run into a single verdict with the lines that explain it.
 * decideVmVerdict goes through the possible causes in the order in which they arise: the run
 * record, the host stages, the guest's console and at last the submission. Each step returns
 * nothing when it finds no cause, and the first cause found decides, because later symptoms often
 * follow from it. A kernel crash is the one exception where the submission is still scored, as an
 * addition to the verdict. On the way the transcript, the check report, the facts and verdict.json
 * are written into the run folder.
 */
#include "grade/vm_verdict.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "grade/bounded_file.h"
#include "grade/check.h"
#include "grade/open_submission.h"
#include "grade/report.h"
#include "grade/text_escape.h"
#include "grade/transcript.h"
#include "grade/vm_console.h"
#include "grade/vm_facts.h"

namespace proclog {

namespace {

namespace fs = std::filesystem;

// 64 << 20 is 67108864 bytes, or 64 MiB; it bounds each read made through readOrEmpty and the read
// of run.txt.
constexpr std::size_t kMaxLogBytes = 64u << 20;
constexpr std::size_t kMaxErrors = 3;
constexpr std::size_t kLinesPerError = 6;
constexpr std::size_t kMaxRejectLines = 60;
constexpr std::size_t kTailLines = 20;

// What a run folder holds; read once, each piece optional.
struct RunFolder {
    fs::path dir;
    RunRecord record;
    bool recordRead = false;
    std::string recordError;
    std::optional<Console> console;
};

// The reason for a failed read is dropped, so callers cannot tell an absent log from an empty one.
// It suits only text that is shown as help.
std::string readOrEmpty(const fs::path& path) {
    std::string content;
    std::string ignored;
    readBoundedFile(path.string(), kMaxLogBytes, content, ignored);
    return content;
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the state is tested, so that a failure to flush the last bytes counts too.
    out.close();
    return static_cast<bool>(out);
}

std::vector<std::string> tailOf(const std::vector<std::string>& lines, std::size_t count) {
    // With 25 lines and a count of 20 the copy starts at index 5; with fewer lines than asked for,
    // all of them are returned.
    const std::size_t from = lines.size() > count ? lines.size() - count : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

std::vector<std::string> cleanLines(const std::string& text) {
    return linesOf(cleanConsoleText(text));
}

// The compiler's and the linker's first errors, each with the lines that
// explain it, paths shortened to the kernel tree.
std::vector<std::string> firstBuildErrors(const std::string& log, const std::string& sourceTree) {
    // Matches "a.c:12:5: error: " with or without the column, and the linker's "undefined
    // reference to " anywhere in a line. Being static, both patterns are compiled on the first
    // call only.
    static const std::regex error(
        R"(^(.+):([0-9]+):([0-9]+:)? (fatal )?error: |undefined reference to )");
    // Tells where the explanation of an error ends: at the next message with a file and line
    // number, warnings and notes included, or at a line from make.
    static const std::regex diagnostic(R"(^(.+):([0-9]+):([0-9]+:)? |^make(\[[0-9]+\])?: )");
    std::vector<std::string> lines = cleanLines(log);
    if (!sourceTree.empty()) {
        // The slash keeps a neighbouring folder whose name merely begins with the tree's name from
        // being cut.
        const std::string prefix = sourceTree + "/";
        for (std::string& line : lines) {
            // Searches again from the start after each removal, since the text has shifted. Each
            // removal shortens the line, so the loop ends.
            for (std::size_t at = line.find(prefix); at != std::string::npos;
                 at = line.find(prefix)) {
                line.erase(at, prefix.size());
            }
        }
    }
    std::vector<std::string> shown;
    std::size_t errors = 0;
    // At most three errors with up to six following lines each, so 3 * 7 = 21 lines are shown at
    // the most.
    for (std::size_t i = 0; i < lines.size() && errors < kMaxErrors; ++i) {
        if (!std::regex_search(lines[i], error)) {
            continue;
        }
        ++errors;
        shown.push_back(lines[i]);
        for (std::size_t j = i + 1; j < lines.size() && j <= i + kLinesPerError &&
                                    !std::regex_search(lines[j], diagnostic);
             ++j) {
            shown.push_back(lines[j]);
        }
    }
    // A build can fail without a line that either pattern knows; the last 20 lines of the log are
    // then shown instead.
    return shown.empty() ? tailOf(lines, kTailLines) : shown;
}

std::vector<std::string> rejectedHunks(const fs::path& dir, const std::string& patchLog) {
    std::vector<std::string> shown;
    const fs::path rejects = dir / "rejects";
    std::vector<fs::path> files;
    std::error_code ignored;
    if (fs::is_directory(rejects, ignored)) {
        for (const auto& entry : fs::recursive_directory_iterator(rejects, ignored)) {
            if (entry.is_regular_file(ignored)) {
                files.push_back(entry.path());
            }
        }
    }
    // Sorted because the directory walk has no defined order, and the line limit would otherwise
    // cut at a different file from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        shown.push_back("rejected in " + fs::relative(file, rejects).string() + ":");
        for (const std::string& line : cleanLines(readOrEmpty(file))) {
            // Headings count towards the limit. Once 60 lines are shown, the next line of a reject
            // file is replaced by the note and the remaining files are left out.
            if (shown.size() >= kMaxRejectLines) {
                shown.push_back("... (the rest in " + file.string() + ")");
                return shown;
            }
            shown.push_back("  " + line);
        }
    }
    // With no reject files, the end of the patch log is the only explanation there is.
    if (files.empty()) {
        shown = tailOf(cleanLines(patchLog), kTailLines);
    }
    return shown;
}

// An argument word of /proc/PID/syscall ("0x7"); -1 when it is none.
long argumentWord(const std::string& word) {
    try {
        // Base 16 accepts the "0x" prefix, so "0x7" gives 7. With a 64-bit long, a word of sixteen
        // f digits also becomes -1, so that result is not proof of an unreadable word.
        return static_cast<long>(std::stoul(word, nullptr, 16));
    } catch (const std::exception&) {
        return -1;
    }
}

// The numbers are those of x86-64 and hold for no other architecture. A null result tells
// watchSentence to print the number alone.
const char* syscallName(long number) {
    switch (number) {
    case 335:
        return "proc_log_message(text, level)";
    case 336:
        return "set_proc_log_level(level)";
    case 337:
        return "get_proc_log_level()";
    case 61:
        return "wait4 (waiting for its child)";
    case 103:
        return "syslog (reading the kernel log)";
    case 0:
        return "read";
    case 1:
        return "write";
    default:
        return nullptr;
    }
}

// "process 45 state D syscall 336 0x7 ... wchan schedule" as a sentence.
std::string watchSentence(const std::string& line) {
    std::istringstream in(line);
    std::string role, pid, stateWord, state, syscallWord, number;
    in >> role >> pid >> stateWord >> state >> syscallWord >> number;
    // A line that does not have this shape is passed on unchanged, so nothing the guest printed is
    // lost.
    if (stateWord != "state" || syscallWord != "syscall") {
        return line;
    }
    std::vector<std::string> rest;
    for (std::string word; in >> word;) {
        rest.push_back(word);
    }
    std::string wchan;
    // The bound i + 1 lets a trailing "wchan" without a value be ignored instead of read past the
    // end.
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        if (rest[i] == "wchan") {
            wchan = rest[i + 1];
        }
    }
    const std::string who = (role == "child" ? "its child " : "the process ") + pid;
    std::string sentence = who + " (state " + state + ")";
    if (number == "running") {
        sentence += " was running in user space";
    } else {
        // Stays at -2, which has no name in syscallName, when the word is not a number; the word
        // itself is still printed.
        long value = -2;
        try {
            value = std::stol(number);
        } catch (const std::exception&) {
        }
        const char* name = syscallName(value);
        sentence += " was in system call " + number + (name ? std::string(" ") + name : "");
        // With no argument words, rest begins with "wchan", which must not be taken for a level.
        if (value >= 335 && value <= 337 && !rest.empty() && rest[0] != "wchan") {
            const std::string firstArg = rest[0];
            // The level is the first argument of 336 but the second of 335, and 337 has none. The
            // line "process 45 state D syscall 336 0x7 wchan schedule" ends as "the process 45
            // (state D) was in system call 336 set_proc_log_level(level) with level 7, sleeping in
            // schedule".
            if (value == 336) {
                sentence += " with level " + std::to_string(argumentWord(firstArg));
            } else if (value == 335 && rest.size() > 1) {
                sentence += " at level " + std::to_string(argumentWord(rest[1]));
            }
        }
    }
    // A wchan of "0" means that the process was not sleeping in the kernel, so nothing is added.
    if (!wchan.empty() && wchan != "0") {
        sentence += ", sleeping in " + wchan;
    }
    return sentence;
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
    return stage;
}

std::string exitWords(const std::string& status) {
    try {
        const int value = std::stoi(status);
        // Follows the shell's convention of 128 plus the signal number: 137 reads as "killed by
        // signal 9", while 128 itself stays an exit status. Text that is not a number is returned
        // as it stands.
        if (value > 128) {
            return "killed by signal " + std::to_string(value - 128);
        }
        return "exit status " + status;
    } catch (const std::exception&) {
        return status;
    }
}

nlohmann::json timings(const RunRecord& record) {
    nlohmann::json document = nlohmann::json::object();
    for (const StageRecord& stage : record.stages) {
        // Keyed by name, so if a stage occurs twice its later time replaces the earlier one.
        document[stage.name] = stage.seconds;
    }
    return document;
}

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
    for (const StageRecord& stage : run.record.stages) {
        if (stage.result == "ok") {
            continue;
        }
        // The last detail is used only in the wording for a timeout, where it is shown as the
        // limit in seconds.
        const std::string limit = stage.detail.empty() ? "" : stage.detail.back();
        // Only the result "failed" is laid to the patch. A patch or build stage that ran out of
        // time falls through to the machinery verdict below.
        if (stage.name == "patch" && stage.result == "failed") {
            return verdictOf(VmStatus::PatchDoesNotApply,
                             "the patch does not apply to Linux 6.1 (rejects kept in " +
                                 (run.dir / "rejects").string() + ")",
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

// Needs run.console to be set. The order of the tests matters: a crash comes first because it can
// also cause a timeout or an unfinished harness, which would hide the real reason. No result means
// that the harness ended with 0 and its file arrived intact.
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
    if (console.timeout) {
        std::vector<std::string> shown;
        std::vector<std::string> stack;
        for (const std::string& line : console.timeout->watch) {
            // Stack lines are held back and added after the sentences, so that the readable
            // account of all processes comes first.
            if (line.find(" stack ") != std::string::npos) {
                stack.push_back("  " + line);
            } else {
                shown.push_back(watchSentence(line));
            }
        }
        shown.insert(shown.end(), stack.begin(), stack.end());
        // The probe's answers come in order, so the last three show how far it got before it hung.
        if (console.timeout->stage == "probe") {
            const std::vector<std::string> facts = tailOf(console.probeFacts, 3);
            if (!facts.empty()) {
                shown.push_back("the probe's last answers:");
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
    const StageRecord* vm = run.record.stage("vm");
    // Reached when the guest reported no timeout itself but the host's limit for the whole VM ran
    // out. Whether init had started decides between the boot and the guest as the stage.
    if (vm != nullptr && vm->result == "timeout") {
        const bool boot = !console.initStarted;
        const std::string limit = vm->detail.size() >= 2 ? vm->detail[1] : "?";
        return verdictOf(VmStatus::TimeLimit,
                         boot ? "time limit: the kernel did not start init within " + limit + " s"
                              : "time limit: the VM did not end within " + limit + " s",
                         boot ? "boot" : "guest", tailOf(console.lines, kTailLines));
    }
    // No crash text, no timeout and no init: the kernel went down without explaining itself, so
    // the last console lines have to serve.
    if (!console.initStarted) {
        return verdictOf(VmStatus::KernelCrashed,
                         "the kernel stopped during boot, before it started init", "boot",
                         tailOf(console.lines, kTailLines));
    }
    // Must stay before the next test, which reads the value of harnessExit.
    if (!console.harnessExit) {
        return verdictOf(VmStatus::HarnessFailed, "the VM ended before the harness finished",
                         "harness", tailOf(console.lines, kTailLines));
    }
    // An exit status of 0 is not enough: without the checksum of submission.bin there is nothing
    // to compare with what was received.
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
    // Compares the checksum taken in the guest with that of the received file, so damage on the
    // way counts against the machinery and not the student.
    if (run.record.receivedSum != *console.submissionSum) {
        return verdictOf(VmStatus::MachineryFailed,
                         "submission.bin arrived damaged over the serial port (sent " +
                             *console.submissionSum + ", received " + run.record.receivedSum + ")",
                         "harness");
    }
    return std::nullopt;
}

struct Facts {
    std::vector<std::string> sentences;
    bool compared = false;
};

// Saves the probe's answers and compares them with the reference where there is one. It plays no
// part in choosing the verdict; its sentences only add to the explanation.
Facts kernelFacts(const RunFolder& run) {
    Facts facts;
    if (!run.console || run.console->probeFacts.empty()) {
        return facts;
    }
    std::string kernelText;
    for (const std::string& fact : run.console->probeFacts) {
        kernelText += fact + "\n";
    }
    writeText(run.dir / "kernel-facts.txt", kernelText);
    const fs::path referencePath = run.dir / "reference-facts.txt";
    // Without a reference, compared stays false and verdict.json gets no kernelFacts at all. With
    // a reference and no differences it gets an empty list, so the two cases can be told apart.
    if (!fs::exists(referencePath)) {
        return facts;
    }
    facts.compared = true;
    for (const FactDifference& difference :
         differingFacts(run.console->probeFacts, linesOf(readOrEmpty(referencePath)))) {
        facts.sentences.push_back(factSentence(difference));
    }
    std::string text;
    for (const std::string& sentence : facts.sentences) {
        text += sentence + "\n";
    }
    writeText(run.dir / "facts.txt", text);
    return facts;
}

nlohmann::json tallyJson(const std::optional<Tally>& tally) {
    if (!tally) {
        return nullptr;
    }
    return {{"sum", tally->sum}, {"count", tally->count}};
}

// The submission that came back: opened, checked, and its score.
VmVerdict submissionVerdict(const RunFolder& run, const SubmissionIv& iv, nlohmann::json& extra) {
    const OpenedSubmission opened = openSubmissionFile((run.dir / "submission.bin").string(),
                                                       (run.dir / "p1.diff").string(), iv);
    if (!opened.opened) {
        return verdictOf(VmStatus::MachineryFailed, "the submission does not open: " + opened.error,
                         "check");
    }
    // The transcript and the check report are written before any judgement, so they are in the
    // folder for the failing verdicts below too.
    writeText(run.dir / "transcript.txt", opened.transcript);
    const Transcript transcript = readTranscript(opened.transcript);
    const CheckResult result = checkTranscript(transcript);
    std::ostringstream report;
    writeCheckText(transcript, result, report);
    writeText(run.dir / "check.txt", report.str());
    extra["kbuild"] = transcript.kbuild;
    extra["ksum"] = transcript.ksum;
    extra["tallies"] = {{"library", tallyJson(result.recomputed[kLibrary])},
                        {"harness", tallyJson(result.recomputed[kHarness])}};
    extra["abnormalChildren"] = result.abnormalChildren;
    if (!result.consistent()) {
        std::vector<std::string> shown;
        for (const Problem& problem : result.problems) {
            shown.push_back("line " + std::to_string(problem.line) + ": " + problem.reason);
        }
        return verdictOf(VmStatus::HarnessFailed,
                         "the harness wrote a transcript that does not check out", "check", shown);
    }
    // The added space makes the whole checksum match: "123" must not pass for a line that begins
    // "1234 ". An empty imageSum is refused by itself, since it proves nothing about the kernel
    // that ran.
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
    // The entry counts are tested along with the sums, so the best sum reached over a different
    // number of entries is not called full.
    const bool full = library == kBestSum && harness == kBestSum &&
                      result.recomputed[kLibrary]->count == 133 &&
                      result.recomputed[kHarness]->count == 133;
    if (full) {
        return verdictOf(VmStatus::FullScore, "full score: " + score, "check",
                         {"LIB RES: " + std::to_string(library) + " : 133",
                          "HAR RES: " + std::to_string(harness) + " : 133"});
    }
    return verdictOf(VmStatus::ScoreNotFull, "completed, score not full: " + score, "check",
                     linesOf(report.str()));
}

} // namespace

// These names appear in verdict.json and in the VERDICT line, so changing one changes output that
// others may read. The return after the switch covers a value that is none of the enumerators.
const char* vmVerdictName(VmStatus status) {
    switch (status) {
    case VmStatus::FullScore:
        return "full-score";
    case VmStatus::ScoreNotFull:
        return "score-not-full";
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
    return "machinery-failed";
}

VmVerdict decideVmVerdict(const std::string& runDir, const SubmissionIv& iv) {
    RunFolder run;
    run.dir = runDir;
    std::string recordText;
    run.recordRead =
        readBoundedFile((run.dir / "run.txt").string(), kMaxLogBytes, recordText, run.recordError);
    // Parsed even when the read failed, because the record is used further down for the timings
    // and the image checksum whatever the verdict.
    run.record = parseRunRecord(recordText);
    nlohmann::json extra = nlohmann::json::object();

    std::optional<VmVerdict> verdict;
    if (!run.recordRead) {
        verdict = verdictOf(VmStatus::MachineryFailed, "no record of the run: " + run.recordError,
                            "none");
    } else if (!run.record.machinery.empty()) {
        // The first message becomes the summary and the others are shown below it. Adding 1 to
        // begin() is valid because the list was just found not empty.
        verdict = verdictOf(VmStatus::MachineryFailed,
                            "the machinery failed: " + run.record.machinery.front(),
                            run.record.stages.empty() ? "none" : run.record.stages.back().name,
                            {run.record.machinery.begin() + 1, run.record.machinery.end()});
    } else {
        verdict = hostStageVerdict(run);
    }
    // Each recorded host stage ended well, yet no VM stage was recorded, so there is no console to
    // look at.
    if (!verdict && run.record.stage("vm") == nullptr) {
        verdict = verdictOf(VmStatus::MachineryFailed, "the run ended before the VM started",
                            run.record.stages.empty() ? "none" : run.record.stages.back().name);
    }
    if (!verdict) {
        // The console is read only when the host stages gave no verdict. Otherwise run.console
        // stays empty, and kernelFacts and the harnessExit entry below allow for that.
        run.console = readConsole(readOrEmpty(run.dir / "console.log"));
        extra["kbuild"] = run.console->kbuild;
        verdict = guestVerdict(run);
        // A kernel that oopsed may still have let the harness finish: its
        // score is kept beside the verdict.
        if ((!verdict || verdict->status == VmStatus::KernelCrashed) &&
            fs::exists(run.dir / "submission.bin") && run.console->submissionSum) {
            nlohmann::json scored = nlohmann::json::object();
            VmVerdict fromSubmission = submissionVerdict(run, iv, scored);
            // Replaces the kbuild text taken from the console with the one from the transcript,
            // provided that the submission opened.
            extra.update(scored);
            if (!verdict) {
                verdict = std::move(fromSubmission);
            } else {
                verdict->shown.push_back("The harness still finished; " + fromSubmission.summary +
                                         " (check.txt)");
            }
        }
    }
    const Facts facts = kernelFacts(run);

    VmVerdict& result = *verdict;
    nlohmann::json& document = result.document;
    // The collected extras go in first, so the fixed entries set below win should a name occur in
    // both.
    document = extra;
    document["verdict"] = vmVerdictName(result.status);
    document["status"] = static_cast<int>(result.status);
    document["summary"] = result.summary;
    document["stage"] = result.stage;
    document["timings"] = timings(run.record);
    document["ksumOfImage"] = run.record.imageSum;
    if (run.console && run.console->harnessExit) {
        document["harnessExit"] = *run.console->harnessExit;
    }
    // Taken before the fact sentences are appended to shown. The file therefore has them only
    // under kernelFacts, while the printed verdict lists them after its other lines.
    document["shown"] = result.shown;
    if (facts.compared) {
        document["kernelFacts"] = facts.sentences;
    }
    writeText(run.dir / "verdict.json", dumpJson(document) + "\n");
    if (!facts.sentences.empty()) {
        result.shown.push_back("Your kernel, asked what the harness relies on (facts.txt; an "
                               "early difference may explain the later ones):");
        for (const std::string& sentence : facts.sentences) {
            result.shown.push_back("  " + sentence);
        }
    }
    return result;
}

// Prints from the verdict alone; runDir is only named in the last line and is not opened.
void writeVmVerdict(const VmVerdict& verdict, const std::string& runDir, std::ostream& out) {
    out << "VERDICT " << static_cast<int>(verdict.status) << " (" << vmVerdictName(verdict.status)
        << "): " << verdict.summary << "\n";
    for (const std::string& line : verdict.shown) {
        out << "  " << line << "\n";
    }
    out << "Output folder: " << runDir << " (verdict.json and the logs)\n";
}

} // namespace proclog
