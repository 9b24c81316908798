// The class as TAP version 13.
#pragma once

#include <ostream>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// TAP version 13, as kernel selftests print it: one test line per test of
// every student, with the reasons as diagnostics.
void writeTap(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out);

} // namespace proclog
