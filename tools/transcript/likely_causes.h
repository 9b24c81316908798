// From what a transcript shows (the matrices, the level tests, the records,
// the children's wait statuses), the faults that most likely cost its
// points, each named in the terms of the code a student wrote, with the
// evidence that points to it. A table of rules, each looking for one
// pattern; the causes come most points first.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "transcript/cause_keys.h"
#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {

struct LikelyCause {
    CauseKey key = CauseKey::Unrecognised; // its name is stable for machines
    std::string cause;                     // one sentence for the student
    std::vector<std::string> evidence;     // what points to it, most telling first
    int pointsLost = 0;                    // the points the pattern covers (0 when it costs none)
};

// Empty for a transcript at full marks. A transcript that left the
// structure gives the causes of what was read before the break.
std::vector<LikelyCause> likelyCauses(const Transcript& transcript, const CheckResult& result);

// The section headed "Likely causes", two-space indented lines under the
// heading; `none` is said when there are no causes.
void writeCausesText(const std::vector<LikelyCause>& causes, std::ostream& out,
                     const std::string& none = "none: no points were lost");
// The lines of that section without its heading, for a verdict's list.
std::vector<std::string> causeLines(const std::vector<LikelyCause>& causes);

} // namespace proclog
