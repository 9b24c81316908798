/*
 * The probe's measurement of the facility, part of kernel-probe: what the
 * kernel delivers at every level, and whether it refuses the sets it must,
 * from raw system calls and the probe's own reads of the kernel log alone,
 * so that no student code (the connector's decoding included) enters it.
 * The block it prints, closed by "measurement end", is read on the host by
 * tools/vm/measurement.cpp, whose header gives the grammar.
 *
 * The numbers come from the host, which read them from the patch's own
 * system call table, on the kernel command line:
 *   proclog_calls=LOG,SET,GET        the table named the three calls
 *   proclog_candidates=N,...|none    it did not: the probe tells them
 *                                    apart by what they do
 * Without either (the simulator, a boot by hand), the testbed's numbers
 * (proclog_calls.h: PROCLOG_CALLS, else its defaults).
 */
#include <sys/syscall.h>

enum { kMaxCandidates = 16, kTries = 2, kLevels = 8, kLevelBefore = 3, kSearchReads = 10 };

struct Calls {
    long log, set, get; /* -1: none found */
    int fromTable;
    long candidates[kMaxCandidates];
    int candidateCount;
};

static char commandLine[4096];

/* The value of " NAME=" on the kernel command line, or NULL. */
static const char* commandLineValue(const char* name) {
    size_t length = strlen(name);
    for (const char* at = commandLine; (at = strstr(at, name)) != NULL; at += length) {
        if ((at == commandLine || at[-1] == ' ') && at[length] == '=') {
            return at + length + 1;
        }
    }
    return NULL;
}

/* Up to `most` comma-separated numbers; stops at the first other byte. */
static int numbersOf(const char* text, long* numbers, int most) {
    int count = 0;
    while (count < most && *text >= '0' && *text <= '9') {
        char* end = NULL;
        numbers[count++] = strtol(text, &end, 10);
        text = *end == ',' ? end + 1 : end;
    }
    return count;
}

static struct Calls callsFromHost(int inVm) {
    const struct ProclogCalls testbed = proclogCallsFromEnvironment(NULL);
    struct Calls calls = {testbed.log, testbed.set, testbed.get, 1, {0}, 0};
    FILE* file = inVm ? fopen("/proc/cmdline", "r") : NULL;
    if (!file) {
        return calls;
    }
    size_t n = fread(commandLine, 1, sizeof commandLine - 1, file);
    fclose(file);
    commandLine[n] = '\0';
    commandLine[strcspn(commandLine, "\n")] = '\0';
    const char* named = commandLineValue("proclog_calls");
    const char* candidates = commandLineValue("proclog_candidates");
    long three[3];
    if (named && numbersOf(named, three, 3) == 3) {
        calls.log = three[0], calls.set = three[1], calls.get = three[2];
    } else if (candidates) {
        calls.log = calls.set = calls.get = -1;
        calls.fromTable = 0;
        calls.candidateCount = numbersOf(candidates, calls.candidates, kMaxCandidates);
    }
    return calls;
}

static int isCandidate(const struct Calls* calls, long number) {
    for (int i = 0; i < calls->candidateCount; ++i) {
        if (calls->candidates[i] == number) {
            return 1;
        }
    }
    return 0;
}

static long rawCall(long number, long a, long b) {
    errno = 0;
    return number < 0 ? (errno = ENOSYS, -1) : syscall(number, a, b);
}

static int clearLog(void) { return klogctl(kClear, NULL, 0); }

/* Whether the last read holds `text` in a kernel record (facility 0:
 * "<N>" with N below 8); a record written from user space has its own. */
static int inKernelRecord(const char* text, int length) {
    const char* line = buffer;
    const char* end = buffer + length;
    while (line < end) {
        const char* next = memchr(line, '\n', (size_t)(end - line));
        next = next ? next + 1 : end;
        if (line[0] == '<' && line[1] >= '0' && line[1] <= '7' && line[2] == '>') {
            const char* found = memmem(line, (size_t)(next - line), text, strlen(text));
            if (found) {
                return 1;
            }
        }
        line = next;
    }
    return 0;
}

static long logRaw(const struct Calls* calls, const char* text, long level) {
    return rawCall(calls->log, (long)text, level);
}

/* At the current level, a message at each level 0..7, then as many reads
 * as the harness makes in its search for one message: a kernel that
 * delivers a little late is measured delivering, as the harness finds it. */
static void patternOnce(const struct Calls* calls, const char* tag, int try, char pattern[kLevels + 1]) {
    char texts[kLevels][64];
    clearLog();
    for (int level = 0; level < kLevels; ++level) {
        snprintf(texts[level], sizeof texts[level], "measure %s try %d level %d.", tag, try, level);
        char line[72];
        snprintf(line, sizeof line, "%s\n", texts[level]);
        logRaw(calls, line, level);
        pattern[level] = 'S';
    }
    pattern[kLevels] = '\0';
    for (int search = 0; search < kSearchReads; ++search) {
        int n = readClear((int)sizeof buffer);
        int missing = 0;
        for (int level = 0; level < kLevels; ++level) {
            if (pattern[level] == 'S' && n > 0 && inKernelRecord(texts[level], n)) {
                pattern[level] = 'D';
            }
            missing += pattern[level] == 'S';
        }
        if (missing == 0) {
            break;
        }
    }
}

static long userSetLevel;
static long userSetCall;
static void userSet(void) { rawCall(userSetCall, userSetLevel, 0); }

