/*
 * Builds record text from the values passed in, without touching the simulator's shared state. A
 * record opens with its tag in angle brackets and the stamp from stampText, and ends in a line
 * feed. formatRecord repeats that opening for each line of a longer text, while the two noise
 * functions return one line with a fixed tag.
 */
#include "records.h"

#include <cstdio>

#include "proclog_contract.h"
#include "sim_state.h"

namespace proclog::testbed {

namespace {

constexpr const char* kLevelNames[] = PROCLOG_LEVEL_NAMES;

} // namespace

std::string stampText(std::int64_t sinceLoadNanos) {
    // Division drops what is below a microsecond: 12345678901 ns gives 12345678, printed as "[
    // 12.345678] ".
    const auto micros = static_cast<unsigned long>(sinceLoadNanos / 1000);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%5lu.%06lu] ", micros / 1000000, micros % 1000000);
    return stamp;
}

std::string formatRecord(const RecordFields& fields, std::int64_t sinceLoadNanos) {
    // A view need not end in a null byte, which %s relies on, so both are copied into strings
    // first.
    const std::string comm(fields.comm);
    const std::string text(fields.text);
    // The level is used as an index as it stands, so the caller must pass one the table has.
    const char* name = kLevelNames[fields.level];
    // Cut as the facility cuts it, leaving room for the line feed.
    char body[PROCLOG_LINE_MAX];
    if (fields.blankLayout) {
        std::snprintf(body, sizeof body, "%s %s %d %s", name, comm.c_str(), fields.pid,
                      text.c_str());
    } else {
        std::snprintf(body, sizeof body, PROCLOG_RECORD_FORMAT, name, comm.c_str(), fields.pid,
                      text.c_str());
    }
    std::string line = body;
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    // Reading the log starts every further line of a record with the
    // record's own prefix, as the kernel does.
    const std::string prefix = "<" + std::to_string(fields.tag) + ">" + stampText(sinceLoadNanos);
    std::string record = prefix;
    // The line ends in a line feed, so find always succeeds and the loop moves on: "a\nb\n" gives
    // bytes 0 to 1, then a second prefix and bytes 2 to 3.
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = line.find('\n', start) + 1;
        if (start > 0) {
            record += prefix;
        }
        record.append(line, start, end - start);
        start = end;
    }
    return record;
}

std::string noiseRecord(std::uint64_t serial, std::int64_t sinceLoadNanos) {
    return "<6>" + stampText(sinceLoadNanos) + "simnet0: unrelated line " + std::to_string(serial) +
           " of the kind a driver prints now and then, padded out\n";
}

std::string angleBracketRecord(std::int64_t sinceLoadNanos) {
    return "<4>" + stampText(sinceLoadNanos) +
           "input: key <Enter> held down on a virtual keyboard\n";
}

} // namespace proclog::testbed
