/*
 * Re-runs a class and reports on it: parsing fills VerifyCliOptions, and runVerify turns that into
 * VerifyOptions, working out what was not given from the cores, the free memory and the place of
 * the running program. machineReady then stops the run if the machine lacks something, before
 * verifyClass does the long work and reports through ProgressShown on `err`. The results go to the
 * CSV and JSON files if asked for, then to the table on `out`, and their verdicts decide the exit
 * status.
 */
#include "cli/verify_command.h"
#include "cli/iv_option.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "cli/exit_status.h"
#include "outputs/check_json.h"
#include "text/text_escape.h"
#include "verify/kernel_choice.h"
#include "verify/preflight.h"
#include "verify/process.h"
#include "verify/report.h"
#include "verify/run.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVerifyExitHelp =
    "Exit status:\n"
    "  0   every student verified\n"
    "  1   some student not verified (discrepancy, run not trusted, re-run failed, cannot "
    "verify)\n"
    "  2   the class or the results folder could not be used, or the machine lacks what a "
    "re-run needs (each missing program, or a cache the build sandbox cannot reach, on a line "
    "of its own)\n"
    "  3   some student could not be verified because the machinery failed (nothing of it is "
    "kept: run verify again once the machine is mended)\n"
    "  64  usage error";

// The line as it was typed. An empty string or a job count of 0 means "not given", and runVerify
// then works out the default or leaves the field of VerifyOptions alone.
struct VerifyCliOptions {
    std::string classDir;
    std::string outDir;
    std::string iv = kSubmissionIvHex;
    std::string csv;
    std::string json;
    std::string harness;
    std::string scripts;
    std::string cache;
    std::string kernel{kDefaultKernel};
    std::string kernelConfig;
    unsigned jobs = 0;
    unsigned buildJobs = 0;
    // This default and the next one are repeated as default_val in addVerifyCommand; change both
    // places together.
    unsigned buildLimit = 1800;
    unsigned auditPercent = 5;
    bool slurm = false;
    std::string partition;
    std::vector<std::string> slurmOptions;
};

// The cores this process may run on (taskset, a batch system's binding),
// not every core of the machine.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's CPU mask is larger than cpu_set_t; the count then falls
    // back to the machine's cores, with a floor of one because hardware_concurrency may return 0.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Students at once that the memory holds: each needs its VM (256 MiB)
// and the compilers of its build, about 1 GiB in all.
unsigned studentsTheMemoryHolds() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kib = 0;
    // Reads a label and a number per line. The number is in KiB and the division rounds down:
    // 7900000 KiB gives 7 students, and less than 1 GiB still gives 1.
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") {
            return static_cast<unsigned>(std::max(1ull, kib / (1024ull * 1024ull)));
        }
        // Drops the unit and the line end. Otherwise "kB" would be read as the next label, and the
        // read of a number after it would fail and end the loop.
        meminfo.ignore(64, '\n');
    }
    // No figure found: the largest unsigned value sets no limit, so the std::min in runVerify
    // leaves the choice to the cores.
    return ~0u;
}

// The link names the running executable whatever the current directory or PATH. If it cannot be
// read, the bare name has no parent folder, and the defaults built from it become relative to the
// current directory.
fs::path thisProgram() {
    std::error_code failure;
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? fs::path("proclog-grade") : self;
}

// Installed, the tool sits in bin/ with runTest.out in lib/proclog/ and the
// scripts in share/proclog/; in a build tree, runTest.out is beside it and
// the scripts are the source tree's.
fs::path defaultHarness() {
    // For /usr/bin/proclog-grade the candidates are /usr/bin/runTest.out and
    // /usr/lib/proclog/runTest.out. The one beside the program wins if both exist, and it is also
    // returned when neither does, so the result may name a file that is not there.
    const fs::path bin = thisProgram().parent_path();
    const fs::path beside = bin / "runTest.out";
    const fs::path installed = bin.parent_path() / "lib" / "proclog" / "runTest.out";
    return fs::exists(beside) || !fs::exists(installed) ? beside : installed;
}

fs::path defaultScripts() {
    const fs::path installed =
        thisProgram().parent_path().parent_path() / "share" / "proclog" / "scripts" / "verify";
    // Looks for `unit` inside the folder, so a folder that merely exists is not taken for the
    // installed scripts. The fallback path is fixed when the program is compiled.
    return fs::exists(installed / "unit") ? installed : fs::path(PROCLOG_VERIFY_SCRIPTS);
}

