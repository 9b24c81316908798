// TAP version 13 as kernel selftests print it: "ok N description", with the
// reasons as "#" diagnostics below a test line.
#include <array>
#include <charconv>
#include <initializer_list>

#include "base/write_in_order.h"
#include "outputs/tap.h"
#include "text/markup_escape.h"
#include "text/text_escape.h"

namespace proclog {

namespace {

// Diagnostics are one line each; hostile text stays on its line.
void appendDiagnostic(std::string& tap, std::initializer_list<std::string_view> parts) {
    // The parts are joined before escaping, so the 2200 passed below applies to the whole
    // diagnostic and not to each part.
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    tap += "# ";
    appendEscaped(tap, text, 2200);
    tap += '\n';
}

// One line for the submission itself and one for each graded test. This has to match the test
// lines appendStudentTap prints, or the plan and the numbers of later students go wrong.
std::size_t testsOf(const GradeRow& row) {
    return 1 + row.tests.size();
}

// Leaves the line open after "ID: "; the caller adds the description and the line feed. A 64-bit
// number has at most 20 digits, so the buffer cannot run out and the result's error code is not
// looked at.
void appendTestLine(std::string& tap, bool pass, std::size_t number, std::string_view student) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    tap += pass ? "ok " : "not ok ";
    tap.append(digits.data(), end);
    tap += " - ";
    tap += student;
    tap += ": ";
}

void appendStudentTap(const GradeRow& row, std::size_t first, std::string& tap) {
    const std::string student = tapDescription(row.id.empty() ? row.name : row.id);
    std::size_t number = first;
    appendTestLine(tap, row.opened && row.consistent, number++, student);
    tap += "submission opens and its transcript is consistent\n";
    const std::string marks = row.opened ? "; " + marksText(row.tallies) : "";
    appendDiagnostic(tap, {"folder ", row.name, "; ", verdictWords(row.verdict()), marks});
    if (!row.error.empty()) {
        appendDiagnostic(tap, {row.error});
    }
    for (const Flag& flag : row.flags) {
        appendDiagnostic(tap, {"flag ", flag.name, ": ", flag.reason});
    }
    for (const GradedTest& test : row.tests) {
        // Only full marks pass: 3 of 5 prints "not ok" and the diagnostic "3 of 5: " with the
        // feedback.
        const bool pass = test.score == test.maxScore;
        appendTestLine(tap, pass, number++, student);
        appendTapDescription(tap, test.name);
        tap += '\n';
        if (!pass) {
            appendDiagnostic(tap, {std::to_string(test.score), " of ",
                                   std::to_string(test.maxScore), ": ", test.feedback});
            if (!test.record.empty()) {
                appendDiagnostic(tap, {"record: ", test.record});
            }
        }
    }
}

} // namespace

void writeTap(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out) {
    // Numbers are given out before any rendering, so that workers need not wait for earlier
    // students. Rows with 2 and 3 tests start at 1 and 4, and the plan reads "1..7".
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
