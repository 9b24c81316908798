// Re-running a class as one Slurm job array: one task per student, each
// running the same unit on a results folder the cluster shares.
#pragma once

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
// complete in the store. False with `error` when the job could not be
// submitted or ran past its time.
bool runOnSlurm(const VerifyOptions& options, const Store& store,
                const std::vector<SlurmTask>& tasks, std::string& error);

} // namespace proclog
