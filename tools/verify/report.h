// The results of re-running a class: one folder per student under the
// results folder, and one summary row per student as CSV, JSON or a table.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "outputs/html.h"
#include "verify/run.h"

namespace proclog {

// Everything known about one student: verdict, re-run, each difference.
nlohmann::json resultJson(const StudentResult& result);

// report.json, and the re-run's submission, console, build log and the
// rejected hunks of a patch that does not apply (rejects/) copied
// from the unit's folder (when there is one), into `folder`.
bool writeStudentFolder(const std::filesystem::path& folder, const StudentResult& result,
                        const std::filesystem::path& unitDir, std::string& error);

// `detail` with the unit's rejects/ folder, which the re-run's verdict
// names, replaced by its copy in the student's own results folder.
std::string withOwnRejects(std::string detail, const std::filesystem::path& unitDir,
                           const std::filesystem::path& folder);

nlohmann::json summaryJson(const std::vector<StudentResult>& results);
void writeSummaryCsv(const std::vector<StudentResult>& results, std::ostream& out);
void writeSummaryTable(const std::vector<StudentResult>& results, std::ostream& out);

// The class overview's column of re-run verdicts, from a summary that
// verify wrote with --json: a cell per row of the grading, matched by the
// student's folder name, empty for a student the summary does not hold.
// Each verdict says whether it bears out the marks claimed, with its first
// line and links to the student's report and the re-run's verdict in
// `resultsDir` (verify's --out; empty: the summary's own folder, when it
// holds them), relative to `pagesDir`, where the overview goes. False with
// `error` when the summary cannot be read.
bool verifyOverviewColumn(const std::string& summaryFile, const std::string& resultsDir,
                          const std::string& pagesDir, const std::vector<GradeRow>& rows,
                          OverviewColumn& column, std::string& error);

} // namespace proclog
