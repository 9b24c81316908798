#include "verify/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "base/bounded_file.h"
#include "base/student_file_name.h"
#include "class/student_groups.h"
#include "patch/patch_reader.h"
#include "submission/open_submission.h"
#include "verify/inputs.h"
#include "verify/process.h"
#include "verify/report.h"
#include "verify/rerun.h"
#include "verify/run_order.h"
#include "verify/shared_runs.h"
#include "verify/slurm.h"
#include "verify/store.h"
#include "verify/time_left.h"
#include "vm/console.h"
#include "vm/kernel_prediction.h"
#include "vm/verdict.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxConsoleBytes = 64u << 20;

// One student on the way: their files, read once, and where their re-run is
// kept.
struct Job {
    StudentFiles files;
    std::string kernel; // the version the patch is built on
    std::string patch, libproclog, libconnector, claim;
    std::string key;
    bool needsRun = false;
    bool audit = false;
};

bool readInputs(Job& job, std::string& problem) {
    std::string error;
    const auto read = [&](const fs::path& path, std::size_t limit, std::string& content) {
        if (!readBoundedFile(path.string(), limit, content, error)) {
            problem = path.filename().string() + ": " + error;
            return false;
        }
        return true;
    };
    return read(job.files.patch, kMaxPatchBytes, job.patch) &&
           read(job.files.libproclog, kMaxLibraryBytes, job.libproclog) &&
           read(job.files.libconnector, kMaxLibraryBytes, job.libconnector) &&
           read(job.files.submission, kMaxSubmissionBytes, job.claim);
}

std::vector<std::string> unitCommand(const VerifyOptions& options, const Store& store,
                                     const Job& job, unsigned slot, const fs::path& out) {
    std::vector<std::string> argv = {(options.scriptsDir / "unit").string(),
                                     "--slot",
                                     std::to_string(slot),
                                     "--patch",
                                     (store.inputDir(job.key) / "p1.diff").string(),
                                     "--libs",
                                     store.inputDir(job.key).string(),
                                     "--harness",
                                     options.harness.string(),
                                     "--grade",
                                     options.gradeTool.string(),
                                     "--out",
                                     out.string(),
                                     "--jobs",
                                     std::to_string(options.buildJobs),
                                     "--build-limit",
                                     std::to_string(options.buildLimitSeconds)};
    if (!options.kernelsim.empty()) {
        argv.insert(argv.end(), {"--kernelsim", options.kernelsim.string()});
    }
    const std::vector<std::string> kernel = kernelArguments(job.kernel, options.kernelConfig);
    argv.insert(argv.end(), kernel.begin(), kernel.end());
    if (job.audit) {
        argv.push_back("--audit");
    }
    return argv;
}

// The entries the boot that left `dir` decides by chance, as its own
// measurement of the kernel says; none when it holds no measurement.
ChanceEntries chanceOf(const fs::path& dir, const CheckedRun& run) {
    std::string console;
    std::string ignored;
    if (!readBoundedFile((dir / "console.log").string(), kMaxConsoleBytes, console, ignored)) {
        return {};
    }
    const Console read = readConsole(console);
    if (!read.measurement) {
        return {};
    }
    return predictRun(*read.measurement, run.transcript, run.check).chance;
}

// Another boot of the same kernel: a claim may be that boot's run instead.
std::optional<CheckedRun> secondRun(const VerifyOptions& options, const Store& store,
                                    const Job& job) {
    const fs::path dir = store.dir(job.key) / "second";
    if (!store.sealed(job.key, "second")) {
        std::vector<std::string> argv = unitCommand(options, store, job, 0, dir);
        std::erase(argv, std::string("--audit"));
        argv.insert(argv.end(), {"--image", (store.unitDir(job.key) / "vmlinux.lz4").string()});
        if (runLogged(argv, store.dir(job.key) / "second.log", scriptEnvironment(options)) == 0) {
            store.seal(job.key, "second");
        }
    }
    const Rerun again = readRerun(dir, job.patch, options.iv);
    if (!again.transcript) {
        return std::nullopt;
    }
    return checkedRun(*again.transcript);
}

