// Re-running a class as one Slurm job array: one task per student, each
// running the same unit on a results folder the cluster shares.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "verify/run.h"
#include "verify/store.h"

namespace proclog {

struct SlurmTask {
    std::string key;
    bool audit = false;
};

// Submits the tasks with sbatch (partition and options passed through) and
// waits, polling squeue, until none is left. The tasks mark their keys
// finished in the store, which `progress` is told of every second. False
// with `error` when the job could not be submitted or ran past its time.
// `setting` is the scripts' kernel arguments (kernelArguments), one for
// every task.
bool runOnSlurm(const VerifyOptions& options, const Store& store,
                const std::vector<SlurmTask>& tasks, const std::vector<std::string>& setting,
                const std::function<void(const Progress&)>& progress, std::string& error);

} // namespace proclog
