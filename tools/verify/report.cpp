/*
 * Writes the results of a verify run in their several forms and reads the JSON summary back for
 * the grade overview. A StudentResult goes into the student's own folder through
 * writeStudentFolder, and into one row each of the JSON, CSV and text summaries.
 * verifyOverviewColumn later parses the JSON summary, turns its rows into cells with a standing
 * and links, and lines them up with the grade rows. The two halves are tied by the summary's key
 * names, by the results folder's name and by the bound used when escaping a student's name, so a
 * change on one side needs the same on the other.
 */
#include "verify/report.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <string_view>

#include "base/bounded_file.h"
#include "base/student_file_name.h"
#include "common/tally.h"
#include "outputs/check_json.h"
#include "outputs/html.h"
#include "text/markup_escape.h"
#include "text/text_escape.h"
#include "transcript/marks.h"
#include "verify/store.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// Bound for escaping a name without cutting it: 4 times 255 is 1020, just below it. summaryJson
// and the lookup in verifyOverviewColumn must use the same value, or long names no longer match.
constexpr std::size_t kWholeName = 1024;

// A missing tally becomes null, so that a reader can tell "no marks known" from a sum of 0.
nlohmann::json tallyJson(const std::optional<Tally>& tally) {
    if (!tally) {
        return nullptr;
    }
    return {{"sum", tally->sum}, {"count", tally->count}};
}

nlohmann::json talliesJson(const PerSide<std::optional<Tally>>& tallies) {
    return {{"library", tallyJson(tallies[kLibrary])}, {"harness", tallyJson(tallies[kHarness])}};
}

// Entries marked nondeterministic are left out of the count, though resultJson still lists them
// with their flag. A report can thus show three entries where the summary counts two.
std::size_t differingEntries(const StudentResult& result) {
    std::size_t count = 0;
    for (const EntryDifference& entry : result.comparison.entries) {
        count += entry.nondeterministic ? 0 : 1;
    }
    return count;
}

// An empty cell, not 0, when there is no tally: a gradebook would take 0 for a mark.
std::string pointsCell(const std::optional<Tally>& tally) {
    return tally ? std::to_string(tally->sum) : "";
}

} // namespace

nlohmann::json resultJson(const StudentResult& result) {
    const Comparison& comparison = result.comparison;
    nlohmann::json entries = nlohmann::json::array();
    for (const EntryDifference& entry : comparison.entries) {
        entries.push_back({{"side", sideName(entry.side)},
                           {"index", entry.index},
                           {"claimed", entry.claimed},
                           {"rerun", entry.rerun},
                           {"nondeterministic", entry.nondeterministic}});
    }
    return {{"student", escaped(result.name)},
            {"verdict", result.verdict},
            {"rerun", result.rerunStatus},
            {"detail", result.detail},
            {"claimed", talliesJson(result.claimed)},
            {"rerunTallies", talliesJson(result.rerun)},
            {"entries", entries},
            {"tallyDifferences", comparison.tallyDifferences},
            {"levelDifferences", comparison.levelDifferences},
            {"headerFlags", comparison.headerFlags},
            {"claimProblems", comparison.claimProblems},
            {"notes", comparison.notes},
            {"audit", result.audit},
            {"isolation", result.isolation},
            {"buildSeconds", result.buildSeconds},
            {"bootSeconds", result.bootSeconds},
            {"reused", result.reused}};
}