constexpr std::string_view kCacheSuspect =
    "the kernel built from clean differs from the one re-run: the build cache is suspect; "
    "verify again with a new --cache";

// The result of a re-run the machine failed, with what failed (`what`,
// with or without the VM verdict's own "the machinery failed: ").
void failedForMachinery(StudentResult& result, std::string_view what) {
    constexpr std::string_view kHead = "the machinery failed: ";
    if (what.starts_with(kHead)) {
        what.remove_prefix(kHead.size());
    }
    result.verdict = kCouldNotVerify;
    result.rerunStatus = vmVerdictName(VmStatus::MachineryFailed);
    result.detail = std::string(kHead) + std::string(what) +
                    " (not the student's doing; nothing of this re-run is kept: mend the machine "
                    "and run verify again)";
}

// A student judged: the result, and what was opened to reach it.
struct Judged {
    StudentResult result;
    OpenedClaim opened;
};

Judged judge(const VerifyOptions& options, const Store& store, const Job& job) {
    Judged judged;
    StudentResult& result = judged.result;
    result.name = job.files.name;
    const Rerun rerun = readRerun(store.unitDir(job.key), job.patch, options.iv);
    judged.opened.rerunKsum = rerun.ksum;
    result.rerunStatus = rerun.status;
    result.audit = rerun.auditStatus;
    result.isolation = rerun.isolation;
    result.buildSeconds = rerun.buildSeconds;
    result.bootSeconds = rerun.bootSeconds;
    const OpenedSubmission opened = openSealedText(job.claim, job.patch, options.iv);
    std::optional<CheckedRun> claim;
    if (opened.opened) {
        claim = checkedRun(opened.transcript);
        result.claimed = claim->transcript.claimed;
        judged.opened.text = opened.transcript;
        judged.opened.ksum = claim->transcript.ksum;
    }
    if (rerun.status == vmVerdictName(VmStatus::MachineryFailed)) {
        failedForMachinery(result, rerun.detail);
        return judged;
    }
    if (rerun.status == vmVerdictName(VmStatus::RunNotTrusted)) {
        result.verdict = kRunNotTrusted;
        result.detail = rerun.detail;
        result.rerun = rerun.worth;
        return judged;
    }
    if (!rerun.transcript) {
        result.verdict = kRerunFailed;
        result.detail = rerun.detail;
        return judged;
    }
    // Builds are reproducible: a clean build that differs from the fast
    // path's says the cache, not the student, is at fault.
    if (rerun.auditStatus == "differs") {
        failedForMachinery(result, kCacheSuspect);
        return judged;
    }
    const CheckedRun again = checkedRun(*rerun.transcript);
    result.rerun = again.check.recomputed;
    if (!claim) {
        result.verdict = kDiscrepancy;
        result.detail = "submission.bin does not open with the student's patch";
        return judged;
    }
    std::vector<Boot> boots = {{&again, chanceOf(store.unitDir(job.key), again)}};
    result.comparison = compareRuns(*claim, boots);
    // Another boot can be the claim's run; it changes nothing of its header.
    const Comparison& first = result.comparison;
    if (!first.agree() && (!first.tallyDifferences.empty() || !first.levelDifferences.empty() ||
                           !first.entries.empty())) {
        const std::optional<CheckedRun> second = secondRun(options, store, job);
        if (second) {
            boots.push_back({&*second, chanceOf(store.dir(job.key) / "second", *second)});
            result.comparison = compareRuns(*claim, boots);
        }
    }
    return judged;
}

std::vector<std::string> namesOf(const std::vector<StudentResult>& results) {
    std::vector<std::string> names;
    for (const StudentResult& result : results) {
        names.push_back(result.name);
    }
    return names;
}

