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

#include "class/student_groups.h"
#include "submission/bounded_file.h"
#include "submission/open_submission.h"
#include "verify/inputs.h"
#include "verify/process.h"
#include "verify/report.h"
#include "verify/rerun.h"
#include "verify/run_order.h"
#include "verify/slurm.h"
#include "verify/store.h"
#include "vm/verdict.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// One student on the way: their files, read once, and where their re-run is
// kept.
struct Job {
    StudentFiles files;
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
    if (job.audit) {
        argv.push_back("--audit");
    }
    return argv;
}

// Another boot of the same kernel, to tell the facility's own chance from a
// claim that was made up.
std::optional<CheckedRun> secondRun(const VerifyOptions& options, const Store& store,
                                    const Job& job) {
    const fs::path dir = store.dir(job.key) / "second";
    if (!fs::exists(dir / "verdict.json")) {
        std::vector<std::string> argv = unitCommand(options, store, job, 0, dir);
        std::erase(argv, std::string("--audit"));
        argv.insert(argv.end(), {"--image", (store.unitDir(job.key) / "bzImage").string()});
        runLogged(argv, store.dir(job.key) / "second.log");
    }
    const Rerun again = readRerun(dir, job.patch, options.iv);
    if (!again.transcript) {
        return std::nullopt;
    }
    return checkedRun(*again.transcript);
}

StudentResult judge(const VerifyOptions& options, const Store& store, const Job& job) {
    StudentResult result;
    result.name = job.files.name;
    const Rerun rerun = readRerun(store.unitDir(job.key), job.patch, options.iv);
    result.rerunStatus = rerun.status;
    result.audit = rerun.auditStatus;
    result.buildSeconds = rerun.buildSeconds;
    result.bootSeconds = rerun.bootSeconds;
    const OpenedSubmission opened = openSealedText(job.claim, job.patch, options.iv);
    std::optional<CheckedRun> claim;
    if (opened.opened) {
        claim = checkedRun(opened.transcript);
        result.claimed = claim->transcript.claimed;
    }
    if (rerun.status == vmVerdictName(VmStatus::RunNotTrusted)) {
        result.verdict = kRunNotTrusted;
        result.detail = rerun.detail;
        return result;
    }
    if (!rerun.transcript) {
        result.verdict = kRerunFailed;
        result.detail = rerun.detail;
        return result;
    }
    // Builds are reproducible: a clean build that differs from the fast
    // path's says the cache, not the student, is at fault.
    if (rerun.auditStatus == "differs") {
        result.verdict = kRerunFailed;
        result.rerunStatus = vmVerdictName(VmStatus::MachineryFailed);
        result.detail = "the kernel built from clean differs from the one re-run: the build "
                        "cache is suspect; verify again into a new results folder with a new "
                        "--cache";
        return result;
    }
    const CheckedRun again = checkedRun(*rerun.transcript);
    result.rerun = again.check.recomputed;
    if (!claim) {
        result.verdict = kDiscrepancy;
        result.detail = "submission.bin does not open with the student's patch";
        return result;
    }
    result.comparison = compareRuns(*claim, again);
    if (!result.comparison.entries.empty() || !result.comparison.levelDifferences.empty()) {
        if (const std::optional<CheckedRun> second = secondRun(options, store, job)) {
            result.comparison = compareRuns(*claim, again, &*second);
        }
    }
    return result;
}

std::vector<std::string> namesOf(const std::vector<StudentResult>& results) {
    std::vector<std::string> names;
    for (const StudentResult& result : results) {
        names.push_back(result.name);
    }
    return names;
}

// A claim made on the kernel re-built for other students, with other
// patches, was made on their kernel.
void flagCopiedHeaders(std::vector<StudentResult>& results, const std::vector<Job>& jobs,
                       const std::vector<std::optional<std::string>>& claimKsums,
                       const std::vector<std::optional<std::string>>& rerunKsums) {
    const std::vector<std::string> names = namesOf(results);
    std::map<std::string, std::vector<std::size_t>> builtFor;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (rerunKsums[i]) {
            builtFor[*rerunKsums[i]].push_back(i);
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!claimKsums[i] || claimKsums[i] == rerunKsums[i]) {
            continue;
        }
        const auto built = builtFor.find(*claimKsums[i]);
        if (built == builtFor.end()) {
            continue;
        }
        std::vector<std::size_t> others;
        for (const std::size_t other : built->second) {
            if (jobs[other].patch != jobs[i].patch) {
                others.push_back(other);
            }
        }
        if (!others.empty()) {
            results[i].comparison.headerFlags.push_back(
                "the claim was made on the kernel of another student's patch (" +
                othersText(names, others, i) + ")");
        }
    }
}

