/*
 * Grades a whole class folder and writes the results in the formats asked for; it also writes the
 * feedback outputs of a single submission for check. Option values are checked first, then one
 * call fills the rows that the outputs read. Each requested output becomes a job, and the jobs run
 * side by side over the same rows, so the rows must not change until the last has finished. The
 * exit status is worked out at the end, and a failed output takes precedence over what the rows
 * say.
 */
#include "cli/grade_command.h"
#include "cli/iv_option.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#include "base/bounded_file.h"
#include "base/output_file.h"
#include "base/parallel.h"
#include "class/batch.h"
#include "cli/exit_status.h"
#include "outputs/check_json.h"
#include "outputs/class_json.h"
#include "outputs/feedback_text.h"
#include "outputs/gradebook.h"
#include "outputs/gradescope.h"
#include "outputs/html.h"
#include "outputs/junit.h"
#include "outputs/pages.h"
#include "outputs/tap.h"
#include "verify/report.h"

namespace proclog {

namespace {

struct GradeOptions {
    std::string iv;
    std::string csv, json, gradescope, junit, tap, html;
    std::string verified; // verify's --json summary, for the overview

    ExpectationOptions expect;
    std::string dir;
};

constexpr const char* kGradeExitHelp =
    "Exit status:\n"
    "  0   every submission opened and is consistent\n"
    "  1   a submission is inconsistent\n"
    "  2   a submission could not be opened, or the class folder or an output could not be "
    "used (before 1)\n"
    "  64  usage error";

// 1,048,576 bytes, the bound handed to the reader of the --expect file.
constexpr std::size_t kMaxExpectationBytes = 1u << 20;

// A class's outputs are built in many threads' heaps at once. Grown and
// trimmed a page range at a time, each heap change takes the process's
// memory-map lock, and the threads queue on it; grown and kept in large
// steps, they seldom need it.
void growHeapsInLargeSteps() {
    // 64 MiB. The heap asks for that much extra each time it grows, and gives memory at its top
    // back only when more than four times as much, 256 MiB, lies free there. The product still
    // fits an int.
    constexpr int kHeapStep = 64 << 20;
    mallopt(M_TOP_PAD, kHeapStep);
    mallopt(M_TRIM_THRESHOLD, 4 * kHeapStep);
}

// Two outputs on standard output would interleave into something neither
// reader can take.
bool oneOnStandardOutput(const std::vector<const std::string*>& outputs, std::ostream& err) {
    // An output that was not asked for is an empty string and does not count; two given as - make
    // 2 and are refused.
    int dashes = 0;
    for (const std::string* output : outputs) {
        dashes += *output == "-" ? 1 : 0;
    }
    if (dashes > 1) {
        err << "proclog-grade: at most one output can go to standard output (-)\n";
        return false;
    }
    return true;
}

// Cannot-open outranks inconsistent in whatever order the rows come: an unopened row sets 2
// unconditionally, while an inconsistent one sets 1 only over 0. Rows that are inconsistent,
// unopened and inconsistent take the status through 1, 2, 2. No rows give 0.
int statusOf(const std::vector<GradeRow>& rows) {
    int status = kGradeConsistent;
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

// Used by grade and check alike, so both accept the same expectations. The parser keeps references
// to these fields, so `options` must outlive the parse.
void addExpectationOptions(CLI::App& command, ExpectationOptions& options) {
    command
        .add_option("--expect-kbuild", options.kbuilds,
                    "The course kernel's build string (uname -v); flag others (repeatable)")
        ->type_name("TEXT");
    command
        .add_option("--expect-ksum", options.ksums,
                    "The course kernel image's cksum line; flag others (repeatable)")
        ->type_name("TEXT");
    command
        .add_option("--expect", options.file,
                    "File of accepted values, one \"kbuild: TEXT\" or \"ksum: TEXT\" a line")
        ->type_name("FILE");
}

namespace {

CLI::App* addGradeOptions(CLI::App& app, GradeOptions& options) {
    CLI::App* grade = app.add_subcommand(
        "grade", "Grade every submission of the class folder DIR: a folder per student (with "
                 "submission.bin and PATCH_HERE/p1.diff or p1.diff), LMS folders "
                 "(NAME_ID_assignsubmission_file/...), or flat files (NAME_ID_..._submission.bin "
                 "beside NAME_ID_..._p1.diff)");
    addIvOption(*grade, options.iv);
    const auto output = [&](const char* name, std::string& target, const char* what) {
        grade->add_option(name, target, what)->type_name("FILE");
    };
    output("--csv", options.csv, "Gradebook CSV, a row per student (- for standard output)");
    output("--json", options.json,
           "The class as JSON (its JSON Schema: tools/outputs/schema/class-report.schema.json)");
    output("--gradescope", options.gradescope,
           "Gradescope results.json; the class folder must hold one submission");
    output("--junit", options.junit, "JUnit XML, a test suite per student");
    output("--tap", options.tap, "TAP version 13, a test line per test of every student");
    grade
        ->add_option("--html", options.html,
                     "Folder for the class overview (index.html) and each student's feedback "
                     "page and text")
        ->type_name("DIR");
    grade
        ->add_option("--verified", options.verified,
                     "The summary of proclog-grade verify --json: each student's re-run verdict "
                     "as a column of the class overview (--html)")
        ->type_name("FILE");
    addExpectationOptions(*grade, options.expect);
    grade->add_option("dir", options.dir, "The class folder")->type_name("DIR")->required();
    grade->footer(kGradeExitHelp);
    return grade;
}

} // namespace

// Here --html names one file, where grade's --html names a folder.
void addCheckFeedbackOptions(CLI::App& check, CheckFeedbackOptions& options) {
    check.add_option("--html", options.html, "Write the student's feedback page to FILE")
        ->type_name("FILE");
    check.add_option("--feedback", options.feedback, "Write the student's feedback as text")
        ->type_name("FILE");
    check.add_option("--gradescope", options.gradescope, "Write Gradescope's results.json")
        ->type_name("FILE");
    addExpectationOptions(check, options.expect);
}

// Values from the command line go in first, and the file, if one is given, is parsed into the same
// object afterwards. On failure `expectations` may already hold the command line's values, so a
// caller must not go on to use it.
bool readExpectationOptions(const ExpectationOptions& options, HeaderExpectations& expectations,
                            std::ostream& err) {
    expectations.kbuilds = options.kbuilds;
    expectations.ksums = options.ksums;
    if (options.file.empty()) {
        return true;
    }
    std::string content;
    std::string error;
    // The || stops at the first failure, so the parser never sees content that was not read, and
    // `error` holds the reason of whichever step failed.
    if (!readBoundedFile(options.file, kMaxExpectationBytes, content, error) ||
        !parseExpectations(content, expectations, error)) {
        err << "proclog-grade: --expect " << options.file << ": " << error << "\n";
        return false;
    }
    return true;
}

namespace {

// Works in stages, each of which can end the run: check the options, grade the folder, prepare the
// output jobs, run them, and derive the status. Outputs are written only after grading has
// succeeded, so a folder that cannot be graded leaves existing output files untouched.
int runGradeCommand(const GradeOptions& options, std::ostream& out, std::ostream& err) {
    SubmissionIv iv{};
    HeaderExpectations expectations;
    // --html is not in the list because it names a folder of pages, not a single stream.
    if (!parseIvOption(options.iv, iv, err) ||
        !oneOnStandardOutput(
            {&options.csv, &options.json, &options.gradescope, &options.junit, &options.tap},
            err) ||
        !readExpectationOptions(options.expect, expectations, err)) {
        return kGradeUsage;
    }
    if (!options.verified.empty() && options.html.empty()) {
        err << "proclog-grade: --verified adds a column to the class overview: give --html\n";
        return kGradeUsage;
    }
    // The progress line rewrites itself with a carriage return, which reads well only on a
    // terminal. The address comparison is needed too: when the caller passes another stream as
    // `err`, descriptor 2 says nothing about where that stream goes.
    const bool showProgress = isatty(STDERR_FILENO) == 1 && &err == &std::cerr;
    const auto progress = [&](std::size_t done, std::size_t total) {
        if (showProgress) {
            err << "\rgraded " << done << " of " << total << (done == total ? "\n" : "")
                << std::flush;
        }
    };
    growHeapsInLargeSteps();
    std::vector<GradeRow> rows;
    std::string error;
    // hardware_concurrency returns 0 when the number of cores is unknown, so one worker is the
    // least.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    if (!gradeAll(options.dir, iv, expectations, workers, progress, rows, error)) {
        err << "proclog-grade: " << error << "\n";
        return kGradeCannotOpen;
    }
    // The number of submissions is known only after the folder is graded, so this usage error
    // comes late. It also protects the Gradescope writer below, whose rows.front() needs at least
    // one row.
    if (!options.gradescope.empty() && rows.size() != 1) {
        err << "proclog-grade: --gradescope grades one submission (the autograder grades one "
               "at a time) and this class folder holds "
            << rows.size()
            << "; use: proclog-grade check --patch P1.DIFF --gradescope FILE SUBMISSION.BIN\n";
        return kGradeUsage;
    }
    // The outputs share the cores rather than each taking them all.
    unsigned outputWorkers = workers;
    // The lambdas capture outputWorkers by reference, so they see the value set further down, once
    // the number of jobs is known.
    const std::vector<std::pair<const std::string*, std::function<void(std::ostream&)>>> writers = {
        {&options.csv, [&](std::ostream& s) { writeGradebookCsv(rows, s); }},
        {&options.json, [&](std::ostream& s) { writeClassJson(rows, outputWorkers, s); }},
        {&options.gradescope,
         [&](std::ostream& s) { s << dumpJson(gradescopeResults(rows.front())) << "\n"; }},
        {&options.junit, [&](std::ostream& s) { writeJunit(rows, outputWorkers, s); }},
        {&options.tap, [&](std::ostream& s) { writeTap(rows, outputWorkers, s); }},
    };
    // The outputs are written side by side: each renders over the cores, and
    // their files go to disk while the others render.
    std::vector<std::function<bool(std::string&)>> jobs;
    for (const auto& [path, write] : writers) {
        if (!path->empty()) {
            // The path and the writer are copied into the job; the path is a pointer into
            // `options`, which outlives the jobs. The rest, `out` and `rows` included, is held by
            // reference, so the jobs must run before this function returns.
            jobs.push_back([&, path = path, write = write](std::string& failed) {
                return writeOutput(*path, write, out, failed);
            });
        }
    }
    std::vector<OverviewColumn> overviewColumns;
    if (!options.verified.empty()) {
        OverviewColumn column;
        // Read before any job starts, so a summary that cannot be used ends the run with no output
        // written.
        if (!verifyOverviewColumn(options.verified, rows, column, error)) {
            err << "proclog-grade: --verified " << error << "\n";
            return kGradeCannotOpen;
        }
        overviewColumns.push_back(std::move(column));
    }
    if (!options.html.empty()) {
        jobs.push_back([&](std::string& failed) {
            return writeClassPages(options.html, rows, outputWorkers, overviewColumns, failed);
        });
    }
    const bool anyOutput = !jobs.empty();
    if (anyOutput) {
        // Splits the cores over the jobs, one above the rounded-down share and at least 2. With 16
        // workers and 3 jobs each gets 16 / 3 + 1 = 6; with 2 workers and 4 jobs the share is 0 +
        // 1 = 1, raised to 2. The test above keeps the division away from zero jobs.
        outputWorkers = std::max(2u, workers / static_cast<unsigned>(jobs.size()) + 1);
    }
    // Each job has its own slot, so the threads store their results without a lock.
    std::vector<std::string> errors(jobs.size());
    // Holds char rather than bool because the elements of a vector<bool> share bytes, and two
    // threads setting neighbours would race.
    std::vector<char> written(jobs.size(), 0);
    forEachParallel(jobs.size(), static_cast<unsigned>(jobs.size()),
                    [&](std::size_t i) { written[i] = jobs[i](errors[i]) ? 1 : 0; });
    // Only the first failure in job order is reported. The other jobs have run as well, so their
    // files may be complete even though the status is 2.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!written[i]) {
            err << "proclog-grade: " << errors[i] << "\n";
            return kGradeCannotOpen;
        }
    }
    // The table is the result when no output was asked for. Otherwise it is left out, so an output
    // sent to - has standard output to itself.
    if (!anyOutput) {
        writeRowsTable(rows, out);
        out.flush();
    }
    // Taken before releaseRows, since it reads the rows.
    const int status = statusOf(rows);
    releaseRows(rows, workers);
    return status;
}

} // namespace

