// Every current level against every message level, through both channels.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.h"

namespace proclog {

// Both lists and the report are non-const references, so whatever is added during the call stays
// with the caller afterwards.
void testLogging(ResultList& libraryResults, ResultList& harnessResults, Report& report);
void expectDelivered(const std::string& libraryMessage, const std::string& harnessMessage,
                     std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                     Report& report);
void expectAbsent(const std::string& message, ResultList& list, Report& report);
void findWithRetries(const std::string& message, const ExpectedFields& expected, ResultList& list,
                     Report& report);
// Takes the same arguments as findWithRetries but hands a bool back to its caller, where that one
// returns nothing.
bool findAndScore(const std::string& message, const ExpectedFields& expected, ResultList& list,
                  Report& report);

} // namespace proclog
