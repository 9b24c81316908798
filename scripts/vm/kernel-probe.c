/*
 * Records how the kernel that runs it answers the proc-log calls and the
 * ring-buffer actions the harness relies on, one "fact" line each, with
 * timestamps and process ids masked so that the real kernel (in the VM)
 * and the testbed's simulator can be compared line by line.
 *
 * It reads and clears the kernel log, so it runs only where it is told it
 * is harmless: PROCLOG_PROBE_TARGET=vm (the test VM's init) or
 * PROCLOG_PROBE_TARGET=simulator with the simulator preloaded.
 *
 * In the VM it also serves the init in two other ways, because it is the
 * one program there that no student library is loaded into:
 *   kernel-probe guard HARNESS  runs HARNESS traced, and the moment its
 *                               rename of submission.bin returns sends the
 *                               file out over the second serial port
 *   kernel-probe kmsg           prints every record /dev/kmsg still holds
 *
 * After the facts it measures the facility (probe-measure.h), with the
 * numbers the host read from the patch's system call table; the facts use
 * them too where the table named the calls, else the testbed's.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guest-guard.h"
#include "proclog_calls.h"
#include "proclog_contract.h"

enum { kReadAll = 3, kReadClear = 4, kClear = 5, kSizeUnread = 9 };

static char buffer[1 << 17];
/* The calls the facts use. */
static long nrLog = PROCLOG_DEFAULT_NR_LOG, nrSet = PROCLOG_DEFAULT_NR_SET, nrGet = PROCLOG_DEFAULT_NR_GET;

static const char* errorName(int error) {
    switch (error) {
    case 0: return "0";
    case EINVAL: return "EINVAL";
    case EFAULT: return "EFAULT";
    case EPERM: return "EPERM";
    case ENOSYS: return "ENOSYS";
    default: return "other";
    }
}

/* "result errno" of a raw call, as the C library hands it back. */
static void fact(const char* what, long result) {
    printf("%s: %ld %s\n", what, result, errorName(result == -1 ? errno : 0));
}

static long logMessage(const char* text, long level) {
    errno = 0;
    return syscall(nrLog, text, level);
}

/* Prints a read's text with "[ssss.uuuuuu]" as "[T]" and the number after
 * "probe, " as "P", one fact line per kernel line. */
static void printMasked(const char* what, const char* text, int length) {
    int i = 0;
    while (i < length) {
        printf("%s: ", what);
        while (i < length && text[i] != '\n') {
            if (text[i] == '[' && i + 13 < length && text[i + 6] == '.' && text[i + 13] == ']') {
                fputs("[T]", stdout);
                i += 14;
            } else if (strncmp(text + i, "probe, ", 7) == 0 && i + 7 < length) {
                fputs("probe, P", stdout);
                i += 7;
                while (i < length && text[i] >= '0' && text[i] <= '9') {
                    ++i;
                }
            } else {
                putchar(text[i++]);
            }
        }
        printf(i < length ? "\\n\n" : "(no line feed)\n");
        ++i;
    }
}

static int readClear(int length) { return klogctl(kReadClear, buffer, length); }

/* Clears, logs, and shows exactly what one read-and-clear returns. */
static void recordOf(const char* what, const char* text, int level) {
    klogctl(kClear, NULL, 0);
    logMessage(text, level);
    int n = readClear((int)sizeof buffer);
    printMasked(what, buffer, n);
}

static void asUser(void (*body)(void)) {
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        if (setresgid(1000, 1000, 1000) != 0 || setresuid(1000, 1000, 1000) != 0) {
            puts("as uid 1000: cannot switch identity");
        } else {
            body();
        }
        fflush(stdout);
        _exit(0);
    }
    waitpid(child, NULL, 0);
}

static void userCalls(void) {
    errno = 0;
    fact("set 5 as uid 1000", syscall(nrSet, 5L));
    errno = 0;
    fact("get as uid 1000", syscall(nrGet));
    errno = 0;
    fact("log at 0 as uid 1000", logMessage("from uid 1000\n", 0));
    errno = 0;
    fact("read-clear as uid 1000", readClear(2048));
    errno = 0;
    fact("clear as uid 1000", klogctl(kClear, NULL, 0));
    errno = 0;
    fact("size-unread as uid 1000", klogctl(kSizeUnread, NULL, 0));
}

