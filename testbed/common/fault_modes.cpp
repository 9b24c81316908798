/*
 * Turns a comma-separated list of fault names into a FaultModes value. Each item is trimmed, split
 * at its equals sign, looked up in kModes and handed to apply, which checks the range and sets the
 * field. Work goes into a local copy that replaces the caller's modes only when the whole list is
 * valid. The environment's list goes through the same parser once per process, and the result is
 * then shared.
 */
#include "fault_modes.h"

#include <charconv>
#include <cstdlib>

namespace proclog::testbed {

namespace {

// Whether a name may stand with "=N": None refuses a value, Optional falls back to the table's
// default, Required insists on one.
enum class Value { None, Optional, Required };

struct ModeInfo {
    std::string_view name;
    Value value;
    std::uint64_t defaultValue;
    bool FaultModes::*flag; // the switch of a mode without a value
};

// An entry with a null flag needs its own branch in apply; without one the name would be accepted
// and change nothing.
constexpr ModeInfo kModes[] = {
    {"accept-out-of-range", Value::None, 0, &FaultModes::acceptOutOfRange},
    {"no-permission-check", Value::None, 0, &FaultModes::noPermissionCheck},
    {"syscall-silent", Value::None, 0, &FaultModes::syscallSilent},
    {"blank-layout", Value::None, 0, &FaultModes::blankLayout},
    {"wrong-level-tag", Value::None, 0, &FaultModes::wrongLevelTag},
    {"late-delivery", Value::Optional, 3, nullptr},
    {"keep-suppressed", Value::None, 0, &FaultModes::keepSuppressed},
    {"noisy-log", Value::None, 0, &FaultModes::noisyLog},
    {"crash-child", Value::None, 0, &FaultModes::crashChild},
    {"argcount", Value::Required, 0, nullptr},
    {"read-fail", Value::Optional, 1, nullptr},
    {"clear-fail", Value::Optional, 1, nullptr},
    {"log-daemon", Value::None, 0, &FaultModes::logDaemon},
    {"hang-call", Value::Optional, 1, nullptr},
};

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts only a complete unsigned decimal number: "12x" stops early, "-1" does not parse, and a
// number beyond 64 bits reports a range error.
bool parseCount(std::string_view text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    return status == std::errc() && stop == end && !text.empty();
}

bool apply(const ModeInfo& mode, std::uint64_t value, FaultModes& modes, std::string& error) {
    const std::string_view name = mode.name;
    if (mode.flag != nullptr) {
        // Switch modes end here, so the value is ignored for them.
        modes.*mode.flag = true;
    } else if (name == "late-delivery") {
        if (value == 0 || value > 1000) {
            error = "late-delivery takes a count from 1 to 1000";
            return false;
        }
        // The limit of 1000 checked above makes the narrowing to 32 bits lossless.
        modes.lateDelivery = static_cast<std::uint32_t>(value);
    } else if (name == "argcount") {
        if (value != 0 && value != 2 && value != 3) {
            error = "argcount takes 0, 2 or 3";
            return false;
        }
        // Zero is a real setting here, which is why the field uses -1 for normal.
        modes.argCount = static_cast<std::int64_t>(value);
    } else if (name == "read-fail" || name == "clear-fail" || name == "hang-call") {
        // Zero is refused because the fields already use it for no failing call.
        if (value == 0) {
            error = std::string(name) + " counts calls from 1";
            return false;
        }
        (name == "read-fail"    ? modes.readFail
         : name == "clear-fail" ? modes.clearFail
                                : modes.hangCall) = value;
    }
    return true;
}

} // namespace

bool parseFaultModes(std::string_view list, FaultModes& modes, std::string& error) {
    FaultModes parsed;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = trimBlanks(list.substr(0, comma));
        // Moves past the item before it is examined, so the continue below cannot loop forever.
        // For "late-delivery=5, noisy-log" the rest becomes " noisy-log", whose blank is trimmed
        // on the next pass.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item.empty()) {
            continue;
        }
        const std::size_t equals = item.find('=');
        const std::string_view name = trimBlanks(item.substr(0, equals));
        const ModeInfo* known = nullptr;
        for (const ModeInfo& candidate : kModes) {
            if (candidate.name == name) {
                known = &candidate;
            }
        }
        if (known == nullptr) {
            error = "unknown fault mode '" + std::string(name) + "'";
            return false;
        }
        // Stays in use when no "=N" follows: "late-delivery" alone gives 3, "late-delivery=5"
        // gives 5.
        std::uint64_t value = known->defaultValue;
        if (equals != std::string_view::npos) {
            if (known->value == Value::None) {
                error = "fault mode '" + std::string(name) + "' takes no value";
                return false;
            }
            if (!parseCount(trimBlanks(item.substr(equals + 1)), value)) {
                error = "fault mode '" + std::string(name) + "' needs a whole number";
                return false;
            }
        } else if (known->value == Value::Required) {
            error = "fault mode '" + std::string(name) + "' needs a value (" + std::string(name) +
                    "=N)";
            return false;
        }
        // Repeated names are applied in order, so the last value of "argcount=2,argcount=3" wins.
        if (!apply(*known, value, parsed, error)) {
            return false;
        }
    }
    modes = parsed;
    return true;
}

const FaultModes& faultModesFromEnvironment() {
    // Initialised on the first call only, and thread-safe by the language rules; later changes to
    // the environment have no effect.
    static const FaultModes modes = [] {
        FaultModes parsed;
        std::string ignored;
        const char* list = std::getenv(kFaultsVariable);
        if (list != nullptr && !parseFaultModes(list, parsed, ignored)) {
            parsed = FaultModes();
        }
        return parsed;
    }();
    return modes;
}

} // namespace proclog::testbed