void settleVerdict(StudentResult& result) {
    if (!result.verdict.empty()) {
        return;
    }
    const Comparison& comparison = result.comparison;
    if (comparison.agree()) {
        result.verdict = kVerified;
        return;
    }
    result.verdict = kDiscrepancy;
    std::size_t entries = 0;
    for (const EntryDifference& entry : comparison.entries) {
        entries += entry.nondeterministic ? 0 : 1;
    }
    std::vector<std::string> parts;
    // Staff read the summary: every signal about the claim stands in it.
    parts.insert(parts.end(), comparison.headerFlags.begin(), comparison.headerFlags.end());
    if (!comparison.tallyDifferences.empty()) {
        parts.push_back(comparison.tallyDifferences.front());
    }
    if (entries > 0) {
        parts.push_back(std::to_string(entries) + " entries differ");
    }
    if (!comparison.levelDifferences.empty()) {
        parts.push_back(std::to_string(comparison.levelDifferences.size()) +
                        " level test results differ");
    }
    if (!comparison.claimProblems.empty()) {
        parts.push_back("the claim is inconsistent: " + comparison.claimProblems.front());
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        result.detail += (i ? "; " : "") + parts[i];
    }
}

// The hunks of a patch that change the system call table, or empty.
std::string tableHunks(const ParsedPatch& patch) {
    constexpr std::string_view kTable = "arch/x86/entry/syscalls/syscall_64.tbl";
    std::string hunks;
    for (const PatchFile& file : patch.files) {
        if (file.path() == kTable) {
            for (const PatchHunk& hunk : file.hunks) {
                hunks += hunk.text;
            }
        }
    }
    return hunks;
}

// Whether the patch changes a header the kernel already has: a hunk of a
// ".h" file that does not start from nothing ("@@ -0,0 "). A header of its
// own, new, is included by its own files alone.
bool changesKernelHeader(const ParsedPatch& patch) {
    return std::ranges::any_of(patch.files, [](const PatchFile& file) {
        return file.path().ends_with(".h") &&
               std::ranges::any_of(file.hunks, [](const PatchHunk& hunk) {
                   return hunk.oldStart != 0 || hunk.oldCount != 0;
               });
    });
}

// The students that need a re-run, in the order they are taken (runOrder).
std::vector<Job*> jobsInRunOrder(std::vector<Job>& jobs) {
    std::vector<Job*> pending;
    std::vector<std::string> tables;
    std::vector<bool> headers;
    for (Job& job : jobs) {
        if (job.needsRun) {
            pending.push_back(&job);
            // A patch whose paths are refused changes nothing: its build
            // refuses it.
            const ParsedPatch parsed = parsePatch(job.patch);
            tables.push_back(parsed.refusedPaths.empty() ? tableHunks(parsed) : "");
            headers.push_back(parsed.refusedPaths.empty() && changesKernelHeader(parsed));
        }
    }
    std::vector<Job*> order;
    for (const std::size_t i : runOrder(tables, headers)) {
        order.push_back(pending[i]);
    }
    return order;
}

std::vector<SlurmTask> slurmTasks(std::vector<Job>& jobs) {
    std::vector<SlurmTask> tasks;
    for (const Job* job : jobsInRunOrder(jobs)) {
        tasks.push_back({job->key, job->audit});
    }
    return tasks;
}

