// What one student's re-run (scripts/verify/unit) left in its run folder:
// the VM unit's verdict (verdict.json, as `vm-verdict` wrote it) and the
// transcript the harness sent back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "seal/seal.h"
#include "transcript/transcript.h"

namespace proclog {

struct Rerun {
    std::string status; // the VM unit's verdict name (full-score, kernel-does-not-build, ...)
    std::string detail; // its one-line summary, and the evidence of a run not trusted
    // The re-run's transcript, for the runs that completed (full score or
    // not); absent for every failure.
    std::optional<std::string> transcript;
    // The ksum: line of the re-run's submission whenever it opens, whatever
    // the verdict: the kernel image this patch's kernel is.
    std::optional<std::string> ksum;
    // Of a run not trusted for its impossible entries alone: its marks with
    // each of them set to 0 (verdict.json's "worth"); absent otherwise.
    PerSide<std::optional<Tally>> worth;
    std::string auditStatus;    // "same", "differs" or empty when not audited
    bool fastPathStale = false; // the kernel had to be built again from clean
    std::string isolation;      // the build sandbox's (namespaces or user), when known
    double buildSeconds = 0;
    double bootSeconds = 0;
};

// Reads the unit's folder; the re-run's submission is opened with the
// student's patch content.
Rerun readRerun(const std::filesystem::path& unitDir, const std::string& patchContent,
                const SubmissionIv& iv);

// Whether a run folder of the unit says nothing of the student: its verdict
// is the machinery's failure (or it has none), or the clean build of its
// audit differs from the fast path's. Such a run is never kept to reuse.
bool failedForTheMachinery(const std::filesystem::path& unitDir);

} // namespace proclog
