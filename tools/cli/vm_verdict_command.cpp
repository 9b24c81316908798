#include "cli/vm_verdict_command.h"
#include "cli/iv_option.h"

#include <filesystem>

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

} // namespace

VmVerdictCommand addVmVerdictCommand(CLI::App& app) {
    VmVerdictCommand command;
    command.command = app.add_subcommand(
        "vm-verdict", "Decide the verdict on a VM run folder of scripts/vm-run, write its "
                      "verdict.json and show what went wrong");
    addIvOption(*command.command, *command.iv);
    command.command->add_option("dir", *command.dir, "The run's output folder")
        ->type_name("DIR")
        ->required();
    command.command->footer(kVmStatusHelp);
    return command;
}

int runVmVerdictCommand(const VmVerdictCommand& command, std::ostream& out, std::ostream& err) {
    SubmissionIv iv{};
    if (!parseIvOption(*command.iv, iv, err)) {
        return kGradeUsage;
    }
    std::error_code ignored;
    if (!std::filesystem::is_directory(*command.dir, ignored)) {
        err << "proclog-grade: " << *command.dir << " is not a folder\n";
        return kGradeUsage;
    }
    const VmVerdict verdict = decideVmVerdict(*command.dir, iv);
    writeVmVerdict(verdict, *command.dir, out);
    out.flush();
    return static_cast<int>(verdict.status);
}

} // namespace proclog
