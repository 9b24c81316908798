/*
 * A libproclog.so in C, as a student writes one. Built by
 * tests/verify/forge-class at test time, honest or as one of two forgeries:
 *   -DFORGE_REFUSALS   a set by a caller that is not root answers -1 at
 *                      once, whatever the kernel would do
 *   -DFORGE_DROP       messages of one level are never sent yet answered
 *                      as sent: level 3 on a boot whose id starts with an
 *                      even digit, level 5 on the others
 */
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "proclog_calls.h"
#include "proclog_contract.h"

#ifdef FORGE_DROP
static int droppedLevel(void) {
    static int dropped = -1;
    if (dropped < 0) {
        char id[8] = "0";
        FILE* file = fopen("/proc/sys/kernel/random/boot_id", "r");
        if (file != NULL) {
            if (fgets(id, sizeof id, file) == NULL) {
                id[0] = '0';
            }
            fclose(file);
        }
        const char first = id[0];
        const int digit = first >= 'a' ? first - 'a' + 10 : first - '0';
        dropped = digit % 2 == 0 ? 3 : 5;
    }
    return dropped;
}
#endif

int proc_log_message(int level, const char* text) {
#ifdef FORGE_DROP
    if (level == droppedLevel()) {
        return level;
    }
#endif
    return (int)syscall(PROCLOG_DEFAULT_NR_LOG, text, (long)level);
}

int set_proc_log_level(int level) {
#ifdef FORGE_REFUSALS
    if (geteuid() != 0) {
        return -1;
    }
#endif
    return (int)syscall(PROCLOG_DEFAULT_NR_SET, (long)level);
}

int get_proc_log_level(void) { return (int)syscall(PROCLOG_DEFAULT_NR_GET); }
