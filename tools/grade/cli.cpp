/*
 * Parses the command line and runs the one subcommand it names, turning the outcome into an exit
 * status. The open and check commands share one path that parses the IV and unseals a single
 * submission, and each stops with that path's status when it fails. The grade command works over a
 * whole folder instead and condenses its rows into one status. Results go to the output stream and
 * reasons for failure to the error stream, both passed in by the caller.
 */
#include "grade/cli.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "grade/batch.h"
#include "grade/check.h"
#include "grade/open_submission.h"
#include "grade/report.h"
#include "grade/transcript.h"
#include "grade/vm_verdict_cli.h"
#include "seal/seal.h"

namespace proclog {

namespace {

constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0   every submission opened and is consistent\n"
    "  1   a submission is inconsistent\n"
    "  2   a submission could not be opened (before 1 in a batch)\n"
    "  64  usage error";

struct OpenOptions {
    std::string patch;
    std::string iv = kSubmissionIvHex;
    std::string submission;
    bool json = false; // check only
};

struct GradeOptions {
    std::string iv = kSubmissionIvHex;
    std::string csv;
    bool json = false;
    std::string dir;
};

// The option's text lands in the caller's string, which already holds the default, so leaving the
// option out keeps that value. The string must outlive the parse, since CLI11 keeps a reference to
// it.
void addIvOption(CLI::App& command, std::string& iv) {
    command.add_option("--iv", iv, "Initialisation vector, 32 hexadecimal digits")
        ->default_str(kSubmissionIvHex)
        ->type_name("HEX");
}

bool parseIvOption(const std::string& text, SubmissionIv& iv, std::ostream& err) {
    if (parseIvHex(text, iv)) {
        return true;
    }
    err << "proclog-grade: --iv must be 32 hexadecimal digits\n";
    return false;
}

// Opens the submission the options name. Empty on success, else the status
// to end with, its reason already on `err`.
std::optional<int> openNamedSubmission(const OpenOptions& options, OpenedSubmission& opened,
                                       std::ostream& err) {
    // The IV is parsed before any file is read, so a malformed one is a usage error even when the
    // files are missing too.
    SubmissionIv iv{};
    if (!parseIvOption(options.iv, iv, err)) {
        return kGradeUsage;
    }
    opened = openSubmissionFile(options.submission, options.patch, iv);
    if (!opened.opened) {
        err << "proclog-grade: " << opened.error << "\n";
        return kGradeCannotOpen;
    }
    return std::nullopt;
}

int runOpen(const OpenOptions& options, std::ostream& out, std::ostream& err) {
    OpenedSubmission opened;
    if (const std::optional<int> failed = openNamedSubmission(options, opened, err)) {
        return *failed;
    }
    // The transcript is written by its length, so null bytes in it neither end the output nor get
    // lost.
    out.write(opened.transcript.data(), static_cast<std::streamsize>(opened.transcript.size()));
    out.flush();
    // The flush above brings a failed write to light here; it shares the status of a submission
    // that could not be opened.
    return out ? kGradeConsistent : kGradeCannotOpen;
}

int runCheck(const OpenOptions& options, std::ostream& out, std::ostream& err) {
    OpenedSubmission opened;
    if (const std::optional<int> failed = openNamedSubmission(options, opened, err)) {
        return *failed;
    }
    const Transcript transcript = readTranscript(opened.transcript);
    const CheckResult result = checkTranscript(transcript);
    if (options.json) {
        out << dumpJson(checkJson(transcript, result)) << "\n";
    } else {
        writeCheckText(transcript, result, out);
    }
    out.flush();
    // An inconsistent transcript still gets its full report; only the status tells scripts the
    // difference.
    return result.consistent() ? kGradeConsistent : kGradeInconsistent;
}

int runGrade(const GradeOptions& options, std::ostream& out, std::ostream& err) {
    SubmissionIv iv{};
    if (!parseIvOption(options.iv, iv, err)) {
        return kGradeUsage;
    }
    // Progress rewrites one terminal line, so it is shown only when standard error is a terminal
    // and `err` really is that stream. A caller that passes a string stream gets no progress text,
    // even when run from a terminal.
    const bool showProgress = isatty(STDERR_FILENO) == 1 && &err == &std::cerr;
    const auto progress = [&](std::size_t done, std::size_t total) {
        if (showProgress) {
            // The carriage return moves back to the line's start, so each count overwrites the
            // last, and the newline comes only with the final count. Without the flush a partial
            // line could stay in the buffer.
            err << "\rgraded " << done << " of " << total << (done == total ? "\n" : "")
                << std::flush;
        }
    };
    std::vector<GradeRow> rows;
    std::string error;
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of one worker.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    if (!gradeAll(options.dir, iv, workers, progress, rows, error)) {
        err << "proclog-grade: " << error << "\n";
        return kGradeCannotOpen;
    }
    if (!options.csv.empty()) {
        std::ofstream csv(options.csv, std::ios::binary | std::ios::trunc);
        writeRowsCsv(rows, csv);
        // Closing before the test matters: buffered rows may reach the disk only now, and a full
        // disk would otherwise go unnoticed.
        csv.close();
        if (!csv) {
            err << "proclog-grade: cannot write " << options.csv << "\n";
            return kGradeCannotOpen;
        }
    } else if (options.json) {
        out << dumpJson(rowsJson(rows)) << "\n";
    } else {
        writeRowsTable(rows, out);
    }
    out.flush();
    int status = kGradeConsistent;
    // The worst row decides: an unopened one sets 2 whatever came before, and an inconsistent one
    // sets 1 only while the status is still 0. Rows that are inconsistent, unopened, inconsistent
    // give 1, 2, 2. No rows at all give 0.
    for (const GradeRow& row : rows) {
        if (!row.opened) {
            status = kGradeCannotOpen;
        } else if (!row.consistent && status == kGradeConsistent) {
            status = kGradeInconsistent;
        }
    }
    return status;
}

} // namespace

int runGradeTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Opens, checks and grades sealed proc-log test submissions.", "proclog-grade"};
    app.footer(kExitStatusHelp);
    // Exactly one subcommand must be given; none, or a second one, is a parse error.
    app.require_subcommand(1);

