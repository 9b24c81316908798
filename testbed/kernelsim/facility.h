// The proc-log system calls as the simulated kernel carries them. Each
// returns the kernel's raw answer: a value, or a negative error number.
#pragma once

#include <cstdint>
#include <string>

#include "fault_modes.h"

namespace proclog::testbed {

struct LogOutcome {
    long raw = 0;
    bool textTaken = false; // the text could be read from the caller
    std::string text;       // as taken, cut at the facility's limit
    bool crash = false;     // crash-child: the caller dies before the answer
    bool hang = false;      // hang-call: the call never returns
};

LogOutcome facilityLog(std::uint64_t textWord, std::uint64_t levelWord, bool viaLibrary,
                       const FaultModes& faults);
long facilitySetLevel(std::uint64_t levelWord, const FaultModes& faults);
long facilityGetLevel();

} // namespace proclog::testbed
