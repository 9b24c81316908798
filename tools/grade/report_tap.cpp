// TAP version 13 as kernel selftests print it: "ok N description", with the
// reasons as "#" diagnostics below a test line.
#include "grade/class_reports.h"
#include "grade/markup_escape.h"
#include "grade/text_escape.h"

namespace proclog {

namespace {

// Diagnostics are one line each; hostile text stays on its line.
std::string diagnostic(const std::string& text) {
    return "# " + escaped(text, 2200) + "\n";
}

// The extra one is the line for the submission itself, so a row with three graded tests takes four
// numbers. This must equal the count of test lines appendStudentTap writes, or the plan and the
// numbering of later students no longer fit.
std::size_t testsOf(const GradeRow& row) {
    return 1 + row.tests.size();
}

// Works from the row and its first number alone, so a block does not depend on how or when other
// students' blocks are built.
void appendStudentTap(const GradeRow& row, std::size_t first, std::string& tap) {
    const std::string student = tapDescription(row.id.empty() ? row.name : row.id);
    std::size_t number = first;
    const bool whole = row.opened && row.consistent;
    tap += std::string(whole ? "ok " : "not ok ") + std::to_string(number++) + " - " + student +
           ": submission opens and its transcript is consistent\n";
    tap += diagnostic("folder " + row.name + "; " + verdictWords(row.verdict()) +
                      (row.opened ? "; " + marksText(row.tallies) : ""));
    if (!row.error.empty()) {
        tap += diagnostic(row.error);
    }
    for (const Flag& flag : row.flags) {
        tap += diagnostic("flag " + flag.name + ": " + flag.reason);
    }
    for (const GradedTest& test : row.tests) {
        // TAP knows only pass and fail, so partial marks such as 3 of 5 give "not ok", and the
        // diagnostic below carries the marks.
        const bool pass = test.score == test.maxScore;
        tap += std::string(pass ? "ok " : "not ok ") + std::to_string(number++) + " - " + student +
               ": " + tapDescription(test.name) + "\n";
        if (!pass) {
            tap += diagnostic(std::to_string(test.score) + " of " + std::to_string(test.maxScore) +
                              ": " + test.feedback);
            if (!test.record.empty()) {
                tap += diagnostic("record: " + test.record);
            }
        }
    }
}

} // namespace

// A first pass fixes each row's starting number, since the plan line comes before any test. Rows
// with two and three tests take three and four numbers: firsts is 1 and 4, and the plan is 1..7.
void writeTap(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out) {
    std::vector<std::size_t> firsts(rows.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        firsts[i] = total + 1;
        total += testsOf(rows[i]);
    }
    out << "TAP version 13\n1.." << total << "\n";
    writeInOrder(
        rows.size(), workers,
        [&](std::size_t i, std::string& tap) { appendStudentTap(rows[i], firsts[i], tap); }, out);
}

} // namespace proclog
