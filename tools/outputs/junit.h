// The class as JUnit XML.
#pragma once

#include <ostream>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// JUnit XML: a test suite per student, a test case per level test and per
// matrix cell and side.
void writeJunit(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out);

} // namespace proclog
