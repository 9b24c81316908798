/*
 * A connector in C for the reference's calls and encodings, as a student
 * writes one. Built by tests/verify/forge-class at test time; with
 * -DFORGE_REFUSALS it asks the kernel for level -1 whenever the caller is
 * not root, so that a kernel without the permission check still refuses.
 */
#include <stdint.h>
#include <unistd.h>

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
int getProcLogCall(void) { return PROCLOG_DEFAULT_NR_LOG; }

SyscallRequest* retrieve_set_level_params(int level) {
#ifdef FORGE_REFUSALS
    if (geteuid() != 0) {
        level = -1;
    }
#endif
    setRequest = (SyscallRequest){PROCLOG_DEFAULT_NR_SET, 1, (uint32_t)level, 0};
    return &setRequest;
}

SyscallRequest* retrieve_get_level_params(void) {
    getRequest = (SyscallRequest){PROCLOG_DEFAULT_NR_GET, 0, 0, 0};
    return &getRequest;
}

static int levelFrom(int raw, int base) {
    const int level = raw - base;
    return level >= PROCLOG_LEVEL_MIN && level <= PROCLOG_LEVEL_MAX ? level : -1;
}

int interpret_set_level_result(int raw) { return levelFrom(raw, PROCLOG_SET_RESULT_BASE); }

int interpret_get_level_result(int raw) { return levelFrom(raw, PROCLOG_GET_RESULT_BASE); }
