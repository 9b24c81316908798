/* Preloaded beside the simulator for the benchmark's count of page faults:
 * every child that ends through _exit() without having run a program of its
 * own (the harness's call children, the floor's) appends the minor page
 * faults it took to the file named by PROCLOG_BENCH_FAULTS, which the
 * benchmark has made writable for all. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

static pid_t startPid;

__attribute__((constructor)) static void rememberStart(void) {
    startPid = getpid();
}

void _exit(int status) {
    const char* path = getenv("PROCLOG_BENCH_FAULTS");
    if (path != NULL && getpid() != startPid) {
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            char line[32];
            const int length = snprintf(line, sizeof line, "%ld\n", usage.ru_minflt);
            if (write(fd, line, (size_t)length) < 0) {
                /* nothing to be done: the count is lost */
            }
            close(fd);
        }
    }
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