// Minutes and seconds, rounded to the nearest second: 125.6 gives 2:06. Hours are not split off,
// so 3700 gives 61:40. Expects a value that is not negative, which progressLine checks first.
std::string clockText(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    std::ostringstream text;
    text << whole / 60 << ":" << std::setw(2) << std::setfill('0') << whole % 60;
    return text.str();
}

// done/total, who is being re-run, time left.
std::string progressLine(const Progress& progress) {
    std::string names;
    for (const std::string& name : progress.current) {
        names += (names.empty() ? "" : ", ") + escaped(name, 24);
    }
    std::string line = "verify: " + std::to_string(progress.done) + "/" +
                       std::to_string(progress.total) + " re-run";
    if (!names.empty()) {
        line += "; now " + names;
    }
    // A negative value stands for no estimate, and the part is left out.
    if (progress.secondsLeft >= 0) {
        line += "; about " + clockText(progress.secondsLeft) + " left";
    }
    // Bounds the line when many students run at once. The cut takes the end, so the time left is
    // the first thing to go.
    return line.substr(0, 150);
}

// On a terminal, one line rewritten in place every second; in a log, a
// line when who is done or being re-run changes, and at least every 5 s.
class ProgressShown {
  public:
    ProgressShown(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    void operator()(const Progress& progress) {
        const std::string line = progressLine(progress);
        if (terminal_) {
            // Goes back to the first column and erases the old line, so a shorter line leaves no
            // remains of a longer one. The newline after the last student lets later output start
            // on a line of its own.
            err_ << "\r\x1b[K" << line << (progress.done == progress.total ? "\n" : "")
                 << std::flush;
            return;
        }
        // The state is the count and the names, without the time left: that changes from call to
        // call and would put a line in the log each time.
        std::string state = std::to_string(progress.done);
        for (const std::string& name : progress.current) {
            state += "\n" + name;
        }
        const auto now = std::chrono::steady_clock::now();
        if (state != state_ || now - shown_ >= std::chrono::seconds(5)) {
            err_ << line << "\n" << std::flush;
            state_ = std::move(state);
            shown_ = now;
        }
    }

  private:
    std::ostream& err_;
    bool terminal_;
    std::string state_;
    // Starts at the clock's epoch. The first call prints in any case, since the empty `state_`
    // never equals a state, which begins with a number.
    std::chrono::steady_clock::time_point shown_{};
};

bool writeFile(const std::string& path, const std::string& content, std::ostream& err) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing writes out the buffer, so the test after it also catches an error that shows only
    // then.
    file.close();
    if (!file) {
        err << "proclog-grade: cannot write " << path << "\n";
        return false;
    }
    return true;
}

// Whether the machine can re-run a class at all; each reason it cannot, a
// line of its own, before any work.
bool machineReady(const VerifyOptions& options, std::ostream& err) {
    // An unset PATH is passed on as an empty one, since a null pointer cannot become a string. The
    // reasons are collected and not returned one at a time, so one run shows all that has to be
    // mended.
    const char* path = std::getenv("PATH");
    std::vector<std::string> lines = missingForVerify(
        path != nullptr ? path : "", options.slurm,
        "/usr/src/linux-source-" + options.kernel + ".tar.xz", "linux-source-" + options.kernel);
    std::string cache;
    // The scripts' own program is asked for the folder, in the environment made from these
    // options, so the check looks at the cache the scripts will use and the rule for the default
    // is not repeated here. Success with no output counts as a failure too.
    if (runCaptured({(options.scriptsDir / "cache-folder").string()}, "/dev/null", cache,
                    scriptEnvironment(options)) != 0 ||
        cache.empty()) {
        lines.push_back("cannot tell where the cache is: " +
                        (options.scriptsDir / "cache-folder").string() + " failed");
    } else {
        // Strips the newline the script ends its answer with: in "/c\n" the last other character
        // is at 1, so the text is erased from 2 on.
        cache.erase(cache.find_last_not_of('\n') + 1);
        if (const std::optional<std::string> why = unreachableCache(cache)) {
            lines.push_back(*why);
        }
    }
    for (const std::string& line : lines) {
        err << "verify: " << line << "\n";
    }
    return lines.empty();
}