// Writes report.json first, so that a student for whom no unit ran (an empty unitDir) still gets a
// report. The folder may hold files of an earlier run; those copied below are replaced or removed,
// so that old and new results do not mix.
bool writeStudentFolder(const fs::path& folder, const StudentResult& result,
                        const fs::path& unitDir, std::string& error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure || !writeWhole(folder / "report.json", dumpJson(resultJson(result)) + "\n")) {
        error = "cannot write " + (folder / "report.json").string();
        return false;
    }
    if (unitDir.empty()) {
        return true;
    }
    // What the VM unit left that a person reads: its verdict, the re-run's
    // submission and transcript, and the logs.
    for (const auto& [from, to] :
         {std::pair{"submission.bin", "rerun-submission.bin"},
          std::pair{"transcript.txt", "rerun-transcript.txt"},
          std::pair{"verdict.json", "vm-verdict.json"}, std::pair{"verdict.txt", "vm-verdict.txt"},
          std::pair{"check.txt", "rerun-check.txt"}, std::pair{"console.log", "console.log"},
          std::pair{"patch.log", "patch.log"}, std::pair{"build.log", "build.log"}}) {
        // Removed even when the unit has no such file, or an earlier run's log would pass for this
        // one's. It also clears the way for copy_file, which without an overwrite option refuses
        // an existing target. A file the unit did not leave is no error.
        fs::remove(folder / to, failure);
        if (fs::exists(unitDir / from, failure)) {
            fs::copy_file(unitDir / from, folder / to, failure);
        }
    }
    // The hunks of a patch that does not apply, where the student's result
    // is read; links are kept as links, never followed.
    fs::remove_all(folder / "rejects", failure);
    // symlink_status looks at the name itself, so a link called rejects does not count as a folder
    // and is not entered.
    if (fs::is_directory(fs::symlink_status(unitDir / "rejects", failure))) {
        fs::copy(unitDir / "rejects", folder / "rejects",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, failure);
        if (failure) {
            error = "cannot copy the rejected hunks into " + (folder / "rejects").string();
            return false;
        }
    }
    return true;
}

// Rewrites each mention of the unit's rejects folder to the copy in the student's folder, so that
// the detail names a path in the results. With unit /u/a and folder /r/ann, "/u/a/rejects/x.rej"
// becomes "/r/ann/rejects/x.rej". The search goes on behind the inserted text; otherwise a new
// path containing the old one would be replaced without end.
std::string withOwnRejects(std::string detail, const fs::path& unitDir, const fs::path& folder) {
    const std::string from = (unitDir / "rejects").string();
    const std::string to = (folder / "rejects").string();
    for (std::size_t at = detail.find(from); at != std::string::npos;
         at = detail.find(from, at + to.size())) {
        detail.replace(at, from.size(), to);
    }
    return detail;
}

// One object per student, in the order given. verifyOverviewColumn reads student, verdict, rerun,
// detail and folder back by these names.
nlohmann::json summaryJson(const std::vector<StudentResult>& results) {
    nlohmann::json rows = nlohmann::json::array();
    for (const StudentResult& result : results) {
        // The whole name: a file name escapes to at most four times its 255 bytes.
        rows.push_back({{"student", escaped(result.name, kWholeName)},
                        {"verdict", result.verdict},
                        {"rerun", result.rerunStatus},
                        {"claimed", talliesJson(result.claimed)},
                        {"rerunTallies", talliesJson(result.rerun)},
                        {"differingEntries", differingEntries(result)},
                        {"detail", result.detail},
                        {"folder", result.resultsFolder}});
    }
    return rows;
}

void writeSummaryCsv(const std::vector<StudentResult>& results, std::ostream& out) {
    // Points out of 277 per side, as the gradebook has them.
    out << "student,verdict,rerun,claimed_library,claimed_harness,rerun_library,rerun_harness,"
           "differing_entries,detail,folder\n";
    // The order of the fields must stay that of the heading above. Text goes through csvField; the
    // numbers need no quoting.
    for (const StudentResult& result : results) {
        out << csvField(result.name) << "," << csvField(result.verdict) << ","
            << csvField(result.rerunStatus) << "," << pointsCell(result.claimed[kLibrary]) << ","
            << pointsCell(result.claimed[kHarness]) << "," << pointsCell(result.rerun[kLibrary])
            << "," << pointsCell(result.rerun[kHarness]) << "," << differingEntries(result) << ","
            << csvField(result.detail) << "," << csvField(result.resultsFolder) << "\n";
    }
}