/* Two tries of: set `before` as root (unless negative), then `attempt`, then
 * the pattern; '?' where the tries disagree. */
static void measuredPattern(const struct Calls* calls, const char* tag, long before, void (*attempt)(long),
                            long argument, char pattern[kLevels + 1]) {
    char tries[kTries][kLevels + 1];
    for (int try = 0; try < kTries; ++try) {
        if (before >= 0) {
            rawCall(calls->set, before, 0);
        }
        attempt(argument);
        patternOnce(calls, tag, try, tries[try]);
    }
    for (int level = 0; level <= kLevels; ++level) {
        pattern[level] = tries[0][level] == tries[1][level] ? tries[0][level] : '?';
    }
}

static const struct Calls* measuring;
static void setAsRoot(long level) { rawCall(measuring->set, level, 0); }
static void setAsUser(long level) {
    userSetCall = measuring->set;
    userSetLevel = level;
    asUser(userSet);
}

/* Which candidate logs, which gets and which sets, by what each does. */
static void tellApart(struct Calls* calls) {
    const long* candidate = calls->candidates;
    const int count = calls->candidateCount;
    char text[64];
    for (int i = 0; i < count && calls->log < 0; ++i) {
        snprintf(text, sizeof text, "measure which logs %d.\n", i);
        clearLog();
        rawCall(candidate[i], (long)text, 0);
        int n = readClear((int)sizeof buffer);
        text[strlen(text) - 1] = '\0';
        if (n > 0 && inKernelRecord(text, n)) {
            calls->log = candidate[i];
        }
    }
    /* A get answers the same twice; a set changes what it answers. */
    for (int s = 0; s < count && calls->set < 0; ++s) {
        for (int g = 0; g < count && calls->set < 0; ++g) {
            if (s == g || candidate[s] == calls->log || candidate[g] == calls->log) {
                continue;
            }
            long first = rawCall(candidate[g], 0, 0);
            long again = rawCall(candidate[g], 0, 0);
            if (first != again || (first == -1 && errno != 0)) {
                continue;
            }
            rawCall(candidate[s], 2, 0);
            long atTwo = rawCall(candidate[g], 0, 0);
            rawCall(candidate[s], 5, 0);
            long atFive = rawCall(candidate[g], 0, 0);
            if (atTwo != atFive) {
                calls->set = candidate[s];
                calls->get = candidate[g];
            }
        }
    }
    /* Without a get, a set is what changes what is delivered. */
    for (int s = 0; s < count && calls->set < 0 && calls->log >= 0; ++s) {
        if (candidate[s] == calls->log) {
            continue;
        }
        struct Calls trial = *calls;
        char low[kLevels + 1], high[kLevels + 1];
        trial.set = candidate[s];
        rawCall(trial.set, 0, 0);
        patternOnce(&trial, "which sets", 0, low);
        rawCall(trial.set, 7, 0);
        patternOnce(&trial, "which sets", 1, high);
        if (strcmp(low, high) != 0) {
            calls->set = trial.set;
        }
    }
}

static void printCall(const char* kind, long number) {
    if (number < 0) {
        printf(" %s none", kind);
    } else {
        printf(" %s %ld", kind, number);
    }
}

static const char* existsWord(long number, long result) {
    return number >= 0 && !(result == -1 && errno == ENOSYS) ? "yes" : "no";
}

static void measure(struct Calls calls) {
    if (!calls.fromTable) {
        tellApart(&calls);
    }
    fputs("calls:", stdout);
    printCall("log", calls.log);
    printCall("set", calls.set);
    printCall("get", calls.get);
    printf("\ncalls from: %s\n", calls.fromTable ? "table" : "behaviour");
    /* Harmless calls each: a get, a set of the default, a log the default
     * level suppresses. */
    long result = rawCall(calls.get, 0, 0);
    const char* getExists = existsWord(calls.get, result);
    result = rawCall(calls.set, PROCLOG_DEFAULT_LEVEL, 0);
    const char* setExists = existsWord(calls.set, result);
    result = logRaw(&calls, "measure exists\n", PROCLOG_LEVEL_MAX);
    const char* logExists = existsWord(calls.log, result);
    printf("exists: log %s set %s get %s\n", logExists, setExists, getExists);
    if (strcmp(logExists, "yes") == 0 && strcmp(setExists, "yes") == 0) {
        measuring = &calls;
        char pattern[kLevels + 1], tag[32];
        for (long level = 0; level < kLevels; ++level) {
            snprintf(tag, sizeof tag, "at %ld", level);
            measuredPattern(&calls, tag, -1, setAsRoot, level, pattern);
            printf("delivery at level %ld: %s\n", level, pattern);
        }
        measuredPattern(&calls, "user set", kLevelBefore, setAsUser, PROCLOG_LEVEL_MAX, pattern);
        printf("delivery after set %d as uid 1000 (level was %d): %s\n", PROCLOG_LEVEL_MAX, kLevelBefore,
               pattern);
        measuredPattern(&calls, "set above", kLevelBefore, setAsRoot, PROCLOG_LEVEL_MAX + 1, pattern);
        printf("delivery after set %d (level was %d): %s\n", PROCLOG_LEVEL_MAX + 1, kLevelBefore, pattern);
        measuredPattern(&calls, "set below", kLevelBefore, setAsRoot, -1, pattern);
        printf("delivery after set -1 (level was %d): %s\n", kLevelBefore, pattern);
    }
    puts("measurement end");
    rawCall(calls.set, PROCLOG_DEFAULT_LEVEL, 0);
    clearLog();
}
