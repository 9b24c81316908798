#include "grade/cli.h"

#include <string>

#include <CLI/CLI.hpp>

#include "grade/open_submission.h"
#include "seal/seal.h"

namespace proclog {

namespace {

constexpr const char* kExitStatusHelp = "Exit status:\n"
                                        "  0   every submission opened and is consistent\n"
                                        "  1   a submission is inconsistent\n"
                                        "  2   a submission could not be opened\n"
                                        "  64  usage error";

struct OpenOptions {
    std::string patch;
    std::string iv = kSubmissionIvHex;
    std::string submission;
};

void addIvOption(CLI::App& command, std::string& iv) {
    command.add_option("--iv", iv, "Initialisation vector, 32 hexadecimal digits")
        ->default_str(kSubmissionIvHex);
}

int runOpen(const OpenOptions& options, std::ostream& out, std::ostream& err) {
    SubmissionIv iv{};
    if (!parseIvHex(options.iv, iv)) {
        err << "proclog-grade: --iv must be 32 hexadecimal digits\n";
        return kGradeUsage;
    }
    const OpenedSubmission opened = openSubmissionFile(options.submission, options.patch, iv);
    if (!opened.opened) {
        err << "proclog-grade: " << opened.error << "\n";
        return kGradeCannotOpen;
    }
    out.write(opened.transcript.data(), static_cast<std::streamsize>(opened.transcript.size()));
    out.flush();
    return out ? kGradeConsistent : kGradeCannotOpen;
}

} // namespace

int runGradeTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Opens, checks and grades sealed proc-log test submissions.", "proclog-grade"};
    app.footer(kExitStatusHelp);
    app.require_subcommand(1);

    OpenOptions openOptions;
    CLI::App* open = app.add_subcommand("open", "Print the transcript of a submission");
    open->add_option("--patch", openOptions.patch, "The patch the submission was made with")
        ->required();
    addIvOption(*open, openOptions.iv);
    open->add_option("submission", openOptions.submission, "The submission.bin file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, out, err);
        return status == 0 ? 0 : kGradeUsage;
    }

    if (open->parsed()) {
        return runOpen(openOptions, out, err);
    }
    return kGradeUsage;
}

} // namespace proclog
