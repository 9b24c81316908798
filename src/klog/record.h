// Splitting a kernel log record into its five fields and scoring it.
#pragma once

#include <array>
#include <string>

#include "common/types.h"

namespace proclog {

using ParsedFields = std::array<std::string, kRecordFieldCount>;

std::string trim(const std::string& text);
bool containsTrimmed(const std::string& needle, const std::string& text);
ParsedFields parseRecord(const std::string& record);
int countExactMatches(const ExpectedFields& expected, const std::string& record);
int scoreRecord(const ExpectedFields& expected, const std::string& record);

} // namespace proclog
