/*
 * What the harness's bounded wait for a call's child costs beside the
 * floor's plain one, on the kernel it runs on. The floor forks and waits
 * with one blocking waitpid; the harness, with every signal blocked, asks
 * waitpid without waiting, then sleeps in sigtimedwait until SIGCHLD (or
 * its slice) and asks again. Each way forks CHILDREN children that exit at
 * once and times the whole loop with CLOCK_MONOTONIC, in alternating
 * order, ROUNDS times.
 *
 * Usage: bench_child_wait [CHILDREN [ROUNDS]]   (defaults 200 and 5)
 * Prints "wait: plain SECONDS" and "wait: bounded SECONDS" for each round.
 * Exit status: 0 done; 1 a fork failed; 64 usage.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void plainWait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
}

/* The harness's form: a look, then a sleep until SIGCHLD, then a look. */
static void boundedWait(pid_t pid) {
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    const struct timespec slice = {0, 100 * 1000 * 1000};
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        sigtimedwait(&childEnded, NULL, &slice);
    }
}

static int timed(const char* name, void (*wait)(pid_t), long children) {
    const double start = now();
    for (long i = 0; i < children; ++i) {
        const pid_t pid = fork();
        if (pid == -1) {
            perror("fork");
            return 1;
        }
        if (pid == 0) {
            _exit(0);
        }
        wait(pid);
    }
    printf("wait: %s %.6f\n", name, now() - start);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 3) {
        fputs("usage: bench_child_wait [CHILDREN [ROUNDS]]\n", stderr);
        return 64;
    }
    const long children = argc > 1 ? strtol(argv[1], NULL, 10) : 200;
    const long rounds = argc > 2 ? strtol(argv[2], NULL, 10) : 5;
    if (children < 1 || rounds < 1) {
        fputs("usage: bench_child_wait [CHILDREN [ROUNDS]]\n", stderr);
        return 64;
    }
    /* As in the harness: SIGCHLD stays pending for sigtimedwait. */
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, NULL);
    for (long round = 0; round < rounds; ++round) {
        const int first = round % 2 ? timed("bounded", boundedWait, children)
                                    : timed("plain", plainWait, children);
        const int second = round % 2 ? timed("plain", plainWait, children)
                                     : timed("bounded", boundedWait, children);
        if (first || second) {
            return 1;
        }
    }
    return 0;
}