void writeSummaryTable(const std::vector<StudentResult>& results, std::ostream& out) {
    // Seven is the length of the heading "student", the narrowest the column may be. Names widen
    // it up to 40, so one long name cannot push the verdicts far to the right.
    std::size_t width = 7;
    for (const StudentResult& result : results) {
        width = std::max(width, std::min<std::size_t>(escaped(result.name, 40).size(), 40));
    }
    // std::left stays set on the stream for the rows below, while setw holds for the next item
    // only and is therefore repeated.
    out << std::left << std::setw(static_cast<int>(width)) << "student"
        << "  " << std::setw(16) << "verdict"
        << "  detail\n";
    for (const StudentResult& result : results) {
        out << std::setw(static_cast<int>(width)) << escaped(result.name, 40) << "  "
            << std::setw(16) << result.verdict << "  " << escaped(result.detail, 160) << "\n";
        // The marks as check shows them, claimed and re-run.
        const std::string indent(width + 2, ' ');
        // One known side is enough for the line; with neither there would be nothing to show.
        if (result.claimed[kLibrary] || result.claimed[kHarness]) {
            out << indent << "claimed " << marksText(result.claimed) << "\n";
        }
        if (result.rerun[kLibrary] || result.rerun[kHarness]) {
            out << indent << "re-run  " << marksText(result.rerun) << "\n";
        }
    }
}

namespace {

// A verdict not named here, an unknown one from a summary file included, ends as Undecided. A new
// verdict that speaks for or against the student's claim has to be added.
CellStanding standingOf(const std::string& verdict) {
    if (verdict == kVerified) {
        return CellStanding::Confirms;
    }
    if (verdict == kDiscrepancy || verdict == kRunNotTrusted || verdict == kRerunFailed) {
        return CellStanding::Contradicts;
    }
    return CellStanding::Undecided;
}

// An href: each byte outside the letters a URL path keeps as they are is
// written %XX, so that a space or a # in the results folder's path stays part
// of it.
std::string hrefOf(const fs::path& relative) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string href;
    for (const char c : relative.generic_string()) {
        // Unsigned before the shifts: a byte above 0x7f in a signed char would be negative and
        // index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("-._~/").find(c) != std::string_view::npos;
        // The high four bits give the first digit, the low four the second: a space, 0x20, becomes
        // %20. A % in the name is encoded too, so it cannot be read as the start of an escape.
        href += kept ? std::string(1, c) : std::string{'%', kHex[byte >> 4], kHex[byte & 0xf]};
    }
    return href;
}

// A student's results folder as verify names it: one plain component.
bool plainFolderName(const std::string& name) {
    // The name may come from a summary file and is joined to the results folder, so "../x" or
    // "a/b" must not lead elsewhere. A zero byte would end the path early in a system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The student's report and the re-run's verdict, linked from the pages'
// folder when they are there.
std::vector<std::pair<std::string, std::string>>
reportLinks(const fs::path& resultsDir, const fs::path& pagesDir, const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> links;
    // An empty resultsDir means that no results folder is known; then there are no links, and the
    // cell keeps its text alone.
    if (resultsDir.empty() || !plainFolderName(folder)) {
        return links;
    }
    for (const char* file : {"vm-verdict.txt", "report.json"}) {
        std::error_code failure;
        const fs::path target = resultsDir / folder / file;
        if (!fs::is_regular_file(target, failure)) {
            continue;
        }
        // The pages' folder need not be there yet: made absolute first, it
        // is canonical as far as it is there (a relative path that is not
        // there at all would be left relative, and fs::relative gives "").
        std::error_code fromFailure;
        const fs::path from = fs::weakly_canonical(fs::absolute(pagesDir), fromFailure);
        const fs::path to = fs::weakly_canonical(fs::absolute(target), failure);
        // Compares the paths as text, which is right only because both are absolute with links
        // resolved. From /p/out to /r/ann/report.json it gives "../../r/ann/report.json".
        const fs::path relative = to.lexically_relative(from);
        if (!failure && !fromFailure && !relative.empty()) {
            links.emplace_back(file, hrefOf(relative));
        }
    }
    return links;
}

// The verdict's first line, as one line of a page.
std::string firstLine(const std::string& detail) {
    constexpr std::size_t kLongest = 400;
    // Without a line break find gives npos, and substr then takes the whole text.
    std::string line = detail.substr(0, detail.find('\n'));
    if (line.size() > kLongest) {
        line = line.substr(0, kLongest) + "...";
    }
    return line;
}

} // namespace

