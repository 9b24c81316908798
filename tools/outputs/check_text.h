// What `check` shows a person at a terminal.
#pragma once

#include <ostream>
#include <vector>

#include "transcript/check.h"
#include "transcript/integrity.h"
#include "transcript/transcript.h"

namespace proclog {

// `flags` are the header's integrity signals, shown before the verdict.
void writeCheckText(const Transcript& transcript, const CheckResult& result, std::ostream& out,
                    const std::vector<Flag>& flags = {});

} // namespace proclog
