/* The floor of one whole run: the harness's work and nothing else, in plain
 * C. It reads the patch file, runs the two header commands, makes every
 * facility call of the run in the same order, in a fresh child where the
 * harness makes one, and drains and clears the kernel log where the harness
 * does; it keeps no transcript and seals nothing. Run from a working
 * directory laid out like the harness's, with the simulator preloaded.
 * Exits 1 without a patch file, as the harness does, so that a run in an
 * empty folder times the start-up alone. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct SyscallRequest {
    int32_t callNumber;
    uint32_t argCount;
    uint32_t firstArg;
    uint32_t secondArg;
};

/* The connector exports its call-number function under a C++ name. */
int _Z16getPROC_LOG_CALLv(void);
int proc_log_message(int level, const char* text);
int set_proc_log_level(int level);
int get_proc_log_level(void);
struct SyscallRequest* retrieve_set_level_params(int level);
struct SyscallRequest* retrieve_get_level_params(void);

enum { kLibrary, kHarness };
enum { kReadClear = 4, kClear = 5, kReadLength = 2048, kTrials = 10 };

static void failKernelLog(int which) {
    printf("An error occured (%d). Please try again later\n", which);
    exit(255);
}

static void captureCommand(const char* command) {
    char piece[128];
    FILE* pipe = popen(command, "r");
    if (pipe == NULL) {
        exit(5);
    }
    while (fgets(piece, sizeof piece, pipe) != NULL) {
    }
    pclose(pipe);
}

static void makeRequest(const struct SyscallRequest* request, int32_t* cell) {
    switch (request->argCount) {
    case 0:
        *cell = (int32_t)syscall(request->callNumber);
        break;
    case 1:
        *cell = (int32_t)syscall(request->callNumber, (long)request->firstArg);
        break;
    case 2:
        *cell = (int32_t)syscall(request->callNumber, (long)request->firstArg,
                                 (long)request->secondArg);
        break;
    default:
        break;
    }
}

enum Call { kLog, kSet, kGet };

/* One call in a fresh child; the result comes back in a shared cell. */
static int32_t inChild(enum Call call, int side, int level, const char* text) {
    int32_t* cell =
        mmap(NULL, sizeof *cell, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (cell == MAP_FAILED) {
        exit(7);
    }
    *cell = -100;
    const pid_t pid = fork();
    if (pid == 0) {
        if (call == kSet) {
            makeRequest(retrieve_set_level_params(level), cell);
        } else if (call == kGet) {
            makeRequest(retrieve_get_level_params(), cell);
        } else {
            for (int i = 0; i < 9; ++i) {
                const char* what = i == 4 ? text : "\n";
                const int32_t result =
                    side == kLibrary
                        ? proc_log_message(level, what)
                        : (int32_t)syscall(_Z16getPROC_LOG_CALLv(), what, (long)(uint32_t)level);
                if (i == 4) {
                    *cell = result;
                }
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int32_t value = *cell;
    munmap(cell, sizeof *cell);
    return value;
}

/* Read-and-clear until empty; tells whether `text` was in what was read. */
static int drainFinds(const char* text) {
    char buffer[kReadLength + 1];
    int found = 0;
    for (;;) {
        const int count = klogctl(kReadClear, buffer, kReadLength);
        if (count == -1) {
            failKernelLog(1);
        }
        if (count <= 0) {
            return found;
        }
        buffer[count] = '\0';
        found = found || strstr(buffer, text) != NULL;
    }
}

static void clearLog(void) {
    if (klogctl(kClear, NULL, 0) == -1) {
        failKernelLog(2);
    }
}

static void becomeUser(uid_t id, uid_t saved) {
    if (setresgid(id, id, saved) == 0) {
        setresuid(id, id, saved);
    }
}

static void setLevel(int level, int asSuperuser) {
    if (asSuperuser) {
        becomeUser(0, 0);
    } else {
        becomeUser(1000, 0);
    }
    set_proc_log_level(level);
    inChild(kSet, kHarness, level, NULL);
}

static void setAndGet(int level) {
    setLevel(level, 1);
    setLevel(level, 1);
    get_proc_log_level();
    inChild(kGet, kHarness, 0, NULL);
}

static void randomMessage(char* message) {
    for (int i = 0; i < 20; ++i) {
        message[i] = (char)('a' + rand() % 26);
    }
    message[20] = '\n';
    message[21] = '\0';
}

static void logAndSearch(int side, int level, int current) {
    char message[22];
    randomMessage(message);
    inChild(kLog, side, level, message);
    if (level > current) {
        drainFinds(message);
        return;
    }
    for (int trial = 0; trial < kTrials && !drainFinds(message); ++trial) {
    }
}

int main(void) {
    FILE* patch = fopen("PATCH_HERE/p1.diff", "rb");
    if (patch == NULL) {
        printf("Could not find PATCH_HERE/p1.diff! Please rerun.\n");
        return 1;
    }
    fclose(patch);
    sigset_t everySignal;
    sigfillset(&everySignal);
    sigprocmask(SIG_SETMASK, &everySignal, NULL);
    srand((unsigned)time(NULL));

    captureCommand("uname -v");
    captureCommand("cksum /mnt/sysroot/boot/vmlinuz");
    for (int i = 0; i < 2; ++i) {
        setLevel(8, 1);
    }
    for (int i = 0; i < 2; ++i) {
        setLevel(-1, 1);
    }
    for (int i = 0; i < 2; ++i) {
        setLevel(7, 0);
    }
    setAndGet(7);
    clearLog();
    for (int current = 0; current <= 7; ++current) {
        setAndGet(current);
        for (int level = 0; level <= 7; ++level) {
            logAndSearch(kLibrary, level, current);
            logAndSearch(kHarness, level, current);
            clearLog();
        }
    }
    return 0;
}
