// Stand-in for the facility's connector: the system-call numbers and requests
// of the harness side, and the meaning of the raw level results.
#include <cstdint>
#include <string>

#include "event_log.h"
#include "fault_modes.h"
#include "proclog_calls.h"
#include "proclog_contract.h"

namespace {

using proclog::testbed::Event;

struct SyscallRequest {
    std::int32_t callNumber;
    std::uint32_t argCount;
    std::uint32_t firstArg;
    std::uint32_t secondArg;
};

SyscallRequest setRequest;
SyscallRequest getRequest;
// The testbed's numbers, the simulator's too (proclog_calls.h).
const ProclogCalls calls = proclogCallsFromEnvironment(nullptr);

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// The normal request, or the one the argcount fault asks for: with two
// arguments the second word has every bit set.
SyscallRequest makeRequest(std::int32_t number, std::uint32_t normalCount, std::uint32_t first) {
    const std::int64_t faulty = proclog::testbed::faultModesFromEnvironment().argCount;
    if (faulty < 0) {
        return {number, normalCount, first, 0};
    }
    const auto count = static_cast<std::uint32_t>(faulty);
    return {number, count, first, count == 2 ? kAllOnes : 0};
}

std::string requestJson(const SyscallRequest& request) {
    return "{\"callNumber\":" + std::to_string(request.callNumber) +
           ",\"argCount\":" + std::to_string(request.argCount) +
           ",\"firstArg\":" + std::to_string(request.firstArg) +
           ",\"secondArg\":" + std::to_string(request.secondArg) + "}";
}

__attribute__((constructor)) void loadConnector() {
    proclog::testbed::openEventLog();
}

int levelFromRaw(int raw, int base) {
    const int level = raw - base;
    return level >= PROCLOG_LEVEL_MIN && level <= PROCLOG_LEVEL_MAX ? level : -1;
}

} // namespace

int getPROC_LOG_CALL() {
    Event("getPROC_LOG_CALL").args({}).result(calls.log, 0).write();
    return static_cast<int>(calls.log);
}

extern "C" {

SyscallRequest* retrieve_set_level_params(int level) {
    setRequest =
        makeRequest(static_cast<std::int32_t>(calls.set), 1, static_cast<std::uint32_t>(level));
    Event("retrieve_set_level_params")
        .raw("args", "[" + std::to_string(level) + "]")
        .raw("request", requestJson(setRequest))
        .write();
    return &setRequest;
}

SyscallRequest* retrieve_get_level_params() {
    getRequest = makeRequest(static_cast<std::int32_t>(calls.get), 0, 0);
    Event("retrieve_get_level_params").args({}).raw("request", requestJson(getRequest)).write();
    return &getRequest;
}

int interpret_set_level_result(int raw) {
    return levelFromRaw(raw, PROCLOG_SET_RESULT_BASE);
}

int interpret_get_level_result(int raw) {
    return levelFromRaw(raw, PROCLOG_GET_RESULT_BASE);
}

} // extern "C"
