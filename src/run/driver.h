// The test-suite driver: owns the transcript and the two result lists.
#pragma once

#include <string>

#include "common/types.h"

namespace proclog {

// Runs the whole suite once and returns the transcript.
std::string runTests();

} // namespace proclog