// Runs every job that needs it over `options.jobs` workers, one build slot
// each, and reports progress from the calling thread.
void runLocally(const VerifyOptions& options, const Store& store, std::vector<Job>& jobs,
                const std::function<void(const Progress&)>& progress) {
    const std::vector<Job*> pending = jobsInRunOrder(jobs);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::map<unsigned, std::string> current;
    const auto started = std::chrono::steady_clock::now();
    const auto worker = [&](unsigned slot) {
        for (;;) {
            Job* job = nullptr;
            {
                std::lock_guard lock(mutex);
                if (next == pending.size()) {
                    return;
                }
                job = pending[next++];
                current[slot] = job->files.name;
            }
            const int status =
                runLogged(unitCommand(options, store, *job, slot, store.unitDir(job->key)),
                          store.dir(job->key) / "unit.log", scriptEnvironment(options));
            if (status == 0) {
                store.markComplete(job->key);
            }
            {
                std::lock_guard lock(mutex);
                current.erase(slot);
                ++finished;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(options.jobs, pending.size()));
    for (std::size_t slot = 0; slot < count; ++slot) {
        workers.emplace_back(worker, static_cast<unsigned>(slot));
    }
    TimeLeft timeLeft;
    std::unique_lock lock(mutex);
    while (finished < pending.size()) {
        Progress now{finished, pending.size(), {}, -1};
        for (const auto& [slot, name] : current) {
            now.current.push_back(name);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        now.secondsLeft = timeLeft.at(elapsed, finished, pending.size());
        lock.unlock();
        progress(now);
        lock.lock();
        changed.wait_for(lock, std::chrono::seconds(1));
    }
    lock.unlock();
    for (std::thread& thread : workers) {
        thread.join();
    }
    progress(Progress{pending.size(), pending.size(), {}, 0});
}

// A class on its way through verify: each student's files, and what is
// known of them so far.
struct ClassRun {
    const VerifyOptions& options;
    fs::path outRoot;
    Store store;
    std::vector<Job> jobs;
    std::vector<StudentResult> results;
    std::vector<std::string> problems;  // cannot verify: why
    std::vector<std::string> machinery; // could not verify for a failure of the machinery: why
};

// The class and results folders: both there, neither inside the other.
bool openFolders(const VerifyOptions& options, fs::path& outRoot, std::string& error) {
    std::error_code failure;
    fs::create_directories(options.outDir, failure);
    const fs::path classRoot = fs::canonical(options.classDir, failure);
    outRoot = fs::canonical(options.outDir, failure);
    if (failure) {
        error = "cannot make the results folder " + options.outDir.string();
        return false;
    }
    if (isInside(outRoot, classRoot) || isInside(classRoot, outRoot)) {
        error = "the results folder and the class folder must not contain each other";
        return false;
    }
    return true;
}

// The one line a script of scripts/verify prints (its output and errors
// in .store/SCRIPT.log), at least `least` bytes of it.
bool scriptLine(const VerifyOptions& options, const fs::path& outRoot, const std::string& script,
                std::size_t least, std::string& line,
                const std::vector<std::string>& arguments = {}, const std::string& logName = "") {
    const fs::path log = outRoot / ".store" / ((logName.empty() ? script : logName) + ".log");
    std::error_code ignored;
    fs::create_directories(log.parent_path(), ignored);
    std::vector<std::string> argv = {(options.scriptsDir / script).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (runCaptured(argv, log, line, scriptEnvironment(options)) != 0) {
        return false;
    }
    line.erase(line.find_last_not_of('\n') + 1);
    return line.size() >= least;
}

// The store's two keys: the seals' secret, kept in the verify cache by the
// scripts, and the digest of how a re-run's kernel is made, which the kept
// re-runs are filed by beside the harness.
bool storeKeys(const VerifyOptions& options, const fs::path& outRoot, std::string& key,
               std::string& recipe, std::string& error) {
    const fs::path logs = outRoot / ".store";
    if (!scriptLine(options, outRoot, "store-key", 32, key)) {
        error = "cannot read the key that seals stored re-runs; see " +
                (logs / "store-key.log").string();
        return false;
    }
    if (!scriptLine(options, outRoot, "recipe", 64, recipe)) {
        error =
            "cannot tell how the re-runs' kernels are made; see " + (logs / "recipe.log").string();
        return false;
    }
    return true;
}

// The kernel the class's kernels.txt names for each student it names.
bool kernelsOf(const VerifyOptions& options, const std::vector<StudentFiles>& students,
               std::map<std::string, std::string>& kernels, std::string& error) {
    const fs::path file = options.classDir / kKernelsFile;
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(file, ignored))) {
        return true;
    }
    std::string text;
    if (!readBoundedFile(file.string(), 1u << 20, text, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    std::vector<std::string> names;
    for (const StudentFiles& student : students) {
        names.push_back(student.name);
    }
    if (!readKernelChoices(text, names, kernels, error)) {
        error = "the class folder's " + error;
        return false;
    }
    return true;
}

// What the kernels of each version the class uses are built with, for the
// store's key: nothing for the default kernel and configuration (the
// store's own recipe is theirs), else the version, the fragment and that
// setting's recipe, so that two settings never share a re-run.
bool settingsOf(const VerifyOptions& options, const fs::path& outRoot,
                const std::map<std::string, std::string>& kernels,
                std::map<std::string, std::string>& settings, std::string& error) {
    std::string configDigest;
    if (!options.kernelConfig.empty()) {
        std::string fragment;
        if (!readBoundedFile(options.kernelConfig.string(), 1u << 20, fragment, error)) {
            error = "the kernel configuration " + options.kernelConfig.string() + ": " + error;
            return false;
        }
        configDigest = digestText(fragment);
    }
    std::set<std::string> versions = {options.kernel};
    for (const auto& [student, kernel] : kernels) {
        versions.insert(kernel);
    }
    for (const std::string& version : versions) {
        if (version == kDefaultKernel && configDigest.empty()) {
            settings[version] = "";
            continue;
        }
        std::string recipe;
        const std::string log = "recipe-" + version;
        if (!scriptLine(options, outRoot, "recipe", 64, recipe,
                        kernelArguments(version, options.kernelConfig), log)) {
            error = "cannot tell how the re-runs' kernels of Linux " + version + " are made; see " +
                    (outRoot / ".store" / (log + ".log")).string();
            return false;
        }
        settings[version] =
            "kernel " + version + "\nconfiguration " + configDigest + "\nrecipe " + recipe + "\n";
    }
    return true;
}

// Every student's files read and, where no sealed re-run of the same
// content is kept, copied into the store for the unit.
void stageJobs(ClassRun& run, const std::vector<StudentFiles>& students,
               const std::map<std::string, std::string>& kernels,
               const std::map<std::string, std::string>& settings) {
    std::set<std::string> staged; // students with the same files share one re-run
    for (std::size_t i = 0; i < students.size(); ++i) {
        Job job;
        job.files = students[i];
        const auto chosen = kernels.find(students[i].name);
        job.kernel = chosen == kernels.end() ? run.options.kernel : chosen->second;
        run.problems[i] = students[i].problem;
        if (run.problems[i].empty() && readInputs(job, run.problems[i])) {
            job.key = run.store.keyOf(job.patch, job.libproclog, job.libconnector,
                                      settings.at(job.kernel));
            job.audit = auditChosen(job.key, run.options.auditPercent);
            bool tampered = false;
            const bool kept = run.store.complete(job.key, &tampered);
            if (tampered) {
                run.results[i].comparison.notes.push_back(
                    "the re-run kept from before did not match its seal; it was made again");
            }
            job.needsRun = !kept && staged.insert(job.key).second;
            if (job.needsRun &&
                !run.store.stage(job.key, job.patch, job.libproclog, job.libconnector)) {
                run.machinery[i] = "its files could not be copied into the results folder " +
                                   run.store.root().string() + " (is the disk full?)";
                job.needsRun = false;
            }
        }
        run.jobs.push_back(std::move(job));
    }
}

bool anyToRun(const std::vector<Job>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.needsRun; });
}

// The last line prepare-base wrote of itself: why it stopped.
std::string lastOwnLine(const fs::path& log) {
    std::string content;
    std::string ignored;
    readBoundedFile(log.string(), 16u << 20, content, ignored);
    std::string last;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = std::min(content.find('\n', start), content.size());
        if (content.compare(start, 14, "prepare-base: ") == 0) {
            last = content.substr(start + 14, std::min<std::size_t>(end - start - 14, 400));
        }
        start = end + 1;
    }
    return last;
}

// The base every build starts from, one for each kernel the re-runs need;
// when one cannot be built, no student who needs a re-run on it can have
// one, and each is told the machine's reason.
void buildBases(ClassRun& run) {
    std::set<std::string> kernels;
    for (const Job& job : run.jobs) {
        if (job.needsRun) {
            kernels.insert(job.kernel);
        }
    }
    for (const std::string& kernel : kernels) {
        const fs::path log =
            run.store.root() / (kernel == kDefaultKernel ? std::string("prepare-base.log")
                                                         : "prepare-base-" + kernel + ".log");
        std::vector<std::string> argv = {(run.options.scriptsDir / "prepare-base").string()};
        const std::vector<std::string> setting = kernelArguments(kernel, run.options.kernelConfig);
        argv.insert(argv.end(), setting.begin(), setting.end());
        // Minutes the first time: its progress lines are shown as they come.
        if (runShowingOutput(argv, log, scriptEnvironment(run.options)) == 0) {
            continue;
        }
        const std::string why = lastOwnLine(log);
        for (std::size_t i = 0; i < run.jobs.size(); ++i) {
            if (run.jobs[i].needsRun && run.jobs[i].kernel == kernel) {
                run.machinery[i] = "the base kernel could not be built" +
                                   (why.empty() ? std::string() : " (" + why + ")") + "; see " +
                                   log.string();
                run.jobs[i].needsRun = false;
            }
        }
    }
}

bool dispatch(ClassRun& run, const std::function<void(const Progress&)>& progress,
              std::string& error) {
    if (!run.options.slurm) {
        runLocally(run.options, run.store, run.jobs, progress);
        return true;
    }
    // One job array builds one kernel: its tasks' lines carry none.
    std::set<std::string> kernels;
    for (const Job& job : run.jobs) {
        if (job.needsRun) {
            kernels.insert(job.kernel);
        }
    }
    if (kernels.size() > 1) {
        error = "--slurm re-runs a class on one kernel, and kernels.txt names several; re-run it "
                "without --slurm";
        return false;
    }
    const std::string kernel = kernels.empty() ? run.options.kernel : *kernels.begin();
    if (!runOnSlurm(run.options, run.store, slurmTasks(run.jobs),
                    kernelArguments(kernel, run.options.kernelConfig), progress, error)) {
        return false;
    }
    // A task says it finished; the seal is this process's own.
    for (const Job& job : run.jobs) {
        std::error_code ignored;
        if (job.needsRun && fs::exists(run.store.dir(job.key) / "finished", ignored)) {
            run.store.markComplete(job.key);
        }
    }
    return true;
}

// Every student judged; what each judgement opened, for the signals across
// students.
std::vector<OpenedClaim> judgeAll(ClassRun& run) {
    std::vector<OpenedClaim> claims(run.jobs.size());
    for (std::size_t i = 0; i < run.jobs.size(); ++i) {
        const Job& job = run.jobs[i];
        StudentResult& result = run.results[i];
        result.name = job.files.name;
        if (!run.problems[i].empty()) {
            result.verdict = kCannotVerify;
            result.detail = run.problems[i];
            continue;
        }
        if (!run.machinery[i].empty()) {
            failedForMachinery(result, run.machinery[i]);
            continue;
        }
        if (!run.store.complete(job.key)) {
            // Not kept: the machine failed it, and its folder may say how.
            const Rerun rerun = readRerun(run.store.unitDir(job.key), job.patch, run.options.iv);
            std::string why =
                "the re-run did not finish; see " + (run.store.dir(job.key) / "unit.log").string();
            if (rerun.auditStatus == "differs") {
                why = kCacheSuspect;
            } else if (rerun.status == vmVerdictName(VmStatus::MachineryFailed) &&
                       fs::exists(run.store.unitDir(job.key) / "verdict.json")) {
                why = rerun.detail;
            }
            failedForMachinery(result, why);
            continue;
        }
        const std::vector<std::string> notes = result.comparison.notes;
        Judged judged = judge(run.options, run.store, job);
        result = std::move(judged.result);
        result.comparison.notes.insert(result.comparison.notes.begin(), notes.begin(), notes.end());
        result.reused = !job.needsRun;
        claims[i] = std::move(judged.opened);
    }
    return claims;
}

// Two LMS folders with one student id are two uploads of one student, or
// a folder named for someone else: either way a person looks.
void flagDuplicateIds(ClassRun& run) {
    std::vector<std::optional<std::string>> ids(run.jobs.size());
    for (std::size_t i = 0; i < run.jobs.size(); ++i) {
        if (!run.jobs[i].files.lmsId.empty()) {
            ids[i] = run.jobs[i].files.lmsId;
        }
    }
    const std::vector<std::string> names = namesOf(run.results);
    for (const std::vector<std::size_t>& group : groupByKey(ids)) {
        for (const std::size_t i : group) {
            run.results[i].comparison.notes.push_back("the student id " + namesText({*ids[i]}) +
                                                      " is also on " + othersText(names, group, i) +
                                                      ": two folders for one student id");
        }
    }
}

// Each student's folder; one that cannot be written (a full disk) fails
// that student as the machinery's fault, and the others go on.
void writeAll(ClassRun& run) {
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        StudentResult& result = run.results[i];
        settleVerdict(result);
        result.resultsFolder = studentFileName(result.name);
        const fs::path unitDir =
            run.jobs[i].key.empty() ? fs::path() : run.store.unitDir(run.jobs[i].key);
        if (!unitDir.empty()) {
            result.detail =
                withOwnRejects(result.detail, unitDir, run.outRoot / result.resultsFolder);
        }
        std::string error;
        if (!writeStudentFolder(run.outRoot / result.resultsFolder, result, unitDir, error)) {
            failedForMachinery(result, error + " (is the disk full?)");
        }
    }
}

} // namespace

