/*
 * Prints either the paths a patch names or the system calls it defines, one a line. The patch is
 * read within a size bound, parsed once and checked for refused paths before the first line goes
 * out, so a refused patch never yields a partial list on standard output. --syscalls changes only
 * which list is taken from the parsed patch; the refusal applies to both.
 */
#include "cli/patch_paths_command.h"

#include <memory>
#include <string>
#include <vector>

#include "base/bounded_file.h"
#include "cli/exit_status.h"
#include "patch/patch_reader.h"
#include "slots/slot_plan.h"
#include "text/text_escape.h"
#include "verify/inputs.h"

namespace proclog {

namespace {

constexpr const char* kPatchPathsHelp = "Exit status:\n"
                                        "  0   printed, one a line\n"
                                        "  1   the patch names a path that is not canonical "
                                        "(each on standard error)\n"
                                        "  2   the patch cannot be read\n"
                                        "  64  usage error";

struct PatchPathsOptions {
    std::string patch;
    bool syscalls = false;
};

int runPatchPaths(const PatchPathsOptions& options, std::ostream& out, std::ostream& err) {
    std::string patch;
    std::string error;
    if (!readBoundedFile(options.patch, kMaxPatchBytes, patch, error)) {
        err << "proclog-grade: " << escaped(options.patch) << ": " << error << "\n";
        return kGradeCannotOpen;
    }
    const ParsedPatch parsed = parsePatch(patch);
    // One refused path is enough to refuse the whole patch, but the loop names every one before
    // returning.
    if (!parsed.refusedPaths.empty()) {
        for (const std::string& refused : parsed.refusedPaths) {
            err << "patch-paths: " << refused << "\n";
        }
        return kGradeInconsistent;
    }
    for (const std::string& line :
         options.syscalls ? definedSyscalls(parsed) : namedPaths(parsed)) {
        out << line << "\n";
    }
    // The flush pushes buffered lines out so that a failed write shows in the stream's state. A
    // full disk then gives status 2 instead of a 0 with lines lost.
    out.flush();
    return out ? kGradeConsistent : kGradeCannotOpen;
}

} // namespace

Subcommand addPatchPathsCommand(CLI::App& app) {
    auto options = std::make_shared<PatchPathsOptions>();
    CLI::App* command = app.add_subcommand(
        "patch-paths", "Print every path a patch names, taken with -p1 and canonical, or refuse "
                       "the patch");
    command->group(""); // the scripts' own
    command->add_flag("--syscalls", options->syscalls,
                      "Print the system calls its added lines define instead");
    command->add_option("patch", options->patch, "The patch")->type_name("PATCH")->required();
    command->footer(kPatchPathsHelp);
    return {command, [options](std::ostream& out, std::ostream& err) {
                return runPatchPaths(*options, out, err);
            }};
}

} // namespace proclog
