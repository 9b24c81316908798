/*
 * Submits the tasks as one Slurm job array and waits until the array has left the queue. The task
 * list and the logs go into a slurm folder under the store, and progress is read back from the
 * finished files in the tasks' own store folders, not from Slurm. Success means that the array
 * ended, not that each task left a result, so the caller has to look in the store for those.
 */
#include "verify/slurm.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "verify/process.h"
#include "verify/time_left.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// squeue lists the job while any of its tasks is pending or running; once
// the job is purged it answers with an error, which means the same.
bool jobGone(const std::string& jobId, const fs::path& log) {
    std::string output;
    // With -h squeue prints no header line, so blank output means that no task is listed.
    const int status = runCaptured({"squeue", "-h", "-j", jobId, "-o", "%i"}, log, output);
    return status != 0 || output.find_first_not_of(" \n") == std::string::npos;
}

} // namespace

bool runOnSlurm(const VerifyOptions& options, const Store& store,
                const std::vector<SlurmTask>& tasks, const std::vector<std::string>& setting,
                const std::function<void(const Progress&)>& progress, std::string& error) {
    // Besides saving a job, this keeps tasks.size() - 1 below from wrapping around to a huge array
    // bound.
    if (tasks.empty()) {
        return true;
    }
    const fs::path dir = store.root() / "slurm";
    std::error_code failure;
    fs::create_directories(dir, failure);
    std::string list;
    for (const SlurmTask& task : tasks) {
        // One line per task, in the order of the array's indices: with three tasks the array is
        // 0-2 and index 0 goes with the first line.
        list += task.key + (task.audit ? " audit\n" : " plain\n");
    }
    if (failure || !writeWhole(dir / "tasks", list)) {
        error = "cannot write the task list into " + dir.string();
        return false;
    }
    std::vector<std::string> argv = {"sbatch",
                                     "--parsable",
                                     "--array=0-" + std::to_string(tasks.size() - 1),
                                     "--job-name=proclog-verify",
                                     "--cpus-per-task=" + std::to_string(options.buildJobs),
                                     "--output=" + (dir / "task-%a.log").string()};
    if (!options.partition.empty()) {
        argv.push_back("--partition=" + options.partition);
    }
    // Options must come before the script's path, because sbatch hands whatever follows it to the
    // script as arguments.
    argv.insert(argv.end(), options.slurmOptions.begin(), options.slurmOptions.end());
    argv.push_back((options.scriptsDir / "slurm-task").string());
    argv.insert(argv.end(), setting.begin(), setting.end());
    // These nine arguments are positional and come after the setting, so their order must match
    // what slurm-task reads.
    argv.insert(argv.end(),
                {options.scriptsDir.string(), (dir / "tasks").string(), store.root().string(),
                 options.harness.string(), options.gradeTool.string(), options.kernelsim.string(),
                 std::to_string(options.buildJobs), std::to_string(options.buildLimitSeconds),
                 std::to_string(std::max(1u, options.jobs))});
    std::string output;
    const fs::path log = dir / "sbatch.log";
    if (runCaptured(argv, log, output, scriptEnvironment(options)) != 0) {
        error = "sbatch refused the job; see " + log.string();
        return false;
    }
    // With --parsable sbatch may append a cluster name: "1234;name" gives 1234. The digits check
    // below keeps any other output from reaching squeue and scancel as a job id.
    const std::string jobId = output.substr(0, output.find_first_of(";\n"));
    if (jobId.empty() || jobId.find_first_not_of("0123456789") != std::string::npos) {
        error = "sbatch gave no job id; see " + log.string();
        return false;
    }
    // Every task bounded by its build and its VM; the array by all of them
    // one after the other, the worst a cluster of one free core could do.
    const auto limit = std::chrono::seconds((options.buildLimitSeconds + 600) * tasks.size());
    const auto started = std::chrono::steady_clock::now();
    TimeLeft timeLeft;
    while (!jobGone(jobId, dir / "squeue.log")) {
        Progress now{0, tasks.size(), {}, -1};
        for (const SlurmTask& task : tasks) {
            std::error_code ignored;
            // With the error code, a folder that cannot be examined counts as not finished instead
            // of throwing.
            if (fs::exists(store.dir(task.key) / "finished", ignored)) {
                ++now.done;
            }
        }
        now.secondsLeft = timeLeft.at(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            now.done, now.total);
        progress(now);
        if (std::chrono::steady_clock::now() - started > limit) {
            std::string ignored;
            runCaptured({"scancel", jobId}, dir / "scancel.log", ignored);
            error = "the Slurm job " + jobId + " ran past its time and was cancelled";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    progress(Progress{tasks.size(), tasks.size(), {}, 0});
    return true;
}

} // namespace proclog
