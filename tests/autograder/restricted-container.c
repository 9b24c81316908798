// Runs a command as a container engine's default rules leave root: unshare,
// setns and mount refused, clone refused any CLONE_NEW* flag, clone3
// unknown (so that the C library falls back to clone), and CAP_SYS_ADMIN
// out of the bounding set, so that the command and everything it starts
// can make no namespace. For tests/autograder/bundle-test.
// Usage: restricted-container CMD [ARG...]
#define _GNU_SOURCE
#include <errno.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#ifndef CLONE_NEWTIME
#define CLONE_NEWTIME 0x00000080
#endif

static const unsigned long long newNamespaceFlags[] = {
    CLONE_NEWNS,   CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
    CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET, CLONE_NEWTIME,
};

static int refuseNamespaces(void) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == NULL) {
        return -ENOMEM;
    }
    int failed = 0;
    const int refused[] = {SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(mount)};
    for (size_t i = 0; i < sizeof refused / sizeof refused[0] && failed == 0; ++i) {
        failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), refused[i], 0);
    }
    // Rules of one action on one call hold when any of them does.
    for (size_t i = 0; i < sizeof newNamespaceFlags / sizeof newNamespaceFlags[0] && failed == 0;
         ++i) {
        const unsigned long long flag = newNamespaceFlags[i];
        failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    if (failed == 0) {
        failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    }
    if (failed == 0) {
        failed = seccomp_load(filter);
    }
    seccomp_release(filter);
    return failed;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "Usage: restricted-container CMD [ARG...]\n");
        return 64;
    }
    const int failed = refuseNamespaces();
    if (failed != 0) {
        fprintf(stderr, "restricted-container: the seccomp filter: %s\n", strerror(-failed));
        return 125;
    }
    if (prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0) {
        perror("restricted-container: dropping CAP_SYS_ADMIN");
        return 125;
    }
    execvp(argv[1], argv + 1);
    perror("restricted-container: exec");
    return 127;
}
