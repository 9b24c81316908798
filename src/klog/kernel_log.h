// The harness's only access to the kernel ring buffer.
#pragma once

#include <vector>

#include "common/plan.h"
#include "common/types.h"

namespace proclog {

// Empties the ring buffer. On failure prints error line (2) and exits
// (common/run_end.h).
void clearKernelLog();

// Reads and clears everything logged since the last clear, cut into records
// at every "<", in reads of kKernelLogReadLength. On a read failure prints
// error line (1) and exits.
std::vector<LogRecord> drainKernelLog();

// Appends the records of one read's text; bytes before the first "<" belong
// to no record.
void appendRecords(const char* text, std::size_t length, std::vector<LogRecord>& records);

} // namespace proclog
