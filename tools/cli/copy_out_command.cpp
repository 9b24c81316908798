/*
 * Copies one file out of a sandbox's folder under a time limit, by filling a request from the
 * command line and handing it to copyOut. The settings sit in a shared_ptr that the returned
 * callback also holds, because the parser writes into them after addCopyOutCommand has returned. A
 * run first ties its life to its parent, then arms the alarm, and only then copies, so the copy
 * starts with both limits in force. The result becomes exit status 0, 1 or 2.
 */
#include "cli/copy_out_command.h"

#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

#include "cli/exit_status.h"
#include "verify/copy_out.h"

namespace proclog {

namespace {

constexpr const char* kCopyOutHelp =
    "Exit status:\n"
    "  0   copied\n"
    "  1   refused: not a regular file of the sandbox's user within the bound (the reason on "
    "standard error)\n"
    "  2   it could not be copied (the folder, the destination, or the time limit)\n"
    "  64  usage error";

struct CopyOutSettings {
    CopyOutRequest request;
    long long owner = -1;
    unsigned seconds = 60;
};

// Runs as a signal handler in the middle of the copy, so it keeps to write and _exit, which are
// async-signal-safe; streams and exit are not.
void outOfTime(int) {
    static constexpr char kMessage[] = "proclog-grade: copy-out: past its time limit\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(kGradeCannotOpen);
}

int runCopyOut(CopyOutSettings& settings, std::ostream& err) {
    // Whatever started it, verify included, takes it along when it dies: a
    // copy never holds a build slot's lock as an orphan.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. One that died before has left
    // this process to init, so a parent of 1 ends the run.
    if (getppid() == 1) {
        return kGradeCannotOpen;
    }
    std::signal(SIGALRM, outOfTime);
    alarm(settings.seconds);
    // -1 stands for no --owner given: the option's check admits no negative number, so the
    // request's own default then stays as it is.
    if (settings.owner >= 0) {
        settings.request.owner = static_cast<uid_t>(settings.owner);
    }
    std::string error;
    const CopyOutResult result = copyOut(settings.request, error);
    alarm(0);
    if (result == CopyOutResult::Copied) {
        return kGradeConsistent;
    }
    err << "proclog-grade: copy-out: " << error << "\n";
    return result == CopyOutResult::Refused ? kGradeInconsistent : kGradeCannotOpen;
}

} // namespace

Subcommand addCopyOutCommand(CLI::App& app) {
    auto settings = std::make_shared<CopyOutSettings>();
    CLI::App* command = app.add_subcommand(
        "copy-out", "Copy a regular file out of a folder a sandbox wrote, following no link, "
                    "within a size and a time limit (for the verify scripts, as root)");
    command->add_option("--limit", settings->request.limit, "Most bytes the file may hold")
        ->type_name("BYTES")
        ->required();
    command
        ->add_option("--owner", settings->owner,
                     "The sandbox's user: a file that is not theirs is refused")
        ->type_name("UID")
        ->check(CLI::NonNegativeNumber);
    command->add_option("--seconds", settings->seconds, "Time limit")
        ->check(CLI::PositiveNumber)
        ->default_val(60);
    command->add_option("folder", settings->request.from, "The sandbox's folder")
        ->type_name("DIR")
        ->required();
    command->add_option("path", settings->request.path, "The file, relative to DIR")
        ->type_name("PATH")
        ->required();
    command->add_option("to", settings->request.to, "The copy")->type_name("FILE")->required();
    command->footer(kCopyOutHelp);
    return {command,
            [settings](std::ostream&, std::ostream& err) { return runCopyOut(*settings, err); }};
}

} // namespace proclog
