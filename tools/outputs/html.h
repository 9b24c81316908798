// A student's feedback page and the class overview that links the pages.
// Text from students is escaped for HTML.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// Feedback a student can act on: a self-contained page.
std::string studentPageHtml(const GradeRow& row);

// How a cell of another command bears on the row's claim (its marks): it
// bears it out, it contradicts it (shown as loudly as the claim's own
// verdict), it could not tell, or it is plain text.
enum class CellStanding { Plain, Confirms, Contradicts, Undecided };

struct OverviewCell {
    std::string text;   // the verdict
    std::string detail; // its first line, under it
    // Each a label and an href relative to the overview, to that command's
    // report of the row.
    std::vector<std::pair<std::string, std::string>> links;
    CellStanding standing = CellStanding::Plain;
};

// A column that another command adds to the class overview (a re-run's
// verdict, say): a heading and a cell per row, in the rows' order, all of
// it plain text (escaped when written). A row past the end of `cells` gets
// an empty cell.
struct OverviewColumn {
    std::string heading;
    std::vector<OverviewCell> cells;
};

// The class overview: table, histogram of marks, links to `pageNames[i]`,
// and `extraColumns` after the columns of the marks.
std::string classIndexHtml(const std::vector<GradeRow>& rows,
                           const std::vector<std::string>& pageNames,
                           const std::vector<OverviewColumn>& extraColumns = {});

// A file name for a student's page: their name's safe letters, made unique
// by the row's position.
std::string pageFileStem(const GradeRow& row, std::size_t index);

} // namespace proclog
