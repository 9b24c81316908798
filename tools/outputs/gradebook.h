// The class as a table for a terminal and as a gradebook's CSV.
#pragma once

#include <ostream>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// A table for a person at a terminal.
void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out);

// One row per student for a gradebook.
void writeGradebookCsv(const std::vector<GradeRow>& rows, std::ostream& out);

} // namespace proclog
