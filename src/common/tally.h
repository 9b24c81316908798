// The tally of one side's result list, as the closing lines state it.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.h"

namespace proclog {

struct Tally {
    std::int32_t sum = 0; // the entries added as signed 32-bit, wrapping
    std::uint64_t count = 0;
    bool operator==(const Tally&) const = default;
};

Tally tallyOf(const ResultList& results);

// "LIB RES: 2 : 3\n" for the library side.
std::string tallyLine(Channel side, const Tally& tally);

// "2 : 3": what a tally line says after its head.
std::string tallyText(const Tally& tally);

} // namespace proclog
