// What `check` shows a person at a terminal.
#pragma once

#include <ostream>
#include <vector>

#include "transcript/check.h"
#include "transcript/integrity.h"
#include "transcript/likely_causes.h"
#include "transcript/transcript.h"

namespace proclog {

// `flags` are the header's integrity signals, shown before the verdict;
// `causes` the likely causes when the caller has more evidence of them than
// the transcript (else they are found from the transcript).
void writeCheckText(const Transcript& transcript, const CheckResult& result, std::ostream& out,
                    const std::vector<Flag>& flags = {},
                    const std::vector<LikelyCause>* causes = nullptr);

} // namespace proclog
