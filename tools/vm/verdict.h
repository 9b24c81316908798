// The verdict on one VM run of a kernel patch: from the folder that
// scripts/vm-run filled (run.txt, the logs, the console, the submission),
// one status and what the person who wrote the patch needs to see.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "seal/seal.h"

namespace proclog {

enum class VmStatus {
    FullScore = 0,
    ScoreNotFull = 1,
    // Completed, but what the guest reported disagrees with what it cannot
    // shape (see vm_trust.h): the score is not to be believed.
    RunNotTrusted = 2,
    PatchDoesNotApply = 3,
    KernelDoesNotBuild = 4,
    KernelCrashed = 5,
    TimeLimit = 6,
    HarnessFailed = 7,
    MachineryFailed = 8,
};

struct VmVerdict {
    VmStatus status = VmStatus::MachineryFailed;
    std::string summary;            // one line
    std::string stage;              // the stage reached: patch, build, boot, probe, harness, check
    std::vector<std::string> shown; // the telling text, already cleaned
    nlohmann::json document;        // verdict.json
};

// The stable name of a status in verdict.json.
const char* vmVerdictName(VmStatus status);

// Decides the verdict for the run folder and writes verdict.json, and the
// opened transcript, the check report and the kernel's facts when there are
// any, into it. A folder without run.txt is a machinery failure.
VmVerdict decideVmVerdict(const std::string& runDir, const SubmissionIv& iv);

// The verdict line and the telling text, as the person who wrote the patch
// reads them.
std::string vmVerdictText(const VmVerdict& verdict);

void writeVmVerdict(const VmVerdict& verdict, const std::string& runDir, std::ostream& out);

} // namespace proclog