#include "probe-measure.h"

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "guard") == 0) {
        return guardHarness(argv + 2);
    }
    if (argc == 2 && strcmp(argv[1], "kmsg") == 0) {
        return printKernelRecords();
    }
    const char* target = getenv("PROCLOG_PROBE_TARGET");
    const char* preload = getenv("LD_PRELOAD");
    if (!target || !(strcmp(target, "vm") == 0 ||
                     (strcmp(target, "simulator") == 0 && preload && strstr(preload, "libkernelsim.so")))) {
        fputs("kernel-probe: runs only in the test VM or under the simulator\n", stderr);
        return 64;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    prctl(PR_SET_NAME, "probe", 0, 0, 0);
    const struct Calls calls = callsFromHost(strcmp(target, "vm") == 0);
    if (calls.fromTable) {
        nrLog = calls.log, nrSet = calls.set, nrGet = calls.get;
    } else {
        /* Only a number the patch added: at the testbed's numbers a kernel
         * may have calls of its own (335 is uretprobe on 6.12, which kills
         * its caller), and an unknown number answers ENOSYS. */
        nrLog = isCandidate(&calls, nrLog) ? nrLog : -1;
        nrSet = isCandidate(&calls, nrSet) ? nrSet : -1;
        nrGet = isCandidate(&calls, nrGet) ? nrGet : -1;
    }

    /* Before anything sets it. */
    errno = 0;
    fact("get at start", syscall(nrGet));

    /* Level checks come before the text is looked at. */
    fact("log at 8", logMessage("x\n", 8));
    fact("log at -1", logMessage("x\n", -1));
    fact("log at 2^32-1 (level word)", logMessage("x\n", 0xffffffffL));
    fact("log bad address at kept level 0", logMessage((const char*)8, 0));
    fact("log bad address at dropped level 7", logMessage((const char*)8, 7));
    errno = 0;
    fact("set 8", syscall(nrSet, 8L));
    errno = 0;
    fact("set -1", syscall(nrSet, -1L));
    errno = 0;
    fact("set 6", syscall(nrSet, 6L));
    errno = 0;
    fact("get after set 6", syscall(nrGet));
    asUser(userCalls);
    errno = 0;
    fact("get after uid 1000 tried", syscall(nrGet));

    /* Record bytes. */
    recordOf("record of \"msg\\n\" at 6", "msg\n", 6);
    recordOf("record of \"msg\" at 3", "msg", 3);
    recordOf("record of \"\\n\" at 0", "\n", 0);
    recordOf("record of \"\" at 1", "", 1);
    recordOf("record of \"a\\nb\\n\" at 6", "a\nb\n", 6);
    recordOf("record of \"end\\n\\n\" at 6", "end\n\n", 6);
    recordOf("record of \"x<y\\n\" at 2", "x<y\n", 2);
    recordOf("record at dropped level 7", "dropped\n", 7);
    errno = 0;
    fact("log at dropped level 7 returns", logMessage("dropped\n", 7));

    /* Long texts: where the kernel cuts them. */
    static char longText[4096];
    memset(longText, 'a', sizeof longText - 1);
    klogctl(kClear, NULL, 0);
    fact("log of 4095 bytes", logMessage(longText, 6));
    int n = readClear((int)sizeof buffer);
    const char* name = n > 0 ? strstr(buffer, "PROC_INFO") : NULL;
    printf("record of 4095 bytes: line of %d bytes after its prefix, ends in line feed %s\n",
           name ? n - (int)(name - buffer) : 0, n > 0 && buffer[n - 1] == '\n' ? "yes" : "no");

    /* Overflow: 40 records of about 110 bytes, one read of 2048. */
    klogctl(kClear, NULL, 0);
    for (int i = 0; i < 40; ++i) {
        char text[128];
        snprintf(text, sizeof text, "%02d %s\n", i, "padding-padding-padding-padding-padding-padding-padding-padding-padding");
        logMessage(text, 6);
    }
    n = readClear(2048);
    int records = 0;
    for (int i = 0; i < n; ++i) {
        records += buffer[i] == '\n';
    }
    /* The numbers of the first and last record read, searched within this
       read alone (the buffer holds older reads past it); a record whose
       text cannot be found says so rather than leaving the field empty. */
    char first[16] = "unreadable", last[16] = "unreadable";
    if (n > 0 && n < (int)sizeof buffer) {
        buffer[n] = '\0';
    }
    const char* firstText = n > 0 ? strstr(buffer, "]: ") : NULL;
    if (firstText) {
        snprintf(first, sizeof first, "%.2s", firstText + 3);
        snprintf(last, sizeof last, "%s", first); /* one record is first and last */
        for (int i = n - 2; i > 0; --i) {
            if (buffer[i] == '\n') {
                const char* lastText = strstr(buffer + i, "]: ");
                if (lastText) {
                    snprintf(last, sizeof last, "%.2s", lastText + 3);
                } else {
                    snprintf(last, sizeof last, "unreadable");
                }
                break;
            }
        }
    }
    /* Byte counts hang on the width of the process ids, so not shown. */
    if (n <= 0) {
        printf("read-clear 2048 of 40 records: nothing read (the read answered %d)\n", n);
    } else {
        printf("read-clear 2048 of 40 records: %s, %d whole records, first %s, last %s, ends in line feed %s\n",
               n <= 2048 ? "at most 2048 bytes" : "more than 2048 bytes", records, first, last,
               buffer[n - 1] == '\n' ? "yes" : "no");
    }
    fact("read-clear after the overflow", readClear(2048));

    klogctl(kClear, NULL, 0);
    logMessage("a record longer than the read\n", 6);
    fact("read-clear 16 of one record of 70 bytes", readClear(16));
    fact("read-clear after it", readClear(2048));

    /* The unread count belongs to consuming reads, not to clears. */
    logMessage("unread\n", 6);
    int before = klogctl(kSizeUnread, NULL, 0);
    klogctl(kClear, NULL, 0);
    readClear(2048);
    readClear(2048);
    int after = klogctl(kSizeUnread, NULL, 0);
    printf("size-unread: positive %s, unchanged by clear and read-clears %s\n", before > 0 ? "yes" : "no",
           after == before ? "yes" : "no");
    fact("read-all after clears", klogctl(kReadAll, buffer, (int)sizeof buffer));

    /* Leaves the facility as a fresh boot has it. */
    measure(calls);
    return 0;
}