// Reads and checks the whole summary before it touches the column, so on false the column is as
// the caller passed it and error says why. Each row becomes a cell, filed under the student's
// escaped name and, when it has one, under its results folder. Links are added next, and then each
// grade row picks its cell.
bool verifyOverviewColumn(const std::string& summaryFile, const std::string& resultsDir,
                          const std::string& pagesDir, const std::vector<GradeRow>& rows,
                          OverviewColumn& column, std::string& error) {
    std::string content;
    if (!readBoundedFile(summaryFile, 64u << 20, content, error)) {
        error = summaryFile + ": " + error;
        return false;
    }
    // With exceptions turned off, broken JSON gives a discarded value, which is not an array and
    // so ends in the error below.
    const nlohmann::json summary = nlohmann::json::parse(content, nullptr, false);
    if (!summary.is_array()) {
        error = summaryFile + ": not a summary of proclog-grade verify --json";
        return false;
    }
    // Matched by the results folder, which no two students share (a
    // summary of an older verify has the escaped name alone).
    std::map<std::string, OverviewCell> verdicts;
    std::map<std::string, OverviewCell> byFolder;
    for (const nlohmann::json& row : summary) {
        if (!row.is_object() || !row.contains("student") || !row["student"].is_string() ||
            !row.contains("verdict") || !row["verdict"].is_string()) {
            error = summaryFile + ": a row without student and verdict";
            return false;
        }
        OverviewCell cell;
        const std::string verdict = row["verdict"].get<std::string>();
        const std::string rerun = row.contains("rerun") && row["rerun"].is_string()
                                      ? row["rerun"].get<std::string>()
                                      : "";
        cell.text = verdict;
        // Only a failed re-run gets its status in brackets behind the verdict; for other verdicts
        // the status is not shown.
        if (verdict == kRerunFailed && !rerun.empty()) {
            cell.text += " (" + rerun + ")";
        }
        cell.standing = standingOf(verdict);
        if (row.contains("detail") && row["detail"].is_string()) {
            cell.detail = firstLine(row["detail"].get<std::string>());
        }
        // Two rows with the same name leave the later one here, which matters only when no row
        // names a folder.
        verdicts[row["student"].get<std::string>()] = cell;
        if (row.contains("folder") && row["folder"].is_string() &&
            !row["folder"].get<std::string>().empty()) {
            byFolder[row["folder"].get<std::string>()] = cell;
        }
    }
    // Without the results folder named, the summary's own folder is taken
    // when the students' folders are there.
    fs::path results = resultsDir;
    if (results.empty()) {
        const fs::path beside = fs::path(summaryFile).parent_path();
        std::error_code failure;
        // A single student's report.json beside the summary is enough to accept that folder;
        // reportLinks still checks each file before linking it.
        const bool holdsThem = std::any_of(byFolder.begin(), byFolder.end(), [&](const auto& row) {
            return plainFolderName(row.first) &&
                   fs::is_regular_file(beside / row.first / "report.json", failure);
        });
        // A summary given as a bare file name has an empty parent path. "." replaces it, because
        // reportLinks takes an empty path for no results folder.
        results = holdsThem ? (beside.empty() ? fs::path(".") : beside) : fs::path();
    }
    // Only these cells get links. Those in verdicts were copied earlier and belong to summaries
    // whose rows name no folder.
    for (auto& [folder, cell] : byFolder) {
        cell.links = reportLinks(results, pagesDir, folder);
    }
    column.heading = "re-run";
    column.cells.clear();
    // Exactly one cell is added per grade row, an empty one for a student the summary does not
    // have, so that cells and rows keep the same index.
    for (const GradeRow& row : rows) {
        // One row with a folder switches the whole table to matching by folder; there is no
        // falling back to the name for a single student.
        if (!byFolder.empty()) {
            const auto found = byFolder.find(studentFileName(row.name));
            column.cells.push_back(found == byFolder.end() ? OverviewCell{} : found->second);
            continue;
        }
        // Escaped just as summaryJson writes the name, since the key is that text and not the raw
        // name.
        const auto found = verdicts.find(escaped(row.name, kWholeName));
        column.cells.push_back(found == verdicts.end() ? OverviewCell{} : found->second);
    }
    return true;
}

} // namespace proclog