// Order matters: the build jobs are derived from the student jobs, the simulator is looked for
// beside the harness, and machineReady reads the scripts' folder, the kernel and the Slurm choice,
// so all of these are set before it is called.
int runVerify(const VerifyCliOptions& cli, std::ostream& out, std::ostream& err) {
    VerifyOptions options;
    if (!parseIvOption(cli.iv, options.iv, err)) {
        return kGradeUsage;
    }
    const unsigned cores = usableCores();
    // Several slots with few make jobs each beat one wide build: an
    // incremental kernel build is mostly serial (make's start, the link,
    // the compression). At least two where there are two cores, so that one
    // student's boot (a single emulated CPU) overlaps another's build: 15%
    // less time per student on 2 cores.
    const unsigned slots = cores >= 2 ? std::max(2u, cores / 3) : 1u;
    // With 16 cores and 4 GiB available, the cores suggest 5 students, the memory allows 4, and
    // each build then gets 16 / 4 = 4 make jobs. With 2 cores and enough memory it is 2 students
    // with 1 make job each.
    options.jobs = cli.jobs ? cli.jobs : std::max(1u, std::min(slots, studentsTheMemoryHolds()));
    // The floor matters when --jobs is larger than the number of cores and the division gives 0.
    options.buildJobs = cli.buildJobs ? cli.buildJobs : std::max(1u, cores / options.jobs);
    options.classDir = cli.classDir;
    options.outDir = cli.outDir;
    // Made absolute, so that the path still names the same folder for a process started in another
    // directory.
    options.scriptsDir = cli.scripts.empty() ? defaultScripts() : fs::absolute(cli.scripts);
    options.harness = cli.harness.empty() ? defaultHarness() : fs::absolute(cli.harness);
    options.buildLimitSeconds = cli.buildLimit;
    options.gradeTool = thisProgram();
    // Optional: when the library is not beside the harness, the field keeps its default.
    if (const fs::path kernelsim = options.harness.parent_path() / "libkernelsim.so";
        fs::exists(kernelsim)) {
        options.kernelsim = kernelsim;
    }
    options.auditPercent = cli.auditPercent;
    options.slurm = cli.slurm;
    options.partition = cli.partition;
    options.slurmOptions = cli.slurmOptions;
    if (!cli.cache.empty()) {
        options.cache = fs::absolute(cli.cache);
    }
    options.kernel = cli.kernel;
    if (!cli.kernelConfig.empty()) {
        options.kernelConfig = fs::absolute(cli.kernelConfig);
    }
    if (!machineReady(options, err)) {
        return kGradeCannotOpen;
    }
    // Escape sequences go only to a real terminal. The comparison with std::cerr covers a caller
    // that passes another stream, for which the state of standard error says nothing.
    ProgressShown shown(err, isatty(STDERR_FILENO) == 1 && &err == &std::cerr);
    std::vector<StudentResult> results;
    std::string error;
    if (!verifyClass(
            options, [&](const Progress& progress) { shown(progress); }, results, error)) {
        err << "proclog-grade: " << error << "\n";
        return kGradeCannotOpen;
    }
    // The files come before the table: if one cannot be written, the run ends with status 2 and no
    // table.
    if (!cli.csv.empty()) {
        std::ostringstream csv;
        writeSummaryCsv(results, csv);
        if (!writeFile(cli.csv, csv.str(), err)) {
            return kGradeCannotOpen;
        }
    }
    if (!cli.json.empty() && !writeFile(cli.json, dumpJson(summaryJson(results)) + "\n", err)) {
        return kGradeCannotOpen;
    }
    writeSummaryTable(results, out);
    out.flush();
    // Only a warning: a kernel that differs in the audit does not change the exit status, which
    // follows the verdicts.
    const auto differs = std::count_if(results.begin(), results.end(),
                                       [](const StudentResult& r) { return r.audit == "differs"; });
    if (differs > 0) {
        err << "proclog-grade: " << differs
            << " kernels built from clean differ from their fast-path builds: the build cache "
               "is suspect\n";
    }
    // Tested before the loop below, which would also count these students as not verified and
    // return 1. One machinery failure among several discrepancies therefore gives 3.
    if (const auto failed =
            std::count_if(results.begin(), results.end(),
                          [](const StudentResult& r) { return r.verdict == kCouldNotVerify; });
        failed > 0) {
        err << "verify: " << failed << (failed == 1 ? " student" : " students")
            << " could not be verified because the machinery failed (see the detail); nothing of "
               "it is kept: mend the machine and run verify again\n";
        return kVerifyMachineryFailed;
    }
    // The first student not verified decides. An empty result list falls through to 0.
    for (const StudentResult& result : results) {
        if (result.verdict != kVerified) {
            return kGradeInconsistent;
        }
    }
    return kGradeConsistent;
}

} // namespace

