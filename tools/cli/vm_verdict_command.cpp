/*
 * Turns a run folder named on the command line into a verdict and the process's exit status.
 * Registering binds the arguments to an options struct shared with the returned callback, so the
 * callback is only useful once the command line has been parsed into it. A bad IV or a path that
 * is no folder ends as a usage error before a verdict is decided or written.
 */
#include "cli/vm_verdict_command.h"
#include "cli/iv_option.h"

#include <filesystem>
#include <memory>
#include <string>

#include "cli/exit_status.h"
#include "seal/seal.h"
#include "vm/verdict.h"

namespace proclog {

namespace {

constexpr const char* kVmStatusHelp = "Exit status (the verdict):\n"
                                      "  0   full score\n"
                                      "  1   completed, score not full\n"
                                      "  2   completed, but the run cannot be trusted: checks "
                                      "from outside the guest disagree with it\n"
                                      "  3   the patch does not apply\n"
                                      "  4   the kernel does not build\n"
                                      "  5   kernel panic or oops, at boot or during the run\n"
                                      "  6   time limit: something never returned\n"
                                      "  7   the harness failed in the guest\n"
                                      "  8   the machinery failed (qemu, tools, cache, disk)\n"
                                      "  64  usage error";

struct VmVerdictOptions {
    std::string dir;
    std::string iv;
};

int runVmVerdict(const VmVerdictOptions& options, std::ostream& out, std::ostream& err) {
    SubmissionIv iv{};
    if (!parseIvOption(options.iv, iv, err)) {
        return kGradeUsage;
    }
    // With an error code passed in, is_directory returns false instead of throwing, so a missing
    // path and one that cannot be examined get the same message.
    std::error_code ignored;
    if (!std::filesystem::is_directory(options.dir, ignored)) {
        err << "proclog-grade: " << options.dir << " is not a folder\n";
        return kGradeUsage;
    }
    const VmVerdict verdict = decideVmVerdict(options.dir, iv);
    writeVmVerdict(verdict, options.dir, out);
    out.flush();
    // The number goes out unchanged, so kVmStatusHelp has to stay in step with the values of
    // status.
    return static_cast<int>(verdict.status);
}

} // namespace

Subcommand addVmVerdictCommand(CLI::App& app) {
    // CLI11 stores into options->dir by reference during parsing, after this function has
    // returned. The callback's copy of the pointer keeps the struct alive until then.
    auto options = std::make_shared<VmVerdictOptions>();
    CLI::App* command = app.add_subcommand(
        "vm-verdict", "Decide the verdict on a VM run folder of scripts/vm-run, write its "
                      "verdict.json and show what went wrong");
    addIvOption(*command, options->iv);
    command->add_option("dir", options->dir, "The run's output folder")
        ->type_name("DIR")
        ->required();
    command->footer(kVmStatusHelp);
    return {command, [options](std::ostream& out, std::ostream& err) {
                return runVmVerdict(*options, out, err);
            }};
}

} // namespace proclog
