// The text of the records the simulated kernel keeps: the facility's own
// lines and the unrelated lines of a noisy system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace proclog::testbed {

struct RecordFields {
    int tag;   // the number between "<" and ">"
    int level; // picks the level name
    std::string_view comm;
    int pid;
    std::string_view text;
    bool blankLayout;
};

// "<tag>[sssss.uuuuuu] NAME [comm, pid]: text", or with blanks only in the
// blank layout, ending in exactly one line feed.
std::string formatRecord(const RecordFields& fields, std::int64_t sinceLoadNanos);

// The stamp as the kernel prints it: "[%5lu.%06lu] ".
std::string stampText(std::int64_t sinceLoadNanos);

// Unrelated lines that keep coming on a busy system, well over one read of
// the harness (2048 bytes) at once; the last holds a "<" in its text.
std::string noiseRecord(std::uint64_t serial, std::int64_t sinceLoadNanos);
inline constexpr int kNoiseRecordsPerBurst = 26;
std::string angleBracketRecord(std::int64_t sinceLoadNanos);

// The tail of a line that a read of a noisy system starts with, before any "<".
inline constexpr std::string_view kStrayLineTail = "tail of an earlier console line\n";

} // namespace proclog::testbed
