// A student's feedback page and the class overview that links the pages.
// Text from students is escaped for HTML.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// Feedback a student can act on: a self-contained page.
std::string studentPageHtml(const GradeRow& row);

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

// A file name for a student's page: their name's safe letters, made unique
// by the row's position.
std::string pageFileStem(const GradeRow& row, std::size_t index);

} // namespace proclog
