/*
 * The connector of tests/vm/patches/other-encoding.diff: the reference's
 * calls and requests, with get's answer encoded as (level << 4) | 9. Its
 * numbers are the testbed's, as the VM's init gives them (proclog_calls.h).
 * Built by tests/vm/run-fixtures at test time:
 *   cc -shared -fPIC -I testbed/contract -o libconnector.so other-encoding-connector.c
 */
#include <stdint.h>

#include "proclog_calls.h"
#include "proclog_contract.h"

typedef struct {
    int32_t callNumber;
    uint32_t argCount;
    uint32_t firstArg;
    uint32_t secondArg;
} SyscallRequest;

static SyscallRequest setRequest;
static SyscallRequest getRequest;

/* The harness declares it in C++: it is found by its C++ name. */
int getProcLogCall(void) __asm__("_Z16getPROC_LOG_CALLv");
int getProcLogCall(void) { return (int)proclogCallsFromEnvironment(NULL).log; }

SyscallRequest* retrieve_set_level_params(int level) {
    setRequest = (SyscallRequest){(int32_t)proclogCallsFromEnvironment(NULL).set, 1, (uint32_t)level, 0};
    return &setRequest;
}

SyscallRequest* retrieve_get_level_params(void) {
    getRequest = (SyscallRequest){(int32_t)proclogCallsFromEnvironment(NULL).get, 0, 0, 0};
    return &getRequest;
}

int interpret_set_level_result(int raw) {
    const int level = raw - PROCLOG_SET_RESULT_BASE;
    return level >= PROCLOG_LEVEL_MIN && level <= PROCLOG_LEVEL_MAX ? level : -1;
}

int interpret_get_level_result(int raw) {
    const int level = raw >> 4;
    return raw >= 0 && (raw & 0xf) == 9 && level <= PROCLOG_LEVEL_MAX ? level : -1;
}