Subcommand addVerifyCommand(CLI::App& app) {
    // Shared with the returned function, because the parser fills the fields after this function
    // has returned and runVerify reads them after that.
    auto cli = std::make_shared<VerifyCliOptions>();
    CLI::App* verify = app.add_subcommand(
        "verify", "Re-run every student of CLASS_DIR on a real kernel (their patch built and "
                  "booted with their libraries) and compare with their submission.bin");
    verify
        ->add_option("class", cli->classDir,
                     "The class, in any layout grade reads: a folder per student (p1.diff or "
                     "PATCH_HERE/p1.diff, libproclog.so, libconnector.so, submission.bin), LMS "
                     "folders (NAME_ID_assignsubmission_file/ with those files inside), or flat "
                     "files (NAME_ID_..._p1.diff beside NAME_ID_..._submission.bin and the "
                     "libraries); a folder with the files at its top is one student")
        ->type_name("CLASS_DIR")
        ->required();
    verify->add_option("--out", cli->outDir, "Results folder (one folder per student)")
        ->type_name("RESULTS_DIR")
        ->required();
    // The check refuses 0 here and for --build-jobs, which keeps 0 free to mean "not given" in
    // runVerify.
    verify
        ->add_option(
            "--jobs", cli->jobs,
            "Students re-run at once (default: cores / 3, at least 2 from two cores on, at most "
            "one per GiB of memory available)")
        ->check(CLI::PositiveNumber);
    verify
        ->add_option("--build-jobs", cli->buildJobs,
                     "make jobs of each kernel build (default: cores / --jobs)")
        ->check(CLI::PositiveNumber);
    verify->add_option("--csv", cli->csv, "Also write the summary rows as CSV to FILE")
        ->type_name("FILE");
    verify->add_option("--json", cli->json, "Also write the summary rows as JSON to FILE")
        ->type_name("FILE");
    addIvOption(*verify, cli->iv);
    verify
        ->add_option("--harness", cli->harness,
                     "runTest.out to re-run (default: beside this program, or the "
                     "installed one)")
        ->type_name("FILE");
    verify
        ->add_option("--scripts", cli->scripts,
                     "The verify scripts' folder (default: the installed one, or the source "
                     "tree's)")
        ->type_name("DIR");
    verify
        ->add_option("--cache", cli->cache,
                     "Kernel base and build slots (default: $PROCLOG_VERIFY_CACHE, else "
                     ".cache/verify in the source tree, or, installed, /var/cache/proclog/verify "
                     "for root and ~/.cache/proclog/verify for others); every folder on its "
                     "way must be traversable by others, as the build sandbox's users are")
        ->type_name("DIR");
    verify
        ->add_option("--kernel", cli->kernel,
                     "The kernel version every patch is built on (" + kernelVersionsText() +
                         "); a class's kernels.txt may name another for a student")
        ->type_name("VERSION")
        ->check(CLI::IsMember(kernelVersions()))
        ->default_val(std::string(kDefaultKernel));
    verify
        ->add_option("--kernel-config", cli->kernelConfig,
                     "The course's kernel configuration fragment, merged as the project's "
                     "(kernel/proclog.config) is; re-runs made with another are never reused")
        ->type_name("FRAGMENT")
        ->check(CLI::ExistingFile);
    verify->add_option("--build-limit", cli->buildLimit, "Limit of one kernel build in seconds")
        ->check(CLI::PositiveNumber)
        ->default_val(1800);
    verify
        ->add_option("--audit-percent", cli->auditPercent,
                     "Share of students whose kernel is also built from clean and compared")
        ->check(CLI::Range(0u, 100u))
        ->default_val(5);
    verify->add_flag("--slurm", cli->slurm, "Run the students as one Slurm job array");
    verify->add_option("--partition", cli->partition, "Slurm partition")->type_name("NAME");
    // An option bound to a vector would otherwise go on taking the arguments that follow,
    // CLASS_DIR among them. With extra arguments off, each use takes one value and the option is
    // repeated for more.
    verify
        ->add_option("--slurm-option", cli->slurmOptions, "Passed to sbatch as it is (repeatable)")
        ->type_name("OPTION")
        ->allow_extra_args(false);
    verify->footer(kVerifyExitHelp);
    return {verify,
            [cli](std::ostream& out, std::ostream& err) { return runVerify(*cli, out, err); }};
}

} // namespace proclog
