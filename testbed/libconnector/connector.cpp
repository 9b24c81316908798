// Stand-in for the facility's connector: the system-call numbers and requests
// of the harness side, and the meaning of the raw level results.
#include <cstdint>

#include "proclog_contract.h"

namespace {

struct SyscallRequest {
    std::int32_t callNumber;
    std::uint32_t argCount;
    std::uint32_t firstArg;
    std::uint32_t secondArg;
};

SyscallRequest setRequest;
SyscallRequest getRequest;

int levelFromRaw(int raw, int base) {
    const int level = raw - base;
    return level >= PROCLOG_LEVEL_MIN && level <= PROCLOG_LEVEL_MAX ? level : -1;
}

} // namespace

int getPROC_LOG_CALL() { return PROCLOG_NR_LOG; }

extern "C" {

SyscallRequest* retrieve_set_level_params(int level) {
    setRequest = {PROCLOG_NR_SET_LEVEL, 1, static_cast<std::uint32_t>(level), 0};
    return &setRequest;
}

SyscallRequest* retrieve_get_level_params() {
    getRequest = {PROCLOG_NR_GET_LEVEL, 0, 0, 0};
    return &getRequest;
}

int interpret_set_level_result(int raw) { return levelFromRaw(raw, PROCLOG_SET_RESULT_BASE); }

int interpret_get_level_result(int raw) { return levelFromRaw(raw, PROCLOG_GET_RESULT_BASE); }

} // extern "C"