// One run handed in by several students: two runs never share their
// process ids and message texts. The source is the one student whose
// re-run agrees with the claim and whose own kernel's image the claim's
// ksum is; that student is verified with a note, and the others hold the
// source's run. Without exactly one such student nobody is told apart.
void flagSharedClaims(std::vector<StudentResult>& results,
                      const std::vector<std::optional<std::string>>& claimTexts,
                      const std::vector<std::optional<std::string>>& claimKsums,
                      const std::vector<std::optional<std::string>>& rerunKsums) {
    const std::vector<std::string> names = namesOf(results);
    std::vector<std::optional<std::string>> digests(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (claimTexts[i]) {
            digests[i] = digestText(*claimTexts[i]);
        }
    }
    for (const std::vector<std::size_t>& students : groupByKey(digests)) {
        std::vector<std::size_t> sources;
        for (const std::size_t i : students) {
            if (claimKsums[i] && claimKsums[i] == rerunKsums[i] && results[i].verdict.empty() &&
                results[i].comparison.agree()) {
                sources.push_back(i);
            }
        }
        for (const std::size_t i : students) {
            Comparison& comparison = results[i].comparison;
            if (sources.size() == 1 && sources.front() == i) {
                // Verified all the same; the note is its one line.
                results[i].detail = "the same run was also handed in by " +
                                    othersText(names, students, i) +
                                    "; this claim is the one its own kernel made";
                comparison.notes.push_back(results[i].detail);
            } else if (sources.size() == 1) {
                const std::string source = namesText({names[sources.front()]});
                comparison.headerFlags.push_back("the claim is " + source + "'s run, made on " +
                                                 source + "'s own kernel");
            } else {
                comparison.headerFlags.push_back("the claim is the same run as the claim of " +
                                                 othersText(names, students, i));
            }
        }
    }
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

std::optional<std::string> openedText(const std::string& sealed, const std::string& patch,
                                      const SubmissionIv& iv) {
    const OpenedSubmission opened = openSealedText(sealed, patch, iv);
    if (!opened.opened) {
        return std::nullopt;
    }
    return opened.transcript;
}

std::optional<std::string> ksumOf(const std::optional<std::string>& transcript) {
    if (!transcript) {
        return std::nullopt;
    }
    return readTranscript(*transcript).ksum;
}

// The part of a patch that changes the system call table, or empty.
std::string tableHunks(const std::string& patch) {
    constexpr std::string_view kTable = "arch/x86/entry/syscalls/syscall_64.tbl";
    std::string hunks;
    bool inTable = false;
    std::size_t start = 0;
    while (start < patch.size()) {
        const std::size_t end = std::min(patch.find('\n', start), patch.size());
        const std::string_view line(patch.data() + start, end - start);
        if (line.starts_with("+++ ")) {
            inTable = line.find(kTable) != std::string_view::npos;
        } else if (line.starts_with("diff ") || line.starts_with("--- ")) {
            inTable = false;
        } else if (inTable) {
            hunks.append(line).push_back('\n');
        }
        start = end + 1;
    }
    return hunks;
}

// The students that need a re-run, in the order they are taken (runOrder).
std::vector<Job*> jobsInRunOrder(std::vector<Job>& jobs) {
    std::vector<Job*> pending;
    std::vector<std::string> tables;
    for (Job& job : jobs) {
        if (job.needsRun) {
            pending.push_back(&job);
            tables.push_back(tableHunks(job.patch));
        }
    }
    std::vector<Job*> order;
    for (const std::size_t i : runOrder(tables)) {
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
                          store.dir(job->key) / "unit.log");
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
    std::unique_lock lock(mutex);
    while (finished < pending.size()) {
        Progress now{finished, pending.size(), {}, -1};
        for (const auto& [slot, name] : current) {
            now.current.push_back(name);
        }
        if (finished > 0) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            now.secondsLeft = elapsed / static_cast<double>(finished) *
                              static_cast<double>(pending.size() - finished);
        }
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

} // namespace

bool verifyClass(const VerifyOptions& options, const std::function<void(const Progress&)>& progress,
                 std::vector<StudentResult>& results, std::string& error) {
    std::vector<StudentFiles> students;
    if (!findStudents(options.classDir, students, error)) {
        return false;
    }
    std::error_code failure;
    fs::create_directories(options.outDir, failure);
    const fs::path classRoot = fs::canonical(options.classDir, failure);
    const fs::path outRoot = fs::canonical(options.outDir, failure);
    if (failure) {
        error = "cannot make the results folder " + options.outDir.string();
        return false;
    }
    if (isInside(outRoot, classRoot) || isInside(classRoot, outRoot)) {
        error = "the results folder and the class folder must not contain each other";
        return false;
    }
    std::string harness;
    if (!readBoundedFile(options.harness.string(), kMaxLibraryBytes, harness, error)) {
        error = "the harness " + options.harness.string() + ": " + error;
        return false;
    }
    const Store store(outRoot / ".store", digestText(harness));

    std::vector<Job> jobs;
    results.assign(students.size(), StudentResult{});
    std::vector<std::string> problems(students.size());
    bool anyToRun = false;
    std::set<std::string> staged; // students with the same files share one re-run
    for (std::size_t i = 0; i < students.size(); ++i) {
        Job job;
        job.files = students[i];
        problems[i] = students[i].problem;
        if (problems[i].empty() && readInputs(job, problems[i])) {
            job.key = store.keyOf(job.patch, job.libproclog, job.libconnector);
            job.audit = auditChosen(job.key, options.auditPercent);
            job.needsRun = !store.complete(job.key) && staged.insert(job.key).second;
            if (job.needsRun &&
                !store.stage(job.key, job.patch, job.libproclog, job.libconnector)) {
                error = "cannot write into the results folder " + outRoot.string();
                return false;
            }
            anyToRun = anyToRun || job.needsRun;
        }
        jobs.push_back(std::move(job));
    }
    if (anyToRun) {
        const fs::path log = store.root() / "prepare-base.log";
        // Minutes the first time: its progress lines are shown as they come.
        if (runShowingOutput({(options.scriptsDir / "prepare-base").string()}, log) != 0) {
            error = "the base kernel could not be built; see " + log.string();
            return false;
        }
        if (options.slurm) {
            if (!runOnSlurm(options, store, slurmTasks(jobs), error)) {
                return false;
            }
        } else {
            runLocally(options, store, jobs, progress);
        }
    }

    std::vector<std::optional<std::string>> claimTexts(jobs.size());
    std::vector<std::optional<std::string>> claimKsums(jobs.size());
    std::vector<std::optional<std::string>> rerunKsums(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        StudentResult& result = results[i];
        if (!problems[i].empty()) {
            result.name = jobs[i].files.name;
            result.verdict = kCannotVerify;
            result.detail = problems[i];
            continue;
        }
        if (!store.complete(jobs[i].key)) {
            result.name = jobs[i].files.name;
            result.verdict = kRerunFailed;
            result.rerunStatus = vmVerdictName(VmStatus::MachineryFailed);
            result.detail =
                "the re-run did not finish; see " + (store.dir(jobs[i].key) / "unit.log").string();
            continue;
        }
        result = judge(options, store, jobs[i]);
        result.reused = !jobs[i].needsRun;
        claimTexts[i] = openedText(jobs[i].claim, jobs[i].patch, options.iv);
        claimKsums[i] = ksumOf(claimTexts[i]);
        std::string rerunSealed;
        std::string ignored;
        if (readBoundedFile((store.unitDir(jobs[i].key) / "submission.bin").string(),
                            kMaxSubmissionBytes, rerunSealed, ignored)) {
            rerunKsums[i] = ksumOf(openedText(rerunSealed, jobs[i].patch, options.iv));
        }
    }
    flagCopiedHeaders(results, jobs, claimKsums, rerunKsums);
    flagSharedClaims(results, claimTexts, claimKsums, rerunKsums);
    for (std::size_t i = 0; i < results.size(); ++i) {
        settleVerdict(results[i]);
        results[i].resultsFolder = resultsFolderName(results[i].name);
        if (!writeStudentFolder(outRoot / results[i].resultsFolder, results[i],
                                jobs[i].key.empty() ? fs::path() : store.unitDir(jobs[i].key),
                                error)) {
            return false;
        }
    }
    return true;
}

} // namespace proclog
