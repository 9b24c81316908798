#include "verify/report.h"

#include <iomanip>
#include <map>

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

constexpr std::size_t kWholeName = 1024;

nlohmann::json tallyJson(const std::optional<Tally>& tally) {
    if (!tally) {
        return nullptr;
    }
    return {{"sum", tally->sum}, {"count", tally->count}};
}

nlohmann::json talliesJson(const PerSide<std::optional<Tally>>& tallies) {
    return {{"library", tallyJson(tallies[kLibrary])}, {"harness", tallyJson(tallies[kHarness])}};
}

std::size_t differingEntries(const StudentResult& result) {
    std::size_t count = 0;
    for (const EntryDifference& entry : result.comparison.entries) {
        count += entry.nondeterministic ? 0 : 1;
    }
    return count;
}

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
        fs::remove(folder / to, failure);
        if (fs::exists(unitDir / from, failure)) {
            fs::copy_file(unitDir / from, folder / to, failure);
        }
    }
    // The hunks of a patch that does not apply, where the student's result
    // is read; links are kept as links, never followed.
    fs::remove_all(folder / "rejects", failure);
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

std::string withOwnRejects(std::string detail, const fs::path& unitDir, const fs::path& folder) {
    const std::string from = (unitDir / "rejects").string();
    const std::string to = (folder / "rejects").string();
    for (std::size_t at = detail.find(from); at != std::string::npos;
         at = detail.find(from, at + to.size())) {
        detail.replace(at, from.size(), to);
    }
    return detail;
}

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
    for (const StudentResult& result : results) {
        out << csvField(result.name) << "," << csvField(result.verdict) << ","
            << csvField(result.rerunStatus) << "," << pointsCell(result.claimed[kLibrary]) << ","
            << pointsCell(result.claimed[kHarness]) << "," << pointsCell(result.rerun[kLibrary])
            << "," << pointsCell(result.rerun[kHarness]) << "," << differingEntries(result) << ","
            << csvField(result.detail) << "," << csvField(result.resultsFolder) << "\n";
    }
}

void writeSummaryTable(const std::vector<StudentResult>& results, std::ostream& out) {
    std::size_t width = 7;
    for (const StudentResult& result : results) {
        width = std::max(width, std::min<std::size_t>(escaped(result.name, 40).size(), 40));
    }
    out << std::left << std::setw(static_cast<int>(width)) << "student"
        << "  " << std::setw(16) << "verdict"
        << "  detail\n";
    for (const StudentResult& result : results) {
        out << std::setw(static_cast<int>(width)) << escaped(result.name, 40) << "  "
            << std::setw(16) << result.verdict << "  " << escaped(result.detail, 160) << "\n";
        // The marks as check shows them, claimed and re-run.
        const std::string indent(width + 2, ' ');
        if (result.claimed[kLibrary] || result.claimed[kHarness]) {
            out << indent << "claimed " << marksText(result.claimed) << "\n";
        }
        if (result.rerun[kLibrary] || result.rerun[kHarness]) {
            out << indent << "re-run  " << marksText(result.rerun) << "\n";
        }
    }
}

bool verifyOverviewColumn(const std::string& summaryFile, const std::vector<GradeRow>& rows,
                          OverviewColumn& column, std::string& error) {
    std::string content;
    if (!readBoundedFile(summaryFile, 64u << 20, content, error)) {
        error = summaryFile + ": " + error;
        return false;
    }
    const nlohmann::json summary = nlohmann::json::parse(content, nullptr, false);
    if (!summary.is_array()) {
        error = summaryFile + ": not a summary of proclog-grade verify --json";
        return false;
    }
    // Matched by the results folder, which no two students share (a
    // summary of an older verify has the escaped name alone).
    std::map<std::string, std::string> verdicts;
    std::map<std::string, std::string> byFolder;
    for (const nlohmann::json& row : summary) {
        if (!row.is_object() || !row.contains("student") || !row["student"].is_string() ||
            !row.contains("verdict") || !row["verdict"].is_string()) {
            error = summaryFile + ": a row without student and verdict";
            return false;
        }
        std::string cell = row["verdict"].get<std::string>();
        const std::string rerun = row.value("rerun", "");
        if (cell == kRerunFailed && !rerun.empty()) {
            cell += " (" + rerun + ")";
        }
        verdicts[row["student"].get<std::string>()] = cell;
        if (row.contains("folder") && row["folder"].is_string() &&
            !row["folder"].get<std::string>().empty()) {
            byFolder[row["folder"].get<std::string>()] = cell;
        }
    }
    column.heading = "re-run";
    column.cells.clear();
    for (const GradeRow& row : rows) {
        if (!byFolder.empty()) {
            const auto found = byFolder.find(studentFileName(row.name));
            column.cells.push_back(found == byFolder.end() ? "" : found->second);
            continue;
        }
        const auto found = verdicts.find(escaped(row.name, kWholeName));
        column.cells.push_back(found == verdicts.end() ? "" : found->second);
    }
    return true;
}

} // namespace proclog
