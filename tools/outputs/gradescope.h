// Gradescope's autograder results for one submission.
#pragma once

#include <nlohmann/json.hpp>

#include "row/grade_row.h"

namespace proclog {

// Gradescope's autograder results.json for one submission.
nlohmann::json gradescopeResults(const GradeRow& row);

} // namespace proclog
