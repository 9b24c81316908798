/*
 * Times two shell commands read to their end, then a series of children forked and reaped one by
 * one, so that no two of them run at once.
 */
#include "fork_floor.h"

#include <chrono>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace proclog::bench {

namespace {

void captureCommand(const char* command) {
    FILE* pipe = popen(command, "r");
    char piece[128];
    while (pipe != nullptr && std::fgets(piece, sizeof piece, pipe) != nullptr) {
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
}

} // namespace

double forkFloorSeconds() {
    const auto start = std::chrono::steady_clock::now();
    captureCommand("uname -v");
    captureCommand("cksum /mnt/sysroot/boot/vmlinuz 2>/dev/null");
    for (int i = 0; i < kChildrenPerRun; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // _exit skips the exit handlers and leaves stdio buffers inherited from the parent
            // unflushed.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace proclog::bench