Subcommand addGradeCommand(CLI::App& app) {
    auto options = std::make_shared<GradeOptions>();
    CLI::App* grade = addGradeOptions(app, *options);
    return {grade, [options](std::ostream& out, std::ostream& err) {
                return runGradeCommand(*options, out, err);
            }};
}

// Grades the opened submission into one row and writes the outputs one after another, stopping at
// the first that fails; those before it stay written. A return of 0 means that the writing
// succeeded, not that the submission is consistent: row.consistent is not looked at.
int writeCheckFeedback(const CheckFeedbackOptions& options, const std::string& submission,
                       const OpenedSubmission& opened, const HeaderExpectations& expectations,
                       std::ostream& out, std::ostream& err) {
    if (options.html.empty() && options.feedback.empty() && options.gradescope.empty()) {
        return kGradeConsistent;
    }
    GradeRow row;
    // The student is named after the folder that holds the file: ab12/submission.bin gives ab12. A
    // bare submission.bin has no parent folder and gives an empty name.
    row.name = std::filesystem::path(submission).parent_path().filename().string();
    row.id = row.name;
    gradeOpened(opened, expectations, row);
    const std::vector<std::pair<const std::string*, std::function<void(std::ostream&)>>> writers = {
        {&options.html, [&](std::ostream& s) { s << studentPageHtml(row); }},
        {&options.feedback, [&](std::ostream& s) { s << studentFeedbackText(row); }},
        {&options.gradescope,
         [&](std::ostream& s) { s << dumpJson(gradescopeResults(row)) << "\n"; }},
    };
    std::string error;
    for (const auto& [path, write] : writers) {
        if (!path->empty() && !writeOutput(*path, write, out, error)) {
            err << "proclog-grade: " << error << "\n";
            return kGradeCannotOpen;
        }
    }
    return kGradeConsistent;
}

} // namespace proclog