    // Each option struct is bound by reference to its subcommand and filled during the parse, so
    // it has to stay alive until the command has run.
    OpenOptions openOptions;
    CLI::App* open = app.add_subcommand("open", "Print the transcript of a submission");
    open->add_option("--patch", openOptions.patch, "The patch the submission was made with")
        ->type_name("FILE")
        ->required();
    addIvOption(*open, openOptions.iv);
    open->add_option("submission", openOptions.submission, "The submission.bin file")
        ->type_name("SUBMISSION")
        ->required();

    OpenOptions checkOptions;
    CLI::App* check = app.add_subcommand(
        "check", "Read a submission's transcript by its structure and recompute its tallies");
    check->add_option("--patch", checkOptions.patch, "The patch the submission was made with")
        ->type_name("FILE")
        ->required();
    addIvOption(*check, checkOptions.iv);
    check->add_flag("--json", checkOptions.json, "One JSON document instead of the summary");
    check->add_option("submission", checkOptions.submission, "The submission.bin file")
        ->type_name("SUBMISSION")
        ->required();

    GradeOptions gradeOptions;
    CLI::App* grade = app.add_subcommand(
        "grade", "Check every submission folder of DIR (each with PATCH_HERE/p1.diff or "
                 "p1.diff, and submission.bin), one row each");
    addIvOption(*grade, gradeOptions.iv);
    CLI::Option* csv =
        grade
            ->add_option("--csv", gradeOptions.csv,
                         "Write the rows as CSV to FILE instead of a table on standard output")
            ->type_name("FILE");
    // Giving both --json and --csv is refused by the parser, so runGrade can test for the CSV path
    // first without hiding a JSON request.
    grade->add_flag("--json", gradeOptions.json, "Write the rows as one JSON array")->excludes(csv);
    grade->add_option("dir", gradeOptions.dir, "Folder of submission folders")
        ->type_name("DIR")
        ->required();

    for (CLI::App* command : {open, check, grade}) {
        command->footer(kExitStatusHelp);
    }
    VmVerdictCommand vmVerdict = addVmVerdictCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports a request for help as an exception too. Its exit prints the text and
        // returns 0 for help; its other codes all become the single usage status.
        const int status = app.exit(error, out, err);
        return status == 0 ? 0 : kGradeUsage;
    }

    if (open->parsed()) {
        return runOpen(openOptions, out, err);
    }
    if (check->parsed()) {
        return runCheck(checkOptions, out, err);
    }
    if (grade->parsed()) {
        return runGrade(gradeOptions, out, err);
    }
    if (vmVerdict.command->parsed()) {
        return runVmVerdictCommand(vmVerdict, out, err);
    }
    return kGradeUsage;
}

} // namespace proclog
