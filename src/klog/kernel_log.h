// The harness's only access to the kernel ring buffer.
#pragma once

#include <vector>

#include "common/types.h"

namespace proclog {

inline constexpr int kKernelLogReadLength = 2048;

// Empties the ring buffer. On failure prints error line (2) and exits 255.
void clearKernelLog();

// Reads and clears everything logged since the last clear, cut into records
// at every "<". On a read failure prints error line (1) and exits 255.
std::vector<LogRecord> drainKernelLog();

// Appends the records of one read's text; bytes before the first "<" belong
// to no record.
void appendRecords(const char* text, std::size_t length, std::vector<LogRecord>& records);

} // namespace proclog
