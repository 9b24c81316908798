// Setting and getting the current level through both channels.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace proclog {

// Appends to both lists in the same order, so their entries can be paired by position.
void testLevels(ResultList& libraryResults, ResultList& harnessResults, Report& report);
void testGetSetLevel(std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                     Report& report);
// The expected value is compared with the interpreted result, not with the raw one.
void testSetLevel(std::int32_t level, bool asSuperuser, std::int32_t expected,
                  ResultList& libraryResults, ResultList& harnessResults, Report& report);
void recordReturned(std::int32_t value, std::int32_t expected, ResultList& list, Report& report);

} // namespace proclog
