// The class as one JSON document.
#pragma once

#include <ostream>
#include <vector>

#include "row/grade_row.h"

namespace proclog {

// The class as one document (tools/outputs/schema/class-report.schema.json).
// Students are rendered over `workers` threads.
void writeClassJson(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out);

} // namespace proclog
