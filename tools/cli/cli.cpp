/*
 * Builds the tool's command line, parses it and runs the chosen command. Each add function returns
 * a CLI11 subcommand paired with the function that runs it; runGradeTool registers them all,
 * screens the first word, parses, and then calls the one that was parsed. The open and check
 * commands live here and share one options struct and one opening step, which reports its own
 * failures. Results go to `out`, error messages to `err`, and the return value is the process's
 * exit status.
 */
#include "cli/cli.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/autograder_command.h"
#include "cli/copy_out_command.h"
#include "cli/exit_status.h"
#include "cli/grade_command.h"
#include "cli/iv_option.h"
#include "cli/kernel_calls_command.h"
#include "cli/patch_paths_command.h"
#include "cli/similar_command.h"
#include "cli/slot_command.h"
#include "cli/verify_command.h"
#include "cli/vm_verdict_command.h"
#include "outputs/check_json.h"
#include "outputs/check_text.h"
#include "seal/seal.h"
#include "submission/open_submission.h"
#include "text/text_escape.h"
#include "transcript/check.h"
#include "transcript/integrity.h"
#include "transcript/transcript.h"

namespace proclog {

namespace {

// Each command lists the statuses it can end with.
constexpr const char* kToolExitHelp = "Exit status:\n"
                                      "  64  usage error, such as an unknown command\n"
                                      "  otherwise the command's own, listed in COMMAND --help";
constexpr const char* kOpenExitHelp = "Exit status:\n"
                                      "  0   the submission opened; its transcript was printed\n"
                                      "  2   the submission could not be opened\n"
                                      "  64  usage error";
constexpr const char* kCheckExitHelp = "Exit status:\n"
                                       "  0   the submission opened and is consistent\n"
                                       "  1   the transcript is inconsistent\n"
                                       "  2   the submission could not be opened, or an output "
                                       "could not be written\n"
                                       "  64  usage error";

// CLI11 takes an unknown command for a stray argument; a person is better
// served by the list of commands.
std::optional<int> unknownCommand(const CLI::App& app, int argc, const char* const* argv,
                                  std::ostream& err) {
    // With no argument, or with an option first (--help, --version), CLI11 decides. An empty first
    // argument is not an option, so it goes on to be reported as an unknown command.
    if (argc < 2 || argv[1][0] == '-') {
        return std::nullopt;
    }
    const std::string word = argv[1];
    std::string names;
    // An empty filter makes CLI11 return all registered subcommands; without an argument it would
    // return the parsed ones, and nothing is parsed yet. The commands must therefore be added
    // before this is called.
    for (const CLI::App* command : app.get_subcommands({})) {
        // Tested before the group, so that a command hidden from the list can still be run by
        // name.
        if (command->get_name() == word) {
            return std::nullopt;
        }
        if (command->get_group().empty()) {
            continue; // the scripts' own commands are not offered
        }
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    err << "proclog-grade: unknown command " << quoted(word) << "; the commands are " << names
        << "\nRun with --help for more information.\n";
    return kGradeUsage;
}

// Shared by open and check. The open command registers neither --json nor the feedback options, so
// those keep their defaults there.
struct OpenOptions {
    std::string patch;
    std::string iv = kSubmissionIvHex;
    std::string submission;
    bool json = false; // check only
    CheckFeedbackOptions feedback;
};

// Opens the submission the options name. Empty on success, else the status
// to end with, its reason already on `err`.
std::optional<int> openNamedSubmission(const OpenOptions& options, OpenedSubmission& opened,
                                       std::ostream& err) {
    // The iv is parsed before the files are touched, so a malformed one is a usage error even when
    // the submission could not be opened either.
    SubmissionIv iv{};
    if (!parseIvOption(options.iv, iv, err)) {
        return kGradeUsage;
    }
    opened = openSubmissionFile(options.submission, options.patch, iv);
    // `opened` is filled in on failure too: the message with its advice is made from it.
    if (!opened.opened) {
        err << "proclog-grade: " << withHandInAdvice(opened) << "\n";
        return kGradeCannotOpen;
    }
    return std::nullopt;
}

// The transcript is written by length, so zero bytes in it come out unchanged and no newline is
// added. The flush comes before the stream is tested, since a failure of buffered output may show
// only then; it ends with the status for a submission that cannot be opened.
int runOpen(const OpenOptions& options, std::ostream& out, std::ostream& err) {
    OpenedSubmission opened;
    if (const std::optional<int> failed = openNamedSubmission(options, opened, err)) {
        return *failed;
    }
    out.write(opened.transcript.data(), static_cast<std::streamsize>(opened.transcript.size()));
    out.flush();
    return out ? kGradeConsistent : kGradeCannotOpen;
}

// Opens, checks, prints, then writes the feedback outputs. The submission is opened before the
// expectations are read, so when both are bad the status is the one for opening. Header flags are
// kept apart from `result`: they go into the text summary and leave the verdict as it is.
int runCheck(const OpenOptions& options, std::ostream& out, std::ostream& err) {
    OpenedSubmission opened;
    if (const std::optional<int> failed = openNamedSubmission(options, opened, err)) {
        return *failed;
    }
    HeaderExpectations expectations;
    if (!readExpectationOptions(options.feedback.expect, expectations, err)) {
        return kGradeUsage;
    }
    const Transcript transcript = readTranscript(opened.transcript);
    const CheckResult result = checkTranscript(transcript);
    std::vector<Flag> flags;
    addHeaderFlags(transcript, expectations, flags);
    const CheckFeedbackOptions& feedback = options.feedback;
    // An output named "-" takes standard output for itself, so the text summary is left out. With
    // --json as well, two documents would be mixed in one stream, so that is refused before
    // anything is printed.
    const bool summaryElsewhere =
        feedback.html == "-" || feedback.feedback == "-" || feedback.gradescope == "-";
    if (options.json && summaryElsewhere) {
        err << "proclog-grade: --json and an output to standard output (-) exclude each other\n";
        return kGradeUsage;
    }
    if (options.json) {
        out << dumpJson(checkJson(transcript, result)) << "\n";
    } else if (!summaryElsewhere) {
        writeCheckText(transcript, result, out, flags);
    }
    out.flush();
    // A failed feedback output outranks the verdict: its status is returned even when the
    // transcript is inconsistent, and the summary has been printed by then.
    if (const int status =
            writeCheckFeedback(feedback, options.submission, opened, expectations, out, err);
        status != kGradeConsistent) {
        return status;
    }
    return result.consistent() ? kGradeConsistent : kGradeInconsistent;
}

// The options are held by shared pointer because CLI11 writes into them when parsing, long after
// this function has returned; the lambda's copy keeps them alive until the command runs.
Subcommand addOpenCommand(CLI::App& app) {
    auto options = std::make_shared<OpenOptions>();
    CLI::App* open = app.add_subcommand("open", "Print the transcript of a submission");
    open->add_option("--patch", options->patch, "The patch the submission was made with")
        ->type_name("FILE")
        ->required();
    addIvOption(*open, options->iv);
    open->add_option("submission", options->submission, "The submission.bin file")
        ->type_name("SUBMISSION")
        ->required();
    open->footer(kOpenExitHelp);
    return {open, [options](std::ostream& out, std::ostream& err) {
                return runOpen(*options, out, err);
            }};
}

// Takes the same patch, iv and submission as open, and adds the output choices that runCheck tests
// against each other, since --json conflicts with a feedback output only when that is "-".
Subcommand addCheckCommand(CLI::App& app) {
    auto options = std::make_shared<OpenOptions>();
    CLI::App* check = app.add_subcommand(
        "check", "Read a submission's transcript by its structure and recompute its tallies");
    check->add_option("--patch", options->patch, "The patch the submission was made with")
        ->type_name("FILE")
        ->required();
    addIvOption(*check, options->iv);
    check->add_flag("--json", options->json, "One JSON document instead of the summary");
    addCheckFeedbackOptions(*check, options->feedback);
    check->add_option("submission", options->submission, "The submission.bin file")
        ->type_name("SUBMISSION")
        ->required();
    check->footer(kCheckExitHelp);
    return {check, [options](std::ostream& out, std::ostream& err) {
                return runCheck(*options, out, err);
            }};
}

} // namespace

// The order matters: commands are registered first, then the first word is screened, then CLI11
// parses. `commands` has to outlive the parse, as its functions hold the settings that the options
// write into.
int runGradeTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Opens, checks and grades sealed proc-log test submissions.", "proclog-grade"};
    app.footer(kToolExitHelp);
    app.set_version_flag("--version", std::string("proclog-grade ") + PROCLOG_GRADE_VERSION);
    // Exactly one command is needed; a call without one makes the parse throw and ends as a usage
    // error.
    app.require_subcommand(1);

    // Every command is added one way, in the order --help lists them.
    const std::vector<Subcommand> commands = {
        addOpenCommand(app),
        addCheckCommand(app),
        addGradeCommand(app),
        addVerifyCommand(app),
        addVmVerdictCommand(app),
        addAutograderInputsCommand(app),
        addAutograderResultsCommand(app),
        addSimilarCommand(app),
        addKernelCallsCommand(app),
        addPatchPathsCommand(app),
        addCopyOutCommand(app),
        addSlotCommand(app),
    };
    if (const std::optional<int> status = unknownCommand(app, argc, argv, err)) {
        return *status;
    }

    // CLI11 throws for --help and --version too. exit() prints the fitting text and returns 0 for
    // those, which is passed on; its various nonzero codes are all folded into the one usage
    // status that the help texts list.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, out, err);
        return status == 0 ? 0 : kGradeUsage;
    }
    // Exactly one command was parsed, so the first match is the right one, and its status becomes
    // the tool's.
    for (const Subcommand& command : commands) {
        if (command.command->parsed()) {
            return command.run(out, err);
        }
    }
    return kGradeUsage;
}

} // namespace proclog
