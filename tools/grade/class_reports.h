// The outputs of `grade` and the feedback of `check`, each written from the
// graded rows. Text from students is escaped for each format.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/batch.h"

namespace proclog {

// A table for a person at a terminal.
void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out);

// One row per student for a gradebook.
void writeGradebookCsv(const std::vector<GradeRow>& rows, std::ostream& out);

// The class as one document (tools/grade/schema/class-report.schema.json).
// Students are rendered over `workers` threads.
void writeClassJson(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out);

// Gradescope's autograder results.json for one submission.
nlohmann::json gradescopeResults(const GradeRow& row);

// JUnit XML: a test suite per student, a test case per level test and per
// matrix cell and side.
void writeJunit(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out);

// TAP version 13, as kernel selftests print it: one test line per test of
// every student, with the reasons as diagnostics.
void writeTap(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out);

// Feedback a student can act on: a self-contained page and the same as text.
std::string studentPageHtml(const GradeRow& row, const std::string& indexLink = "");
std::string studentFeedbackText(const GradeRow& row);

// A column that another command adds to the class overview (a re-run's
// verdict, say): a heading and a cell per row, in the rows' order, both
// plain text (escaped when written). A row past the end of `cells` gets an
// empty cell.
struct OverviewColumn {
    std::string heading;
    std::vector<std::string> cells;
};

// The class overview: table, histogram of marks, links to `pageNames[i]`,
// and `extraColumns` after the columns of the marks.
std::string classIndexHtml(const std::vector<GradeRow>& rows,
                           const std::vector<std::string>& pageNames,
                           const std::vector<OverviewColumn>& extraColumns = {});

// Writes the class overview (DIR/index.html) and each student's page and
// text (DIR/NNNN-ID.html, .txt) into `dir`, made when missing. False with a
// one-line `error` when a file cannot be written.
bool writeClassPages(const std::string& dir, const std::vector<GradeRow>& rows, unsigned workers,
                     const std::vector<OverviewColumn>& extraColumns, std::string& error);

// A file name for a student's page: their name's safe letters, made unique
// by the row's position.
std::string pageFileStem(const GradeRow& row, std::size_t index);

// Renders row i as `render(i, piece)`, appending to an empty `piece`, over
// `workers` threads and writes the pieces in order, `separator` between two.
// A few rows at a time are held, so that a large class is written from
// memory already in use.
void writeInOrder(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t, std::string&)>& render, std::ostream& out,
                  const std::string& separator = "");

} // namespace proclog
