// Re-running a whole class: every student's patch built, booted and
// compared with what they handed in, locally or as a Slurm job array.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "seal/seal.h"
#include "transcript/transcript.h"
#include "verify/compare.h"
#include "verify/kernel_choice.h"
#include "verify/process.h"

namespace proclog {

inline constexpr const char* kVerified = "verified";
inline constexpr const char* kDiscrepancy = "discrepancy";
inline constexpr const char* kRerunFailed = "re-run failed";
inline constexpr const char* kCannotVerify = "cannot verify";
// The re-run completed, but checks from outside its guest disagree with
// what the guest reported: the student's libraries faked it.
inline constexpr const char* kRunNotTrusted = "run not trusted";
// The machine failed the re-run (its sandbox, qemu, a tool, the disk, the
// cache): nothing is known of the student, nothing of it is kept, and the
// next verify tries again.
inline constexpr const char* kCouldNotVerify = "could not verify";

struct VerifyOptions {
    std::filesystem::path classDir;
    std::filesystem::path outDir;
    std::filesystem::path scriptsDir; // scripts/verify
    std::filesystem::path harness;    // runTest.out
    std::filesystem::path gradeTool;  // proclog-grade, for the VM unit's verdict
    std::filesystem::path kernelsim;  // libkernelsim.so, for the probe's reference answers
    std::filesystem::path cache;      // the scripts' cache (base, slots); empty: their own choice
    // The kernel the patches are built on, unless the class's kernels.txt
    // names another for a student, and the course's configuration fragment
    // (empty: the project's own).
    std::string kernel{kDefaultKernel};
    std::filesystem::path kernelConfig;
    SubmissionIv iv{};
    unsigned jobs = 1;                 // students at once (local)
    unsigned buildJobs = 1;            // make jobs of each student's kernel build
    unsigned buildLimitSeconds = 1800; // of one kernel build
    unsigned auditPercent = 5;         // students whose kernel is also built from clean
    bool slurm = false;
    std::string partition;
    std::vector<std::string> slurmOptions;
};

struct StudentResult {
    std::string name;
    std::string resultsFolder; // under the results folder
    std::string verdict;
    std::string rerunStatus; // the VM unit's verdict, when it ran
    std::string detail;      // one line: why, for everything but verified
    PerSide<std::optional<Tally>> claimed;
    PerSide<std::optional<Tally>> rerun;
    Comparison comparison;
    std::string audit;
    std::string isolation; // the build sandbox's, namespaces or user
    double buildSeconds = 0;
    double bootSeconds = 0;
    bool reused = false; // kept from an earlier run of the same content
};

struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::vector<std::string> current;
    double secondsLeft = -1; // unknown
};

// What every script of scripts/verify is told through its environment:
// this tool (which reads patches for them) and the cache.
ChildEnvironment scriptEnvironment(const VerifyOptions& options);

// The scripts' arguments for a kernel other than the default, and for a
// configuration fragment; none for the default kernel and configuration.
std::vector<std::string> kernelArguments(const std::string& kernel,
                                         const std::filesystem::path& config);

// False with `error` when the class or results folder cannot be used;
// every student, whatever is wrong with their files, gets a result.
bool verifyClass(const VerifyOptions& options, const std::function<void(const Progress&)>& progress,
                 std::vector<StudentResult>& results, std::string& error);

} // namespace proclog
