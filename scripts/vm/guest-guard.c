/*
 * The guest init's guard over the harness, part of kernel-probe (the one
 * program in the VM that no student library is loaded into).
 *
 * The student's libraries run inside the harness, so anything they do
 * after the harness's own rename of submission.bin (destructors above all)
 * could put another file there before the init sends it. The guard stops
 * the harness's process (each of its threads) at every system call; at the
 * exit of its first rename onto submission.bin it is still stopped, so the
 * file read then is the one that rename put in place. It goes out over the
 * second serial port at once, and its sum to the console ("vm: taken CRC
 * LENGTH"). Any later rename onto submission.bin there is told ("vm: guard:
 * replaced ..."), never sent. The processes the harness forks are traced
 * too, so that they die with the tracer, but not stopped at their calls: a
 * stop costs the run time, and they have ended before the harness renames.
 *
 * The tracer is a child that attaches to its parent, which then becomes the
 * harness by exec: the init's watchdog keeps watching the harness's own
 * process and its children. When the tracer is gone its tracees die
 * (PTRACE_O_EXITKILL), so killing it cannot free the harness.
 */
#define _GNU_SOURCE
#include "guest-guard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define GUARD_TRACEES 64

static void tell(const char* format, ...) {
    static int console = -1;
    if (console < 0) {
        console = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    if ((size_t)length > sizeof line - 2) {
        length = (int)sizeof line - 2;
    }
    line[length++] = '\n';
    if (console >= 0 && write(console, line, (size_t)length) < 0) {
        return;
    }
}

/* The POSIX cksum CRC, so that the console's sum compares with the host's. */
static uint32_t cksumOf(const unsigned char* data, size_t length) {
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= (uint32_t)data[i] << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    for (size_t n = length; n > 0; n >>= 8) {
        crc ^= (uint32_t)(n & 0xff) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return ~crc;
}

static int writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return -1;
        }
        data += written;
        length -= (size_t)written;
    }
    return 0;
}

/* Sends the file at PATH (the renamed submission.bin, seen as the renaming
 * process sees it); 0 when it went out whole. */
static int sendSubmission(const char* path) {
    static unsigned char content[1 << 20];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        tell("vm: guard: submission.bin cannot be opened after its rename: %s", strerror(errno));
        return -1;
    }
    size_t length = 0;
    ssize_t got;
    while (length < sizeof content && (got = read(fd, content + length, sizeof content - length)) > 0) {
        length += (size_t)got;
    }
    close(fd);
    if (length == sizeof content) {
        tell("vm: guard: submission.bin is larger than %zu bytes; not sent", sizeof content);
        return -1;
    }
    int serial = open("/dev/ttyS1", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (serial < 0 || writeAll(serial, content, length) != 0) {
        tell("vm: guard: submission.bin cannot be sent: %s", strerror(errno));
        return -1;
    }
    close(serial);
    tell("vm: taken %u %zu", cksumOf(content, length), length);
    return 0;
}

/* Whether a rename-family call put a file named submission.bin in place;
 * if so, its path as the tracer can open it in `where`: the target path
 * taken from the directory the call named (its working directory or a
 * directory descriptor), both read through /proc. */
static int renamesOntoSubmission(pid_t pid, const struct __ptrace_syscall_info* entry, char* where,
                                 size_t size) {
    unsigned long long target;
    long long directory = AT_FDCWD;
    switch (entry->entry.nr) {
    case SYS_rename: target = entry->entry.args[1]; break;
    case SYS_renameat:
    case SYS_renameat2:
        target = entry->entry.args[3];
        directory = (int)entry->entry.args[2];
        break;
    default: return 0;
    }
    /* Word by word: the test kernel has no process_vm_readv. */
    char path[4096] = {0};
    size_t got = 0;
    while (got < sizeof path - sizeof(long)) {
        errno = 0;
        long word = ptrace(PTRACE_PEEKDATA, pid, (void*)(uintptr_t)(target + got), 0);
        if (errno != 0) {
            snprintf(where, size, "/nonexistent");
            return 1; /* unreadable: counted, so that it cannot hide */
        }
        memcpy(path + got, &word, sizeof word);
        if (memchr(&word, '\0', sizeof word)) {
            break;
        }
        got += sizeof word;
    }
    const char* base = strrchr(path, '/');
    if (strcmp(base ? base + 1 : path, "submission.bin") != 0) {
        return 0;
    }
    if (path[0] == '/') {
        snprintf(where, size, "%s", path);
    } else if (directory == AT_FDCWD) {
        snprintf(where, size, "/proc/%d/cwd/%s", (int)pid, path);
    } else {
        snprintf(where, size, "/proc/%d/fd/%lld/%s", (int)pid, directory, path);
    }
    return 1;
}

struct Tracee {
    pid_t pid;
    int ofHarness; /* a thread of the harness's own process */
    struct __ptrace_syscall_info entry; /* the call it is in, when at its exit */
};

/* The thread group a thread belongs to, from /proc; 0 when unreadable. */
static pid_t threadGroupOf(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "re");
    if (!status) {
        return 0;
    }
    char line[256];
    pid_t group = 0;
    while (fgets(line, sizeof line, status)) {
        if (sscanf(line, "Tgid: %d", &group) == 1) {
            break;
        }
    }
    fclose(status);
    return group;
}

