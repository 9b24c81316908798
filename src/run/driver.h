// The test-suite driver: owns the transcript and the two result lists.
#pragma once

#include <string>

#include "common/types.h"

namespace proclog {

// Runs the whole suite once and returns the transcript.
std::string runTests();

// "LIB RES: 2 : 3\n": the 32-bit wrapping sum and the entry count.
std::string tallyLine(const std::string& label, const ResultList& results);

} // namespace proclog
