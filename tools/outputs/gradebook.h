// The class as a table for a terminal and as a gradebook's CSV.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// A table for a person at a terminal: a row per student, and under it why it
// did not open and each signal with its reason and the students it names,
// broken to `width` columns (0: each on one line, for a pipe).
void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out, std::size_t width = 0);

// One row per student for a gradebook.
void writeGradebookCsv(const std::vector<GradeRow>& rows, std::ostream& out);

} // namespace proclog
