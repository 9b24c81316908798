/*
 * Feeds arbitrary bytes through the opening, checking, grading, class comparison and output code,
 * and aborts when a property of the results does not hold. One entry point takes the input as a
 * single transcript, the other as a class listing followed by one part per student. Both build
 * grade rows and end in the same rendering step, which checks the outputs against each other and
 * against general rules such as valid JSON. Some calls have their result dropped: they are there
 * so that a crash or an escaping exception shows.
 */
#include "check_input.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "class/batch.h"
#include "class/class_flags.h"
#include "class/class_folder.h"
#include "fuzz_require.h"
#include "outputs/check_json.h"
#include "outputs/check_text.h"
#include "outputs/class_json.h"
#include "outputs/feedback_text.h"
#include "outputs/gradebook.h"
#include "outputs/gradescope.h"
#include "outputs/html.h"
#include "outputs/junit.h"
#include "outputs/tap.h"
#include "submission/open_submission.h"
#include "text/markup_escape.h"
#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {

namespace {

// The outputs people and machines read must hold no stray bytes, whatever
// the students handed in.
void requireCleanText(const std::string& text) {
    // Cleaning must change nothing: text that still holds a byte cleanUtf8 would replace or drop
    // differs from its cleaned form and aborts.
    fuzzRequire(cleanUtf8(text) == text);
}

void renderEverything(const std::vector<GradeRow>& rows) {
    std::ostringstream csv;
    std::ostringstream json;
    std::ostringstream junit;
    std::ostringstream tap;
    std::ostringstream table;
    writeGradebookCsv(rows, csv);
    writeClassJson(rows, 2, json);
    writeJunit(rows, 2, junit);
    writeTap(rows, 2, tap);
    writeRowsTable(rows, table);
    // On the narrowest terminal the same text, each line it broke fitting.
    std::ostringstream narrow;
    writeRowsTable(rows, narrow, 30);
    // Sets are enough here, since the check below only asks whether a line occurs in the wide
    // table, not where.
    const auto linesOf = [](const std::string& text) {
        std::set<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.insert(line);
        }
        return lines;
    };
    const std::set<std::string> whole = linesOf(table.str());
    for (const std::string& line : linesOf(narrow.str())) {
        // A line of 31 bytes or more passes only if the wide table holds the very same line,
        // meaning it was left unbroken.
        fuzzRequire(line.size() <= 30 || whole.count(line) != 0);
    }
    const auto withoutBlanks = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    // Wrapping may add or move spaces and line feeds, nothing else. A character lost, repeated or
    // put in another order makes the two texts differ.
    fuzzRequire(withoutBlanks(narrow.str()) == withoutBlanks(table.str()));
    fuzzRequire(nlohmann::json::accept(json.str()));
    requireCleanText(junit.str());
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string page = studentPageHtml(rows[i]);
        requireCleanText(page);
        // The index gets the page names in row order, so pages[i] has to belong to rows[i].
        pages.push_back(pageFileStem(rows[i], i) + ".html");
        studentFeedbackText(rows[i]);
        fuzzRequire(nlohmann::json::accept(dumpJson(gradescopeResults(rows[i]))));
    }
    requireCleanText(classIndexHtml(rows, pages));
    for (const GradeRow& row : rows) {
        for (const GradedTest& test : row.tests) {
            fuzzRequire(test.score >= 0 && test.score <= test.maxScore);
        }
    }
}

// Empty parts are kept: "a,,b" split at ',' gives "a", "" and "b", and an empty text gives one
// empty part. The result therefore has at least one element, which lets callers read element 0
// unchecked. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

} // namespace

