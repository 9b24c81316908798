// The student's feedback as plain text: what the page shows, for mail or a
// terminal.
#include <iomanip>
#include <sstream>

#include "outputs/feedback_text.h"
#include "text/text_escape.h"
#include "transcript/likely_causes.h"
#include "transcript/lost_groups.h"

namespace proclog {

namespace {

// A null test means the grid has no graded test for that cell, shown as "?" so the columns stay
// aligned. A suppressed test shows a word or a dot instead of a fraction, and a score other than 1
// reads as LEAK. A delivery test with 4 of 6 points gives "4/6".
std::string cellText(const GradedTest* test) {
    if (test == nullptr) {
        return "?";
    }
    if (test->kind == TestKind::Suppressed) {
        return test->score == 1 ? "." : "LEAK";
    }
    return std::to_string(test->score) + "/" + std::to_string(test->maxScore);
}

// The heading line starts with six spaces because each row below starts with two spaces, a
// two-wide level number and two more spaces. The width set by setw holds for one insertion, so it
// is set again before every cell.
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

// The heading and the marks or the reason come first, then the notes. Causes, grids and lost
// points follow for an opened submission alone, since they are drawn from its graded tests.
std::string studentFeedbackText(const GradeRow& row) {
    std::ostringstream out;
    out << "Feedback for " << escaped(row.name) << " (student id " << escaped(row.id) << ")\n\n";
    if (!row.opened) {
        out << "No marks: the submission did not open.\n  " << escaped(row.error, 400, false)
            << "\n";
    } else {
        out << "Marks: " << marksText(row.tallies) << "\nVerdict: " << verdictWords(row.verdict())
            << "\n";
        // An opened submission can carry an error too. It then stands under the verdict, and the
        // marks are still printed.
        if (!row.error.empty()) {
            out << "  " << escaped(row.error, 400, false) << "\n";
        }
    }
    // The flags go through studentNotes, so their names and reasons are not printed here directly.
    // With no notes the heading is left out as well.
    if (const std::vector<std::string> notes = studentNotes(row.flags); !notes.empty()) {
        out << "\nAbout this run (the marks stand as they are):\n";
        for (const std::string& note : notes) {
            out << "  " << escaped(note, 400, false) << "\n";
        }
    }
    if (row.opened) {
        out << "\n";
        writeCausesText(row.causes, out);
        writeGrid(row, kLibrary, out);
        writeGrid(row, kHarness, out);
        out << "  A cell is one message logged at the column's level while the current level is "
               "the row's.\n"
               "  n/6: a message that should be delivered, n of its 6 points kept (1 for the "
               "value the log call returned, 5 for its record)\n"
               "  .: a message above the current level, suppressed as it should be (1 point)\n"
               "  LEAK: a message above the current level that reached the log (its 1 point "
               "lost)\n\n";
        out << "Points lost, by reason\n";
        // The groups are kept in a variable because the check for "none" after the loop needs them
        // again.
        const std::vector<LostGroup> groups = lostGroups(row.tests);
        for (const LostGroup& group : groups) {
            // A group of 3 tests that lost 15 points reads "3 tests, 15 points lost in all". The
            // count and the points choose singular or plural separately.
            out << "  " << escaped(group.reason, 1000, false) << "\n    "
                << (group.count == 1 ? "1 test" : std::to_string(group.count) + " tests") << ", "
                << group.pointsLost << (group.pointsLost == 1 ? " point" : " points")
                << " lost in all: " << escaped(group.covers, 1000, false) << "\n";
            if (!group.record.empty()) {
                out << "    a record as the harness read it: " << escaped(group.record, 400)
                    << "\n";
            }
        }
        if (groups.empty()) {
            out << "  none\n";
        }
    }
    return out.str();
}

} // namespace proclog
