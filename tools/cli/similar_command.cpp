/*
 * Compares the patches of a class with one another and with those of earlier classes, and reports
 * the pairs that share code. Base patches are hashed first, then each submission becomes an
 * author, the authors' patches are read in parallel against the base hashes, and the comparison
 * runs over the finished list. Trouble with one patch is kept in that author's problems and
 * changes only the exit status, while an unreadable class, archive or base ends the run. Outputs
 * come last, and a failure in one does not stop the others.
 */
#include "cli/similar_command.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "base/bounded_file.h"
#include "base/output_file.h"
#include "base/parallel.h"
#include "class/class_folder.h"
#include "similar/similar_report.h"
#include "text/text_escape.h"

namespace proclog {

namespace {

using namespace similar;

constexpr int kAllCompared = 0;
constexpr int kSomeNotCompared = 1;
constexpr int kCannotUse = 2;
constexpr int kUsage = 64;

constexpr const char* kSimilarExitHelp =
    "Exit status:\n"
    "  0   every patch was compared\n"
    "  1   some patch could not be compared in full (none, empty, not a unified diff,\n"
    "      binary hunks); the others were\n"
    "  2   the class, an archive or a base patch could not be read, or an output written\n"
    "  64  usage error";

struct SimilarOptions {
    std::string classDir;
    std::vector<std::string> bases;
    std::vector<std::string> archives;
    std::string csv, json, html;
    // 0 means not given, as the option's range starts at 1; the run then takes every core.
    unsigned jobs = 0;
    unsigned minPercent = 30;
    std::size_t commonLimit = 10;
};

// The k-grams of every base patch, sorted: code handed out to everyone.
bool readBases(const SimilarOptions& options, const WinnowSettings& settings,
               std::vector<std::uint64_t>& hashes, std::ostream& err) {
    for (const std::string& path : options.bases) {
        std::string patch;
        std::string error;
        if (!readBoundedFile(path, kMaxPatchBytes, patch, error)) {
            err << "proclog-grade: base " << escaped(path) << ": " << error << "\n";
            return false;
        }
        const ParsedPatch parsed = parsePatch(patch);
        // A base that adds nothing would exclude no code, so it ends the run instead of passing
        // unnoticed. The parser's problem is recognised by its text, so the string here must stay
        // equal to the parser's.
        if (parsed.files.empty() ||
            std::ranges::find(parsed.problems, "not a unified diff") != parsed.problems.end()) {
            err << "proclog-grade: base " << escaped(path) << ": "
                << (parsed.problems.empty() ? "no lines added" : parsed.problems.front()) << "\n";
            return false;
        }
        // k comes from the same settings the authors' patches are read with; k-grams of another
        // length would not match theirs.
        const std::vector<std::uint64_t> some = kgramHashes(tokenize(parsed), settings.k);
        hashes.insert(hashes.end(), some.begin(), some.end());
    }
    // unique drops only neighbouring duplicates, so the sort has to come first: 7, 3, 7 becomes 3,
    // 7, 7 and then 3, 7.
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    return true;
}

// Appends an author per submission, so the class and its archives end up in one list. `source`
// tells them apart: empty for the class itself, the folder's path for an archive.
bool addClass(const std::string& dir, const std::string& source, unsigned workers,
              std::vector<Author>& authors, std::ostream& err) {
    std::vector<ClassSubmission> submissions;
    std::string error;
    if (!readClassFolder(dir, submissions, error, workers)) {
        err << "proclog-grade: " << escaped(error) << "\n";
        return false;
    }
    for (const ClassSubmission& submission : submissions) {
        // The reference is good only for this turn of the loop, since the next emplace_back may
        // move the elements.
        Author& author = authors.emplace_back();
        author.id = submission.id;
        author.name = submission.name;
        author.source = source;
        author.patch = submission.patch.string();
        // An author without a patch stays in the list with the reason noted, which later turns the
        // status to 1.
        if (submission.patch.empty()) {
            // The reader takes a patch only beside a submission, as grading does.
            author.problems.push_back(submission.problem.empty() ? "no patch" : submission.problem);
        }
    }
    return true;
}

int runSimilar(const SimilarOptions& options, std::ostream& out, std::ostream& err) {
    // Counts 0, 1 or 2 outputs sent to standard output, before anything is read. The count is used
    // again below to decide whether the table is printed.
    const int toStandardOutput =
        static_cast<int>(options.csv == "-") + static_cast<int>(options.json == "-");
    if (toStandardOutput > 1) {
        err << "proclog-grade: only one output can go to standard output (-)\n";
        return kUsage;
    }
    SimilarRun run;
    run.settings.workers =
        options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // The default of 30 percent becomes 0.3. Dividing by 100.0 matters: integer division would
    // turn everything below 100 into 0.
    run.settings.minScore = options.minPercent / 100.0;
    run.settings.commonLimit = options.commonLimit;

    std::vector<std::uint64_t> baseHashes;
    if (!readBases(options, run.settings.winnow, baseHashes, err) ||
        !addClass(options.classDir, "", run.settings.workers, run.authors, err)) {
        return kCannotUse;
    }
    for (const std::string& archive : options.archives) {
        if (!addClass(archive, archive, run.settings.workers, run.authors, err)) {
            return kCannotUse;
        }
    }
    // Each call changes only its own author and shares the base hashes for reading, so no lock is
    // needed. The list must be complete by now, because growing it could move the authors under
    // the threads.
    forEachParallel(run.authors.size(), run.settings.workers, [&](std::size_t i) {
        Author& author = run.authors[i];
        if (author.patch.empty()) {
            return;
        }
        std::string patch;
        std::string error;
        if (!readBoundedFile(author.patch, kMaxPatchBytes, patch, error)) {
            // An unreadable patch counts against this author alone and leads to status 1; the rest
            // are still compared.
            author.problems.push_back(error);
            return;
        }
        readAuthorPatch(author, patch, run.settings.winnow, baseHashes);
    });
    run.comparison = compareAuthors(run.authors, run.settings);

    int status = kAllCompared;
    for (const Author& author : run.authors) {
        if (!author.problems.empty()) {
            status = kSomeNotCompared;
        }
    }
    // The table gives way when CSV or JSON goes to standard output, so the stream holds one
    // format.
    if (toStandardOutput == 0) {
        writeTable(run, out);
    }
    const std::pair<const std::string*, void (*)(const SimilarRun&, std::ostream&)> outputs[] = {
        {&options.csv, writeCsv}, {&options.json, writeJson}};
    for (const auto& output : outputs) {
        const auto write = output.second;
        std::string error;
        // A failed output sets 2 over a possible 1, and the loop goes on to the next output.
        if (!output.first->empty() &&
            !writeOutput(
                *output.first, [&](std::ostream& file) { write(run, file); }, out, error)) {
            err << "proclog-grade: " << escaped(error) << "\n";
            status = kCannotUse;
        }
    }
    if (!options.html.empty()) {
        std::string error;
        if (!writePages(run, options.html, error)) {
            err << "proclog-grade: " << escaped(error) << "\n";
            status = kCannotUse;
        }
    }
    out.flush();
    return status;
}

} // namespace

Subcommand addSimilarCommand(CLI::App& app) {
    auto options = std::make_shared<SimilarOptions>();
    CLI::App* similar = app.add_subcommand(
        "similar", "Rank the pairs of CLASS_DIR's patches by the code they share (for staff: "
                   "the outputs name students side by side)");
    similar->add_option("class", options->classDir, "The class folder, in any layout grade reads")
        ->type_name("CLASS_DIR")
        ->required();
    // Without allow_extra_args(false) an option bound to a vector takes all the values that follow
    // it, and `--base a.diff CLASS_DIR` would swallow the class folder. With it, each --base takes
    // one value and is repeated for more; --archive works the same way.
    similar
        ->add_option("--base", options->bases,
                     "Handout or reference code as a patch: what it adds matches no one "
                     "(repeatable)")
        ->type_name("PATCH")
        ->allow_extra_args(false);
    similar
        ->add_option("--archive", options->archives,
                     "An earlier class, matched against but not reported within itself "
                     "(repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false);
    similar
        ->add_option("--csv", options->csv,
                     "Write the pairs as CSV to FILE (- for standard output)")
        ->type_name("FILE");
    similar
        ->add_option("--json", options->json,
                     "Write the comparison as JSON to FILE (- for standard output)")
        ->type_name("FILE");
    similar->add_option("--html", options->html, "Write the overview and a page per pair into DIR")
        ->type_name("DIR");
    similar->add_option("--jobs", options->jobs, "Threads (default: every core)")
        ->check(CLI::Range(1u, 1024u));
    similar
        ->add_option("--min-score", options->minPercent,
                     "Report a pair when either side has this share of its fingerprints in "
                     "the other, in percent")
        ->check(CLI::Range(0u, 100u))
        ->default_val(30);
    similar
        ->add_option("--common", options->commonLimit,
                     "A fragment in more patches than this (or than half the class) counts "
                     "for no one")
        ->check(CLI::PositiveNumber)
        ->default_val(10);
    similar->footer(kSimilarExitHelp);
    return {similar, [options](std::ostream& out, std::ostream& err) {
                return runSimilar(*options, out, err);
            }};
}

} // namespace proclog
