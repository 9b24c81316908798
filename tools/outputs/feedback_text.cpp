// The student's feedback as plain text: what the page shows, for mail or a
// terminal.
#include <iomanip>
#include <sstream>

#include "outputs/feedback_text.h"
#include "text/text_escape.h"

namespace proclog {

namespace {

std::string cellText(const GradedTest* test) {
    if (test == nullptr) {
        return "?";
    }
    if (test->kind == TestKind::Suppressed) {
        return test->score == 1 ? "." : "LEAK";
    }
    return std::to_string(test->score) + "/" + std::to_string(test->maxScore);
}

void writeGrid(const GradeRow& row, Side side, std::ostream& out) {
    const LevelGrid cells = levelGrid(row.tests, side);
    out << (side == kLibrary ? "Library side" : "Harness side")
        << ": current level (rows) by message level (columns)\n      ";
    for (int level = 0; level < kLevelCount; ++level) {
        out << std::setw(6) << level;
    }
    out << "\n";
    for (int current = 0; current < kLevelCount; ++current) {
        out << "  " << std::setw(2) << current << "  ";
        for (const GradedTest* test : cells[std::size_t(current)]) {
            out << std::setw(6) << cellText(test);
        }
        out << "\n";
    }
    out << "\n";
}

} // namespace

std::string studentFeedbackText(const GradeRow& row) {
    std::ostringstream out;
    out << "Feedback for " << escaped(row.name) << " (student id " << escaped(row.id) << ")\n\n";
    if (!row.opened) {
        out << "No marks: the submission did not open.\n  " << escaped(row.error, 400, false)
            << "\n";
    } else {
        out << "Marks: " << marksText(row.tallies) << "\nVerdict: " << verdictWords(row.verdict())
            << "\n";
        if (!row.error.empty()) {
            out << "  " << escaped(row.error, 400, false) << "\n";
        }
    }
    if (!row.flags.empty()) {
        out << "\nIntegrity signals (for staff to judge; they do not change the marks):\n";
        for (const Flag& flag : row.flags) {
            out << "  " << flag.name << ": " << escaped(flag.reason, 400, false) << "\n";
        }
    }
    if (row.opened) {
        out << "\n";
        writeGrid(row, kLibrary, out);
        writeGrid(row, kHarness, out);
        out << "  n/6: points of a delivered message (1 for the value returned, 5 for the "
               "record)\n  .: suppressed and absent   LEAK: suppressed but found\n\n";
        out << "Points lost\n";
        bool any = false;
        for (const GradedTest& test : row.tests) {
            if (test.score == test.maxScore) {
                continue;
            }
            any = true;
            out << "  " << test.name << ": " << test.maxScore - test.score << " lost\n    "
                << escaped(test.feedback, 1000, false) << "\n";
            if (!test.record.empty()) {
                out << "    record as the kernel wrote it: " << escaped(test.record, 400) << "\n";
            }
        }
        if (!any) {
            out << "  none\n";
        }
    }
    return out.str();
}

} // namespace proclog
