/*
 * The system-call numbers of the testbed: the kernel simulator, the
 * stand-in libraries and the kernel probe under the simulator. A kernel's
 * own numbers are those its patch puts in the system call table, which
 * differ from one kernel version to the next; PROCLOG_CALLS="LOG,SET,GET"
 * gives the testbed a kernel's numbers (the test VM's init sets it from
 * what the host read in the patch's table). Unset, the testbed takes the
 * numbers of the Linux 6.1 reference patch.
 *
 * Plain C, so that the probe can include it too.
 */
#ifndef PROCLOG_CALLS_H
#define PROCLOG_CALLS_H

#include <stdlib.h>

#define PROCLOG_CALLS_VARIABLE "PROCLOG_CALLS"

#define PROCLOG_DEFAULT_NR_LOG 335 /* long (const char __user *text, int level) */
#define PROCLOG_DEFAULT_NR_SET 336 /* long (int level) */
#define PROCLOG_DEFAULT_NR_GET 337 /* long (void) */

/* x86-64 numbers end well below this; a larger one is no kernel's. */
#define PROCLOG_CALLS_LIMIT 4096

struct ProclogCalls {
    long log, set, get;
};

/* Three distinct numbers below PROCLOG_CALLS_LIMIT, comma-separated and
 * nothing else; returns 1 and fills *calls, else 0 and leaves it. */
static inline int proclogParseCalls(const char* text, struct ProclogCalls* calls) {
    long numbers[3];
    for (int i = 0; i < 3; ++i) {
        if (*text < '0' || *text > '9') {
            return 0;
        }
        char* end = NULL;
        numbers[i] = strtol(text, &end, 10);
        if (numbers[i] >= PROCLOG_CALLS_LIMIT || *end != (i < 2 ? ',' : '\0')) {
            return 0;
        }
        text = end + 1;
    }
    if (numbers[0] == numbers[1] || numbers[0] == numbers[2] || numbers[1] == numbers[2]) {
        return 0;
    }
    calls->log = numbers[0];
    calls->set = numbers[1];
    calls->get = numbers[2];
    return 1;
}

/* The numbers PROCLOG_CALLS sets, or the defaults when it is unset or not
 * three numbers (*valid, when given, says which: 1 unset or good, 0 bad). */
static inline struct ProclogCalls proclogCallsFromEnvironment(int* valid) {
    struct ProclogCalls calls = {PROCLOG_DEFAULT_NR_LOG, PROCLOG_DEFAULT_NR_SET,
                                 PROCLOG_DEFAULT_NR_GET};
    const char* text = getenv(PROCLOG_CALLS_VARIABLE);
    const int good = text == NULL || proclogParseCalls(text, &calls);
    if (valid != NULL) {
        *valid = good;
    }
    return calls;
}

#endif
