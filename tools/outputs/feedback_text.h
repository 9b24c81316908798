// A student's feedback as plain text.
#pragma once

#include <string>

#include "row/grade_row.h"

namespace proclog {

// The feedback page's findings as text, for a student at a terminal.
std::string studentFeedbackText(const GradeRow& row);

} // namespace proclog
