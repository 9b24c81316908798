// The test-suite driver: owns the transcript and the two result lists.
#pragma once

#include <string>

#include "common/types.h"

namespace proclog {

// Runs the whole suite once and returns the transcript.
std::string runTests();

// What runTests does with its lists and Report once the process is set up:
// the header, the level tests, the delivery tests and the tallies.
void runSuite(ResultList& libraryResults, ResultList& harnessResults, Report& report);

} // namespace proclog
