/*
 * Compares two system call tables and prints, as one word, what the patched one adds. Both files
 * are read within a size bound, refusing a link as the last part of the path, and they are parsed
 * and compared only when both could be read. The two failures differ in what they print: an unread
 * patched table still yields the word for no calls, an unread pristine table yields nothing.
 */
#include "cli/kernel_calls_command.h"

#include <memory>

#include "base/bounded_file.h"
#include "text/text_escape.h"
#include "vm/syscall_table.h"

namespace proclog {

namespace {

// These follow the help text below: 1 is the patched table's failure, 2 the pristine one's.
constexpr int kTableUnread = 1;
constexpr int kPristineUnread = 2;

constexpr const char* kKernelCallsHelp =
    "Prints proclog_calls=LOG,SET,GET when the patched table names the three calls,\n"
    "else proclog_candidates=N,... (or =none) with every 64-bit entry it adds or changes.\n"
    "Exit status:\n"
    "  0   the word printed\n"
    "  1   the patched table could not be read (a link, not a regular file, too large);\n"
    "      proclog_candidates=none printed\n"
    "  2   Linux's own table could not be read; nothing printed\n"
    "  64  usage error";

struct KernelCallsOptions {
    std::string pristine;
    std::string patched;
};

} // namespace

Subcommand addKernelCallsCommand(CLI::App& app) {
    auto options = std::make_shared<KernelCallsOptions>();
    CLI::App* command = app.add_subcommand(
        "kernel-calls", "Internal: the system calls a patch added, for the test VM's probe");
    // For the VM scripts, not for people: kept out of --help.
    command->group("");
    command->add_option("pristine", options->pristine, "The kernel version's own syscall_64.tbl")
        ->type_name("TABLE")
        ->required();
    command->add_option("patched", options->patched, "The built tree's syscall_64.tbl")
        ->type_name("TABLE")
        ->required();
    command->footer(kKernelCallsHelp);
    return {command, [options](std::ostream& out, std::ostream& err) {
                std::string pristine, patched, error;
                // Read first, so that when neither table can be read the status is 2 and nothing
                // is printed.
                if (!readBoundedFile(options->pristine, kMaxTableBytes, pristine, error,
                                     LastLink::Refuse)) {
                    err << "proclog-grade: " << escaped(error) << "\n";
                    return kPristineUnread;
                }
                if (!readBoundedFile(options->patched, kMaxTableBytes, patched, error,
                                     LastLink::Refuse)) {
                    err << "proclog-grade: " << escaped(error) << "\n";
                    // An empty list gives proclog_candidates=none, so standard output carries its
                    // word even though the status is 1.
                    out << probeCallsWord({}) << "\n";
                    return kTableUnread;
                }
                out << probeCallsWord(
                           addedSyscalls(parseSyscallTable(pristine), parseSyscallTable(patched)))
                    << "\n";
                return 0;
            }};
}

} // namespace proclog
