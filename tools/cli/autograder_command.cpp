/*
 * Registers two subcommands on the CLI11 app and carries them out: one stages an upload, the other
 * writes a results file. Each add function binds options to a settings object on the heap and
 * returns the command with a function that reads that object after parsing. The finding, staging,
 * result building and writing are done by the autograder and output helpers; the code here checks
 * option combinations, picks which helper to call and turns failures into exit statuses.
 */
#include "cli/autograder_command.h"

#include <memory>
#include <string>
#include <vector>

#include "autograder/results.h"
#include "autograder/upload.h"
#include "base/output_file.h"
#include "cli/exit_status.h"
#include "cli/iv_option.h"
#include "outputs/check_json.h"

namespace proclog {

namespace {

// The numbers are plain text, not taken from the kGrade constants that runInputs returns, so a
// change to one has to be made in both.
constexpr const char* kInputsHelp = "Exit status:\n"
                                    "  0   the upload is staged\n"
                                    "  2   the upload cannot be run (the reasons on standard "
                                    "output, one to a line)\n"
                                    "  64  usage error";
constexpr const char* kResultsHelp = "Exit status:\n"
                                     "  0   results.json written\n"
                                     "  2   it could not be written\n"
                                     "  64  usage error";

struct InputsSettings {
    std::string upload, stage;
};

// Reasons for refusing go to `out`, as the help promises, so a caller can collect them one to a
// line. An unusable upload ends here before stageUpload is called.
int runInputs(const InputsSettings& settings, std::ostream& out, std::ostream& err) {
    const Upload upload = findUpload(settings.upload);
    if (!upload.usable()) {
        for (const std::string& problem : upload.problems) {
            out << problem << "\n";
        }
        return kGradeCannotOpen;
    }
    std::string error;
    if (!stageUpload(upload, settings.stage, error)) {
        out << error << "\n";
        return kGradeCannotOpen;
    }
    // Files left out are no failure: they are named on `err` after staging has succeeded, which
    // keeps `out` free of anything but reasons.
    for (const std::string& ignored : upload.ignored) {
        err << "autograder: not used: " << ignored << "\n";
    }
    return kGradeConsistent;
}

// What the options fill in. `grouping` stays a word here; runResults translates it and overwrites
// `options.grouping`, so a value set there beforehand has no effect.
struct ResultsSettings {
    std::string runDir, out, grouping = "rows", iv, machinery;
    std::vector<std::string> problems;
    AutograderOptions options;
};

int runResults(const ResultsSettings& settings, std::ostream& out, std::ostream& err) {
    // Counts the sources by whether they hold anything, so `--run ""` counts as not given. `--run
    // r --problem x` gives 2 and no source at all gives 0; both are usage errors.
    const int given = static_cast<int>(!settings.runDir.empty()) +
                      static_cast<int>(!settings.problems.empty()) +
                      static_cast<int>(!settings.machinery.empty());
    if (given != 1) {
        err << "proclog-grade: autograder-results takes one of --run, --problem and --machinery\n";
        return kGradeUsage;
    }
    // Works on a copy because the settings are const. Rows is the fallback, but the IsMember check
    // on --tests lets no word through except rows, cells and sides.
    AutograderOptions options = settings.options;
    options.grouping = settings.grouping == "cells"   ? TestGrouping::Cells
                       : settings.grouping == "sides" ? TestGrouping::Sides
                                                      : TestGrouping::Rows;
    SubmissionIv iv{};
    if (!parseIvOption(settings.iv, iv, err)) {
        return kGradeUsage;
    }
    // Exactly one source is set by now, so the order of these tests does not matter, and the last
    // branch is reached with at least one problem. The iv is used for a re-run alone, though a
    // malformed one has already ended the command for the other two.
    const nlohmann::json results =
        !settings.runDir.empty()      ? resultsOfRun(settings.runDir, iv, options)
        : !settings.machinery.empty() ? resultsOfMachinery(settings.machinery, options)
                                      : resultsOfProblems(settings.problems, options);
    // Whole or not at all, so that the platform never reads half a file.
    std::string error;
    if (!writeOutput(
            settings.out, [&](std::ostream& file) { file << dumpJson(results) << "\n"; }, out,
            error)) {
        err << "proclog-grade: " << error << "\n";
        return kGradeCannotOpen;
    }
    return kGradeConsistent;
}

} // namespace

// CLI11 keeps references to the settings' fields and writes them during the later parse, after
// this function has returned. The returned lambda shares ownership and so keeps them alive.
// Positional arguments are filled in the order added: upload, then stage.
Subcommand addAutograderInputsCommand(CLI::App& app) {
    auto settings = std::make_shared<InputsSettings>();
    CLI::App* inputs = app.add_subcommand(
        "autograder-inputs", "Find a student's p1.diff, libproclog.so and libconnector.so in an "
                             "upload's folders, check them by their bytes and stage them");
    inputs->add_option("upload", settings->upload, "The upload's folder")
        ->type_name("DIR")
        ->required();
    inputs->add_option("stage", settings->stage, "Where p1.diff and libs/ go")
        ->type_name("DIR")
        ->required();
    inputs->footer(kInputsHelp);
    return {inputs, [settings](std::ostream& out, std::ostream& err) {
                return runInputs(*settings, out, err);
            }};
}

// None of --run, --problem and --machinery is marked required, because CLI11 would then demand it
// in each call; runResults checks that exactly one is there.
Subcommand addAutograderResultsCommand(CLI::App& app) {
    auto settings = std::make_shared<ResultsSettings>();
    CLI::App* command = app.add_subcommand(
        "autograder-results", "Write Gradescope's results.json for a re-run folder of "
                              "scripts/verify/unit, or for an upload that could not be run");
    CLI::App& results = *command;
    results.add_option("--out", settings->out, "The results.json to write")
        ->type_name("FILE")
        ->required();
    results.add_option("--run", settings->runDir, "The re-run's folder")->type_name("DIR");
    results
        .add_option("--problem", settings->problems,
                    "Why the upload could not be run (repeatable); instead of --run")
        ->type_name("TEXT");
    results
        .add_option("--machinery", settings->machinery,
                    "What of the grader's machine failed, so that the re-run could not be made; "
                    "instead of --run (the student is told it is not their submission's fault)")
        ->type_name("TEXT");
    results
        .add_option("--tests", settings->grouping,
                    "rows: each level test and a test per matrix row and side; cells: every "
                    "test; sides: one per side")
        ->check(CLI::IsMember({"rows", "cells", "sides"}))
        ->default_val("rows");
    results
        .add_option("--visibility", settings->options.visibility, "Who sees the score and tests")
        ->check(CLI::IsMember(visibilityWords()))
        ->default_val("visible");
    results
        .add_option("--stdout-visibility", settings->options.stdoutVisibility,
                    "Who sees the run's own output")
        ->check(CLI::IsMember(visibilityWords()))
        ->default_val("hidden");
    addIvOption(results, settings->iv);
    results.footer(kResultsHelp);
    return {command, [settings](std::ostream& out, std::ostream& err) {
                return runResults(*settings, out, err);
            }};
}

} // namespace proclog
