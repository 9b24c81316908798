/*
 * Prints the host's time-stamp counter frequency in kHz. Under software
 * emulation the guest reads the host's own counter, and its kernel learns
 * the counter's rate by timing it against the emulated PIT, which fails
 * whenever the host is busy enough to stop the emulator for a few
 * milliseconds: the guest then marks its TSC unstable, runs on a jiffies
 * clock and calibrates a delay loop instead (0.2 to 0.3 s of every boot).
 * Told the rate (tsc_early_khz=), it does neither.
 *
 * The rate is measured against CLOCK_MONOTONIC_RAW over 20 ms, each end
 * read where no preemption split the two clocks' reads; only on x86 with a
 * constant-rate counter, which the caller checks (constant_tsc).
 *
 * Usage: host-tsc-khz
 * Exit status: 0 printed; 1 no usable counter here; 64 usage.
 */
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>

static int64_t nanoseconds(const struct timespec* t) {
    return (int64_t)t->tv_sec * 1000000000 + t->tv_nsec;
}

/* One reading of both clocks: the TSC taken between two clock reads that
 * lie closest together of a few tries. */
static void readBoth(int64_t* ns, uint64_t* tsc) {
    int64_t best = INT64_MAX;
    for (int i = 0; i < 16; ++i) {
        struct timespec before;
        struct timespec after;
        clock_gettime(CLOCK_MONOTONIC_RAW, &before);
        const uint64_t counter = __rdtsc();
        clock_gettime(CLOCK_MONOTONIC_RAW, &after);
        const int64_t spread = nanoseconds(&after) - nanoseconds(&before);
        if (spread < best) {
            best = spread;
            *ns = nanoseconds(&before) + spread / 2;
            *tsc = counter;
        }
    }
}

static int measure(void) {
    int64_t ns0 = 0;
    int64_t ns1 = 0;
    uint64_t tsc0 = 0;
    uint64_t tsc1 = 0;
    readBoth(&ns0, &tsc0);
    const struct timespec wait = {0, 20 * 1000 * 1000};
    nanosleep(&wait, NULL);
    readBoth(&ns1, &tsc1);
    if (ns1 <= ns0 || tsc1 <= tsc0) {
        return 1;
    }
    const double khz = (double)(tsc1 - tsc0) * 1e6 / (double)(ns1 - ns0);
    /* Outside 100 MHz to 20 GHz this is no counter worth telling. */
    if (khz < 1e5 || khz > 2e7) {
        return 1;
    }
    printf("%.0f\n", khz);
    return 0;
}
#else
static int measure(void) {
    return 1;
}
#endif

int main(int argc, char** argv) {
    (void)argv;
    if (argc != 1) {
        fputs("usage: host-tsc-khz\n", stderr);
        return 64;
    }
    return measure();
}