void checkFuzzInput(std::string_view input) {
    // Small inputs also go through the opening of a hostile submission file:
    // any bytes must give a transcript or a one-line error, never a throw.
    if (input.size() <= 4096) {
        const OpenedSubmission opened =
            openSealedText(std::string(input), "--- a\n+++ b\n", kSubmissionIv);
        // The three fields must tell one story: opened with no error and OpenFailure::None, or not
        // opened with an error text and another failure value.
        if (opened.opened != opened.error.empty() ||
            opened.opened != (opened.failure == OpenFailure::None)) {
            std::abort();
        }
        base64LayoutDifference(input);
    }
    const Transcript transcript = readTranscript(input);
    const CheckResult result = checkTranscript(transcript);
    std::ostringstream text;
    writeCheckText(transcript, result, text);
    const std::string json = dumpJson(checkJson(transcript, result));
    // Every outcome is either consistent with recomputed tallies or has a
    // reason; anything else is a bug in the checker.
    if (result.consistent() != result.problems.empty() ||
        (result.consistent() && !result.recomputed[kLibrary]) ||
        (transcript.structureError && result.consistent()) || json.empty() ||
        text.str().find("VERDICT: ") == std::string::npos) {
        std::abort();
    }
    // The class document writes its strings itself; a JSON library must
    // write every one of them the same way.
    std::string written;
    // The cut at 4096 bytes can fall inside a UTF-8 character, and dump() throws on invalid UTF-8
    // by default. The replace handler writes a replacement character instead, and appendJsonString
    // has to match that too.
    appendJsonString(written, input.substr(0, 4096));
    fuzzRequire(written == nlohmann::json(std::string(input.substr(0, 4096)))
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    std::vector<GradeRow> rows(1);
    rows[0].name = rows[0].id = std::string(input.substr(0, 40));
    gradeTranscript(std::string(input), {{"kbuild"}, {"ksum"}}, rows[0]);
    if (result.consistent()) {
        // The grader's score must equal the checker's own sum. The dereference holds because a
        // consistent result without a library tally has already aborted above.
        fuzzRequire(scoreOf(rows[0].tests, kLibrary) == result.recomputed[kLibrary]->sum);
    }
    renderEverything(rows);
}

void checkClassFuzzInput(std::string_view input) {
    const std::vector<std::string_view> parts = split(input, '\0');
    std::vector<ListedEntry> listing;
    for (const std::string_view line : split(parts[0], '\n')) {
        // A line needs its kind letter and the space after it; on a shorter one substr(2) could
        // throw. "D " is long enough and gives an entry with an empty name.
        if (line.size() < 2) {
            continue;
        }
        const std::vector<std::string_view> fields = split(line.substr(2), '\t');
        ListedEntry entry{std::string(fields[0]), line[0] == 'D', {}};
        for (std::size_t i = 1; i < fields.size(); ++i) {
            entry.files.emplace_back(fields[i]);
        }
        listing.push_back(std::move(entry));
    }
    const std::vector<ClassSubmission> submissions = submissionsOf(listing);
    for (const ClassSubmission& submission : submissions) {
        // A problem is reported exactly when the submission or the patch was not found: never
        // without a reason, never left out.
        fuzzRequire(submission.problem.empty() !=
                    (submission.submission.empty() || submission.patch.empty()));
    }
    parseLmsName(parts[0]);

    // The students share patches and transcripts as the parts say.
    std::vector<GradeRow> rows;
    // Part i belongs to submission i - 1, because part 0 is the listing. Parts beyond the
    // submissions found become "student" with their number as id, and parts after the sixteenth
    // are ignored.
    for (std::size_t i = 1; i < parts.size() && i <= 16; ++i) {
        GradeRow& row = rows.emplace_back();
        row.name = i - 1 < submissions.size() ? submissions[i - 1].name : "student";
        row.id = i - 1 < submissions.size() ? submissions[i - 1].id : std::to_string(i);
        // The first three bytes serve as the patch, so parts that begin alike share digest and
        // key. All parts starting with "kbuild: " thus have the patch "kbu", while other parts can
        // differ.
        const std::string patch(parts[i].substr(0, 3));
        row.patchDigest = patch;
        row.patchKey = deriveSubmissionKey(patch);
        if (parts[i].starts_with("kbuild: ")) {
            gradeTranscript(std::string(parts[i]), {}, row);
        } else {
            row.failure = OpenFailure::WrongKey;
            row.sealedText = std::string(parts[i]);
        }
    }
    // Flags come from comparing rows with each other, so this has to wait until the last row is
    // filled.
    addClassFlags(rows, kSubmissionIv);
    // A flag name missing from this set aborts the run, so a new flag has to be added here as
    // well.
    static const std::set<std::string> kFlags = {
        "inconsistent",      "ksum-missing",  "ksum-empty",           "ksum-unexpected",
        "kbuild-unexpected", "base64-layout", "identical-transcript", "edited-copy",
        "spliced-messages",  "same-second",   "shared-patch",         "foreign-patch"};
    for (const GradeRow& row : rows) {
        for (const Flag& flag : row.flags) {
            fuzzRequire(kFlags.count(flag.name) == 1 && !flag.reason.empty());
        }
    }
    renderEverything(rows);
}

} // namespace proclog