static struct Tracee* traceeOf(struct Tracee* tracees, pid_t pid, pid_t harness) {
    struct Tracee* unused = NULL;
    for (int i = 0; i < GUARD_TRACEES; ++i) {
        if (tracees[i].pid == pid) {
            return &tracees[i];
        }
        if (!unused && tracees[i].pid == 0) {
            unused = &tracees[i];
        }
    }
    if (unused) {
        memset(unused, 0, sizeof *unused);
        unused->pid = pid;
        unused->ofHarness = pid == harness || threadGroupOf(pid) == harness;
    }
    return unused;
}

static void forget(struct Tracee* tracees, pid_t pid) {
    for (int i = 0; i < GUARD_TRACEES; ++i) {
        if (tracees[i].pid == pid) {
            tracees[i].pid = 0;
        }
    }
}

/* The tracer's whole life: ends when the harness has. */
static int traceHarness(pid_t harness, int ready) {
    const long options = PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE |
                         PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK;
    int status;
    if (ptrace(PTRACE_SEIZE, harness, 0, options) != 0 || ptrace(PTRACE_INTERRUPT, harness, 0, 0) != 0 ||
        waitpid(harness, &status, __WALL) != harness || ptrace(PTRACE_SYSCALL, harness, 0, 0) != 0) {
        tell("vm: guard: cannot trace the harness: %s", strerror(errno));
        return 1;
    }
    if (write(ready, "", 1) != 1) {
        return 1;
    }
    close(ready);
    static struct Tracee tracees[GUARD_TRACEES];
    static char renamed[4200];
    int renames = 0;
    for (;;) {
        pid_t pid = waitpid(-1, &status, __WALL);
        if (pid < 0) {
            return errno == ECHILD ? 0 : 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            forget(tracees, pid);
            if (pid == harness) {
                if (renames == 0) {
                    tell("vm: guard: the harness ended without renaming onto submission.bin");
                }
                return 0; /* whatever it left behind dies with the tracer */
            }
            continue;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        int signal = WSTOPSIG(status);
        int event = status >> 16;
        int inject = 0;
        if (signal == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info;
            struct Tracee* tracee = traceeOf(tracees, pid, harness);
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && tracee) {
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    tracee->entry = info;
                } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && info.exit.rval == 0 &&
                           tracee->entry.op == PTRACE_SYSCALL_INFO_ENTRY &&
                           renamesOntoSubmission(pid, &tracee->entry, renamed, sizeof renamed)) {
                    if (++renames == 1) {
                        sendSubmission(renamed);
                    } else {
                        tell("vm: guard: submission.bin replaced again by process %d (rename %d)", (int)pid,
                             renames);
                    }
                }
            } else if (!tracee) {
                tell("vm: guard: more than %d processes at once; process %d not followed", GUARD_TRACEES,
                     (int)pid);
                ptrace(PTRACE_DETACH, pid, 0, 0);
                continue;
            }
        } else if (event != 0) {
            /* a new tracee's first stop, a fork or clone, our own interrupt */
        } else {
            inject = signal;
        }
        /* Only the harness's own process is stopped at its system calls:
         * the submission is renamed there, and every stop costs the run
         * time. Its children (a fork for each call) run on, still traced,
         * so that they die with the tracer and what they fork is seen. */
        const struct Tracee* known = traceeOf(tracees, pid, harness);
        ptrace(known && !known->ofHarness ? PTRACE_CONT : PTRACE_SYSCALL, pid, 0, inject);
    }
}

/* Becomes HARNESS (argv) once the tracer holds this process. */
int guardHarness(char** harness) {
    int ready[2];
    if (pipe(ready) != 0) {
        tell("vm: guard: no pipe: %s", strerror(errno));
        return 125;
    }
    const pid_t self = getpid();
    const pid_t tracer = fork();
    if (tracer < 0) {
        tell("vm: guard: cannot fork the tracer: %s", strerror(errno));
        return 125;
    }
    if (tracer == 0) {
        close(ready[0]);
        prctl(PR_SET_NAME, "guard", 0, 0, 0);
        _exit(traceHarness(self, ready[1]));
    }
    close(ready[1]);
    char byte;
    if (read(ready[0], &byte, 1) != 1) {
        return 125; /* the tracer said why */
    }
    close(ready[0]);
    tell("vm: clock %lld", (long long)time(NULL));
    execv(harness[0], harness);
    tell("vm: guard: cannot start %s: %s", harness[0], strerror(errno));
    return 127;
}

/*
 * Every record the kernel's log still holds, as /dev/kmsg gives it
 * ("PRIORITY,SEQUENCE,MICROSECONDS,FLAGS;TEXT", the facility in PRIORITY's
 * upper bits), whatever the harness cleared: clearing moves only the
 * syslog reader's start. Records lost to the ring's size are told as "lost".
 */
int printKernelRecords(void) {
    int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        printf("unreadable %s\n", strerror(errno));
        return 1;
    }
    static char record[8192];
    for (;;) {
        ssize_t got = read(fd, record, sizeof record - 1);
        if (got < 0 && errno == EPIPE) {
            printf("lost\n");
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; /* EAGAIN: nothing more */
        }
        record[got] = '\0';
        /* The kernel has escaped the text already; the lines after the
         * first are the record's dictionary, not needed. */
        record[strcspn(record, "\n")] = '\0';
        puts(record);
    }
    close(fd);
    return 0;
}
