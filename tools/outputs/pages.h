// The class overview and each student's page and text, written to a folder.
#pragma once

#include <string>
#include <vector>

#include "outputs/html.h"
#include "row/grade_row.h"

namespace proclog {

// Writes the class overview (DIR/index.html) and each student's page and
// text (DIR/NNNN-ID.html, .txt) into `dir`, made when missing. False with a
// one-line `error` when a file cannot be written.
bool writeClassPages(const std::string& dir, const std::vector<GradeRow>& rows, unsigned workers,
                     const std::vector<OverviewColumn>& extraColumns, std::string& error);

} // namespace proclog
