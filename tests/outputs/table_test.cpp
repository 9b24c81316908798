// grade's table for a terminal: under each row every signal with its reason
// and the students it names, broken to the terminal's width.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outputs/gradebook.h"

namespace proclog {
namespace {

// getline drops the newlines and yields nothing after the last one, so "a\nb\n" is two lines, not
// three.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// 172 characters of short words. Behind "  same-second: " the line is 187 long, so it must be
// broken at 30, 41 and 72 columns but stays whole at 200.
const std::string kSameSecond =
    "its 72 random messages are those of bert and dora, in the same order, but no record "
    "shares its process id and timestamp with theirs: the runs started within the same second";
// 78 characters without a space, more than three of the four widths tried below, so at those the
// table has to cut inside the word.
const std::string kLongWord = "/a/path/" + std::string(70, 'x');

std::vector<GradeRow> flaggedClass() {
    std::vector<GradeRow> rows(3);
    rows[0].name = "anna";
    rows[0].opened = true;
    rows[0].consistent = true;
    rows[0].tallies = {Tally{277, 133}, Tally{277, 133}};
    // The second flag holds a newline and the escape sequence that clears a screen. The table must
    // print both as visible text, or a reason could break its line and act on the terminal.
    rows[0].flags = {{"same-second", kSameSecond, ""},
                     {"shared-patch", "the same patch as carl\n\x1b[2J", ""}};
    rows[1].name = "carl";
    rows[1].error = "no submission.bin under " + kLongWord;
    rows[1].flags = {{"shared-patch", "the same patch as anna", ""}};
    // Its error is the first signal's reason already.
    rows[2].name = "emil";
    rows[2].opened = true;
    rows[2].tallies = {Tally{270, 133}, Tally{277, 133}};
    rows[2].error = "line 1353: LIB RES claims 270 : 133";
    rows[2].flags = {
        {"inconsistent", "the transcript's own lines contradict it: " + rows[2].error, ""}};
    return rows;
}

std::string tableOf(const std::vector<GradeRow>& rows, std::size_t width) {
    std::ostringstream out;
    writeRowsTable(rows, out, width);
    return out.str();
}

TEST(RowsTable, APipeGetsEachSignalWholeOnALineUnderItsRow) {
    // Width 0 breaks nothing. The total adds both sides, so emil's 270 + 277 makes 547 of 554, or
    // 98.7%. His error shows once, inside his flag, while carl's, which no flag repeats, gets a
    // "reason" line.
    EXPECT_EQ(linesOf(tableOf(flaggedClass(), 0)),
              (std::vector<std::string>{
                  "name   library    harness      total       %  verdict",
                  "anna   277/277    277/277    554/554  100.0%  full marks",
                  "  same-second: " + kSameSecond,
                  "  shared-patch: the same patch as carl\\n\\x1b[2J",
                  "carl     -/277      -/277      -/554          not opened",
                  "  reason: no submission.bin under " + kLongWord,
                  "  shared-patch: the same patch as anna",
                  "emil   270/277    277/277    547/554   98.7%  inconsistent transcript",
                  "  inconsistent: the transcript's own lines contradict it: line 1353: LIB RES "
                  "claims 270 : 133",
              }));
}

// Joins the signal lines under a row and drops their spaces, so a break may fall anywhere, even
// inside a word, yet a lost, added or moved character other than a space still shows.
std::string withoutSpaces(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        for (const char c : line) {
            text += c == ' ' ? "" : std::string(1, c);
        }
        text += line.starts_with(' ') ? "" : "\n"; // a row ends the block before it
    }
    return text;
}

// However narrow the terminal, no line under a row runs past it, the rows
// stay whole, and every word stands where it stood on one line.
TEST(RowsTable, ANarrowTerminalGetsTheSameWordsBrokenToItsWidth) {
    const std::vector<std::string> wide = linesOf(tableOf(flaggedClass(), 0));
    for (const std::size_t width : {30u, 41u, 72u, 200u}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = linesOf(tableOf(flaggedClass(), width));
        for (const std::string& line : lines) {
            if (line.starts_with(' ')) {
                EXPECT_LE(line.size(), width) << line;
                EXPECT_NE(line.back(), ' ') << line;
                // An indent of three, four or five spaces fails both halves of this.
                EXPECT_TRUE(line.starts_with("      ") || line[2] != ' ')
                    << "a signal starts at 2, its continuation at 6: " << line;
            }
        }
        EXPECT_EQ(withoutSpaces(lines), withoutSpaces(wide));
        // The longest signal, 187 characters, needs more than one line at every width here but
        // 200.
        EXPECT_EQ(lines.size() > wide.size(), width < 200);
    }
    const std::vector<std::string> narrow = linesOf(tableOf(flaggedClass(), 41));
    // This line and the next are exactly 41 characters, so the limit is inclusive: a table that
    // stopped one short would move "are" down.
    EXPECT_EQ(narrow[2], "  same-second: its 72 random messages are");
    EXPECT_EQ(narrow[3], "      those of bert and dora, in the same");
    EXPECT_EQ(narrow[1], "anna   277/277    277/277    554/554  100.0%  full marks");
}

} // namespace
} // namespace proclog