ChildEnvironment scriptEnvironment(const VerifyOptions& options) {
    // The scripts read each patch with this very tool (scripts/verify/patch-paths).
    ChildEnvironment environment = {"PROCLOG_GRADE=" + options.gradeTool.string()};
    if (!options.cache.empty()) {
        environment.push_back("PROCLOG_VERIFY_CACHE=" + options.cache.string());
    }
    return environment;
}

std::vector<std::string> kernelArguments(const std::string& kernel, const fs::path& config) {
    std::vector<std::string> arguments;
    if (kernel != kDefaultKernel) {
        arguments.insert(arguments.end(), {"--kernel", kernel});
    }
    if (!config.empty()) {
        arguments.insert(arguments.end(), {"--kernel-config", config.string()});
    }
    return arguments;
}

bool verifyClass(const VerifyOptions& options, const std::function<void(const Progress&)>& progress,
                 std::vector<StudentResult>& results, std::string& error) {
    std::vector<StudentFiles> students;
    fs::path outRoot;
    if (!findStudents(options.classDir, students, error) || !openFolders(options, outRoot, error)) {
        return false;
    }
    const std::optional<FolderLock> lock = FolderLock::take(outRoot / ".verify.lock", error);
    if (!lock) {
        return false;
    }
    std::string harness;
    if (!readBoundedFile(options.harness.string(), kMaxLibraryBytes, harness, error)) {
        error = "the harness " + options.harness.string() + ": " + error;
        return false;
    }
    std::string key;
    std::string recipe;
    if (!storeKeys(options, outRoot, key, recipe, error)) {
        return false;
    }
    std::map<std::string, std::string> kernels;
    std::map<std::string, std::string> settings;
    if (!kernelsOf(options, students, kernels, error) ||
        !settingsOf(options, outRoot, kernels, settings, error)) {
        return false;
    }
    ClassRun run{options,
                 outRoot,
                 Store(outRoot / ".store", digestText(harness) + recipe, key),
                 {},
                 std::vector<StudentResult>(students.size()),
                 std::vector<std::string>(students.size()),
                 std::vector<std::string>(students.size())};
    stageJobs(run, students, kernels, settings);
    if (anyToRun(run.jobs)) {
        buildBases(run);
    }
    if (anyToRun(run.jobs) && !dispatch(run, progress, error)) {
        return false;
    }
    const std::vector<OpenedClaim> claims = judgeAll(run);
    std::vector<std::string> patches;
    for (const Job& job : run.jobs) {
        patches.push_back(job.patch);
    }
    flagCopiedHeaders(run.results, claims, patches);
    flagSharedClaims(run.results, claims);
    flagDuplicateIds(run);
    writeAll(run);
    results = std::move(run.results);
    return true;
}

} // namespace proclog
