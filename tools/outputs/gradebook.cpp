// The terminal table and the gradebook CSV.
#include <algorithm>
#include <iomanip>
#include <string_view>

#include "outputs/gradebook.h"
#include "text/markup_escape.h"
#include "text/text_escape.h"

namespace proclog {

namespace {

// A side without a tally gives an empty cell, so a gradebook can tell "not marked" from a real 0.
std::string sumText(const std::optional<Tally>& tally) {
    return tally ? std::to_string(tally->sum) : "";
}

std::string sidePercent(const std::optional<Tally>& tally) {
    return tally ? percentNumber(percentOf(tally->sum, kBestSum)) : "";
}

// The separator goes before every name but the first, so no flags give an empty string and two
// flags with " " give "a b".
std::string flagNames(const GradeRow& row, const char* separator) {
    std::string names;
    for (const Flag& flag : row.flags) {
        names += (names.empty() ? "" : separator) + flag.name;
    }
    return names;
}

// Why it lost its grade or why it is flagged, in one cell.
std::string notes(const GradeRow& row) {
    // An opened row starts empty even if it has an error, so for such a row the cell holds the
    // flags' reasons and nothing else.
    std::string text = row.opened ? "" : row.error;
    for (const Flag& flag : row.flags) {
        text += (text.empty() ? "" : "; ") + flag.name + ": " + flag.reason;
    }
    return text;
}

constexpr std::size_t kSignalIndent = 2;
constexpr std::size_t kContinuationIndent = 6;
// Below this the lines would be mostly indent.
constexpr std::size_t kNarrowest = 30;

// What stands under a row: why it did not open, then each signal with its
// reason, which names the students it compares. An inconsistent row's error
// is its first signal's reason already.
std::vector<std::string> linesUnder(const GradeRow& row) {
    std::vector<std::string> lines;
    // An empty error counts as shown already. Otherwise it is dropped when some flag's reason
    // contains it, which keeps the same sentence from standing twice under a row. The search
    // compares the unescaped texts, so it must stay ahead of the escaping below.
    bool errorShown = row.error.empty();
    for (const Flag& flag : row.flags) {
        errorShown = errorShown || flag.reason.find(row.error) != std::string::npos;
    }
    if (!errorShown) {
        lines.push_back("reason: " + escaped(row.error, 400, false));
    }
    for (const Flag& flag : row.flags) {
        lines.push_back(escaped(flag.name, 60) + ": " + escaped(flag.reason, 2000, false));
    }
    return lines;
}

// One line under the row, indented and broken at spaces to fit `width`
// columns (0: never broken); a word longer than a line is cut.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    const std::string first(kSignalIndent, ' ');
    if (width == 0) {
        return {first + text};
    }
    // Widths from 1 to 29 are raised to 30. This also keeps the width above the six-column
    // continuation indent, so the room computed below stays positive and the unsigned subtraction
    // cannot wrap.
    width = std::max(width, kNarrowest);
    std::vector<std::string> lines;
    std::string line = first;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word(text.data() + at, end - at);
        // An empty word comes from a leading or doubled space. Skipping it collapses runs of
        // spaces into one.
        if (word.empty()) {
            at = end + 1;
            continue;
        }
        // A line is fresh while it holds nothing but its indent, which is 2 on the first line and
        // 6 on later ones. A fresh line gets no joining space and is not pushed out empty.
        const bool fresh = line.size() == (lines.empty() ? kSignalIndent : kContinuationIndent);
        // The position is not advanced here, so the same word is read again for the new line. At
        // width 30, a line of 28 columns and a word of 7 would need 28 + 1 + 7 = 36, so the word
        // moves down.
        if (!fresh && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line = std::string(kContinuationIndent, ' ');
            continue;
        }
        if (!fresh) {
            line += ' ';
        }
        // Only a word too long for a fresh line gets here with something to cut. Each pass fills
        // the line to the full width and carries the rest on; at width 30 a continuation line
        // takes 30 - 6 = 24 characters.
        while (line.size() + word.size() > width) {
            const std::size_t room = width - line.size();
            line += word.substr(0, room);
            word.remove_prefix(room);
            lines.push_back(line);
            line = std::string(kContinuationIndent, ' ');
        }
        line += word;
        at = end + 1;
    }
    lines.push_back(line);
    return lines;
}

} // namespace

void writeGradebookCsv(const std::vector<GradeRow>& rows, std::ostream& out) {
    out << "id,folder,library,library_max,library_percent,harness,harness_max,harness_percent,"
           "points,max_points,percent,verdict,consistent,flags,notes\n";
    for (const GradeRow& row : rows) {
        // The total is computed for unopened rows as well but written for opened ones alone. For
        // the others the points, percent and consistent cells stay blank while the maximum columns
        // keep their numbers, so every record has the same fifteen columns.
        const int points = totalPoints(row.tallies);
        out << csvField(row.id) << "," << csvField(row.name) << ","
            << sumText(row.tallies[kLibrary]) << "," << kBestSum << ","
            << sidePercent(row.tallies[kLibrary]) << "," << sumText(row.tallies[kHarness]) << ","
            << kBestSum << "," << sidePercent(row.tallies[kHarness]) << ","
            << (row.opened ? std::to_string(points) : "") << "," << kBestTotal << ","
            << (row.opened ? percentNumber(percentOf(points)) : "") << ","
            << verdictKey(row.verdict()) << ","
            << (row.opened ? (row.consistent ? "yes" : "no") : "") << ","
            << csvField(flagNames(row, " ")) << "," << csvField(notes(row)) << "\n";
    }
}

void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out, std::size_t width) {
    // Starts at 4, the length of the heading "name", and grows to the longest escaped name, capped
    // at 43.
    std::size_t nameWidth = 4;
    for (const GradeRow& row : rows) {
        nameWidth = std::max(nameWidth, std::min<std::size_t>(escaped(row.name, 40).size(), 43));
    }
    const int column = static_cast<int>(nameWidth);
    // The heading text is spaced by hand to match the widths used for the rows: 10, 11, 11 and 8
    // columns, then two spaces and the verdict. Change both together.
    out << std::left << std::setw(column) << "name" << std::right
        << "   library    harness      total       %  verdict\n";
    for (const GradeRow& row : rows) {
        // Joins the marks and the maximum into one string, so the field width applies to the whole
        // of "12/40" and not to the first number.
        const auto marks = [](const std::optional<Tally>& tally, int best) {
            return (tally ? std::to_string(tally->sum) : "-") + "/" + std::to_string(best);
        };
        out << std::left << std::setw(column) << escaped(row.name, 40) << std::right
            << std::setw(10) << marks(row.tallies[kLibrary], kBestSum) << std::setw(11)
            << marks(row.tallies[kHarness], kBestSum) << std::setw(11)
            << (row.opened ? std::to_string(totalPoints(row.tallies)) : "-") + "/" +
                   std::to_string(kBestTotal)
            << std::setw(8) << (row.opened ? percentText(percentOf(totalPoints(row.tallies))) : "")
            << "  " << verdictWords(row.verdict()) << "\n";
        for (const std::string& line : linesUnder(row)) {
            for (const std::string& piece : wrapped(line, width)) {
                out << piece << "\n";
            }
        }
    }
}

} // namespace proclog
