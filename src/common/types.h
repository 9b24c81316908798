// The types every subsystem of the harness shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace proclog {

// The transcript: whole lines, numbers in signed decimal. Its text is the
// plaintext of the submission.
using Report = std::ostringstream;

// Outcomes of one channel: pass flags (1/0) and search scores (0..5).
using ResultList = std::vector<std::int32_t>;

// Kept as a plain int: callers may hand in values other than the two sides,
// and the channels must answer those too.
using Channel = int;
inline constexpr Channel kLibrarySide = 0;
inline constexpr Channel kHarnessSide = 1;

struct LogCallResult {
    std::int32_t childPid;
    std::int32_t returnValue;
};

// A piece of kernel log text from a "<" up to the next "<" or the end of a read.
using LogRecord = std::string;

// The positions of a record's fields, in the order the kernel writes them.
enum RecordField : std::size_t {
    kLevelTagField,
    kLevelNameField,
    kProcessNameField,
    kProcessIdField,
    kMessageField,
    kRecordFieldCount
};

// Level tag, level name, process name, process id, message.
using ExpectedFields = std::array<std::string, kRecordFieldCount>;

inline constexpr std::array<std::string_view, 8> LevelNames = {
    "PROC_OVERRIDE", "PROC_ALERT",  "PROC_CRITICAL", "PROC_ERROR",
    "PROC_WARNING",  "PROC_NOTICE", "PROC_INFO",     "PROC_DEBUG"};

// Space, line feed, carriage return, tab, form feed, vertical tab.
inline constexpr std::string_view kWhitespace{" \n\r\t\f\v", 6};

} // namespace proclog
