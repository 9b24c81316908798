// The deliberate deviations the testbed can be asked for, read from
// PROCLOG_SIM_FAULTS ("name" or "name=N", comma separated).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace proclog::testbed {

inline constexpr const char* kFaultsVariable = "PROCLOG_SIM_FAULTS";

struct FaultModes {
    bool acceptOutOfRange = false;
    bool noPermissionCheck = false;
    bool syscallSilent = false;
    bool blankLayout = false;
    bool wrongLevelTag = false;
    bool keepSuppressed = false;
    bool noisyLog = false;
    bool crashChild = false;
    bool logDaemon = false;
    std::uint32_t lateDelivery = 0; // read-and-clear calls a record waits; 0 = on time
    std::int64_t argCount = -1;     // argCount of the connector's requests; -1 = normal
    std::uint64_t readFail = 0;     // the read-and-clear call that fails (1-based); 0 = none
    std::uint64_t clearFail = 0;    // the clear call that fails (1-based); 0 = none
    std::uint64_t hangCall = 0;     // the measured log call that never returns (1-based); 0 = none
};

// False, with `error` saying why, for an unknown name or a value that the
// name does not take. Empty items are ignored.
bool parseFaultModes(std::string_view list, FaultModes& modes, std::string& error);

// The modes named by the environment; an invalid list counts as none (the
// simulator refuses it at load, so a run with a bad list never gets here).
const FaultModes& faultModesFromEnvironment();

} // namespace proclog::testbed
