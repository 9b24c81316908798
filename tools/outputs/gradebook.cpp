// The terminal table and the gradebook CSV.
#include <iomanip>

#include "outputs/gradebook.h"
#include "text/markup_escape.h"
#include "text/text_escape.h"

namespace proclog {

namespace {

// Writes the same rows in two forms: a CSV for a gradebook and an aligned table for a terminal. A
// side's tally is optional, and a missing one becomes an empty CSV cell or a dash in the table, so
// that it cannot be mistaken for a zero. Totals and percentages are likewise held back for a row
// that did not open. Free text goes through csvField in the CSV and through escaped in the table.
std::string sumText(const std::optional<Tally>& tally) {
    return tally ? std::to_string(tally->sum) : "";
}

std::string sidePercent(const std::optional<Tally>& tally) {
    return tally ? percentNumber(percentOf(tally->sum, kBestSum)) : "";
}

// The separator goes before every name but the first. Flags a and b give "a b" for the CSV and "a,
// b" for the table; no flags give an empty string.
std::string flagNames(const GradeRow& row, const char* separator) {
    std::string names;
    for (const Flag& flag : row.flags) {
        names += (names.empty() ? "" : separator) + flag.name;
    }
    return names;
}

// Why it lost its grade or why it is flagged, in one cell.
std::string notes(const GradeRow& row) {
    // Only a row that did not open starts with its error. Each flag follows as "name: reason",
    // with "; " between entries.
    std::string text = row.opened ? "" : row.error;
    for (const Flag& flag : row.flags) {
        text += (text.empty() ? "" : "; ") + flag.name + ": " + flag.reason;
    }
    return text;
}

} // namespace

void writeGradebookCsv(const std::vector<GradeRow>& rows, std::ostream& out) {
    // These fifteen headings and the fields streamed below are matched by position alone, so a
    // column must be added or moved in both.
    out << "id,folder,library,library_max,library_percent,harness,harness_max,harness_percent,"
           "points,max_points,percent,verdict,consistent,flags,notes\n";
    for (const GradeRow& row : rows) {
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

void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out) {
    std::size_t nameWidth = 4;
    for (const GradeRow& row : rows) {
        // Measured on the escaped name, since that is what gets printed. The width starts at 4 for
        // the heading "name" and stops at 43, so one long name cannot push the marks far to the
        // right.
        nameWidth = std::max(nameWidth, std::min<std::size_t>(escaped(row.name, 40).size(), 43));
    }
    const int width = static_cast<int>(nameWidth);
    out << std::left << std::setw(width) << "name" << std::right
        << "   library    harness      total       %  verdict\n";
    for (const GradeRow& row : rows) {
        const auto marks = [](const std::optional<Tally>& tally, int best) {
            return (tally ? std::to_string(tally->sum) : "-") + "/" + std::to_string(best);
        };
        // left and right stay in force until changed, so right is restored after the name. The
        // widths 10, 11, 11 and 8 match the spacing in the heading. Each "sum/best" is joined into
        // one string first, because setw would otherwise pad only its first part.
        out << std::left << std::setw(width) << escaped(row.name, 40) << std::right << std::setw(10)
            << marks(row.tallies[kLibrary], kBestSum) << std::setw(11)
            << marks(row.tallies[kHarness], kBestSum) << std::setw(11)
            << (row.opened ? std::to_string(totalPoints(row.tallies)) : "-") + "/" +
                   std::to_string(kBestTotal)
            << std::setw(8) << (row.opened ? percentText(percentOf(totalPoints(row.tallies))) : "")
            << "  " << verdictWords(row.verdict());
        if (!row.flags.empty()) {
            out << "  [" << escaped(flagNames(row, ", "), 200, false) << "]";
        }
        if (!row.error.empty()) {
            out << "  " << escaped(row.error, 200, false);
        }
        out << "\n";
    }
}

} // namespace proclog
