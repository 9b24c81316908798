// Signals across the students of a class: a claim made on another
// student's kernel, and one run handed in by several students.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "verify/run.h"

namespace proclog {

// What judging one student opened, kept for the signals across students:
// all empty for a student whose claim did not open or who was not judged.
struct OpenedClaim {
    std::optional<std::string> text;      // the claim's transcript
    std::optional<std::string> ksum;      // its ksum: line
    std::optional<std::string> rerunKsum; // the ksum: line of the student's own re-run
};

// A claim whose ksum: is the kernel re-built for another student, with
// another patch, was made on that student's kernel. `patches` are the
// students' patch contents, empty for those not judged.
void flagCopiedHeaders(std::vector<StudentResult>& results, const std::vector<OpenedClaim>& claims,
                       const std::vector<std::string>& patches);

// One run handed in by several students: two runs never share their
// process ids and message texts. Its likely source is the one holder
// whose own kernel reproduces it entry for entry: the one such holder whose
// ksum: is its own kernel's image, or else the only holder that reproduces
// it at all, when its ksum: names no kernel built here (so cannot be
// checked: the course's kernel was built otherwise). The source is
// verified with a note; the others hold its run, a discrepancy even where
// their own re-run failed. Without a source, every holder is flagged and
// told that the tool cannot tell which of them made it.
void flagSharedClaims(std::vector<StudentResult>& results, const std::vector<OpenedClaim>& claims);

} // namespace proclog
